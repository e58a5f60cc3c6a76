// Local adjustments over a 17.9-megapixel RGBA32F image (5184 x 3456), each
// node rendered alone through the executor at tile size 1024 from a source
// held in the node cache.
//
// BM_BrushStroke: one stroke of 10 000 points whose spacing is a quarter of
// its radius, laid in a serpentine across the frame; the radius (pixels) is
// the argument, so the painted area grows with its square while the number
// of points and of pixels stays the same. Were every pixel to meet every
// segment, a render would cost 17.9 M x 10 000 segment distances (minutes);
// the counter stroke_megapixels is the painted area, and the time should
// follow it. BM_BrushStrokeAuto is the same stroke with the automatic mask
// (the brush colours node is cached; the selection reads the 3 x 3 colour of
// each painted pixel).
//
// Every weight is computed on every run (not taken from the node cache); the
// inputs of the refinement, the combination and the blend stay cached.
//
// The others: a radial gradient, a luminance range, a colour range of four
// samples, an unplaced raster (a baked mask of 1024 x 683), the refined raster
// (guided filter at sigma 5, as for a segmentation mask, with the raster's
// weight cached), a union of two gradients (the gradients computed too) and
// the local blend (its weight cached). BM_CopyPass in operators_bench.cpp is the
// bandwidth floor of a four-channel pass.

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "node_bench.hpp"
#include "palomir/operators/brush_colors.hpp"
#include "palomir/operators/gaussian.hpp"
#include "palomir/operators/selection.hpp"
#include "palomir/operators/selection_combine.hpp"
#include "palomir/operators/selection_refinement.hpp"

namespace palomir::operators {
namespace {

using bench::k_frame;
using bench::must;
using bench::Uncached;
using pipeline::CachePolicy;
using pipeline::NodeId;

constexpr std::size_t k_points = 10000;

struct Setup : bench::NodeBench {
    Setup() {
        source =
            rig.add_source(graph, palomir::testing::image_descriptor(k_frame.width, k_frame.height),
                           1, CachePolicy::checkpoint);
        adjusted =
            rig.add_source(graph, palomir::testing::image_descriptor(k_frame.width, k_frame.height),
                           2, CachePolicy::checkpoint);
    }

    // Computed every run, or kept in the node cache when `cached`.
    NodeId add_selection(const SelectionShape& shape, std::vector<NodeId> inputs = {},
                         bool cached = false) {
        if (inputs.empty()) inputs.push_back(source);
        const SelectionData data =
            must("data", selection_data(shape, false, 1.0, SourceMapping{k_frame}));
        auto node = std::make_shared<SelectionNode>(data);
        if (cached) return must("selection", graph.add(std::move(node), inputs));
        return must("selection", graph.add(std::make_shared<Uncached>(std::move(node)), inputs));
    }

    NodeId source;
    NodeId adjusted;
};

Setup& setup() {
    static Setup instance;
    return instance;
}

// 10 000 points a quarter radius apart, in rows 3 radii apart, turning at
// the frame's sides; pixels as normalised coordinates.
struct Serpentine {
    BrushStroke stroke;
    double length_pixels = 0;
};

Serpentine serpentine(double radius_pixels, bool auto_mask) {
    const double long_side = std::max(k_frame.width, k_frame.height);
    const double step = radius_pixels / 4.0;
    const double margin = 2.0 * radius_pixels;
    const double right = k_frame.width - margin;
    double x = margin;
    double y = margin;
    double direction = 1.0;
    Serpentine s;
    s.stroke.radius = radius_pixels / long_side;
    s.stroke.feather = 0.5;
    s.stroke.flow = 0.8;
    s.stroke.auto_mask = auto_mask;
    for (std::size_t i = 0; i < k_points; ++i) {
        s.stroke.points.push_back(
            {x / k_frame.width, y / k_frame.height, 0.9 + 0.1 * std::sin(i * 0.01)});
        const double next = x + direction * step;
        if (next > right || next < margin) {
            direction = -direction;
            y += 3.0 * radius_pixels / 4.0;  // four steps down the turn
            if (y > k_frame.height - margin) y = margin;
        } else {
            x = next;
        }
        s.length_pixels += step;
    }
    return s;
}

void run_brush(benchmark::State& state, bool auto_mask) {
    Setup& s = setup();
    const Serpentine path = serpentine(static_cast<double>(state.range(0)), auto_mask);
    const BrushSelection brush{{path.stroke}};
    std::vector<NodeId> inputs{s.source};
    if (auto_mask) {
        BrushColorsData colors;
        for (const BrushPoint& p : path.stroke.points) {
            colors.positions.push_back(ImagePoint{p.x * k_frame.width, p.y * k_frame.height});
        }
        const NodeId canvas[] = {s.source};
        inputs.push_back(
            must("colors", s.graph.add(std::make_shared<BrushColorsNode>(colors), canvas)));
    }
    s.run(state, s.add_selection(brush, inputs));
    state.counters["stroke_megapixels"] =
        std::min(path.length_pixels * 2.0 * static_cast<double>(state.range(0)),
                 static_cast<double>(k_frame.width) * k_frame.height) /
        1e6;
}

void BM_BrushStroke(benchmark::State& state) { run_brush(state, false); }
BENCHMARK(BM_BrushStroke)
    ->Arg(8)
    ->Arg(16)
    ->Arg(32)
    ->Arg(40)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MinTime(0.5);

void BM_BrushStrokeAuto(benchmark::State& state) { run_brush(state, true); }
BENCHMARK(BM_BrushStrokeAuto)->Arg(32)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_SelectionRadial(benchmark::State& state) {
    Setup& s = setup();
    s.run(state, s.add_selection(RadialGradient{0.45, 0.55, 0.35, 0.25, 20, 0.6}));
}
BENCHMARK(BM_SelectionRadial)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_SelectionLuminance(benchmark::State& state) {
    Setup& s = setup();
    s.run(state, s.add_selection(LuminanceRange{0.3, 0.7, 0.2}));
}
BENCHMARK(BM_SelectionLuminance)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_SelectionColor(benchmark::State& state) {
    Setup& s = setup();
    s.run(state, s.add_selection(ColorRange{
                     {{0.6, 0.2, 0.1}, {0.1, 0.3, 0.8}, {0.2, 0.6, 0.2}, {0.5, 0.5, 0.4}}, 0.5}));
}
BENCHMARK(BM_SelectionColor)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

std::shared_ptr<const MaskRaster> baked_mask(Setup& s) {
    constexpr std::uint32_t width = 1024;
    constexpr std::uint32_t height = 683;
    gpu::Buffer buffer =
        must("mask", s.rig.device().create_buffer(std::size_t{width} * height, "mask"));
    auto* bytes = reinterpret_cast<std::uint8_t*>(buffer.bytes().data());
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const double dx = (x - 512.0) / 300.0;
            const double dy = (y - 340.0) / 250.0;
            bytes[std::size_t{y} * width + x] = dx * dx + dy * dy < 1.0 ? 255 : 0;
        }
    }
    auto raster = std::make_shared<MaskRaster>();
    raster->width = width;
    raster->height = height;
    raster->channels = 1;
    raster->samples = std::make_shared<const gpu::Buffer>(std::move(buffer));
    raster->identity = {1, 2};
    return raster;
}

void BM_SelectionRaster(benchmark::State& state) {
    Setup& s = setup();
    s.run(state, s.add_selection(RasterSelection{baked_mask(s), {0}, {}}));
}
BENCHMARK(BM_SelectionRaster)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_RefinedSelection(benchmark::State& state) {
    Setup& s = setup();
    const NodeId mask = s.add_selection(RasterSelection{baked_mask(s), {0}, {}}, {}, true);
    const RefinementData data =
        must("refinement", refinement_data(k_frame.width / 1024.0, 0.001, false, 1.0));
    // The chain as add_refined_selection builds it, its last node computed
    // every time.
    const NodeId statistics_inputs[] = {s.source, mask};
    const NodeId statistics = must(
        "statistics", s.graph.add(std::make_shared<GuidedStatisticsNode>(), statistics_inputs));
    const NodeId blurred =
        must("blur", add_gaussian_blur(s.graph, statistics, CachePolicy::none, data.sigma));
    const NodeId coefficients =
        s.add(std::make_shared<GuidedCoefficientsNode>(data.epsilon), blurred);
    const NodeId smooth =
        must("blur", add_gaussian_blur(s.graph, coefficients, CachePolicy::none, data.sigma));
    const NodeId apply_inputs[] = {s.source, smooth};
    s.run(state,
          must("apply",
               s.graph.add(std::make_shared<Uncached>(std::make_shared<GuidedApplyNode>(data)),
                           apply_inputs)));
}
BENCHMARK(BM_RefinedSelection)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_SelectionCombine(benchmark::State& state) {
    Setup& s = setup();
    const NodeId inputs[] = {s.add_selection(LinearGradient{0.1, 0.1, 0.9, 0.8}),
                             s.add_selection(RadialGradient{0.5, 0.5, 0.3, 0.3, 0, 0.5})};
    s.run(state, must("combine",
                      s.graph.add(std::make_shared<Uncached>(std::make_shared<SelectionCombineNode>(
                                      must("data", combine_data(k_combine_union, false, 0.8)))),
                                  inputs)));
}
BENCHMARK(BM_SelectionCombine)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

void BM_LocalBlend(benchmark::State& state) {
    Setup& s = setup();
    const SelectionData data = must("data", selection_data(LinearGradient{0.1, 0.1, 0.9, 0.8},
                                                           false, 1.0, SourceMapping{k_frame}));
    const NodeId canvas[] = {s.source};
    // The weight is a checkpoint: rendered once, then read from the cache.
    const NodeId weight =
        must("weight", s.graph.add(std::make_shared<SelectionNode>(data), canvas));
    const NodeId inputs[] = {s.source, s.adjusted, weight};
    s.run(state, must("blend", s.graph.add(std::make_shared<LocalBlendNode>(), inputs)));
}
BENCHMARK(BM_LocalBlend)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(0.5);

}  // namespace
}  // namespace palomir::operators
