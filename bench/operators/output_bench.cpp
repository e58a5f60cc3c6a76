// The output operators over a 17.9-megapixel RGBA32F image (5184 x 3456),
// each rendered alone through the executor at tile size 1024 from a source
// held in the node cache: the output transform to sRGB primaries and curve,
// the Lanczos downscale to 2560 pixels on the long edge (both passes), and a
// 1400 x 500 watermark blended into the bottom-right corner (the rest of the
// frame copied).
// Rates are megapixels of the output per second.

#include <benchmark/benchmark.h>

#include <memory>

#include "node_bench.hpp"
#include "palomir/operators/output_transform.hpp"
#include "palomir/operators/resample.hpp"
#include "palomir/operators/watermark.hpp"

namespace palomir::operators {
namespace {

using bench::k_frame;
using bench::must;
using pipeline::CachePolicy;
using pipeline::NodeId;

// A scene-linear source.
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

void run(benchmark::State& state, NodeId node) { setup().run(state, node); }

void BM_OutputTransformSrgb(benchmark::State& state) {
    Setup& s = setup();
    const pipeline::OutputColor color{pipeline::OutputPrimaries::srgb,
                                      pipeline::TransferFunction::srgb};
    run(state,
        s.add(std::make_shared<OutputTransformNode>(output_transform_data(color, 1.0)), s.source));
}
BENCHMARK(BM_OutputTransformSrgb)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_LanczosDownscaleTo2560(benchmark::State& state) {
    Setup& s = setup();
    // Both passes uncached, so every run computes them.
    const NodeId rows = s.add(detail::resample_node(0, 2560, CachePolicy::none), s.source);
    run(state, s.add(detail::resample_node(1, 1707, CachePolicy::none), rows));
}
BENCHMARK(BM_LanczosDownscaleTo2560)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_Watermark(benchmark::State& state) {
    Setup& s = setup();
    const NodeId overlay = s.rig.add_source(s.graph, palomir::testing::image_descriptor(1400, 500),
                                            2, CachePolicy::checkpoint);
    const NodeId inputs[] = {s.source, overlay};
    const WatermarkData data{{3680, 2852, 1400, 500}, 0.8f};
    run(state, must("watermark", s.graph.add(std::make_shared<WatermarkNode>(data), inputs)));
}
BENCHMARK(BM_Watermark)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

}  // namespace
}  // namespace palomir::operators
