// RAW decoding of every fixture of ../shared/fixtures/raw and of two 17.9 MP
// DNG files made from the 5640 × 3172 "Elephants" picture (a 14-bit Bayer
// mosaic written by the tests' mosaic generator, and a linear half-float DNG
// written by the module's DNG writer), each against LibRaw's own dcraw_emu -h
// (half-size output, no demosaicing) on the same file in the same run. Our
// decode stops at the sensor data in page-aligned memory; dcraw_emu also
// scales, converts and writes its half-size picture. Benchmarks skip with a
// message when a file or the tool is missing.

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
#include <string>
#include <vector>

#include "mosaic_dng.hpp"
#include "palomir/io/dng_writer.hpp"
#include "palomir/io/picture_decoder.hpp"
#include "palomir/io/raw_decoder.hpp"

extern char** environ;

namespace {

using namespace palomir;
using namespace palomir::io;

constexpr const char* k_elephants = "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";

const char* const k_fixtures[] = {
    "blackmagic_pocket_cinema_4k.dng", "canon_eos_6d_linearraw_lossy.dng", "canon_eos_d30.crw",
    "nikon_coolscan_iv_scanner.nef",   "nikon_d1.nef",
    "synthetic_bayer_rggb_1200.dng",   "synthetic_xtrans_1200.dng",
};

std::vector<std::byte> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> chars(std::istreambuf_iterator<char>(in), {});
    std::vector<std::byte> bytes(chars.size());
    std::memcpy(bytes.data(), chars.data(), chars.size());
    return bytes;
}

bool run_tool(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

float linear_of(float encoded) {
    return encoded <= 0.04045f ? encoded / 12.92f : std::pow((encoded + 0.055f) / 1.055f, 2.4f);
}

// The large files, written once into a temporary folder that is removed at
// exit; empty paths when the Elephants picture is missing.
struct LargeFiles {
    std::string mosaic;
    std::string linear;
};

const LargeFiles& large_files() {
    static const LargeFiles files = [] {
        LargeFiles made;
        const std::vector<std::byte> jpeg = read_bytes(k_elephants);
        if (jpeg.empty()) return made;
        const Result<RgbSamples> rgb = read_rgb_samples(jpeg);
        if (!rgb) return made;
        const std::filesystem::path folder =
            std::filesystem::temp_directory_path() / ("palomir-raw-bench-" + std::to_string(getpid()));
        std::filesystem::create_directories(folder);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                            ("palomir-raw-bench-" + std::to_string(getpid())),
                                        ignored);
        });
        const std::uint32_t width = rgb->width;
        const std::vector<float>& values = rgb->values;
        const auto at = [&](std::uint32_t x, std::uint32_t y, int c) {
            return linear_of(values[(std::size_t{y} * width + x) * 3 + c]);
        };

        palomir::testing::MosaicDng layout;
        layout.width = rgb->width;
        layout.height = rgb->height;
        layout.camera = {"Palomir", "Benchmark Mosaic", "", ""};
        const palomir::testing::LinearPicture picture = [&](std::uint32_t x, std::uint32_t y) {
            return std::array<float, 3>{at(x, y, 0), at(x, y, 1), at(x, y, 2)};
        };
        if (palomir::testing::write_mosaic_dng(folder / "mosaic.dng", layout, picture)) {
            made.mosaic = (folder / "mosaic.dng").string();
        }

        DngDescription description;
        description.width = rgb->width;
        description.height = rgb->height;
        description.camera = {"Palomir", "Benchmark Linear", "", ""};
        const DngRowSource rows = [&](std::uint32_t first, std::uint32_t count,
                                      std::span<std::uint16_t> samples) -> Status {
            for (std::uint32_t r = 0; r < count; ++r) {
                for (std::uint32_t x = 0; x < width; ++x) {
                    for (int c = 0; c < 3; ++c) {
                        const _Float16 half = static_cast<_Float16>(at(x, first + r, c));
                        std::memcpy(&samples[(std::size_t{r} * width + x) * 3 + c], &half, 2);
                    }
                }
            }
            return Status();
        };
        if (write_dng(folder / "linear.dng", description, rows, ExistingFile::replace)) {
            made.linear = (folder / "linear.dng").string();
        }
        return made;
    }();
    return files;
}

std::string path_of(std::int64_t index) {
    if (index < 0) return index == -1 ? large_files().mosaic : large_files().linear;
    return std::string(PALOMIR_FIXTURES_DIR) + "/raw/" + k_fixtures[index];
}

std::string label_of(std::int64_t index) {
    if (index == -1) return "elephants_mosaic_17.9MP";
    if (index == -2) return "elephants_linear_17.9MP";
    return k_fixtures[index];
}

void BM_DecodeRaw(benchmark::State& state) {
    const std::string path = path_of(state.range(0));
    const std::vector<std::byte> bytes = path.empty() ? std::vector<std::byte>() : read_bytes(path);
    state.SetLabel(label_of(state.range(0)));
    if (bytes.empty()) {
        state.SkipWithError("the file is missing (mate-backgrounds for the Elephants files)");
        return;
    }
    std::uint64_t pixels = 0;
    for (auto _ : state) {
        Result<RawImage> image = decode_raw(bytes, "");
        if (!image) {
            state.SkipWithError(describe_error(image.error()).c_str());
            return;
        }
        pixels = std::uint64_t{image->width} * image->height;
        benchmark::DoNotOptimize(image->samples.data());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * pixels));
}

void BM_DcrawEmuHalfSize(benchmark::State& state) {
    const std::string path = path_of(state.range(0));
    state.SetLabel(label_of(state.range(0)));
    if (path.empty() || !std::filesystem::exists(path)) {
        state.SkipWithError("the file is missing (mate-backgrounds for the Elephants files)");
        return;
    }
    for (auto _ : state) {
        if (!run_tool({"dcraw_emu", "-h", "-Z", "-", path})) {
            state.SkipWithError("dcraw_emu fails on the file or is missing (scripts/setup installs libraw-bin)");
            return;
        }
    }
}

void each_file(benchmark::internal::Benchmark* benchmark) {
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(std::size(k_fixtures)); ++i) benchmark->Arg(i);
    benchmark->Arg(-1)->Arg(-2);
}

BENCHMARK(BM_DecodeRaw)->Apply(each_file)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DcrawEmuHalfSize)->Apply(each_file)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
