/*
 * Checks retouch spots before they are accepted, singly or as a list. A spot passes through its
 * identifier, its shape (ellipse or brush, by overload), its source offset, then feather and
 * opacity, and the first failure is returned. The list check adds a limit on the count and unique
 * identifiers. Errors about a single spot are built by invalid_retouch_spot, so they carry the
 * same details.
 */
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "palomir/document/local_adjustment.hpp"
#include "src/local_adjustment_checks.hpp"

namespace palomir::document {
namespace {

// Shared by both radii of an ellipse and the radius of a brush stroke; radius_reason prints it, so
// the message follows a change of the limit.
constexpr double k_maximum_spot_radius = 0.25;
constexpr std::size_t k_maximum_retouch_strokes = 256;
constexpr std::size_t k_maximum_retouch_points = 65536;  // over all strokes of one brush

std::string radius_reason() {
    return fmt::format("a radius is not above 0 and at most {}", k_maximum_spot_radius);
}

Status check_shape(const RetouchSpot& spot, const RetouchEllipse& ellipse) {
    const auto fail = [&](std::string reason) {
        return invalid_retouch_spot(spot.id, "ellipse", std::move(reason));
    };
    if (!detail::is_coordinate(ellipse.centre.x) || !detail::is_coordinate(ellipse.centre.y)) {
        return fail("the centre is not finite or lies too far outside the photo");
    }
    if (!detail::above_zero_at_most(ellipse.radius_x, k_maximum_spot_radius) ||
        !detail::above_zero_at_most(ellipse.radius_y, k_maximum_spot_radius)) {
        return fail(radius_reason());
    }
    if (!detail::is_rotation(ellipse.rotation)) return fail("the rotation is not from -360 to 360");
    return {};
}

// An empty brush and an empty stroke are both refused, so code behind this check may rely on at
// least one stroke with at least one point.
Status check_shape(const RetouchSpot& spot, const RetouchBrush& brush) {
    const auto fail = [&](std::string reason) {
        return invalid_retouch_spot(spot.id, "brush", std::move(reason));
    };
    if (brush.strokes.empty() || brush.strokes.size() > k_maximum_retouch_strokes) {
        return fail(fmt::format("not 1 to {} strokes", k_maximum_retouch_strokes));
    }
    // The limit holds for the sum, not for a single stroke: 256 strokes of 256 points make 65536
    // and pass, and one point more fails.
    std::size_t points = 0;
    for (const RetouchStroke& stroke : brush.strokes) {
        if (!detail::above_zero_at_most(stroke.radius, k_maximum_spot_radius)) {
            return fail(radius_reason());
        }
        if (stroke.points.empty()) return fail("a stroke has no points");
        if (!std::all_of(stroke.points.begin(), stroke.points.end(), detail::is_brush_point)) {
            return fail(
                "a point is not finite, lies too far outside the photo, or has a pressure not "
                "from 0 to 1");
        }
        points += stroke.points.size();
    }
    if (points > k_maximum_retouch_points) {
        return fail(fmt::format("more than {} points", k_maximum_retouch_points));
    }
    return {};
}

// What counts as valid depends on the mode: a removal must have the offset (0, 0), the other modes
// must not. For those, (0, 0.2) and (1, -1) pass, while (1.5, 0) and (0, 0) fail.
Status check_source_offset(const RetouchSpot& spot) {
    const SourcePoint& offset = spot.source_offset;
    if (spot.mode == RetouchMode::remove) {
        // == 0 holds for negative zero too.
        if (offset.x == 0 && offset.y == 0) return {};
        return invalid_retouch_spot(spot.id, "source_offset",
                                    "a removal has no source, so its offset is zero");
    }
    // Healing and cloning copy from somewhere else within one photo size.
    const bool within = std::isfinite(offset.x) && std::isfinite(offset.y) &&
                        std::abs(offset.x) <= 1 && std::abs(offset.y) <= 1;
    if (!within || (offset.x == 0 && offset.y == 0)) {
        return invalid_retouch_spot(spot.id, "source_offset",
                                    "the offset is not finite, larger than the photo, or zero");
    }
    return {};
}

}  // namespace

// The identifier and field are copied into the error, so the views need not outlive the call.
Error invalid_retouch_spot(std::string_view id, std::string_view field, std::string reason) {
    return Error(ErrorCode::invalid_parameter, "invalid retouch spot")
        .with_detail("adjustment", std::string("retouch"))
        .with_detail("retouch_spot", std::string(id))
        .with_detail("field", std::string(field))
        .with_detail("reason", std::move(reason));
}

Status validate_retouch_spot(const RetouchSpot& spot) {
    if (!is_identifier(spot.id)) {
        return invalid_retouch_spot(spot.id, "id", detail::identifier_reason());
    }
    // A valueless variant throws std::bad_variant_access here: that is a
    // programming error of the caller, not bad data.
    if (Status shape = std::visit([&](const auto& s) { return check_shape(spot, s); }, spot.shape);
        !shape) {
        return shape;
    }
    if (Status offset = check_source_offset(spot); !offset) return offset;
    if (!detail::within(spot.feather, 0, 100) || !detail::within(spot.opacity, 0, 100)) {
        return invalid_retouch_spot(spot.id, "feather",
                                    "the feather or the opacity is not from 0 to 100");
    }
    return {};
}

// The count is tested first, so an oversized list is refused without looking at its spots.
Status validate_retouch_spots(std::span<const RetouchSpot> spots) {
    if (spots.size() > k_maximum_retouch_spots) {
        return Error(ErrorCode::invalid_parameter, "too many retouch spots")
            .with_detail("adjustment", std::string("retouch"))
            .with_detail("reason", fmt::format("more than {}", k_maximum_retouch_spots));
    }
    // Holds views into the spots' own identifiers, not copies; this works because the spots
    // outlive the set and are not changed meanwhile.
    std::set<std::string_view, std::less<>> ids;
    for (const RetouchSpot& spot : spots) {
        if (Status status = validate_retouch_spot(spot); !status) return status;
        // insert reports false when the identifier is already there, so the error arises at the
        // later of two equal spots, after that spot has passed its own checks.
        if (!ids.insert(spot.id).second) {
            return invalid_retouch_spot(spot.id, "id", "another retouch spot has the identifier");
        }
    }
    return {};
}

}  // namespace palomir::document
