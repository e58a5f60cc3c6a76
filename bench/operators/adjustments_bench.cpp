// The global adjustments over a 17.9-megapixel RGBA32F image (5184 x 3456),
// each node rendered alone through the executor at tile size 1024 from a
// source held in the node cache: exposure, colour balance (colour adjust and
// wheels), curves (luminance tone curve and a colour curve), HSL, dither and
// the crop window (a 90% window). BM_CopyPass in operators_bench.cpp is the
// bandwidth floor they are measured against (one read and one write of the
// image). Rates are megapixels of the output per second.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "operator_rig.hpp"
#include "palomir/color/color_space.hpp"
#include "palomir/operators/color_balance.hpp"
#include "palomir/operators/crop_window.hpp"
#include "palomir/operators/curves.hpp"
#include "palomir/operators/dither.hpp"
#include "palomir/operators/exposure.hpp"
#include "palomir/operators/hsl.hpp"

namespace palomir::operators {
namespace {

using pipeline::CachePolicy;
using pipeline::Graph;
using pipeline::NodeId;

constexpr pipeline::ImageSize k_size{5184, 3456};
constexpr std::uint32_t k_tile = 1024;

[[noreturn]] void fail(const char* what, const Error& error) {
    std::fprintf(stderr, "%s: %s\n", what, describe_error(error).c_str());
    std::abort();
}

template <typename T>
T must(const char* what, Result<T> result) {
    if (!result) fail(what, result.error());
    return std::move(result).value();
}

// One rig, executor and pair of sources (scene-linear and output-encoded) for
// every run, so runs measure rendering, not first touches of fresh memory.
struct Setup {
    Setup() {
        const pipeline::ImageDescriptor linear = testing::image_descriptor(k_size.width, k_size.height);
        source = rig.add_source(graph, linear, 1, CachePolicy::checkpoint);
        const pipeline::ImageDescriptor encoded =
            testing::image_descriptor(k_size.width, k_size.height, pipeline::PixelLayout::four_channel,
                                      pipeline::PixelEncoding::output);
        encoded_source = rig.add_source(graph, encoded, 2, CachePolicy::checkpoint);
        pipeline::GpuExecutorOptions options = testing::roomy_budgets();
        // Room for both sources' cells.
        options.cache_budget = std::uint64_t{3} * k_size.width * k_size.height * 4 * sizeof(float);
        executor.emplace(must("executor", pipeline::GpuExecutor::create(rig.device(), rig.kernels(),
                                                                        options)));
    }

    void render(NodeId sink) {
        const pipeline::ImageSize size = graph.descriptor(sink).size;
        if (!destination || destination->descriptor().width != size.width ||
            destination->descriptor().height != size.height) {
            destination.emplace(must(
                "destination",
                rig.device().create_texture({size.width, size.height, gpu::PixelFormat::rgba32_float,
                                             gpu::StorageMode::shared,
                                             gpu::TextureUsage::shader_read_write, "bench output"})));
        }
        const CancellationToken token;
        if (Status status = executor->render_into(graph, sink, pipeline::bounds(size), *destination,
                                                  {k_tile}, token);
            !status) {
            fail("render", status.error());
        }
    }

    NodeId add(std::shared_ptr<const pipeline::Node> node, NodeId input) {
        const NodeId inputs[] = {input};
        return must("node", graph.add(std::move(node), inputs));
    }

    testing::OperatorRig rig;
    Graph graph;
    NodeId source;
    NodeId encoded_source;
    std::optional<pipeline::GpuExecutor> executor;
    std::optional<gpu::Texture> destination;
};

Setup& setup() {
    static Setup instance;
    return instance;
}

void run(benchmark::State& state, NodeId node) {
    Setup& s = setup();
    s.render(node);  // fills the node cache with the source
    for (auto _ : state) s.render(node);
    const pipeline::ImageSize size = s.graph.descriptor(node).size;
    state.counters["megapixels_per_second"] =
        benchmark::Counter(static_cast<double>(size.width) * size.height / 1e6,
                           benchmark::Counter::kIsIterationInvariantRate);
    state.counters["device_ms"] = s.executor->statistics().gpu_seconds * 1e3;
}

void BM_Exposure(benchmark::State& state) {
    Setup& s = setup();
    run(state, s.add(std::make_shared<ExposureNode>(must("data", exposure_data(0.7))), s.source));
}
BENCHMARK(BM_Exposure)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_ColorBalance(benchmark::State& state) {
    Setup& s = setup();
    ColorBalanceSettings settings;
    settings.vibrance = 0.3;
    settings.saturation = 0.1;
    settings.brilliance = 0.2;
    settings.shadows = {220.0, 0.3, -0.1};
    settings.highlights = {40.0, 0.2, 0.1};
    settings.blending = 0.5;
    run(state, s.add(std::make_shared<ColorBalanceNode>(must(
                         "data", color_balance_data(settings, color::rec2020_to_xyz()))),
                     s.source));
}
BENCHMARK(BM_ColorBalance)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_Curves(benchmark::State& state) {
    Setup& s = setup();
    CurvesSettings settings;
    settings.tone.points = {{0.0, 0.0}, {0.3, 0.25}, {0.6, 0.65}, {0.85, 0.9}, {1.0, 1.0}};
    settings.mode = ColorPreservation::luminance;
    settings.blue.points = {{0.0, 0.02}, {0.5, 0.5}, {1.0, 0.97}};
    run(state, s.add(std::make_shared<CurvesNode>(must("data", curves_data(settings))), s.source));
}
BENCHMARK(BM_Curves)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_Hsl(benchmark::State& state) {
    Setup& s = setup();
    HslSettings settings;
    settings.hue = {10.0, -5.0, 0.0, 20.0, 0.0, -10.0, 0.0, 5.0};
    settings.saturation = {1.2, 1.0, 0.9, 1.1, 1.0, 1.3, 1.0, 1.0};
    settings.brightness = {1.0, 1.1, 1.0, 0.9, 1.0, 1.0, 1.2, 1.0};
    run(state, s.add(std::make_shared<HslNode>(
                         must("data", hsl_data(settings, color::rec2020_to_xyz()))),
                     s.source));
}
BENCHMARK(BM_Hsl)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_Dither(benchmark::State& state) {
    Setup& s = setup();
    run(state, s.add(std::make_shared<DitherNode>(must("data", dither_data(8))), s.encoded_source));
}
BENCHMARK(BM_Dither)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_CropWindow(benchmark::State& state) {
    Setup& s = setup();
    const CropWindowData data =
        must("data", crop_window_data({0.05, 0.05, 0.95, 0.95}, k_size));
    run(state, s.add(std::make_shared<CropWindowNode>(data), s.source));
}
BENCHMARK(BM_CropWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

}  // namespace
}  // namespace palomir::operators
