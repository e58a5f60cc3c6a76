// The global adjustments over a 17.9-megapixel RGBA32F image (5184 x 3456),
// each node rendered alone through the executor at tile size 1024 from a
// source held in the node cache: exposure, colour balance (colour adjust and
// wheels), curves (luminance tone curve and a colour curve), HSL, dither and
// the crop window (a 90% window). BM_CopyPass in operators_bench.cpp is the
// bandwidth floor they are measured against (one read and one write of the
// image). Rates are megapixels of the output per second.

#include <benchmark/benchmark.h>

#include <memory>

#include "node_bench.hpp"
#include "palomir/color/color_space.hpp"
#include "palomir/operators/color_balance.hpp"
#include "palomir/operators/crop_window.hpp"
#include "palomir/operators/curves.hpp"
#include "palomir/operators/dither.hpp"
#include "palomir/operators/exposure.hpp"
#include "palomir/operators/hsl.hpp"

namespace palomir::operators {
namespace {

using bench::k_frame;
using bench::must;
using pipeline::CachePolicy;
using pipeline::NodeId;

// A scene-linear and an output-encoded source.
struct Setup : bench::NodeBench {
    Setup() {
        source =
            rig.add_source(graph, palomir::testing::image_descriptor(k_frame.width, k_frame.height),
                           1, CachePolicy::checkpoint);
        const pipeline::ImageDescriptor encoded = palomir::testing::image_descriptor(
            k_frame.width, k_frame.height, pipeline::PixelLayout::four_channel,
            pipeline::PixelEncoding::output);
        encoded_source = rig.add_source(graph, encoded, 2, CachePolicy::checkpoint);
    }

    NodeId source;
    NodeId encoded_source;
};

Setup& setup() {
    static Setup instance;
    return instance;
}

void run(benchmark::State& state, NodeId node) { setup().run(state, node); }

void BM_Exposure(benchmark::State& state) {
    Setup& s = setup();
    run(state, s.add(std::make_shared<ExposureNode>(must("data", exposure_data(0.7))), s.source));
}
BENCHMARK(BM_Exposure)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_ColorBalance(benchmark::State& state) {
    Setup& s = setup();
    ColorBalanceSettings settings;
    settings.vibrance = 0.3;
    settings.saturation = 0.1;
    settings.brilliance = 0.2;
    settings.shadows = {220.0, 0.3, -0.1};
    settings.highlights = {40.0, 0.2, 0.1};
    settings.blending = 0.5;
    run(state, s.add(std::make_shared<ColorBalanceNode>(
                         must("data", color_balance_data(settings, color::rec2020_to_xyz()))),
                     s.source));
}
BENCHMARK(BM_ColorBalance)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_Curves(benchmark::State& state) {
    Setup& s = setup();
    CurvesSettings settings;
    settings.tone.points = {{0.0, 0.0}, {0.3, 0.25}, {0.6, 0.65}, {0.85, 0.9}, {1.0, 1.0}};
    settings.mode = ColorPreservation::luminance;
    settings.blue.points = {{0.0, 0.02}, {0.5, 0.5}, {1.0, 0.97}};
    run(state, s.add(std::make_shared<CurvesNode>(must("data", curves_data(settings))), s.source));
}
BENCHMARK(BM_Curves)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_Hsl(benchmark::State& state) {
    Setup& s = setup();
    HslSettings settings;
    settings.hue = {10.0, -5.0, 0.0, 20.0, 0.0, -10.0, 0.0, 5.0};
    settings.saturation = {1.2, 1.0, 0.9, 1.1, 1.0, 1.3, 1.0, 1.0};
    settings.brightness = {1.0, 1.1, 1.0, 0.9, 1.0, 1.0, 1.2, 1.0};
    run(state,
        s.add(std::make_shared<HslNode>(must("data", hsl_data(settings, color::rec2020_to_xyz()))),
              s.source));
}
BENCHMARK(BM_Hsl)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_Dither(benchmark::State& state) {
    Setup& s = setup();
    run(state, s.add(std::make_shared<DitherNode>(must("data", dither_data(8))), s.encoded_source));
}
BENCHMARK(BM_Dither)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_CropWindow(benchmark::State& state) {
    Setup& s = setup();
    const CropWindowData data = must("data", crop_window_data({0.05, 0.05, 0.95, 0.95}, k_frame));
    run(state, s.add(std::make_shared<CropWindowNode>(data), s.source));
}
BENCHMARK(BM_CropWindow)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

}  // namespace
}  // namespace palomir::operators
