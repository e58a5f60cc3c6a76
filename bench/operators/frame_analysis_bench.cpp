// The frame analysis of a 3840 x 2160 viewport frame in half floats: its
// histogram on an sRGB display axis and on the scene's curve axis, and its
// clipping map, each through the analyzer on the device's worker threads;
// and the shared per-sample code alone on one thread (the CPU reference over
// a 1024 x 1024 frame), whose time per pixel does not depend on how busy the
// machine is. Rates are pixels of the frame per second.

#include <benchmark/benchmark.h>

#include <optional>
#include <span>
#include <vector>

#include "node_bench.hpp"
#include "palomir/kernels/half.hpp"
#include "palomir/operators/frame_analysis.hpp"

namespace palomir::operators {
namespace {

using bench::must;
using pipeline::OutputColor;
using pipeline::OutputPrimaries;
using pipeline::TransferFunction;

constexpr pipeline::ImageSize k_viewport{3840, 2160};

// Values from -0.25 to 1.25, as a display frame holds after the output
// transform, with a few far brighter samples.
std::vector<float> frame_values(pipeline::ImageSize size) {
    std::vector<float> values = palomir::testing::pattern_values(
        palomir::testing::image_descriptor(size.width, size.height), 3);
    for (std::size_t i = 0; i < values.size(); i += 97) values[i] *= 8.0f;
    return values;
}

struct Setup {
    Setup() : analyzer(must("analyzer", FrameAnalyzer::create(rig.device(), rig.kernels()))) {
        const std::vector<float> values = frame_values(k_viewport);
        std::vector<std::uint16_t> halves(values.size());
        kernels::floats_to_halves(values.data(), halves.data(), values.size());
        frame.emplace(must(
            "frame", rig.device().create_texture(
                         {k_viewport.width, k_viewport.height, gpu::PixelFormat::rgba16_float,
                          gpu::StorageMode::shared, gpu::TextureUsage::shader_read, "frame"})));
        frame->write_pixels(std::as_bytes(std::span(halves)));
        map.emplace(must("map", rig.device().create_texture(
                                    {k_viewport.width, k_viewport.height,
                                     gpu::PixelFormat::rgba16_float, gpu::StorageMode::shared,
                                     gpu::TextureUsage::shader_write, "clipping map"})));
    }

    palomir::testing::OperatorRig rig;
    FrameAnalyzer analyzer;
    std::optional<gpu::Texture> frame;
    std::optional<gpu::Texture> map;
};

Setup& setup() {
    static Setup instance;
    return instance;
}

constexpr pipeline::PixelRegion k_whole{0, 0, k_viewport.width, k_viewport.height};

void count_pixels(benchmark::State& state, pipeline::ImageSize size) {
    state.counters["pixels/s"] = benchmark::Counter(
        static_cast<double>(size.width) * size.height * static_cast<double>(state.iterations()),
        benchmark::Counter::kIsRate);
}

void BM_FrameHistogramDisplay(benchmark::State& state) {
    Setup& s = setup();
    const HistogramAxis axis =
        display_axis({OutputPrimaries::display_p3, TransferFunction::srgb}, 1.0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(must("histogram", s.analyzer.histogram(*s.frame, k_whole, axis)));
    }
    count_pixels(state, k_viewport);
}
BENCHMARK(BM_FrameHistogramDisplay)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_FrameHistogramCurve(benchmark::State& state) {
    Setup& s = setup();
    const HistogramAxis axis = curve_axis();
    for (auto _ : state) {
        benchmark::DoNotOptimize(must("histogram", s.analyzer.histogram(*s.frame, k_whole, axis)));
    }
    count_pixels(state, k_viewport);
}
BENCHMARK(BM_FrameHistogramCurve)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_FrameClippingMap(benchmark::State& state) {
    Setup& s = setup();
    const HistogramAxis axis =
        display_axis({OutputPrimaries::display_p3, TransferFunction::srgb}, 1.0);
    for (auto _ : state) {
        const Status marked = s.analyzer.clipping_map(*s.frame, k_whole, *s.map, axis);
        if (!marked.ok()) bench::fail("clipping map", marked.error());
    }
    count_pixels(state, k_viewport);
}
BENCHMARK(BM_FrameClippingMap)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

// One thread, CPU time: the cost of the per-sample code itself, on a linear
// frame (as viewport frames are) and on an sRGB-encoded one, whose luminance
// needs every sample decoded.
void BM_FrameHistogramOneThread(benchmark::State& state) {
    const pipeline::ImageSize size{1024, 1024};
    const std::vector<float> values = frame_values(size);
    const auto transfer = static_cast<TransferFunction>(state.range(0));
    const HistogramAxis axis = display_axis({OutputPrimaries::display_p3, transfer}, 1.0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            frame_histogram_reference(values, size, {0, 0, size.width, size.height}, axis));
    }
    count_pixels(state, size);
}
BENCHMARK(BM_FrameHistogramOneThread)
    ->Arg(static_cast<int>(TransferFunction::linear))
    ->Arg(static_cast<int>(TransferFunction::srgb))
    ->Unit(benchmark::kMillisecond)
    ->MinTime(0.5);

}  // namespace
}  // namespace palomir::operators
