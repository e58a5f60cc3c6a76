// Demosaicing a 17.9-megapixel mosaic (5184 x 3456) through the executor,
// from a prepared mosaic held in the node cache to the camera RGB image:
// - BM_DemosaicBayer: the five RCD nodes over an RGGB mosaic;
// - BM_DemosaicXTrans: the two X-Trans nodes over an X-Trans mosaic, the
//   greens and then every later stage of the four directions in one node,
//   block by block;
// - BM_DemosaicXTransStaged: the same with the sixteen nodes that complete
//   them in three passes over each direction's image (the same bits).
// The result is a checkpoint that the node cache would keep: before each
// iteration, outside the timing, the cache is emptied and the mosaic alone is
// rendered into it again.
// The mosaics sample a synthetic scene of smooth gradients, fine stripes and
// hard edges, so that the directional choices vary as on photographs. Rates
// are megapixels of the mosaic per second.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <vector>

#include "operator_rig.hpp"
#include "palomir/operators/demosaic.hpp"

namespace palomir::operators {
namespace {

using pipeline::CachePolicy;
using pipeline::Graph;
using pipeline::NodeId;

constexpr pipeline::ImageSize k_size{5184, 3456};
constexpr double k_megapixels = 5184.0 * 3456.0 / 1e6;
// The mosaic and the result, with room to spare.
constexpr std::uint64_t k_cache_budget = std::uint64_t{512} << 20;

[[noreturn]] void fail(const char* what, const Error& error) {
    std::fprintf(stderr, "%s: %s\n", what, describe_error(error).c_str());
    std::abort();
}

template <typename T>
T must(Result<T> result, const char* what) {
    if (!result) fail(what, result.error());
    return std::move(result).value();
}

io::CfaPattern pattern(bool xtrans) {
    using C = io::CfaColor;
    if (!xtrans) {
        const C colors[] = {C::red, C::green, C::green, C::blue};
        return io::CfaPattern(2, 2, colors);
    }
    const char* letters =
        "GGRGGB"
        "GGBGGR"
        "BRGRBG"
        "GGBGGR"
        "GGRGGB"
        "RBGBRG";
    std::vector<C> colors;
    for (const char* c = letters; *c != '\0'; ++c) {
        colors.push_back(*c == 'R' ? C::red : *c == 'G' ? C::green : C::blue);
    }
    return io::CfaPattern(6, 6, colors);
}

// A scene value of colour c at (x, y): gradients, stripes of rising frequency
// and a grid of hard-edged blocks.
float scene(std::uint32_t x, std::uint32_t y, std::uint32_t c) {
    const float u = static_cast<float>(x) / k_size.width;
    const float v = static_cast<float>(y) / k_size.height;
    const float stripes =
        0.5f + 0.5f * std::sin(0.002f * static_cast<float>(x) * (1.0f + 40.0f * v));
    const float blocks = ((x / 97 + y / 61) % 2 == 0) ? 0.8f : 0.2f;
    const float tint = 0.6f + 0.2f * static_cast<float>(c);
    return tint * (0.3f * u + 0.2f * v + 0.25f * stripes + 0.25f * blocks);
}

struct Setup {
    Setup() {
        for (const bool xtrans : {false, true}) {
            const io::CfaPattern cfa = pattern(xtrans);
            pipeline::ImageDescriptor d = palomir::testing::image_descriptor(
                k_size.width, k_size.height, pipeline::PixelLayout::single_channel,
                pipeline::PixelEncoding::linear_raw);
            d.cfa = cfa;
            d.white = 2.0f;
            std::vector<float> values(std::size_t{k_size.width} * k_size.height);
            for (std::uint32_t y = 0; y < k_size.height; ++y) {
                for (std::uint32_t x = 0; x < k_size.width; ++x) {
                    values[std::size_t{y} * k_size.width + x] =
                        scene(x, y, static_cast<std::uint32_t>(cfa.at(x, y)));
                }
            }
            const NodeId mosaic =
                rig.add_values(graph, d, std::move(values), CachePolicy::checkpoint);
            (xtrans ? xtrans_mosaic : bayer_mosaic) = mosaic;
            (xtrans ? xtrans_result : bayer_result) = must(add_demosaic(graph, mosaic), "demosaic");
            if (xtrans) {
                xtrans_staged = must(add_xtrans_demosaic(graph, mosaic, CachePolicy::checkpoint,
                                                         XTransDirections::staged),
                                     "staged demosaic");
            }
        }
        pipeline::GpuExecutorOptions options = palomir::testing::roomy_budgets();
        options.cache_budget = k_cache_budget;
        executor.emplace(
            must(pipeline::GpuExecutor::create(rig.device(), rig.kernels(), options), "executor"));
        destination.emplace(must(rig.device().create_texture(
                                     {k_size.width, k_size.height, gpu::PixelFormat::rgba32_float,
                                      gpu::StorageMode::shared,
                                      gpu::TextureUsage::shader_read_write, "bench destination"}),
                                 "destination"));
        mosaic_destination.emplace(must(
            rig.device().create_texture({k_size.width, k_size.height, gpu::PixelFormat::r32_float,
                                         gpu::StorageMode::shared,
                                         gpu::TextureUsage::shader_read_write, "bench mosaic"}),
            "mosaic destination"));
    }

    // Only the mosaic in the node cache.
    void reset(NodeId mosaic) {
        executor->set_cache_budget(0);
        executor->set_cache_budget(k_cache_budget);
        render(mosaic, *mosaic_destination);
    }

    void render(NodeId sink, gpu::Texture& target) {
        const CancellationToken token;
        if (Status status =
                executor->render_into(graph, sink, pipeline::bounds(k_size), target, {tile}, token);
            !status) {
            fail("render", status.error());
        }
    }

    palomir::testing::OperatorRig rig;
    Graph graph;
    NodeId bayer_mosaic;
    NodeId xtrans_mosaic;
    NodeId bayer_result;
    NodeId xtrans_result;
    NodeId xtrans_staged;
    std::optional<pipeline::GpuExecutor> executor;
    std::optional<gpu::Texture> destination;
    std::optional<gpu::Texture> mosaic_destination;
    std::uint32_t tile = 512;
};

Setup& setup() {
    static Setup instance;
    return instance;
}

void render_node(benchmark::State& state, NodeId Setup::*mosaic, NodeId Setup::*node) {
    Setup& s = setup();
    s.tile = static_cast<std::uint32_t>(state.range(0));
    s.reset(s.*mosaic);
    s.render(s.*node, *s.destination);  // the executor's heap, once
    for (auto _ : state) {
        state.PauseTiming();
        s.reset(s.*mosaic);
        state.ResumeTiming();
        s.render(s.*node, *s.destination);
    }
    state.counters["megapixels_per_second"] =
        benchmark::Counter(k_megapixels, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DemosaicBayer(benchmark::State& state) {
    render_node(state, &Setup::bayer_mosaic, &Setup::bayer_result);
}
BENCHMARK(BM_DemosaicBayer)
    ->Arg(512)
    ->Arg(2048)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_DemosaicXTrans(benchmark::State& state) {
    render_node(state, &Setup::xtrans_mosaic, &Setup::xtrans_result);
}
BENCHMARK(BM_DemosaicXTrans)
    ->Arg(512)
    ->Arg(2048)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_DemosaicXTransStaged(benchmark::State& state) {
    render_node(state, &Setup::xtrans_mosaic, &Setup::xtrans_staged);
}
BENCHMARK(BM_DemosaicXTransStaged)
    ->Arg(512)
    ->Arg(2048)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

}  // namespace
}  // namespace palomir::operators
