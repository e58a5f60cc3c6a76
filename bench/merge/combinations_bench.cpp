// Screening five 24 MP frames on the fake engine, and each combination's add
// and result on the bands of a 24 MP frame, with a plain loop summing the same
// bands into an accumulator of the same layout as the baseline of the run.
// Rates are pixels per second of CPU time on one thread.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fake_engine.hpp"
#include "palomir/merge/combinations.hpp"
#include "palomir/merge/screening.hpp"
#include "test_pictures.hpp"

namespace palomir::merge::bench {
namespace {

constexpr std::uint32_t kWidth = 6000;
constexpr std::uint32_t kHeight = 4000;
constexpr std::uint32_t kBandRows = 1000;
constexpr pipeline::ImageSize kSize{kWidth, kHeight};
constexpr std::int64_t kPixels = std::int64_t{kWidth} * kHeight;

// One band of light (four floats a pixel), fed as every band of the frame: a
// textured scene with some of it near or past clipping, coverage 1 but at a
// few pixels. Picture-like rather than random, so branches on brightness are
// as predictable as they are on photos.
const std::vector<float>& band() {
    static const std::vector<float> samples = [] {
        const detail::Luminance scene = testing::textured_picture(kWidth, kBandRows, 5);
        std::vector<float> values(std::size_t{kWidth} * kBandRows * 4);
        for (std::size_t i = 0; i < scene.values.size(); ++i) {
            const float value = 1.6f * scene.values[i];
            values[4 * i] = std::min(value, 1.0f);
            values[4 * i + 1] = std::min(0.8f * value, 1.0f);
            values[4 * i + 2] = std::min(0.6f * value, 1.0f);
            values[4 * i + 3] = i % 97 == 0 ? 0.5f : 1.0f;
        }
        return values;
    }();
    return samples;
}

void add_frame(detail::Combination& combination, const detail::FrameStart& start) {
    if (!combination.begin(start).ok()) {
        std::abort();
    }
    for (std::uint32_t row = 0; row < kHeight; row += kBandRows) {
        if (!combination.add(row, kBandRows, band()).ok()) {
            std::abort();
        }
    }
}

std::filesystem::path bench_folder() {
    auto folder = std::filesystem::temp_directory_path() /
                  ("palomir-merge-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    return folder;
}

std::unique_ptr<detail::Combination> make(MergeKind kind, bool removes_movement,
                                          const std::filesystem::path& folder) {
    auto made =
        detail::combination_for(MergeSettings{.kind = kind, .removes_movement = removes_movement},
                                kSize, folder / "merged.dng");
    if (!made.ok()) {
        std::abort();
    }
    return std::move(made).value();
}

void BM_PlainSum(benchmark::State& state) {
    std::vector<float> sums(std::size_t{kWidth} * kHeight * 4, 0.0f);
    const std::vector<float>& samples = band();
    for (auto _ : state) {
        for (std::uint32_t row = 0; row < kHeight; row += kBandRows) {
            float* out = sums.data() + std::size_t{row} * kWidth * 4;
            for (std::size_t i = 0; i < samples.size(); ++i) {
                out[i] += samples[i];
            }
        }
        benchmark::DoNotOptimize(sums.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kPixels);
}
BENCHMARK(BM_PlainSum)->Unit(benchmark::kMillisecond);

// Adds of one frame; the argument picks the kind: 0 Mean, 1 Mean with a
// change map, 2 Exposure, 3 Trails, 4 Robust.
void BM_CombinationAdd(benchmark::State& state) {
    const auto which = state.range(0);
    const std::filesystem::path folder = bench_folder();
    const MergeKind kind = which == 2   ? MergeKind::exposure
                           : which == 3 ? MergeKind::light_trails
                                        : MergeKind::noise;
    auto combination = make(kind, which == 4, folder);
    detail::ChangeMap map{
        .width = kWidth / 4,
        .height = kHeight / 4,
        .weights = std::vector<float>(std::size_t{kWidth / 4} * (kHeight / 4), 0.75f),
        .changed = 0.0};
    // Exposure compares the frames after the first with it: the first frame
    // added is the reference, the timed ones are not.
    detail::FrameStart start{
        .gain = 1.5, .reference = which == 2, .change_map = which == 1 ? &map : nullptr};
    // The first frame faults in the fresh zeroed pages of the buffers; the
    // loop measures the adds themselves, as the baseline's buffer is warm too.
    if (which != 4) {
        add_frame(*combination, start);
    }
    start.reference = false;
    for (auto _ : state) {
        add_frame(*combination, start);
    }
    combination.reset();
    std::filesystem::remove_all(folder);
    state.SetItemsProcessed(state.iterations() * kPixels);
    state.SetLabel(which == 0   ? "mean"
                   : which == 1 ? "mean, change map"
                   : which == 2 ? "exposure"
                   : which == 3 ? "trails"
                                : "robust (disk)");
}
BENCHMARK(BM_CombinationAdd)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CombinationAdd)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(3);

// The whole merged picture read out in bands after three frames.
void BM_CombinationResult(benchmark::State& state) {
    const auto which = state.range(0);
    const std::filesystem::path folder = bench_folder();
    const MergeKind kind = which == 2   ? MergeKind::exposure
                           : which == 3 ? MergeKind::light_trails
                                        : MergeKind::noise;
    auto combination = make(kind, which == 4, folder);
    for (int frame = 0; frame < 3; ++frame) {
        add_frame(*combination,
                  detail::FrameStart{.gain = 1.0, .reference = frame == 0, .change_map = nullptr});
    }
    std::vector<float> light(std::size_t{kWidth} * kBandRows * 3);
    for (auto _ : state) {
        for (std::uint32_t row = 0; row < kHeight; row += kBandRows) {
            if (!combination->result(row, kBandRows, light).ok()) {
                std::abort();
            }
        }
        benchmark::DoNotOptimize(light.data());
    }
    combination.reset();
    std::filesystem::remove_all(folder);
    state.SetItemsProcessed(state.iterations() * kPixels);
    state.SetLabel(which == 0   ? "mean"
                   : which == 2 ? "exposure"
                   : which == 3 ? "trails"
                                : "robust, 3 frames");
}
BENCHMARK(BM_CombinationResult)->Arg(0)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CombinationResult)->Arg(4)->Unit(benchmark::kMillisecond)->Iterations(2);

// Five noisy 6000 x 4000 frames, shifted and turned, each a quarter-size
// picture that the fake engine hands over pixel for pixel.
void BM_ScreenFrames(benchmark::State& state) {
    constexpr std::uint32_t kQuarterWidth = kWidth / 4;
    constexpr std::uint32_t kQuarterHeight = kHeight / 4;
    testing::FakeEngine engine;
    engine.band_rows = 256;
    std::vector<Frame> frames;
    for (int i = 0; i < 5; ++i) {
        const color::Matrix3 to_plane =
            testing::rotation_about(kQuarterWidth / 2.0, kQuarterHeight / 2.0, 0.3 * (i - 2)) *
            testing::translation(2.5 * (i - 2), -1.5 * (i - 2));
        const std::string path = "frame-" + std::to_string(i) + ".raw";
        engine.add_photo(
            path, testing::FakePhoto{
                      .full_size = kSize,
                      .picture = testing::noisy_crop(3, to_plane, kQuarterWidth, kQuarterHeight,
                                                     0.003, static_cast<std::uint64_t>(i)),
                  });
        frames.push_back(Frame{.path = path,
                               .document = document::default_document(document::DocumentSource{}),
                               .definitions = {}});
    }
    for (auto _ : state) {
        auto screened = detail::screen_frames(
            engine, frames, MergeSettings{.kind = MergeKind::noise}, true, {}, {});
        if (!screened.ok() || !screened->left_out.empty()) {
            state.SkipWithError("the frames did not screen");
            return;
        }
        benchmark::DoNotOptimize(screened->moved);
    }
    state.SetItemsProcessed(state.iterations() * 5);
}
// Real time: the fake engine renders on a thread of its own.
BENCHMARK(BM_ScreenFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
}  // namespace palomir::merge::bench
