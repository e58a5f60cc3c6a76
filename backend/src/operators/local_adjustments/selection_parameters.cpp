/*
 * Turns selection records, which hold doubles, into the float blocks and buffers that the kernels
 * read on both the GPU and the CPU path. Positions given as fractions of the source's width and
 * height are rescaled to units of its longer side, so that a distance means the same in x and y
 * and a circle stays round. The arithmetic is done in double and narrowed to float at the end.
 * Kinds that depend on position share header_of; the luminance and colour ranges carry just the
 * tile, the inversion and the amount.
 */
#include "selection_parameters.hpp"

#include <algorithm>
#include <cmath>

#include "palomir/color/color_space.hpp"
#include "palomir/operators/kernel_dispatch.hpp"

namespace palomir::operators::detail {

namespace {

using namespace kernels::shared;

constexpr double k_pi = 3.141592653589793;

// The source grid's sides in units of its longer side.
struct LongSide {
    double width;   // W / L
    double height;  // H / L
    double length;  // L
};

// For a 6000 x 4000 source this gives width 1, height 0.6667 and length 6000, so the middle of the
// picture, (0.5, 0.5), becomes (0.5, 0.3333). The source must not be empty, as its longer side is
// a divisor.
LongSide long_side(const SourceMapping& mapping) {
    const double w = mapping.source.width;
    const double h = mapping.source.height;
    const double l = std::max(w, h);
    return {w / l, h / l, l};
}

// Starts from zeros, so `warp` and `lens` stay 0 and their blocks blank unless the mapping has
// them. A lens is looked for only inside a warp.
SelectionHeader header_of(const SelectionFrame& frame) {
    SelectionHeader h{};
    h.geometry = frame.geometry;
    if (const std::optional<SourceWarp>& warp = frame.data.mapping.warp) {
        h.warp = 1;
        h.warp_block = warp->parameters;
        // The tile is already in h.geometry. The copy inside the warp block is blanked, as
        // hash_warp does, so nothing may rely on it.
        h.warp_block.geometry = {};
        if (warp->lens) {
            h.lens = 1;
            h.lens_parameters = warp->lens->parameters;
        }
    }
    // The side of one source pixel in long-side units: 1 / 6000 for a 6000 x 4000 source.
    h.inverse_long_side = static_cast<float>(1.0 / long_side(frame.data.mapping).length);
    h.invert = frame.data.invert ? 1 : 0;
    h.amount = static_cast<float>(frame.data.amount);
    return h;
}

// `to` must have room for a whole FloatMatrix; nothing here checks it.
void copy_matrix(float* to) {
    const FloatMatrix m = to_float_matrix(color::rec2020_to_xyz());
    std::copy(m.begin(), m.end(), to);
}

}  // namespace

pipeline::ImageSize mapped_size(const SourceMapping& mapping) {
    return mapping.warp ? mapping.warp->canvas : mapping.source;
}

// The result is a view and not a copy: with a lens it points into `mapping`, which has to outlive
// it. The zeros are static for the same reason, and sized like real tables so that the binding has
// its full length.
std::span<const float> lens_tables(const SourceMapping& mapping) {
    static const std::array<float, k_lens_factor_floats> zeros{};
    if (mapping.warp && mapping.warp->lens) return mapping.warp->lens->tables;
    return zeros;
}

// Rounds up, with the sum in 64 bits before it is narrowed: 0 points give 0 rows, 1 and 256 give
// 1, and 257 give 2.
std::uint32_t brush_color_rows(std::uint64_t points) {
    return static_cast<std::uint32_t>((points + kernels::selection::k_brush_color_width - 1) /
                                      kernels::selection::k_brush_color_width);
}

LinearSelectionParameters linear_parameters(const SelectionFrame& frame,
                                            const LinearGradient& gradient) {
    const LongSide side = long_side(frame.data.mapping);
    const double sx = gradient.start_x * side.width;
    const double sy = gradient.start_y * side.height;
    const double dx = gradient.end_x * side.width - sx;
    const double dy = gradient.end_y * side.height - sy;
    // This is the squared length. Dividing the direction by it makes the dot product of (point -
    // start) and direction 0 at the start and 1 at the end. On a 6000 x 4000 source, a gradient
    // from (0.25, 0.5) to (0.75, 0.5) has dx = 0.5 and a squared length of 0.25, hence direction
    // (2, 0), and x = 0.5 gives 0.25 * 2 = 0.5. Start and end must differ.
    const double length = dx * dx + dy * dy;
    LinearSelectionParameters p{};
    p.header = header_of(frame);
    p.start[0] = static_cast<float>(sx);
    p.start[1] = static_cast<float>(sy);
    p.direction[0] = static_cast<float>(dx / length);
    p.direction[1] = static_cast<float>(dy / length);
    return p;
}

RadialSelectionParameters radial_parameters(const SelectionFrame& frame,
                                            const RadialGradient& gradient) {
    const LongSide side = long_side(frame.data.mapping);
    // The record holds degrees, while cos and sin take radians.
    const double angle = gradient.rotation * k_pi / 180.0;
    RadialSelectionParameters p{};
    p.header = header_of(frame);
    p.centre[0] = static_cast<float>(gradient.centre_x * side.width);
    p.centre[1] = static_cast<float>(gradient.centre_y * side.height);
    p.rotation[0] = static_cast<float>(std::cos(angle));
    p.rotation[1] = static_cast<float>(std::sin(angle));
    // The radii are not multiplied by `side`, unlike the centre: they already are in long-side
    // units. A radius of 0.25 gives 4, and a radius of 0 is not allowed.
    p.inverse_radius[0] = static_cast<float>(1.0 / gradient.radius_x);
    p.inverse_radius[1] = static_cast<float>(1.0 / gradient.radius_y);
    p.hardness = static_cast<float>(1.0 - gradient.feather);
    return p;
}

BrushSelectionParameters brush_parameters(const SelectionFrame& frame,
                                          const BrushSelection& brush) {
    BrushSelectionParameters p{};
    p.header = header_of(frame);
    // The real number of strokes, 0 for an empty brush, even though brush_buffers then still
    // supplies one blank record.
    p.stroke_count = static_cast<std::uint32_t>(brush.strokes.size());
    copy_matrix(p.to_xyz);
    p.color_width = kernels::selection::k_brush_color_width;
    const pipeline::ImageSize image = mapped_size(frame.data.mapping);
    p.image_width = image.width;
    p.image_height = image.height;
    return p;
}

// Lays the points of all strokes end to end, three floats each, and gives every stroke a record
// that says where its points are and which box they cover.
BrushBuffers brush_buffers(const SelectionFrame& frame, const BrushSelection& brush) {
    const LongSide side = long_side(frame.data.mapping);
    const double pixel = 1.0 / side.length;
    BrushBuffers buffers;
    buffers.points.reserve(kernels::selection::k_brush_point_floats *
                           std::max<std::uint64_t>(brush_point_count(brush.strokes), 1));
    buffers.strokes.reserve(std::max<std::size_t>(brush.strokes.size(), 1));
    std::uint32_t first = 0;
    for (const BrushStroke& stroke : brush.strokes) {
        BrushStrokeRecord record{};
        // Counts points and not floats: strokes of 3 and 5 points get first = 0 and 3, and the
        // second one's floats begin at index 9.
        record.first = first;
        record.count = static_cast<std::uint32_t>(stroke.points.size());
        record.erase = stroke.mode == BrushMode::erase ? 1 : 0;
        record.automatic = stroke.auto_mask ? 1 : 0;
        record.flow = static_cast<float>(stroke.flow);
        record.hardness = static_cast<float>(1.0 - stroke.feather);
        // The box starts inside out, so the first point sets all four sides. A stroke without
        // points keeps it that way, and such a box contains nothing.
        double min_x = INFINITY, min_y = INFINITY, max_x = -INFINITY, max_y = -INFINITY;
        for (const BrushPoint& point : stroke.points) {
            const double x = point.x * side.width;
            const double y = point.y * side.height;
            // Pressure scales the radius: 0.1 at a pressure of 0.5 gives 0.05. The box below uses
            // this radius, so it encloses the discs and not just their centres.
            const double r = stroke.radius * point.pressure;
            buffers.points.push_back(static_cast<float>(x));
            buffers.points.push_back(static_cast<float>(y));
            buffers.points.push_back(static_cast<float>(r));
            min_x = std::min(min_x, x - r);
            min_y = std::min(min_y, y - r);
            max_x = std::max(max_x, x + r);
            max_y = std::max(max_y, y + r);
        }
        // Widens the box by one source pixel on each side, which is more than the narrowing to
        // float can take off the rim of a disc.
        record.minimum[0] = static_cast<float>(min_x - pixel);
        record.minimum[1] = static_cast<float>(min_y - pixel);
        record.maximum[0] = static_cast<float>(max_x + pixel);
        record.maximum[1] = static_cast<float>(max_y + pixel);
        buffers.strokes.push_back(record);
        first += record.count;
    }
    if (buffers.strokes.empty()) {
        buffers.points.assign(kernels::selection::k_brush_point_floats, 0.0f);
        buffers.strokes.push_back(BrushStrokeRecord{});
    }
    return buffers;
}

LuminanceSelectionParameters luminance_parameters(const SelectionFrame& frame,
                                                  const LuminanceRange& range) {
    LuminanceSelectionParameters p{};
    p.geometry = frame.geometry;
    p.invert = frame.data.invert ? 1 : 0;
    p.amount = static_cast<float>(frame.data.amount);
    p.low = static_cast<float>(range.low);
    p.high = static_cast<float>(range.high);
    p.falloff = static_cast<float>(range.falloff);
    // The ends are compared in double, before narrowing: a high of exactly 1.0 sets open_above,
    // while a value just below 1 leaves it 0 even if it rounds to 1.0f.
    p.open_below = range.low == 0.0 ? 1 : 0;
    p.open_above = range.high == 1.0 ? 1 : 0;
    return p;
}

LightnessParameters lightness_parameters(const TileGeometry& geometry) {
    LightnessParameters p{};
    p.geometry = geometry;
    copy_matrix(p.to_xyz);
    return p;
}

ColorSelectionParameters color_parameters(const SelectionFrame& frame, const ColorRange& range) {
    ColorSelectionParameters p{};
    p.geometry = frame.geometry;
    p.invert = frame.data.invert ? 1 : 0;
    p.amount = static_cast<float>(frame.data.amount);
    copy_matrix(p.to_xyz);
    p.sample_count = static_cast<std::uint32_t>(range.samples.size());
    // A range of 0.5 gives a reach of 0.1, and the full range of 1 gives 0.2.
    p.reach = static_cast<float>(0.2 * range.range);
    return p;
}

// Converts the samples once per call, not once per pixel. They go through the matrix that
// color_parameters passes for the pixels, so that both sides can be compared. Sample k is at 2k
// and 2k + 1.
std::vector<float> sample_chromaticities(const ColorRange& range) {
    const FloatMatrix m = to_float_matrix(color::rec2020_to_xyz());
    std::vector<float> samples;
    samples.reserve(2 * range.samples.size());
    for (const WorkingColor& c : range.samples) {
        const kernels::selection::Chromaticity uv = kernels::selection::chromaticity(
            m.data(), static_cast<float>(c.red), static_cast<float>(c.green),
            static_cast<float>(c.blue));
        samples.push_back(uv.u);
        samples.push_back(uv.v);
    }
    return samples;
}

// Builds the map from long-side units to raster pixels: column = a * x + b * y + e and row = c * x
// + d * y + f.
RasterSelectionParameters raster_parameters(const SelectionFrame& frame,
                                            const RasterSelection& selection) {
    const LongSide side = long_side(frame.data.mapping);
    const MaskRaster& raster = *selection.raster;
    const double rw = raster.width;
    const double rh = raster.height;
    // Without a placement the raster covers the whole source. For a 6000 x 4000 source and a 300 x
    // 200 raster, a and d are both 300, and the far corner (1, 0.6667) goes to (300, 200).
    double a = rw / side.width, b = 0.0, c = 0.0, d = rh / side.height, e = 0.0, f = 0.0;
    if (selection.placement) {
        const RasterPlacement& place = *selection.placement;
        const double angle = place.rotation * k_pi / 180.0;
        // A larger scale makes the raster cover more of the source: with a 300 wide raster on a
        // source of width 1, scale 2 gives p = 150, so the source's width spans just half of the
        // raster.
        const double p = rw / (side.width * place.scale);
        const double q = rh / (side.height * place.scale);
        a = p * std::cos(angle);
        b = p * std::sin(angle);
        c = -q * std::sin(angle);
        d = q * std::cos(angle);
        const double cx = side.width * place.centre_x;
        const double cy = side.height * place.centre_y;
        // Chosen so that the placement's centre falls on the middle of the raster: putting (cx,
        // cy) into the map leaves rw / 2 and rh / 2, whatever the rotation and the scale.
        e = rw / 2.0 - a * cx - b * cy;
        f = rh / 2.0 - c * cx - d * cy;
    }
    RasterSelectionParameters p{};
    p.header = header_of(frame);
    p.raster_width = raster.width;
    p.raster_height = raster.height;
    // Stays 0 when no instances are named, although instance_words then binds one word; the count
    // tells that filler from a real plane.
    p.instance_count = static_cast<std::uint32_t>(selection.instances.size());
    const double map[] = {a, b, c, d, e, f};
    for (std::size_t i = 0; i < 6; ++i) p.map[i] = static_cast<float>(map[i]);
    p.placed = selection.placement ? 1 : 0;
    return p;
}

std::vector<std::uint32_t> instance_words(const RasterSelection& selection) {
    // The braces make a vector with one element of value 0, not a vector of length 0.
    if (selection.instances.empty()) return {0};
    return selection.instances;
}

}  // namespace palomir::operators::detail
