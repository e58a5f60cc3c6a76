// The executor against the plain processor path: a chain of 10 point nodes and
// 2 blur nodes (radius 2) behind a pattern source, over a 24-megapixel image
// (6000 x 4000, four float channels). The executor renders the whole image
// into one destination at tile sizes 256, 512 and 1024; the reference runs the
// same per-pixel functions node after node over the whole image, as the nodes'
// run_cpu does. Both report megapixels per second of the final image.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "palomir/gpu/device.hpp"
#include "palomir/pipeline/gpu_executor.hpp"
#include "palomir/pipeline/kernel_cache.hpp"
#include "test_nodes.hpp"

namespace palomir::pipeline {
namespace {

constexpr ImageSize k_size{6000, 4000};
constexpr double k_megapixels = 6000.0 * 4000.0 / 1e6;

// Node 0 the source; points at 1-5 and 7-11, blurs at 6 and 12.
Graph bench_graph() {
    Graph graph;
    NodeId last = *graph.add(std::make_shared<palomir::testing::PatternSource>(k_size, 11), {});
    for (int i = 0; i < 12; ++i) {
        std::shared_ptr<const Node> node;
        if (i == 5 || i == 11) {
            node = std::make_shared<palomir::testing::BlurNode>(2);
        } else {
            const float s = 1.0f + 0.01f * static_cast<float>(i);
            node = std::make_shared<palomir::testing::PointNode>(
                std::array{s, 1.0f / s, s, 1.0f}, std::array{0.01f, -0.01f, 0.0f, 0.0f});
        }
        const NodeId inputs[] = {last};
        last = *graph.add(std::move(node), inputs);
    }
    return graph;
}

void fail(const char* what, const Error& error) {
    std::fprintf(stderr, "%s: %s\n", what, describe_error(error).c_str());
    std::abort();
}

// One device, kernel cache, executor and destination for every run, so the
// runs measure rendering, not first touches of fresh memory.
struct Setup {
    Setup() {
        Result<gpu::Device> created = gpu::create_device();
        if (!created) fail("device", created.error());
        device.emplace(std::move(created).value());
        Result<gpu::KernelLibrary> library = device->load_kernel_library(PALOMIR_NODE_TEST_KERNELS);
        if (!library) fail("kernel library", library.error());
        kernels.emplace(*device, std::move(library).value());
        GpuExecutorOptions options;
        options.heap_limit = device->info().recommended_working_set;
        options.segment_budget = options.heap_limit;
        options.cache_budget = 0;
        Result<GpuExecutor> made = GpuExecutor::create(*device, *kernels, options);
        if (!made) fail("executor", made.error());
        executor.emplace(std::move(made).value());
        Result<gpu::Texture> texture = device->create_texture(
            {k_size.width, k_size.height, gpu::PixelFormat::rgba32_float, gpu::StorageMode::shared,
             gpu::TextureUsage::shader_read_write, "bench destination"});
        if (!texture) fail("destination", texture.error());
        destination.emplace(std::move(texture).value());
    }

    Graph graph = bench_graph();
    std::optional<gpu::Device> device;
    std::optional<KernelCache> kernels;
    std::optional<GpuExecutor> executor;
    std::optional<gpu::Texture> destination;
};

Setup& setup() {
    static Setup instance;
    return instance;
}

void BM_Executor(benchmark::State& state) {
    Setup& s = setup();
    const RenderOptions options{static_cast<std::uint32_t>(state.range(0))};
    const NodeId sink{static_cast<std::uint32_t>(s.graph.size() - 1)};
    const CancellationToken token;
    // One render first, so the heap exists at its size.
    if (Status status =
            s.executor->render_into(s.graph, sink, bounds(k_size), *s.destination, options, token);
        !status) {
        fail("render", status.error());
    }
    for (auto _ : state) {
        if (Status status = s.executor->render_into(s.graph, sink, bounds(k_size), *s.destination,
                                                    options, token);
            !status) {
            fail("render", status.error());
        }
    }
    state.counters["megapixels_per_second"] =
        benchmark::Counter(k_megapixels, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["heap_mb"] = static_cast<double>(s.executor->heap_size()) / 1e6;
    state.counters["segments"] = s.executor->statistics().submissions;
    // Of the last render: the time the device spent executing, the rest of the
    // wall time being planning, recording and submission.
    state.counters["device_ms"] = s.executor->statistics().gpu_seconds * 1e3;
}
BENCHMARK(BM_Executor)
    ->Arg(256)
    ->Arg(512)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

// The nodes' processor paths one after another over the whole image, keeping
// only the image the next node reads.
void BM_ReferenceChain(benchmark::State& state) {
    const Graph graph = bench_graph();
    const PixelRegion all = bounds(k_size);
    CpuImage previous = CpuImage::zeros(graph.descriptor(NodeId{0}), all);
    CpuImage next = CpuImage::zeros(graph.descriptor(NodeId{0}), all);
    for (auto _ : state) {
        CpuNodeContext source{{}, &previous};
        graph.node(NodeId{0}).run_cpu(source);
        for (std::uint32_t id = 1; id < graph.size(); ++id) {
            const CpuImage* inputs[] = {&previous};
            CpuNodeContext context{inputs, &next};
            graph.node(NodeId{id}).run_cpu(context);
            std::swap(previous, next);
        }
        benchmark::DoNotOptimize(previous.values.data());
    }
    state.counters["megapixels_per_second"] =
        benchmark::Counter(k_megapixels, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ReferenceChain)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(2);

}  // namespace
}  // namespace palomir::pipeline
