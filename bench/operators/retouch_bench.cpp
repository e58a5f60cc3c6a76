// Heal and clone spots on a 17.9-megapixel RGBA32F frame (5184 x 3456), each
// rendered through the executor at tile size 1024 from a source held in the
// node cache: a round spot of radius 0.05 (259 pixels, about 211 000 pixels
// covered) with its source beside it, cloned, and healed from 1024 boundary
// measures. Rates are megapixels of the whole output per second; most of
// the frame is copied, so the spot's own cost shows as the difference from
// the clone.

#include <benchmark/benchmark.h>

#include <memory>

#include "node_bench.hpp"
#include "palomir/operators/retouch.hpp"

namespace palomir::operators {
namespace {

using bench::k_frame;
using bench::must;
using pipeline::CachePolicy;
using pipeline::NodeId;

struct Setup : bench::NodeBench {
    Setup() {
        source = rig.add_source(graph, testing::image_descriptor(k_frame.width, k_frame.height), 1,
                                CachePolicy::checkpoint);
    }

    NodeId spot(RetouchMethod method, double feather) {
        const RetouchData data{method, RetouchEllipse{0.5, 0.5, 0.05, 0.05, 0.0}, {0.15, 0.05}, feather, 1.0};
        return must("spot", add_retouch_spot(graph, source, must("data", retouch_data(data))));
    }

    NodeId source;
};

Setup& setup() {
    static Setup instance;
    return instance;
}

void BM_CloneSpot(benchmark::State& state) {
    Setup& s = setup();
    s.run(state, s.spot(RetouchMethod::clone, 0.3));
}
BENCHMARK(BM_CloneSpot)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_HealSpot(benchmark::State& state) {
    Setup& s = setup();
    s.run(state, s.spot(RetouchMethod::heal, 0.3));
}
BENCHMARK(BM_HealSpot)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

}  // namespace
}  // namespace palomir::operators
