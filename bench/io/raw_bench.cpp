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
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "elephants.hpp"
#include "palomir/io/raw_decoder.hpp"

extern char** environ;

namespace {

using namespace palomir;
using namespace palomir::io;

const char* const k_fixtures[] = {
    "blackmagic_pocket_cinema_4k.dng",
    "canon_eos_6d_linearraw_lossy.dng",
    "canon_eos_d30.crw",
    "nikon_coolscan_iv_scanner.nef",
    "nikon_d1.nef",
    "synthetic_bayer_rggb_1200.dng",
    "synthetic_xtrans_1200.dng",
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
    argv.reserve(arguments.size() + 1);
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

std::string path_of(std::int64_t index) {
    if (index < 0) {
        return index == -1 ? palomir::bench::elephants_mosaic_dng(palomir::bench::Mosaic::bayer)
                           : palomir::bench::elephants_linear_dng();
    }
    const std::string name = k_fixtures[index];
    // The synthetic files are made by the build; the camera files are the
    // optional set of PALOMIR_FIXTURES_DIR.
    if (name.starts_with("synthetic_"))
        return std::string(PALOMIR_MADE_FIXTURES_DIR) + "/raw/" + name;
    const char* named = std::getenv("PALOMIR_FIXTURES_DIR");
    const std::string folder = named != nullptr && *named != '\0' ? named : PALOMIR_FIXTURES_DIR;
    return folder + "/raw/" + name;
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
            state.SkipWithError(
                "dcraw_emu fails on the file or is missing (scripts/setup installs libraw-bin)");
            return;
        }
    }
}

void each_file(benchmark::internal::Benchmark* benchmark) {
    for (std::int64_t i = 0; i < static_cast<std::int64_t>(std::size(k_fixtures)); ++i)
        benchmark->Arg(i);
    benchmark->Arg(-1)->Arg(-2);
}

BENCHMARK(BM_DecodeRaw)->Apply(each_file)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DcrawEmuHalfSize)->Apply(each_file)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
