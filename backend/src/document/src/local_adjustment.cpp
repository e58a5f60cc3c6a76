/*
 * Checks local adjustments against the limits of the edit model and returns the first failure as
 * an error that tells where it lies and why. A list is checked element by element; each element
 * has its scalar fields and settings tested first and its selection parts last, where the variant
 * of a part picks the check for its kind. The brush totals are shared by all parts of one
 * adjustment, so they must start fresh for each adjustment and pass through its parts in order.
 * The checks only read the adjustment, and the views they keep into it do not outlive the call.
 */
#include "palomir/document/local_adjustment.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "palomir/adjustments/parameter.hpp"
#include "src/local_adjustment_checks.hpp"

namespace palomir::document {
namespace {

// All limits in this block are inclusive. This one counts bytes, so a name of two-byte UTF-8
// letters reaches it with 128 letters.
constexpr std::size_t k_maximum_name_bytes = 256;
constexpr std::size_t k_maximum_parts = 64;
constexpr std::size_t k_maximum_strokes = 4096;         // over all brush parts of one adjustment
constexpr std::size_t k_maximum_brush_points = 262144;  // over all strokes of one adjustment
constexpr std::size_t k_maximum_color_samples = 16;
constexpr std::size_t k_maximum_instances = 16;
// The reasons in check_part spell out 4, 1 and 16 as literal text, so a change to one of these
// three limits must change its text too.
constexpr double k_maximum_gradient_radius = 4;
constexpr double k_maximum_stroke_radius = 1;
constexpr double k_maximum_mask_scale = 16;
// Closer than this, a linear gradient has no direction.
constexpr double k_minimum_gradient_length = 1e-6;

constexpr const char* k_point_reason = "a point is not finite or lies too far outside the photo";
constexpr const char* k_centre_reason =
    "the centre is not finite or lies too far outside the photo";

// Explicit ASCII ranges keep the answer independent of the locale. The bytes of a multi-byte UTF-8
// letter match none of them, whether char is signed or not.
bool is_identifier_byte(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-' ||
           c == '_';
}

bool is_source_point(const SourcePoint& point) {
    return detail::is_coordinate(point.x) && detail::is_coordinate(point.y);
}

// The running totals of one adjustment's brush parts: strokes and points may
// be spread over several parts, and stroke identifiers are unique across them.
struct BrushTotals {
    // Both totals grow by whole strokes or parts and are never reset between the parts of one
    // adjustment.
    std::size_t strokes = 0;
    std::size_t points = 0;
    std::set<std::string_view, std::less<>> stroke_ids;  // views into the adjustment
};

// Each check returns the reason of its first failure, or nothing.
using Reason = std::optional<std::string>;

Reason check_part(const LinearGradient& gradient, BrushTotals&) {
    if (!is_source_point(gradient.start) || !is_source_point(gradient.end)) return k_point_reason;
    // Both points have passed the coordinate test, so the differences are at most 9 and the length
    // is finite.
    const double length =
        std::hypot(gradient.end.x - gradient.start.x, gradient.end.y - gradient.start.y);
    // Distinct points also fail when they are too close: 0.0000005 apart is refused, 0.01 apart
    // passes.
    if (!(length >= k_minimum_gradient_length)) return "the start and the end are the same point";
    return std::nullopt;
}

Reason check_part(const RadialGradient& gradient, BrushTotals&) {
    if (!is_source_point(gradient.centre)) return k_centre_reason;
    // A radius of 0 is refused while a feather of 0 is accepted; NaN fails both tests.
    if (!detail::above_zero_at_most(gradient.radius_x, k_maximum_gradient_radius) ||
        !detail::above_zero_at_most(gradient.radius_y, k_maximum_gradient_radius)) {
        return "a radius is not above 0 and at most 4";
    }
    if (!detail::is_rotation(gradient.rotation) || !detail::within(gradient.feather, 0, 100)) {
        return "the rotation is not from -360 to 360, or the feather not from 0 to 100";
    }
    return std::nullopt;
}

Reason check_part(const BrushSelection& brush, BrushTotals& totals) {
    // The count limit holds before any stroke is examined, so an oversized
    // part costs no per-stroke work.
    totals.strokes += brush.strokes.size();
    // The sum includes earlier parts: two parts of 2048 strokes just pass, and one stroke in a
    // third part makes 4097 and fails there.
    if (totals.strokes > k_maximum_strokes) {
        return fmt::format("more than {} strokes", k_maximum_strokes);
    }
    for (const BrushStroke& stroke : brush.strokes) {
        // A malformed identifier stops at the first test and is never inserted. The insertion
        // itself finds duplicates, also those from an earlier brush part, so one reason covers
        // both cases.
        if (!is_identifier(stroke.id) || !totals.stroke_ids.insert(stroke.id).second) {
            return fmt::format(
                "the stroke identifier '{}' is not 1 to {} letters, digits, '-', or '_', or it "
                "is repeated",
                stroke.id, k_maximum_identifier_length);
        }
        if (!detail::above_zero_at_most(stroke.radius, k_maximum_stroke_radius) ||
            !detail::within(stroke.feather, 0, 100) || !detail::within(stroke.flow, 0, 100)) {
            return fmt::format(
                "stroke '{}': the radius is not above 0 and at most 1, or the feather or the flow "
                "not from 0 to 100",
                stroke.id);
        }
        // Needed before the point test, because std::all_of accepts an empty range.
        if (stroke.points.empty()) return fmt::format("stroke '{}' has no points", stroke.id);
        if (!std::all_of(stroke.points.begin(), stroke.points.end(), detail::is_brush_point)) {
            return fmt::format(
                "stroke '{}': a point is not finite, lies too far outside the photo, or has a "
                "pressure not from 0 to 1",
                stroke.id);
        }
        totals.points += stroke.points.size();
    }
    // Compared once per part, after its strokes. With 200000 points in one part and 70000 in the
    // next, the second part fails at 270000.
    if (totals.points > k_maximum_brush_points) {
        return fmt::format("more than {} points", k_maximum_brush_points);
    }
    return std::nullopt;
}

Reason check_part(const LuminanceRange& range, BrushTotals&) {
    // Chained comparisons that NaN fails; infinities fail the bounds.
    const bool ordered = 0 <= range.low && range.low <= range.high && range.high <= 100;
    // Equal bounds are allowed: low 40 and high 40 pass, low 60 and high 40 do not.
    if (!ordered || !detail::within(range.falloff, 0, 100)) {
        return "not 0 <= low <= high <= 100, or the falloff not from 0 to 100";
    }
    return std::nullopt;
}

Reason check_part(const ColorRange& range, BrushTotals&) {
    if (range.samples.empty() || range.samples.size() > k_maximum_color_samples) {
        return fmt::format("not 1 to {} samples", k_maximum_color_samples);
    }
    for (const WorkingColor& sample : range.samples) {
        // Channels need only be finite; negative values and values above 1 pass.
        if (!std::isfinite(sample.red) || !std::isfinite(sample.green) ||
            !std::isfinite(sample.blue)) {
            return "a sample is not finite";
        }
    }
    if (!detail::above_zero_at_most(range.range, 100)) {
        return "the range is not above 0 and at most 100";
    }
    return std::nullopt;
}

Reason check_part(const AiSelection& selection, BrushTotals&) {
    // No instances at all is valid, unlike the samples of a color range. is_photo_specific tells
    // the two forms of this selection apart.
    if (selection.instances.size() > k_maximum_instances) {
        return fmt::format("more than {} points", k_maximum_instances);
    }
    if (!std::all_of(selection.instances.begin(), selection.instances.end(), is_source_point)) {
        return k_point_reason;
    }
    return std::nullopt;
}

Reason check_part(const ImageMask& mask, BrushTotals&) {
    if (!adjustments::is_reference_id(mask.image_id)) {
        return "the image is not named by 32 lower-case hexadecimal digits";
    }
    if (!is_source_point(mask.centre)) return k_centre_reason;
    // A scale of 0 fails here, but one that arrives by wire has already been read as 1.
    if (!detail::above_zero_at_most(mask.scale, k_maximum_mask_scale) ||
        !detail::is_rotation(mask.rotation)) {
        return "the scale is not above 0 and at most 16, or the rotation not from -360 to 360";
    }
    return std::nullopt;
}

// The `field` of a part's failure, in the order of the SelectionKind
// alternatives.
constexpr std::string_view k_kind_names[] = {
    "linear_gradient", "radial_gradient", "brush",      "luminance_range",
    "color_range",     "ai_selection",    "image_mask",
};
// This catches an added or removed alternative, not a reordered one: the names must be kept in
// step with the variant by hand, or errors name the wrong kind.
static_assert(std::size(k_kind_names) == std::variant_size_v<SelectionKind>);

// Stops at the first part that fails. An adjustment without parts passes.
Status validate_parts(const LocalAdjustment& adjustment) {
    BrushTotals totals;
    const std::vector<SelectionPart>& parts = adjustment.selection.parts;
    for (std::size_t index = 0; index < parts.size(); ++index) {
        const SelectionKind& kind = parts[index].kind;
        // A valueless variant throws std::bad_variant_access here: that is a
        // programming error of the caller, not bad data.
        Reason reason =
            std::visit([&](const auto& part) { return check_part(part, totals); }, kind);
        // The variant's index picks the field name, so a brush, alternative 2, reports "brush".
        // The detail "part" counts from 0 and finds the part among several of the same kind.
        if (reason) {
            return invalid_local_adjustment(adjustment.id, k_kind_names[kind.index()],
                                            std::move(*reason))
                .with_detail("part", static_cast<std::int64_t>(index));
        }
    }
    return {};
}

}  // namespace

namespace detail {

// Takes the length from the constant, so the text follows the limit.
std::string identifier_reason() {
    return fmt::format("the identifier is not 1 to {} ASCII letters, digits, '-', or '_'",
                       k_maximum_identifier_length);
}

}  // namespace detail

// The empty text needs its own test, since std::all_of would accept it. The length is tested
// before the bytes, so an overlong text is not scanned.
bool is_identifier(std::string_view text) {
    return !text.empty() && text.size() <= k_maximum_identifier_length &&
           std::all_of(text.begin(), text.end(), is_identifier_byte);
}

// The detail "adjustment" is the fixed name of the list, while "local_adjustment" carries the
// identifier as given, even when that identifier is the very thing refused.
Error invalid_local_adjustment(std::string_view id, std::string_view field, std::string reason) {
    return Error(ErrorCode::invalid_parameter, "invalid local adjustment")
        .with_detail("adjustment", std::string("local_adjustments"))
        .with_detail("local_adjustment", std::string(id))
        .with_detail("field", std::string(field))
        .with_detail("reason", std::move(reason));
}

Status validate_local_adjustment(const LocalAdjustment& adjustment) {
    if (!is_identifier(adjustment.id)) {
        return invalid_local_adjustment(adjustment.id, "id", detail::identifier_reason());
    }
    // An empty name passes.
    if (adjustment.name.size() > k_maximum_name_bytes) {
        return invalid_local_adjustment(
            adjustment.id, "name",
            fmt::format("the name is longer than {} bytes", k_maximum_name_bytes));
    }
    if (!detail::within(adjustment.amount, 0, 100)) {
        return invalid_local_adjustment(adjustment.id, "amount", "the amount is not from 0 to 100");
    }
    // The error of the settings keeps its own code and details and only gains the identifier, so
    // that a caller can tell which adjustment it belongs to.
    if (Status settings = adjustments::validate_local_settings(adjustment.settings); !settings) {
        return std::move(settings).error().with_detail("local_adjustment", adjustment.id);
    }
    // Tested before validate_parts so that the number of parts visited there is bounded.
    if (adjustment.selection.parts.size() > k_maximum_parts) {
        return invalid_local_adjustment(adjustment.id, "selection",
                                        fmt::format("more than {} parts", k_maximum_parts));
    }
    return validate_parts(adjustment);
}

Status validate_local_adjustments(std::span<const LocalAdjustment> adjustments) {
    if (adjustments.size() > k_maximum_local_adjustments) {
        return Error(ErrorCode::invalid_parameter, "too many local adjustments")
            .with_detail("adjustment", std::string("local_adjustments"))
            .with_detail("reason", fmt::format("more than {}", k_maximum_local_adjustments));
    }
    std::set<std::string_view, std::less<>> ids;
    for (const LocalAdjustment& adjustment : adjustments) {
        if (Status status = validate_local_adjustment(adjustment); !status) return status;
        // The later holder is the one reported: for the identifiers a, b, a the third element
        // fails. Each element is validated first, so a malformed identifier gets its own reason
        // and not this one.
        if (!ids.insert(adjustment.id).second) {
            return invalid_local_adjustment(adjustment.id, "id",
                                            "another local adjustment has the identifier");
        }
    }
    return {};
}

// True as soon as one part holds positions painted, picked or placed on a particular photo.
// Gradients and ranges do not count, nor does an AI selection without instances; a selection
// without parts gives false. The mode and inversion of a part play no role.
bool is_photo_specific(const Selection& selection) {
    return std::any_of(selection.parts.begin(), selection.parts.end(), [](const SelectionPart& p) {
        if (std::holds_alternative<BrushSelection>(p.kind)) return true;
        if (std::holds_alternative<ImageMask>(p.kind)) return true;
        const AiSelection* ai = std::get_if<AiSelection>(&p.kind);
        return ai != nullptr && !ai->instances.empty();
    });
}

}  // namespace palomir::document
