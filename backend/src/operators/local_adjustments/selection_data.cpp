/*
 * Validates the shapes of selections and bundles them with their amount and mapping into
 * SelectionData. selection_data is the way in: it checks the amount, then the mapping, and then
 * picks the check_shape overload for the shape held in the variant, returning the first refusal it
 * meets. The remaining functions read the planes of a mask raster and answer questions about brush
 * strokes.
 */
#include <fmt/format.h>

#include <cmath>

#include "palomir/foundation/check.hpp"
#include "palomir/operators/selection.hpp"

namespace palomir::operators {

namespace {

constexpr const char* k_message = "the selection cannot be evaluated";

// NaN fails every comparison, so it is refused with the infinities.
bool within(double value, double low, double high) { return value >= low && value <= high; }

// Open at the low end, so a radius, scale or range of exactly 0 is refused.
bool above_and_at_most(double value, double low, double high) {
    return value > low && value <= high;
}

// Normalised coordinates may lie a little outside the source.
bool usable_coordinate(double value) { return within(value, -4.0, 5.0); }

Error refusal(const char* argument, std::string reason) {
    return invalid_argument(argument, std::move(reason), k_message);
}

Status check_shape(const LinearGradient& g) {
    if (!usable_coordinate(g.start_x) || !usable_coordinate(g.start_y) ||
        !usable_coordinate(g.end_x) || !usable_coordinate(g.end_y)) {
        return refusal("linear", "a point is not finite or lies too far outside the source");
    }
    // Two equal points give the gradient no direction and no length. Only exact equality is
    // refused; points very close together pass.
    if (g.start_x == g.end_x && g.start_y == g.end_y) {
        return refusal("linear", "the start and the end are the same point");
    }
    return {};
}

Status check_shape(const RadialGradient& g) {
    if (!usable_coordinate(g.centre_x) || !usable_coordinate(g.centre_y)) {
        return refusal("radial", "the centre is not finite or lies too far outside the source");
    }
    // The radii may differ, but neither may be 0, which would leave the ellipse without an area.
    if (!above_and_at_most(g.radius_x, 0.0, 4.0) || !above_and_at_most(g.radius_y, 0.0, 4.0)) {
        return refusal("radial", "a radius is not above 0 and at most 4");
    }
    if (!within(g.rotation, -360.0, 360.0) || !within(g.feather, 0.0, 1.0)) {
        return refusal(
            "radial",
            "the rotation is not from -360 to 360 degrees, or the feather not from 0 to 1");
    }
    return {};
}

Status check_shape(const BrushSelection& brush) {
    // A brush without strokes passes, whereas a stroke without points does not.
    for (const BrushStroke& stroke : brush.strokes) {
        if (!above_and_at_most(stroke.radius, 0.0, 1.0) || !within(stroke.feather, 0.0, 1.0) ||
            !within(stroke.flow, 0.0, 1.0)) {
            return refusal(
                "brush",
                "a radius is not above 0 and at most 1, or a feather or flow not from 0 to 1");
        }
        if (stroke.points.empty()) return refusal("brush", "a stroke has no points");
        for (const BrushPoint& point : stroke.points) {
            if (!usable_coordinate(point.x) || !usable_coordinate(point.y) ||
                !within(point.pressure, 0.0, 1.0)) {
                return refusal("brush",
                               "a point is not finite, lies too far outside, or has a pressure not "
                               "from 0 to 1");
            }
        }
    }
    // The points' buffer and the colours under them are indexed in 32 bits
    // and sized in floats; a bound keeps both well inside.
    if (brush_point_count(brush.strokes) > k_max_brush_points) {
        return refusal("brush",
                       fmt::format("the strokes have more than {} points", k_max_brush_points));
    }
    return {};
}

Status check_shape(const LuminanceRange& range) {
    // The low end serves as the lower bound for the high one: low 0.6 with high 0.5 is refused,
    // and equal ends are allowed.
    if (!(within(range.low, 0.0, 1.0) && within(range.high, range.low, 1.0) &&
          within(range.falloff, 0.0, 1.0))) {
        return refusal("luminance", "not 0 <= low <= high <= 1, or the falloff not from 0 to 1");
    }
    return {};
}

Status check_shape(const ColorRange& range) {
    if (range.samples.empty() || range.samples.size() > k_max_color_samples) {
        return refusal("color", fmt::format("not 1 to {} samples", k_max_color_samples));
    }
    // Samples need only be finite, since scene-linear colours may be negative or above 1.
    for (const WorkingColor& sample : range.samples) {
        if (!std::isfinite(sample.red) || !std::isfinite(sample.green) ||
            !std::isfinite(sample.blue)) {
            return refusal("color", "a sample is not finite");
        }
    }
    if (!above_and_at_most(range.range, 0.0, 1.0)) {
        return refusal("color", "the range is not above 0 and at most 1");
    }
    return {};
}

// width x height x channels without overflow: the product of three 32-bit
// numbers needs up to 96 bits.
unsigned __int128 sample_bytes(const MaskRaster& raster) {
    // Widening the first factor makes the whole product 128 bits wide. In 32 bits, 65536 x 65536 x
    // 1 would wrap round to 0 and seem to fit in any buffer.
    return static_cast<unsigned __int128>(raster.width) * raster.height * raster.channels;
}

// False without a buffer; a buffer larger than needed is accepted.
bool holds_samples(const MaskRaster& raster) {
    return raster.samples != nullptr && sample_bytes(raster) <= raster.samples->size();
}

Status check_shape(const RasterSelection& selection) {
    // Only looked at here, while the selection keeps its hold on the raster.
    const MaskRaster* raster = selection.raster.get();
    if (raster == nullptr || raster->width == 0 || raster->height == 0) {
        return refusal("raster", "there is no raster, or it is empty");
    }
    if (!holds_samples(*raster)) {
        return refusal("raster", "the buffer does not hold the raster's samples");
    }
    for (const std::uint32_t instance : selection.instances) {
        // Instances are channel numbers counted from 0, so a raster with 3 channels has 0, 1 and
        // 2. An empty list passes.
        if (instance >= raster->channels) {
            return refusal("raster", fmt::format("the raster has no instance {}", instance));
        }
    }
    // The placement is optional, and its limits apply only when there is one.
    if (selection.placement) {
        const RasterPlacement& p = *selection.placement;
        if (!usable_coordinate(p.centre_x) || !usable_coordinate(p.centre_y) ||
            !above_and_at_most(p.scale, 0.0, 16.0) || !within(p.rotation, -360.0, 360.0)) {
            return refusal("raster",
                           "the centre is not finite or lies too far outside the source, the scale "
                           "is not above 0 and at most 16, or the rotation not from -360 to 360");
        }
    }
    return {};
}

Status check_shape(const WholeImage&) { return {}; }

}  // namespace

// Returns a view into the raster's buffer without copying, so the buffer must outlive the span.
// Both checks come first because the pointer arithmetic below has none of its own.
std::span<const std::uint8_t> MaskRaster::plane(std::uint32_t channel) const {
    PALOMIR_CHECK(channel < channels, "the raster has the plane");
    PALOMIR_CHECK(holds_samples(*this), "the buffer holds the raster's samples");
    const std::size_t size = std::size_t{width} * height;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(samples->bytes().data());
    // The planes lie one after another: in a raster of 4 by 3, channel 2 starts at byte 24 and is
    // 12 bytes long.
    return {bytes + size * channel, size};
}

std::uint64_t brush_point_count(std::span<const BrushStroke> strokes) {
    // Counted in 64 bits, so that the comparison with the limit is not upset by a sum that
    // wrapped.
    std::uint64_t count = 0;
    for (const BrushStroke& stroke : strokes) count += stroke.points.size();
    return count;
}

// One stroke with the auto mask is enough; without strokes the answer is no.
bool needs_brush_colors(std::span<const BrushStroke> strokes) {
    for (const BrushStroke& stroke : strokes) {
        if (stroke.auto_mask) return true;
    }
    return false;
}

Result<SelectionData> selection_data(SelectionShape shape, bool invert, double amount,
                                     SourceMapping mapping) {
    if (!within(amount, 0.0, 1.0)) return refusal("amount", "the amount is not from 0 to 1");
    if (mapping.source.width == 0 || mapping.source.height == 0) {
        return refusal("mapping", "the source grid is empty");
    }
    // A warp is optional, but its input must be exactly the source grid, or its coordinates would
    // refer to another image.
    if (mapping.warp && (mapping.warp->parameters.input_width != mapping.source.width ||
                         mapping.warp->parameters.input_height != mapping.source.height)) {
        return refusal("mapping", "the warp does not start from the source grid");
    }
    // The shape is only read here and moved into the result afterwards, once nothing can be
    // refused any more.
    if (Status checked = std::visit([](const auto& s) { return check_shape(s); }, shape);
        !checked) {
        return checked.error();
    }
    return SelectionData{std::move(shape), invert, amount, mapping};
}

}  // namespace palomir::operators
