// Decoding and encoding of a 17.9 MP JPEG (the 5640 × 3172 "Elephants"
// picture of Debian's mate-backgrounds package), against libjpeg-turbo's own
// djpeg and cjpeg on the same picture in the same run. Our decode goes all the
// way to linear Rec. 2020 floats; djpeg stops at 8-bit RGB. Benchmarks skip
// with a message when the picture or the tools are missing.

#include <benchmark/benchmark.h>
#include <fcntl.h>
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

extern char** environ;

namespace {

using namespace palomir;
using namespace palomir::io;

constexpr const char* k_picture = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";
constexpr const char* k_missing =
    "the Elephants picture is missing: scripts/setup installs mate-backgrounds";

const std::vector<std::byte>& picture_bytes() {
    static const std::vector<std::byte> bytes = [] {
        std::ifstream in(k_picture, std::ios::binary);
        std::vector<char> chars(std::istreambuf_iterator<char>(in), {});
        std::vector<std::byte> out(chars.size());
        std::memcpy(out.data(), chars.data(), chars.size());
        return out;
    }();
    return bytes;
}

// The picture as 8-bit sRGB samples, for the encoders.
const std::optional<OutputPicture>& output_picture() {
    static const std::optional<OutputPicture> picture = []() -> std::optional<OutputPicture> {
        const Result<RgbSamples> rgb = read_rgb_samples(picture_bytes());
        if (!rgb) return std::nullopt;
        OutputPicture out{rgb->width, rgb->height, 8, {}, std::nullopt};
        out.samples.resize(rgb->values.size());
        for (std::size_t i = 0; i < rgb->values.size(); ++i) {
            out.samples[i] = static_cast<std::uint8_t>(std::lround(rgb->values[i] * 255.0f));
        }
        return out;
    }();
    return picture;
}

// The same samples as a PPM file for cjpeg.
const std::string& ppm_path() {
    static const std::string path = [] {
        const std::string file = (std::filesystem::temp_directory_path() /
                                  ("palomir-bench-" + std::to_string(getpid()) + ".ppm"))
                                     .string();
        const std::optional<OutputPicture>& picture = output_picture();
        if (!picture) return std::string();
        std::FILE* out = std::fopen(file.c_str(), "wb");
        if (out == nullptr) return std::string();
        std::fprintf(out, "P6\n%u %u\n255\n", picture->width, picture->height);
        std::fwrite(picture->samples.data(), 1, picture->samples.size(), out);
        std::fclose(out);
        std::atexit([] { std::remove(ppm_path().c_str()); });
        return file;
    }();
    return path;
}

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
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void pixels_per_iteration(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * 5640 * 3172);
}

void BM_DecodeJpeg(benchmark::State& state) {
    if (!have_picture(state)) return;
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
BENCHMARK(BM_Djpeg)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ThumbnailOfJpeg(benchmark::State& state) {
    if (!have_picture(state)) return;
    for (auto _ : state) {
        Result<Thumbnail> thumbnail = thumbnail_of_picture_file(picture_bytes(), 512, 1);
        benchmark::DoNotOptimize(thumbnail);
    }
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
    const std::string& ppm = ppm_path();
    if (ppm.empty()) {
        state.SkipWithError("the picture cannot be written for cjpeg");
        return;
    }
    const std::string quality = std::to_string(state.range(0));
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

}  // namespace
