#pragma once

// The kernels' parameter blocks and buffers of a selection part, made from
// its checked record: what the node's GPU path binds and its CPU twin reads.
//
// Pure functions; any thread.

#include <cstdint>
#include <span>
#include <vector>

#include "palomir/kernels/selection.hpp"
#include "palomir/kernels/selection_brush.hpp"
#include "palomir/operators/selection.hpp"

namespace palomir::operators::detail {

// A record and the tile it is computed for.
struct SelectionFrame {
    const SelectionData& data;
    kernels::shared::TileGeometry geometry;
};

// The size of the canvas the mapping leads to.
pipeline::ImageSize mapped_size(const SourceMapping& mapping);

// The lens tables the geometric kernels bind: the warp's, or zeros.
std::span<const float> lens_tables(const SourceMapping& mapping);

// Rows of the brush colours image for `points` points: ceil(points / 256).
std::uint32_t brush_color_rows(std::uint64_t points);

kernels::shared::LinearSelectionParameters linear_parameters(const SelectionFrame& frame,
                                                             const LinearGradient& gradient);
kernels::shared::RadialSelectionParameters radial_parameters(const SelectionFrame& frame,
                                                             const RadialGradient& gradient);
kernels::shared::BrushSelectionParameters brush_parameters(const SelectionFrame& frame,
                                                           const BrushSelection& brush);
kernels::shared::LuminanceSelectionParameters luminance_parameters(const SelectionFrame& frame,
                                                                   const LuminanceRange& range);
kernels::shared::LightnessParameters lightness_parameters(
    const kernels::shared::TileGeometry& geometry);
kernels::shared::ColorSelectionParameters color_parameters(const SelectionFrame& frame,
                                                           const ColorRange& range);
kernels::shared::RasterSelectionParameters raster_parameters(const SelectionFrame& frame,
                                                             const RasterSelection& selection);

// The point buffer (x, y in long-side units and the radius, per point) and
// the stroke records; one zero point and one zero record when there are no
// strokes, so the bindings are never empty.
struct BrushBuffers {
    std::vector<float> points;
    std::vector<kernels::shared::BrushStrokeRecord> strokes;
};
BrushBuffers brush_buffers(const SelectionFrame& frame, const BrushSelection& brush);

// (u, v) per sample.
std::vector<float> sample_chromaticities(const ColorRange& range);

// The instance planes, or one zero word when there are none.
std::vector<std::uint32_t> instance_words(const RasterSelection& selection);

}  // namespace palomir::operators::detail
