// The neighbourhood adjustments over a 17.9-megapixel RGBA32F picture (5184 x
// 3456), rendered through the executor at tile size 1024 from a source held in
// the node cache:
// - BM_Dehaze, BM_LocalTone, BM_LocalContrast: every node computed, their
//   block statistics included (the node cache emptied of all but the source
//   before each run), as after a new picture or an edit upstream;
// - the same with "Cached": the statistics (checkpoints) from the node cache,
//   as while the adjustment's own slider moves;
// - BM_Grain: the one per-pixel node.
// Rates are megapixels of the output per second.

#include <benchmark/benchmark.h>

#include <memory>

#include "node_bench.hpp"
#include "palomir/color/color_space.hpp"
#include "palomir/operators/dehaze.hpp"
#include "palomir/operators/grain.hpp"
#include "palomir/operators/local_contrast.hpp"
#include "palomir/operators/local_tone.hpp"

namespace palomir::operators {
namespace {

using bench::k_frame;
using bench::must;
using pipeline::CachePolicy;
using pipeline::NodeId;

struct Setup : bench::NodeBench {
    Setup() {
        source =
            rig.add_source(graph, palomir::testing::image_descriptor(k_frame.width, k_frame.height),
                           1, CachePolicy::checkpoint);
    }

    // Empties the node cache and puts the source back, untimed.
    void forget_statistics(benchmark::State& state) {
        state.PauseTiming();
        const std::uint64_t budget = executor->node_cache().budget();
        executor->set_cache_budget(0);
        executor->set_cache_budget(budget);
        render(source);
        state.ResumeTiming();
    }

    void run_uncached(benchmark::State& state, NodeId node) {
        render(node);
        for (auto _ : state) {
            forget_statistics(state);
            render(node);
        }
        state.counters["megapixels_per_second"] =
            benchmark::Counter(static_cast<double>(k_frame.width) * k_frame.height / 1e6,
                               benchmark::Counter::kIsIterationInvariantRate);
    }

    NodeId source;
};

Setup& setup() {
    static Setup instance;
    return instance;
}

NodeId dehaze() {
    Setup& s = setup();
    static const NodeId node =
        must("dehaze", add_dehaze(s.graph, s.source, must("data", dehaze_data({0.6}))));
    return node;
}

NodeId local_tone() {
    Setup& s = setup();
    static const NodeId node = [&] {
        LocalToneSettings settings;
        settings.global_gains = {-0.3, -0.2, -0.1, 0.0, 0.0, 0.1, 0.2, 0.2, 0.1};
        settings.local_gains = {0.8, 0.6, 0.4, 0.2, 0.0, -0.2, -0.4, -0.6, -0.8};
        settings.mask_diameter = 0.05;
        settings.edge_refinement = 1.0;
        return must("local tone",
                    add_local_tone(s.graph, s.source, must("data", local_tone_data(settings))));
    }();
    return node;
}

NodeId local_contrast() {
    Setup& s = setup();
    static const NodeId node = must(
        "local contrast",
        add_local_contrast(s.graph, s.source,
                           must("data", local_contrast_data({0.4, 0.3}, color::rec2020_to_xyz()))));
    return node;
}

void BM_Dehaze(benchmark::State& state) { setup().run_uncached(state, dehaze()); }
BENCHMARK(BM_Dehaze)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_DehazeCached(benchmark::State& state) { setup().run(state, dehaze()); }
BENCHMARK(BM_DehazeCached)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_LocalTone(benchmark::State& state) { setup().run_uncached(state, local_tone()); }
BENCHMARK(BM_LocalTone)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_LocalToneCached(benchmark::State& state) { setup().run(state, local_tone()); }
BENCHMARK(BM_LocalToneCached)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_LocalContrast(benchmark::State& state) { setup().run_uncached(state, local_contrast()); }
BENCHMARK(BM_LocalContrast)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_LocalContrastCached(benchmark::State& state) { setup().run(state, local_contrast()); }
BENCHMARK(BM_LocalContrastCached)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

void BM_Grain(benchmark::State& state) {
    Setup& s = setup();
    const GrainData data = must("data", grain_data({0.5, 0.3, 0.5, 1234}, k_frame.width));
    setup().run(state, s.add(std::make_shared<GrainNode>(data), s.source));
}
BENCHMARK(BM_Grain)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

}  // namespace
}  // namespace palomir::operators
