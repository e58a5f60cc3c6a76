// The RAW stages over a 17.9-megapixel RGGB mosaic (5184 x 3456), each node
// rendered through the executor from a source held in the node cache:
// - BM_RawPrepare: black and white levels, white balance and a gain map;
// - BM_HotPixels: hot-pixel detection and replacement;
// - BM_HighlightReconstruction: the nine steps and their block sums, over a
//   mosaic whose brightest photosites clip (the whole-image steps kept from the
//   render before, as when only the view moves), and the same computed afresh;
// - BM_BandwidthFloor: copying the mosaic's floats once, the least any stage
//   that reads and writes every photosite can take.
// Rates are megapixels of the mosaic per second.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "operator_rig.hpp"
#include "palomir/operators/highlight_reconstruction.hpp"
#include "palomir/operators/hot_pixels.hpp"
#include "palomir/operators/raw_prepare.hpp"

namespace palomir::operators {
namespace {

using pipeline::CachePolicy;
using pipeline::Graph;
using pipeline::NodeId;

constexpr pipeline::ImageSize k_size{5184, 3456};
constexpr double k_megapixels = 5184.0 * 3456.0 / 1e6;

[[noreturn]] void fail(const char* what, const Error& error) {
    std::fprintf(stderr, "%s: %s\n", what, describe_error(error).c_str());
    std::abort();
}

template <typename T>
T must(Result<T> result, const char* what) {
    if (!result) fail(what, result.error());
    return std::move(result).value();
}

void report(benchmark::State& state) {
    state.counters["megapixels_per_second"] =
        benchmark::Counter(k_megapixels, benchmark::Counter::kIsIterationInvariantRate);
}

io::CfaPattern rggb() {
    const io::CfaColor colors[] = {io::CfaColor::red, io::CfaColor::green, io::CfaColor::green,
                                   io::CfaColor::blue};
    return io::CfaPattern(2, 2, colors);
}

pipeline::ImageDescriptor mosaic(pipeline::PixelEncoding encoding, float white) {
    pipeline::ImageDescriptor d = palomir::testing::image_descriptor(
        k_size.width, k_size.height, pipeline::PixelLayout::single_channel, encoding);
    d.cfa = rggb();
    d.white = white;
    return d;
}

SiteGains site_gains() {
    io::RawImage image;
    image.baseline_exposure = 0.25;
    io::GainMap map;
    map.top = 0;
    map.left = 0;
    map.bottom = k_size.height;
    map.right = k_size.width;
    map.points_v = 3;
    map.points_h = 3;
    map.spacing_v = 0.5;
    map.spacing_h = 0.5;
    map.gains = {1.1f, 1.05f, 1.1f, 1.02f, 1.0f, 1.02f, 1.1f, 1.05f, 1.1f};
    image.gain_maps.push_back(map);
    return must(site_gains_of(image), "site gains");
}

struct Setup {
    Setup() {
        const pipeline::ImageDescriptor sensor =
            mosaic(pipeline::PixelEncoding::raw_sensor, 16383.0f);
        std::vector<float> raw_values = palomir::testing::pattern_values(sensor, 1);
        for (float& v : raw_values) v = 512.0f + v * 12000.0f;
        const NodeId raw = rig.add_values(graph, sensor, raw_values, CachePolicy::checkpoint);
        data = RawPrepareData{io::BlackLevels(2, 2, 1, {512.0f, 514.0f, 513.0f, 515.0f}),
                              16383.0f,
                              {2.1f, 1.0f, 1.6f},
                              site_gains()};
        const NodeId raw_inputs[] = {raw};
        prepare = must(graph.add(std::make_shared<RawPrepareNode>(data), raw_inputs), "prepare");

        const pipeline::ImageDescriptor linear = mosaic(pipeline::PixelEncoding::linear_raw, 2.1f);
        values = palomir::testing::pattern_values(linear, 2);
        prepared = rig.add_values(graph, linear, values, CachePolicy::checkpoint);
        const NodeId prepared_inputs[] = {prepared};
        hot = must(graph.add(std::make_shared<HotPixelsNode>(
                                 hot_pixels_data(data, 5.0, 8.0, "single_and_pairs")),
                             prepared_inputs),
                   "hot pixels");
        highlight = must(
            add_highlight_reconstruction(
                graph, prepared,
                must(highlight_reconstruction_settings(data, std::array{2.0f, 1.0f, 1.5f}, 0.95),
                     "settings")),
            "highlight");

        pipeline::GpuExecutorOptions options = palomir::testing::roomy_budgets();
        options.cache_budget = std::uint64_t{4} * values.size() * sizeof(float);
        executor.emplace(
            must(pipeline::GpuExecutor::create(rig.device(), rig.kernels(), options), "executor"));
        destination.emplace(must(
            rig.device().create_texture(
                {k_size.width, k_size.height, gpu::PixelFormat::r32_float, gpu::StorageMode::shared,
                 gpu::TextureUsage::shader_read_write, "bench destination"}),
            "destination"));
    }

    void render(NodeId sink) {
        const CancellationToken token;
        if (Status status = executor->render_into(graph, sink, pipeline::bounds(k_size),
                                                  *destination, {512}, token);
            !status) {
            fail("render", status.error());
        }
    }

    palomir::testing::OperatorRig rig;
    Graph graph;
    std::vector<float> values;
    RawPrepareData data;
    NodeId prepared;
    NodeId prepare;
    NodeId hot;
    NodeId highlight;
    std::optional<pipeline::GpuExecutor> executor;
    std::optional<gpu::Texture> destination;
};

Setup& setup() {
    static Setup instance;
    return instance;
}

void render_node(benchmark::State& state, NodeId Setup::*node) {
    Setup& s = setup();
    s.render(s.*node);  // fills the node cache with the source
    for (auto _ : state) s.render(s.*node);
    report(state);
}

void BM_RawPrepare(benchmark::State& state) { render_node(state, &Setup::prepare); }
BENCHMARK(BM_RawPrepare)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_HotPixels(benchmark::State& state) { render_node(state, &Setup::hot); }
BENCHMARK(BM_HotPixels)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_HighlightReconstruction(benchmark::State& state) { render_node(state, &Setup::highlight); }
BENCHMARK(BM_HighlightReconstruction)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

// The same with nothing of the reconstruction kept from an earlier render: each
// iteration renders a graph of its own clipping threshold, so the whole-image
// chrominance and the blocks' local colour are computed again.
void BM_HighlightReconstructionCold(benchmark::State& state) {
    Setup& s = setup();
    s.render(s.highlight);
    double threshold = 0.95;
    for (auto _ : state) {
        state.PauseTiming();
        threshold -= 1e-4;
        const NodeId sink = must(
            add_highlight_reconstruction(s.graph, s.prepared,
                                         must(highlight_reconstruction_settings(
                                                  s.data, std::array{2.0f, 1.0f, 1.5f}, threshold),
                                              "settings")),
            "highlight");
        state.ResumeTiming();
        s.render(sink);
    }
    report(state);
}
BENCHMARK(BM_HighlightReconstructionCold)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5);

void BM_BandwidthFloor(benchmark::State& state) {
    const std::vector<float>& values = setup().values;
    std::vector<float> copy(values.size());
    for (auto _ : state) {
        std::memcpy(copy.data(), values.data(), values.size() * sizeof(float));
        benchmark::DoNotOptimize(copy.data());
        benchmark::ClobberMemory();
    }
    report(state);
}
BENCHMARK(BM_BandwidthFloor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

}  // namespace
}  // namespace palomir::operators
