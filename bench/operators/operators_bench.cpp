// The operator machinery against the memory-bandwidth floor, over a
// 17.9-megapixel RGBA32F image (5184 x 3456):
// - BM_CopyPass: one hand-written pass that reads the image and writes it
//   elsewhere on every thread, the floor every node pass is measured against;
// - BM_GaussianBlur: the separable Gaussian (two node passes) at sigma 2, 8 and
//   32 through the executor, from a source held in the node cache;
// - BM_BlockSum and BM_PartialReduction: a 16 x 16 block sum and a 16:1 fold
//   per axis of a partials image;
// - BM_MatrixChain: 10 trivial per-pixel nodes ("color_matrix") rendered at
//   tile sizes 256, 512 and 1024, against BM_MatrixLoop, one hand-written loop
//   that applies the same 10 matrices in a single pass, on all threads and on
//   one.
// Rates are megapixels of the image per second; per_pass divides a render's
// time by its node passes.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "operator_rig.hpp"
#include "palomir/foundation/parallel_parts.hpp"
#include "palomir/kernels/color_matrix.hpp"
#include "palomir/operators/gaussian.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/operators/reductions.hpp"

namespace palomir::operators {
namespace {

using pipeline::CachePolicy;
using pipeline::Graph;
using pipeline::NodeId;

constexpr pipeline::ImageSize k_size{5184, 3456};
constexpr double k_megapixels = 5184.0 * 3456.0 / 1e6;
constexpr std::size_t k_samples = std::size_t{5184} * 3456 * 4;
constexpr int k_chain_length = 10;

[[noreturn]] void fail(const char* what, const Error& error) {
    std::fprintf(stderr, "%s: %s\n", what, describe_error(error).c_str());
    std::abort();
}

color::Matrix3 chain_matrix(int i) {
    const double s = 1.0 + 0.01 * i;
    return {{s, 0.01, -0.01, 0.02, 1.0 / s, 0.0, -0.005, 0.01, s}};
}

// One rig, source image, executor and destination for every run, so runs
// measure rendering, not first touches of fresh memory.
struct Setup {
    Setup() {
        descriptor = palomir::testing::image_descriptor(k_size.width, k_size.height);
        values = palomir::testing::pattern_values(descriptor, 1);
        source = rig.add_values(graph, descriptor, values, CachePolicy::checkpoint);
        const pipeline::ImageDescriptor data = palomir::testing::image_descriptor(
            k_size.width, k_size.height, pipeline::PixelLayout::four_channel,
            pipeline::PixelEncoding::data);
        partials = rig.add_values(graph, data, palomir::testing::pattern_values(data, 2),
                                  CachePolicy::checkpoint);
        pipeline::GpuExecutorOptions options = palomir::testing::roomy_budgets();
        // Room for the two sources' cells at one tile size.
        options.cache_budget = std::uint64_t{3} * k_samples * sizeof(float);
        Result<pipeline::GpuExecutor> made =
            pipeline::GpuExecutor::create(rig.device(), rig.kernels(), options);
        if (!made) fail("executor", made.error());
        executor.emplace(std::move(made).value());
        Result<gpu::Texture> texture = rig.device().create_texture(
            {k_size.width, k_size.height, gpu::PixelFormat::rgba32_float, gpu::StorageMode::shared,
             gpu::TextureUsage::shader_read_write, "bench destination"});
        if (!texture) fail("destination", texture.error());
        destination.emplace(std::move(texture).value());
    }

    void render(NodeId sink, std::uint32_t tile) {
        const pipeline::ImageSize size = graph.descriptor(sink).size;
        gpu::Texture* target = &*destination;
        if (size != k_size) {
            if (!small || small->descriptor().width != size.width ||
                small->descriptor().height != size.height) {
                Result<gpu::Texture> texture = rig.device().create_texture(
                    {size.width, size.height, gpu::PixelFormat::rgba32_float,
                     gpu::StorageMode::shared, gpu::TextureUsage::shader_read_write,
                     "bench small"});
                if (!texture) fail("destination", texture.error());
                small.emplace(std::move(texture).value());
            }
            target = &*small;
        }
        const CancellationToken token;
        if (Status status =
                executor->render_into(graph, sink, pipeline::bounds(size), *target, {tile}, token);
            !status) {
            fail("render", status.error());
        }
    }

    palomir::testing::OperatorRig rig;
    Graph graph;
    pipeline::ImageDescriptor descriptor;
    std::vector<float> values;
    NodeId source;
    NodeId partials;
    std::optional<pipeline::GpuExecutor> executor;
    std::optional<gpu::Texture> destination;
    std::optional<gpu::Texture> small;
};

Setup& setup() {
    static Setup instance;
    return instance;
}

void report(benchmark::State& state, double passes) {
    state.counters["megapixels_per_second"] =
        benchmark::Counter(k_megapixels, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["per_pass"] = benchmark::Counter(
        passes, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Rows [first, end) of `out` from the rows of `in`, after `body` on a row.
template <typename Body>
void on_threads(unsigned threads, std::uint32_t rows, Body&& body) {
    std::vector<std::thread> workers;
    const std::uint32_t per = (rows + threads - 1) / threads;
    for (unsigned t = 0; t < threads; ++t) {
        const std::uint32_t first = t * per;
        const std::uint32_t end = std::min(rows, first + per);
        if (first >= end) break;
        workers.emplace_back([&body, first, end] { body(first, end); });
    }
    for (std::thread& worker : workers) worker.join();
}

void BM_CopyPass(benchmark::State& state) {
    Setup& s = setup();
    static std::vector<float> out(k_samples, 0.0f);
    const unsigned threads = palomir::processor_threads();
    const std::size_t row = std::size_t{k_size.width} * 4;
    for (auto _ : state) {
        on_threads(threads, k_size.height, [&](std::uint32_t first, std::uint32_t end) {
            std::memcpy(out.data() + first * row, s.values.data() + first * row,
                        (end - first) * row * sizeof(float));
        });
        benchmark::DoNotOptimize(out.data());
    }
    report(state, 1);
}
BENCHMARK(BM_CopyPass)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_GaussianBlur(benchmark::State& state) {
    Setup& s = setup();
    const double sigma = static_cast<double>(state.range(0));
    Result<NodeId> blurred = add_gaussian_blur(s.graph, s.source, CachePolicy::none, sigma);
    if (!blurred) fail("blur", blurred.error());
    const auto tile = static_cast<std::uint32_t>(state.range(1));
    s.render(*blurred, tile);  // fills the node cache with the source
    for (auto _ : state) s.render(*blurred, tile);
    report(state, 2);
    state.counters["device_ms"] = s.executor->statistics().gpu_seconds * 1e3;
}
BENCHMARK(BM_GaussianBlur)
    ->ArgsProduct({{2, 8, 32}, {1024}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5);

void BM_BlockSum(benchmark::State& state) {
    Setup& s = setup();
    const NodeId inputs[] = {s.partials};
    Result<NodeId> sums = s.graph.add(std::make_shared<detail::BlockSumNode>(), inputs);
    if (!sums) fail("block sum", sums.error());
    s.render(*sums, 1024);
    for (auto _ : state) s.render(*sums, 1024);
    report(state, 1);
}
BENCHMARK(BM_BlockSum)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_PartialReduction(benchmark::State& state) {
    Setup& s = setup();
    const NodeId inputs[] = {s.partials};
    Result<NodeId> folded = s.graph.add(
        std::make_shared<detail::PartialReduceNode>(detail::PartialFold::sum, 16, 16, 1, 1),
        inputs);
    if (!folded) fail("partial reduction", folded.error());
    s.render(*folded, 1024);
    for (auto _ : state) s.render(*folded, 1024);
    report(state, 1);
}
BENCHMARK(BM_PartialReduction)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

NodeId matrix_chain(Setup& s) {
    static std::optional<NodeId> last;
    if (last) return *last;
    NodeId node = s.source;
    for (int i = 0; i < k_chain_length; ++i) {
        const NodeId inputs[] = {node};
        Result<NodeId> added =
            s.graph.add(std::make_shared<palomir::testing::MatrixNode>(chain_matrix(i)), inputs);
        if (!added) fail("chain", added.error());
        node = *added;
    }
    last = node;
    return node;
}

void BM_MatrixChain(benchmark::State& state) {
    Setup& s = setup();
    const NodeId sink = matrix_chain(s);
    const auto tile = static_cast<std::uint32_t>(state.range(0));
    s.render(sink, tile);
    for (auto _ : state) s.render(sink, tile);
    report(state, k_chain_length);
    state.counters["submissions"] = s.executor->statistics().submissions;
    state.counters["device_ms"] = s.executor->statistics().gpu_seconds * 1e3;
}
BENCHMARK(BM_MatrixChain)
    ->Arg(256)
    ->Arg(512)
    ->Arg(1024)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5);

// The chain's arithmetic in one pass: each piece of a row read once, the 10
// matrices applied in place, written once.
void BM_MatrixLoop(benchmark::State& state) {
    Setup& s = setup();
    static std::vector<float> out(k_samples, 0.0f);
    std::vector<detail::FloatMatrix> matrices;
    matrices.reserve(k_chain_length);
    for (int i = 0; i < k_chain_length; ++i) {
        matrices.push_back(detail::to_float_matrix(chain_matrix(i)));
    }
    const unsigned threads = state.range(0) == 0 ? palomir::processor_threads() : 1u;
    const std::size_t row = std::size_t{k_size.width} * 4;
    for (auto _ : state) {
        on_threads(threads, k_size.height, [&](std::uint32_t first, std::uint32_t end) {
            constexpr std::size_t k_piece = 256;
            float pixels[4 * k_piece];
            for (std::size_t y = first; y < end; ++y) {
                for (std::size_t x = 0; x < k_size.width; x += k_piece) {
                    const std::size_t n = std::min<std::size_t>(k_piece, k_size.width - x);
                    const float* in = s.values.data() + y * row + 4 * x;
                    kernels::color_matrix_row(matrices[0].data(), in, pixels, n);
                    for (int i = 1; i < k_chain_length; ++i) {
                        kernels::color_matrix_row(matrices[i].data(), pixels, pixels, n);
                    }
                    std::memcpy(out.data() + y * row + 4 * x, pixels, 4 * n * sizeof(float));
                }
            }
        });
        benchmark::DoNotOptimize(out.data());
    }
    report(state, k_chain_length);
    state.counters["threads"] = threads;
}
BENCHMARK(BM_MatrixLoop)
    ->ArgName("one_thread")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5);

}  // namespace
}  // namespace palomir::operators
