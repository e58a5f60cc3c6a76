// The night-sky merge of five 6000 x 4000 frames served from memory by the
// fake engine, beside the noise merge (Mean) of the same frames in the same
// run: no Debian tool aligns frames on their stars, so the noise merge is the
// measure. Each reports its wall time, processor time and peak memory; the
// night sky also the frames it left out of the sky and its ratio to the
// noise merge.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../resident_memory.hpp"
#include "fake_engine.hpp"
#include "night_sky_series.hpp"
#include "palomir/merge/merge_photos.hpp"

namespace palomir::merge::bench {
namespace {

constexpr std::uint32_t kWidth = 6000;
constexpr std::uint32_t kHeight = 4000;
constexpr std::size_t kFrames = 5;

using palomir::bench::peak_memory_mib;
using palomir::bench::reset_peak_memory;

double cpu_seconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + t.tv_usec * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

// Half-size pictures stretched over the frames: the star reading takes them
// pixel for pixel.
testing::NightScene scene() {
    testing::NightScene night;
    night.width = kWidth / 2;
    night.height = kHeight / 2;
    night.star_sigma = 1.5;
    night.star_count = 6000;
    night.faintest = 3.0;
    night.brightest = 40.0;
    night.pole_x = 1200;
    night.pole_y = -1800;
    night.degrees_per_frame = 0.15;
    night.horizon = 1500;
    night.swing = 60;
    night.noise = 0.003;
    night.hot_pixels = 20;
    return night;
}

struct Rig {
    testing::FakeEngine engine;
    std::vector<Frame> frames;
    std::filesystem::path folder;

    Rig() {
        engine.band_rows = 256;
        const testing::NightScene night = scene();
        for (std::size_t i = 0; i < kFrames; ++i) {
            const std::string path = "night-" + std::to_string(i) + ".raw";
            testing::FakePhoto photo;
            photo.full_size = {kWidth, kHeight};
            photo.picture = testing::night_frame(night, i);
            engine.add_photo(path, std::move(photo));
            frames.push_back(
                Frame{.path = path,
                      .document = document::default_document(document::DocumentSource{}),
                      .definitions = {}});
        }
        std::string pattern =
            (std::filesystem::temp_directory_path() / "palomir-night-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr) {
            folder = pattern;
        }
    }
    ~Rig() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    struct Run {
        bool ok = false;
        std::string error;
        double wall = 0;
        double cpu = 0;
        double peak = 0;
        double left_out = 0;
    };

    Run merge(MergeKind kind) {
        const MergeTarget target{.path = folder / "merged.dng",
                                 .existing = ExistingFile::replace,
                                 .software = "bench",
                                 .scratch_folder = {}};
        const MergeSettings settings{.kind = kind,
                                     .scale = 1.0,
                                     .removes_movement = false,
                                     .aligns = true,
                                     .keeps_edges = false,
                                     .projection = 0};
        reset_peak_memory();
        const double cpu_before = cpu_seconds();
        const auto started = std::chrono::steady_clock::now();
        const Result<MergedPhoto> merged = merge_photos(engine, frames, settings, target, {}, {});
        const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - started;
        Run run{.ok = merged.ok(),
                .error = merged.ok() ? std::string() : merged.error().message(),
                .wall = wall.count(),
                .cpu = cpu_seconds() - cpu_before,
                .peak = peak_memory_mib(),
                .left_out = merged.ok() ? static_cast<double>(merged->left_out.size()) : 0.0};
        return run;
    }
};

void BM_NightSkyMerge(benchmark::State& state) {
    Rig rig;
    if (rig.folder.empty()) {
        state.SkipWithError("no scratch folder");
        return;
    }
    Rig::Run night;
    Rig::Run noise;
    for (auto _ : state) {
        night = rig.merge(MergeKind::night_sky);
        if (!night.ok) {
            state.SkipWithError(night.error.c_str());
            return;
        }
        state.PauseTiming();
        noise = rig.merge(MergeKind::noise);
        state.ResumeTiming();
        if (!noise.ok) {
            state.SkipWithError(noise.error.c_str());
            return;
        }
    }
    state.counters["night_s"] = night.wall;
    state.counters["night_cpu_s"] = night.cpu;
    state.counters["night_peak_MiB"] = night.peak;
    state.counters["night_left_out"] = night.left_out;
    state.counters["noise_s"] = noise.wall;
    state.counters["noise_cpu_s"] = noise.cpu;
    state.counters["noise_peak_MiB"] = noise.peak;
    state.counters["ratio"] = night.wall / noise.wall;
}
BENCHMARK(BM_NightSkyMerge)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace palomir::merge::bench
