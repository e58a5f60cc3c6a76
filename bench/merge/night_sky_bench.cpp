// The night-sky merge of five 6000 x 4000 frames beside the noise merge (Mean)
// of the same frames in the same run, (a) served from memory by the fake
// engine, (b) end to end from camera mosaic DNG files through the real engine.
// No Debian tool aligns frames on their stars, so the noise merge is the
// measure. Each reports its wall time, processor time and peak memory; the
// night sky also the frames it left out of the sky and its ratio to the
// noise merge. Both sides are printed side by side when the process ends.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "../resident_memory.hpp"
#include "fake_engine.hpp"
#include "night_sky_series.hpp"
#include "palomir/merge/merge_photos.hpp"
#include "real_engine.hpp"
#include "scratch_folder.hpp"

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

std::vector<detail::Luminance> pictures() {
    const testing::NightScene night = scene();
    std::vector<detail::Luminance> frames;
    for (std::size_t i = 0; i < kFrames; ++i) {
        frames.push_back(testing::night_frame(night, i));
    }
    return frames;
}

struct Run {
    double wall = 0;
    double cpu = 0;
    double peak = 0;
    double left_out = 0;
};

enum class Side { memory, engine };

// Both merges of each side, printed side by side when the process ends (after
// the benchmark table).
class Summary {
  public:
    ~Summary() {
        if (runs_.empty()) return;
        std::printf(
            "\nNight sky beside the noise merge, %zu frames of %u x %u: wall s / processor "
            "s / peak MiB\n",
            kFrames, kWidth, kHeight);
        std::printf("%-8s %-26s %-26s %s\n", "", "night sky", "noise merge (Mean)", "ratio");
        for (const auto& [side, runs] : runs_) {
            const auto cell = [](const Run& run) {
                std::array<char, 64> text{};
                std::snprintf(text.data(), text.size(), "%.2f / %.2f / %.0f", run.wall, run.cpu,
                              run.peak);
                return std::string(text.data());
            };
            std::printf("%-8s %-26s %-26s %.2f\n", side == Side::memory ? "memory" : "engine",
                        cell(runs.first).c_str(), cell(runs.second).c_str(),
                        runs.first.wall / runs.second.wall);
        }
        std::printf("aim: the night sky within 3x the noise merge\n");
    }
    void add(Side side, const Run& night, const Run& noise) { runs_[side] = {night, noise}; }

  private:
    std::map<Side, std::pair<Run, Run>> runs_;
};

Summary summary;

// One merge of the frames; an error's description when it fails.
Result<Run> merge(MergeEngine& engine, const std::vector<Frame>& frames, MergeKind kind,
                  const std::filesystem::path& folder) {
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
    if (!merged.ok()) {
        return merged.error();
    }
    return Run{.wall = wall.count(),
               .cpu = cpu_seconds() - cpu_before,
               .peak = peak_memory_mib(),
               .left_out = static_cast<double>(merged->left_out.size())};
}

// The night sky timed, the noise merge beside it with the timer paused.
void time_both(benchmark::State& state, Side side, MergeEngine& engine,
               const std::vector<Frame>& frames, const std::filesystem::path& folder) {
    Run night;
    Run noise;
    for (auto _ : state) {
        Result<Run> run = merge(engine, frames, MergeKind::night_sky, folder);
        if (!run.ok()) {
            state.SkipWithError(describe_error(run.error()).c_str());
            return;
        }
        night = *run;
        state.PauseTiming();
        run = merge(engine, frames, MergeKind::noise, folder);
        state.ResumeTiming();
        if (!run.ok()) {
            state.SkipWithError(describe_error(run.error()).c_str());
            return;
        }
        noise = *run;
    }
    state.counters["night_s"] = night.wall;
    state.counters["night_cpu_s"] = night.cpu;
    state.counters["night_peak_MiB"] = night.peak;
    state.counters["night_left_out"] = night.left_out;
    state.counters["noise_s"] = noise.wall;
    state.counters["noise_cpu_s"] = noise.cpu;
    state.counters["noise_peak_MiB"] = noise.peak;
    state.counters["ratio"] = night.wall / noise.wall;
    summary.add(side, night, noise);
}

Frame frame_at(const std::filesystem::path& path) {
    return Frame{.path = path,
                 .document = document::default_document(document::DocumentSource{}),
                 .definitions = {}};
}

// (a) the frames served from memory.
void BM_NightSkyMerge(benchmark::State& state) {
    const ScratchFolder folder("palomir-night");
    if (folder.path().empty()) {
        state.SkipWithError("no scratch folder");
        return;
    }
    testing::FakeEngine engine;
    engine.band_rows = 256;
    std::vector<Frame> frames;
    std::vector<detail::Luminance> made = pictures();
    for (std::size_t i = 0; i < kFrames; ++i) {
        const std::string path = "night-" + std::to_string(i) + ".raw";
        testing::FakePhoto photo;
        photo.full_size = {kWidth, kHeight};
        photo.picture = std::move(made[i]);
        engine.add_photo(path, std::move(photo));
        frames.push_back(frame_at(path));
    }
    time_both(state, Side::memory, engine, frames, folder.path());
}
BENCHMARK(BM_NightSkyMerge)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// (b) the same frames as camera mosaics through the real engine.
void BM_NightSkyThroughEngine(benchmark::State& state) {
    const ScratchFolder folder("palomir-night");
    if (folder.path().empty()) {
        state.SkipWithError("no scratch folder");
        return;
    }
    RealEngine engine;
    if (!engine.ok()) {
        state.SkipWithError(engine.error().c_str());
        return;
    }
    std::vector<Frame> frames;
    const std::vector<detail::Luminance> made = pictures();
    for (std::size_t i = 0; i < kFrames; ++i) {
        const detail::Luminance& picture = made[i];
        // Nearest half-size pixel, in the camera's colours of a grey.
        const palomir::testing::LinearPicture light = [&picture](std::uint32_t x, std::uint32_t y) {
            const float v = picture.values[std::size_t{y / 2} * picture.width + x / 2];
            return std::array<float, 3>{0.5f * v, v, 0.7f * v};
        };
        Result<Frame> frame = engine.write_frame(
            folder.path() / ("night-" + std::to_string(i) + ".dng"), kWidth, kHeight, light);
        if (!frame.ok()) {
            state.SkipWithError(describe_error(frame.error()).c_str());
            return;
        }
        frames.push_back(std::move(frame).value());
    }
    time_both(state, Side::engine, engine.frames(), frames, folder.path());
}
BENCHMARK(BM_NightSkyThroughEngine)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
}  // namespace palomir::merge::bench
