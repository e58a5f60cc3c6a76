// Heal and clone spots on a 17.9-megapixel RGBA32F frame (5184 x 3456), each
// rendered through the executor at tile size 1024 from a source held in the
// node cache: a round spot of radius 0.05 (259 pixels, about 211 000 pixels
// covered) with its source beside it, cloned, and healed from 1024 boundary
// measures. Rates are megapixels of the whole output per second; most of
// the frame is copied, so the spot's own cost shows as the difference from
// the clone. The boundary of a brush stroke of 300 points, 4 pixels apart
// and 104 pixels wide, is measured alone: every node of a heal finds it
// afresh for each query.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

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
        source =
            rig.add_source(graph, palomir::testing::image_descriptor(k_frame.width, k_frame.height),
                           1, CachePolicy::checkpoint);
    }

    NodeId spot(RetouchMethod method, double feather) {
        const RetouchData data{
            method, RetouchEllipse{0.5, 0.5, 0.05, 0.05, 0.0}, {0.15, 0.05}, feather, 1.0};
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

void BM_BrushBoundaryPoints(benchmark::State& state) {
    RetouchStroke stroke{0.01, {}};
    for (int k = 0; k < 300; ++k) {
        stroke.points.push_back({0.2 + 0.00075 * k, 0.5 + 0.1 * std::sin(0.02 * k), 1.0});
    }
    const RetouchData data{RetouchMethod::heal, RetouchBrush{{stroke}}, {0.0, 0.1}, 0.3, 1.0};
    std::size_t count = 0;
    for (auto _ : state) {
        const std::vector<BoundaryPoint> points = boundary_points(data, k_frame);
        count = points.size();
        benchmark::DoNotOptimize(points.data());
    }
    state.counters["points"] = static_cast<double>(count);
}
BENCHMARK(BM_BrushBoundaryPoints)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace palomir::operators
