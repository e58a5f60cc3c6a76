// The output operators over a 17.9-megapixel RGBA32F image (5184 x 3456),
// each rendered alone through the executor at tile size 1024 from a source
// held in the node cache: the output transform to sRGB primaries and curve,
// and the Lanczos downscale to 2560 pixels on the long edge (both passes).
// Rates are megapixels of the output per second.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "operator_rig.hpp"
#include "palomir/operators/output_transform.hpp"
#include "palomir/operators/resample.hpp"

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

// One rig, executor and scene-linear source for
// every run, so runs measure rendering, not first touches of fresh memory.
struct Setup {
    Setup() {
        const pipeline::ImageDescriptor linear = testing::image_descriptor(k_size.width, k_size.height);
        source = rig.add_source(graph, linear, 1, CachePolicy::checkpoint);
        pipeline::GpuExecutorOptions options = testing::roomy_budgets();
        // Room for the source's cells.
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

void BM_OutputTransformSrgb(benchmark::State& state) {
    Setup& s = setup();
    const pipeline::OutputColor color{pipeline::OutputPrimaries::srgb, pipeline::TransferFunction::srgb};
    run(state, s.add(std::make_shared<OutputTransformNode>(output_transform_data(color, 1.0)),
                     s.source));
}
BENCHMARK(BM_OutputTransformSrgb)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_LanczosDownscaleTo2560(benchmark::State& state) {
    Setup& s = setup();
    // Both passes uncached, so every run computes them.
    const NodeId rows = s.add(detail::resample_node(0, 2560, CachePolicy::none), s.source);
    run(state, s.add(detail::resample_node(1, 1707, CachePolicy::none), rows));
}
BENCHMARK(BM_LanczosDownscaleTo2560)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

}  // namespace
}  // namespace palomir::operators
