// The geometry operators over a 17.9-megapixel RGBA32F image (5184 x 3456),
// each rendered alone through the executor at tile size 1024 from a source
// held in the node cache: the quarter turn of an orientation, the warp of a
// small rotation without and with a lens correction (distortion and lateral
// chromatic aberration), and the remap of the same rotation through a grid of
// 16-pixel cells; the warp and the remap computed on every run, not taken
// from the node cache. Rates are megapixels of the output per second.

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <utility>

#include "node_bench.hpp"
#include "palomir/operators/lens_geometry.hpp"
#include "palomir/operators/orientation.hpp"
#include "palomir/operators/remap.hpp"
#include "palomir/operators/warp.hpp"

namespace palomir::operators {
namespace {

using bench::k_frame;
using bench::must;
using bench::Uncached;
using pipeline::CachePolicy;
using pipeline::NodeId;

struct Setup : bench::NodeBench {
    Setup() {
        source =
            rig.add_source(graph, palomir::testing::image_descriptor(k_frame.width, k_frame.height),
                           1, CachePolicy::checkpoint);
    }

    NodeId source;
};

Setup& setup() {
    static Setup instance;
    return instance;
}

color::Matrix3 small_rotation() {
    const double a = 2.0 * 3.141592653589793 / 180.0;
    return {{std::cos(a), -std::sin(a), 0.0, std::sin(a), std::cos(a), 0.0, 0.0, 0.0, 1.0}};
}

LensGeometry lens() {
    io::LensCorrection correction;
    correction.centre = {0.5, 0.5};
    correction.distortion = io::RadialProfile{{0.0, 0.5, 1.0, 1.5}, {1.0, 0.98, 0.93, 0.86}};
    correction.chromatic_red = io::RadialProfile{{0.0, 1.0}, {1.0, 1.0008}};
    correction.chromatic_blue = io::RadialProfile{{0.0, 1.0}, {1.0, 0.9993}};
    return *must("lens", lens_geometry(correction, k_frame));
}

void BM_OrientationQuarterTurn(benchmark::State& state) {
    Setup& s = setup();
    s.run(state,
          s.add(std::make_shared<OrientationNode>(io::Orientation::quarter_clockwise), s.source));
}
BENCHMARK(BM_OrientationQuarterTurn)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_WarpRotation(benchmark::State& state) {
    Setup& s = setup();
    const WarpData data = must("warp", warp_data(k_frame, small_rotation(), std::nullopt, k_frame));
    s.run(state, s.add(std::make_shared<Uncached>(std::make_shared<WarpNode>(data)), s.source));
}
BENCHMARK(BM_WarpRotation)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_WarpRotationWithLens(benchmark::State& state) {
    Setup& s = setup();
    const WarpData data = must("warp", warp_data(k_frame, small_rotation(), lens(), k_frame));
    s.run(state, s.add(std::make_shared<Uncached>(std::make_shared<WarpNode>(data)), s.source));
}
BENCHMARK(BM_WarpRotationWithLens)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_RemapRotation(benchmark::State& state) {
    Setup& s = setup();
    const WarpData warp = must("warp", warp_data(k_frame, small_rotation(), std::nullopt, k_frame));
    const RemapData data =
        must("remap", remap_data([&](ImagePoint p) { return photo_point_of_warped(warp, p); },
                                 k_frame, k_frame, 16));
    s.run(state, s.add(std::make_shared<Uncached>(std::make_shared<RemapNode>(data)), s.source));
}
BENCHMARK(BM_RemapRotation)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

}  // namespace
}  // namespace palomir::operators
