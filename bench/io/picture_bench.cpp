// Decoding and encoding of a 17.9 MP JPEG (the 5640 × 3172 "Elephants"
// picture of Debian's mate-backgrounds package), against libjpeg-turbo's own
// djpeg and cjpeg on the same picture in the same run; its HEIF encoding
// against libheif's x265 at the "fast" preset (what the writer asked for
// before) and at libheif's own default, on the same samples. Our decode goes all the
// way to linear Rec. 2020 floats; djpeg stops at 8-bit RGB. Benchmarks skip
// with a message when the picture or the tools are missing.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <libheif/heif.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "palomir/io/picture_decoder.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "palomir/io/thumbnail.hpp"

// POSIX leaves this declaration to the program; run_tool passes it on so that the tools inherit
// this process's environment.
extern char** environ;

namespace {

using namespace palomir;
using namespace palomir::io;

constexpr const char* k_picture = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";
constexpr const char* k_missing =
    "the Elephants picture is missing: scripts/setup installs mate-backgrounds";

// Read once and kept for the whole run. A missing file gives an empty vector rather than an error,
// and have_picture tests for exactly that.
const std::vector<std::byte>& picture_bytes() {
    static const std::vector<std::byte> bytes = [] {
        std::ifstream in(k_picture, std::ios::binary);
        std::vector<char> chars(std::istreambuf_iterator<char>(in), {});
        std::vector<std::byte> out(chars.size());
        // Copied by memcpy because char does not convert implicitly to std::byte.
        std::memcpy(out.data(), chars.data(), chars.size());
        return out;
    }();
    return bytes;
}

// The picture as 8-bit sRGB samples, for the encoders.
const std::optional<OutputPicture>& output_picture() {
    // Decoded at the first call and kept, a failure included. The encoders ask for it before their
    // timed loops, so the decoding is not counted.
    static const std::optional<OutputPicture> picture = []() -> std::optional<OutputPicture> {
        const Result<RgbSamples> rgb = read_rgb_samples(picture_bytes());
        if (!rgb) return std::nullopt;
        OutputPicture out{rgb->width, rgb->height, 8, {}, std::nullopt};
        out.samples.resize(rgb->values.size());
        for (std::size_t i = 0; i < rgb->values.size(); ++i) {
            // Maps 0 to 1 onto 0 to 255, rounding to the nearest: 0.5 gives 127.5 and becomes 128,
            // where a plain cast would cut it to 127.
            out.samples[i] = static_cast<std::uint8_t>(std::lround(rgb->values[i] * 255.0f));
        }
        return out;
    }();
    return picture;
}

// The same samples as a PPM file for cjpeg.
const std::string& ppm_path() {
    static const std::string path = [] {
        // The process id in the name keeps two runs at the same time from writing to the same
        // file.
        std::string file = (std::filesystem::temp_directory_path() /
                            ("palomir-bench-" + std::to_string(getpid()) + ".ppm"))
                               .string();
        const std::optional<OutputPicture>& picture = output_picture();
        // An empty path stands for failure, here and when the file cannot be opened; BM_Cjpeg
        // skips on it.
        if (!picture) return std::string();
        std::FILE* out = std::fopen(file.c_str(), "wb");
        if (out == nullptr) return std::string();
        // The PPM header gives the size and the highest sample value; packed RGB bytes must follow
        // directly. For this picture that is 5640 x 3172 x 3, or 53,670,240 bytes.
        std::fprintf(out, "P6\n%u %u\n255\n", picture->width, picture->height);
        std::fwrite(picture->samples.data(), 1, picture->samples.size(), out);
        std::fclose(out);
        std::atexit([] { std::remove(ppm_path().c_str()); });
        return file;
    }();
    return path;
}

// Called first in each benchmark. On false the skip message is already set, and the caller only
// has to return.
bool have_picture(benchmark::State& state) {
    if (picture_bytes().empty()) {
        state.SkipWithError(k_missing);
        return false;
    }
    return true;
}

// Runs the tool with its output thrown away; false when it cannot run.
bool run_tool(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    // The pointers borrow the strings in arguments, which outlive the call. The cast is there for
    // the C signature alone; posix_spawnp does not write to them.
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    // The argument list has to end with a null pointer.
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The redirection takes place in the child, so this process keeps its own output. Standard
    // error is left alone, and the tool's complaints stay visible.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns the error number itself. Where a program that is not found shows up
    // only as the child's exit status, the test at the end catches it.
    if (spawned != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    // A tool ended by a signal did not exit normally and counts as failed, like one with a
    // non-zero status.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void pixels_per_iteration(benchmark::State& state) {
    // Items are pixels, 17,890,080 a pass. The size is written out, so it holds for this one
    // picture and must change along with k_picture.
    state.SetItemsProcessed(state.iterations() * 5640 * 3172);
}

void BM_DecodeJpeg(benchmark::State& state) {
    if (!have_picture(state)) return;
    // The benchmark's argument is the sample type as a number, so each type is reported as a run
    // of its own.
    const auto type = static_cast<SampleType>(state.range(0));
    for (auto _ : state) {
        Result<Image> image = decode_with_image_io(picture_bytes(), type);
        if (!image) {
            state.SkipWithError(describe_error(image.error()).c_str());
            return;
        }
        benchmark::DoNotOptimize(image->samples.data());
    }
    pixels_per_iteration(state);
}
BENCHMARK(BM_DecodeJpeg)
    ->Arg(static_cast<int>(SampleType::float16))
    ->Arg(static_cast<int>(SampleType::float32))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// Each pass starts a process that reads the file from disk, whereas BM_DecodeJpeg works on bytes
// already in memory; the difference between the two includes that cost.
void BM_Djpeg(benchmark::State& state) {
    if (!have_picture(state)) return;
    for (auto _ : state) {
        if (!run_tool({"djpeg", "-outfile", "/dev/null", k_picture})) {
            state.SkipWithError("djpeg cannot run: scripts/setup installs libjpeg-turbo-progs");
            return;
        }
    }
    pixels_per_iteration(state);
}
// Wall time is needed because the work happens in a child process, whose processor time is not in
// this thread's.
BENCHMARK(BM_Djpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThumbnailOfJpeg(benchmark::State& state) {
    if (!have_picture(state)) return;
    for (auto _ : state) {
        Result<Thumbnail> thumbnail = thumbnail_of_picture_file(picture_bytes(), 512, 1);
        benchmark::DoNotOptimize(thumbnail);
    }
    // Counts the pixels of the whole source picture, not of the thumbnail, so that the rate can be
    // set beside BM_DecodeJpeg's.
    pixels_per_iteration(state);
}
BENCHMARK(BM_ThumbnailOfJpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

// Quality 85 (chroma at half resolution) and 95 (full resolution), each with
// optimised Huffman tables, as cjpeg is asked for below.
void BM_EncodeJpeg(benchmark::State& state) {
    if (!have_picture(state)) return;
    const std::optional<OutputPicture>& picture = output_picture();
    if (!picture) {
        state.SkipWithError("the picture cannot be decoded");
        return;
    }
    // The argument is a percentage, the encoder takes a fraction: 85 becomes 0.85.
    const float quality = static_cast<float>(state.range(0)) / 100.0f;
    for (auto _ : state) {
        Result<std::vector<std::uint8_t>> bytes =
            encode_picture(*picture, PictureFormat::jpeg, PictureColor::srgb, {}, quality);
        benchmark::DoNotOptimize(bytes);
    }
    pixels_per_iteration(state);
}
BENCHMARK(BM_EncodeJpeg)->Arg(85)->Arg(95)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Cjpeg(benchmark::State& state) {
    if (!have_picture(state)) return;
    // The file is written here, before the loop; only cjpeg's own reading of it is timed.
    const std::string& ppm = ppm_path();
    if (ppm.empty()) {
        state.SkipWithError("the picture cannot be written for cjpeg");
        return;
    }
    const std::string quality = std::to_string(state.range(0));
    // These are the luma sampling factors: 2x2 halves the chroma both ways, 1x1 keeps it whole.
    // Argument 85 gives 2x2 and 95 gives 1x1, to match what BM_EncodeJpeg produces.
    const std::string sampling = state.range(0) >= 90 ? "1x1" : "2x2";
    for (auto _ : state) {
        if (!run_tool({"cjpeg", "-quality", quality, "-sample", sampling, "-optimize", "-outfile",
                       "/dev/null", ppm})) {
            state.SkipWithError("cjpeg cannot run: scripts/setup installs libjpeg-turbo-progs");
            return;
        }
    }
    pixels_per_iteration(state);
}
BENCHMARK(BM_Cjpeg)->Arg(85)->Arg(95)->Unit(benchmark::kMillisecond)->UseRealTime();

// Our HEIF writer at quality 90, as the export writes a full-size photo; the
// file's size as a counter.
void BM_EncodeHeif(benchmark::State& state) {
    if (!have_picture(state)) return;
    const std::optional<OutputPicture>& picture = output_picture();
    if (!picture) {
        state.SkipWithError("the picture cannot be decoded");
        return;
    }
    // Kept outside the loop so that the last pass's file size is still there for the counter, to
    // be read beside BM_LibheifPreset's.
    std::size_t size = 0;
    for (auto _ : state) {
        Result<std::vector<std::uint8_t>> bytes =
            encode_picture(*picture, PictureFormat::heif, PictureColor::srgb, {}, 0.9f);
        if (!bytes) {
            state.SkipWithError("HEIF cannot be written here");
            return;
        }
        size = bytes->size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bytes"] = static_cast<double>(size);
    pixels_per_iteration(state);
}
BENCHMARK(BM_EncodeHeif)->Unit(benchmark::kMillisecond)->UseRealTime();

// The baseline: the same samples through libheif and x265 with nothing but
// the preset (0 its default, 1 "fast") and quality 90 set.
void BM_LibheifPreset(benchmark::State& state) {
    if (!have_picture(state)) return;
    const std::optional<OutputPicture>& picture = output_picture();
    if (!picture) {
        state.SkipWithError("the picture cannot be decoded");
        return;
    }
    const int width = static_cast<int>(picture->width);
    const int height = static_cast<int>(picture->height);
    std::size_t size = 0;
    for (auto _ : state) {
        // Context, encoder and image are made anew for each pass, so their setup and the copying
        // of the samples are timed with the encoding.
        heif_context* context = heif_context_alloc();
        heif_encoder* encoder = nullptr;
        heif_image* image = nullptr;
        heif_image_handle* handle = nullptr;
        if (heif_context_get_encoder_for_format(context, heif_compression_HEVC, &encoder).code !=
            heif_error_Ok) {
            // No encoder or image exists yet at this point, so the context is all there is to
            // free.
            heif_context_free(context);
            state.SkipWithError("no HEVC encoder is available to libheif");
            return;
        }
        heif_encoder_set_logging_level(encoder, 0);
        // With argument 0 the parameter is not touched at all, which leaves the preset to libheif.
        if (state.range(0) == 1) (void)heif_encoder_set_parameter_string(encoder, "preset", "fast");
        // libheif counts quality from 0 to 100, so 90 corresponds to the 0.9 in BM_EncodeHeif.
        heif_encoder_set_lossy_quality(encoder, 90);
        (void)heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGB,
                                &image);
        (void)heif_image_add_plane(image, heif_channel_interleaved, width, height, 8);
        int stride = 0;
        std::uint8_t* plane = heif_image_get_plane(image, heif_channel_interleaved, &stride);
        const std::size_t row = std::size_t(width) * 3;
        // Copied row by row because libheif may pad its rows: the source advances by 16,920 bytes
        // (5640 x 3), the plane by whatever stride says. One copy of the whole block would slant
        // the picture wherever the two differ.
        for (int y = 0; y < height; ++y)
            std::memcpy(plane + std::size_t(y) * std::size_t(stride),
                        picture->samples.data() + std::size_t(y) * row, row);
        (void)heif_context_encode_image(context, image, encoder, nullptr, &handle);
        std::vector<std::uint8_t> bytes;
        heif_writer writer{};
        writer.writer_api_version = 1;
        // libheif takes a plain C function, so the lambda can capture nothing; the vector comes in
        // through the user pointer given to heif_context_write.
        writer.write = [](heif_context*, const void* data, size_t length, void* user) {
            auto* out = static_cast<std::vector<std::uint8_t>*>(user);
            const auto* begin = static_cast<const std::uint8_t*>(data);
            // Appends rather than assigns, so the result is right even if the data comes in
            // several pieces.
            out->insert(out->end(), begin, begin + length);
            return heif_error{heif_error_Ok, heif_suberror_Unspecified, "Success"};
        };
        (void)heif_context_write(context, &writer, &bytes);
        size = bytes.size();
        // The handle stays null when the encoding yields none, so it alone is tested before its
        // release.
        if (handle != nullptr) heif_image_handle_release(handle);
        heif_image_release(image);
        heif_encoder_release(encoder);
        heif_context_free(context);
    }
    state.counters["bytes"] = static_cast<double>(size);
    pixels_per_iteration(state);
}
BENCHMARK(BM_LibheifPreset)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
