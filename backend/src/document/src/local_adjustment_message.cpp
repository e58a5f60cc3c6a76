// The wire form of the two lists a document shares with operations and
// settings: local adjustments with their selections, and retouch spots.

#include <fmt/format.h>

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "palomir/document/message.hpp"
#include "palomir/v1/document.pb.h"
#include "src/enum_pairs.hpp"

namespace palomir::document {
namespace {

using detail::EnumPairs;
using detail::message_of;
using detail::value_of;

// The count must equal the number of rows. std::array fills a missing row with zeros, and a pair
// of two zeros would make the wire's unspecified 0 read as the first value. The same holds for the
// tables below, each of which serves both writing and reading.
constexpr EnumPairs<SelectionMode, v1::SelectionMode, 2> k_selection_modes = {{
    {SelectionMode::add, v1::SELECTION_MODE_ADD},
    {SelectionMode::subtract, v1::SELECTION_MODE_SUBTRACT},
}};

constexpr EnumPairs<BrushMode, v1::BrushMode, 2> k_brush_modes = {{
    {BrushMode::paint, v1::BRUSH_MODE_PAINT},
    {BrushMode::erase, v1::BRUSH_MODE_ERASE},
}};

constexpr EnumPairs<AiSelectionTask, v1::AiSelectionTask, 4> k_ai_selection_tasks = {{
    {AiSelectionTask::subject, v1::AI_SELECTION_TASK_SUBJECT},
    {AiSelectionTask::person, v1::AI_SELECTION_TASK_PERSON},
    {AiSelectionTask::sky, v1::AI_SELECTION_TASK_SKY},
    {AiSelectionTask::ground, v1::AI_SELECTION_TASK_GROUND},
}};

constexpr EnumPairs<RetouchMode, v1::RetouchMode, 3> k_retouch_modes = {{
    {RetouchMode::heal, v1::RETOUCH_MODE_HEAL},
    {RetouchMode::clone, v1::RETOUCH_MODE_CLONE},
    {RetouchMode::remove, v1::RETOUCH_MODE_REMOVE},
}};

// Protobuf gives sizes as int, while the vectors reserve by std::size_t.
std::size_t count(int size) { return static_cast<std::size_t>(size); }

// Wire numbers go into reasons as plain integers, also those the enumeration
// does not name.
int number(int wire_value) { return wire_value; }

// --- Writing.

void write_point(v1::SourcePoint& message, const SourcePoint& point) {
    // The caller obtains the message through a mutable accessor, which makes the point present
    // even when both coordinates are 0.
    message.set_x(point.x);
    message.set_y(point.y);
}

void write_brush_point(v1::BrushPoint& message, const BrushPoint& point) {
    message.set_x(point.x);
    message.set_y(point.y);
    message.set_pressure(point.pressure);
}

// The mutable accessor selects this member of the oneof, so the kind is recorded even if every
// field holds its default. The other write_kind overloads rely on the same effect, and read_kind
// switches on it.
void write_kind(v1::SelectionPart& message, const LinearGradient& gradient) {
    v1::LinearGradient& out = *message.mutable_linear_gradient();
    write_point(*out.mutable_start(), gradient.start);
    write_point(*out.mutable_end(), gradient.end);
}

void write_kind(v1::SelectionPart& message, const RadialGradient& gradient) {
    v1::RadialGradient& out = *message.mutable_radial_gradient();
    write_point(*out.mutable_centre(), gradient.centre);
    out.set_radius_x(gradient.radius_x);
    out.set_radius_y(gradient.radius_y);
    out.set_rotation(gradient.rotation);
    out.set_feather(gradient.feather);
}

void write_kind(v1::SelectionPart& message, const BrushSelection& brush) {
    v1::BrushSelection& out = *message.mutable_brush();
    // Reserve takes an int. A validated adjustment has at most 4096 strokes and 262144 points, so
    // the casts here lose nothing.
    out.mutable_strokes()->Reserve(static_cast<int>(brush.strokes.size()));
    for (const BrushStroke& stroke : brush.strokes) {
        v1::BrushStroke& written = *out.add_strokes();
        written.set_id(stroke.id);
        // A mode without a pair fails the check in message_of: on writing that is a programming
        // error, whereas on reading it is bad input and becomes an Error.
        written.set_mode(message_of(k_brush_modes, stroke.mode));
        written.set_radius(stroke.radius);
        written.set_feather(stroke.feather);
        written.set_flow(stroke.flow);
        written.mutable_points()->Reserve(static_cast<int>(stroke.points.size()));
        // Points and strokes are appended in their stored order, and reading keeps that order.
        for (const BrushPoint& point : stroke.points) {
            write_brush_point(*written.add_points(), point);
        }
        written.set_auto_mask(stroke.auto_mask);
    }
}

// Numbers are written as they stand; no write_kind overload validates them.
void write_kind(v1::SelectionPart& message, const LuminanceRange& range) {
    v1::LuminanceRange& out = *message.mutable_luminance_range();
    out.set_low(range.low);
    out.set_high(range.high);
    out.set_falloff(range.falloff);
}

void write_kind(v1::SelectionPart& message, const ColorRange& range) {
    v1::ColorRange& out = *message.mutable_color_range();
    out.mutable_samples()->Reserve(static_cast<int>(range.samples.size()));
    for (const WorkingColor& sample : range.samples) {
        v1::WorkingColor& written = *out.add_samples();
        written.set_red(sample.red);
        written.set_green(sample.green);
        written.set_blue(sample.blue);
    }
    out.set_range(range.range);
}

void write_kind(v1::SelectionPart& message, const AiSelection& selection) {
    v1::AiSelection& out = *message.mutable_ai_selection();
    out.set_task(message_of(k_ai_selection_tasks, selection.task));
    // An empty list of instances stays empty through writing and reading, which preserves the
    // answer of is_photo_specific.
    out.mutable_instances()->Reserve(static_cast<int>(selection.instances.size()));
    for (const SourcePoint& instance : selection.instances) {
        write_point(*out.add_instances(), instance);
    }
}

void write_kind(v1::SelectionPart& message, const ImageMask& mask) {
    v1::ImageMask& out = *message.mutable_image_mask();
    out.set_image_id(mask.image_id);
    // Always written, because reading puts an absent centre at (0.5, 0.5). A centre of (0, 0)
    // survives only by being present.
    write_point(*out.mutable_centre(), mask.centre);
    // Reading takes a scale of 0 for one that is not set. Validation refuses 0, so the scale of a
    // valid mask is never mistaken for that.
    out.set_scale(mask.scale);
    out.set_rotation(mask.rotation);
}

// As with write_kind, the mutable accessor is what selects the shape that read_shape later
// switches on.
void write_shape(v1::RetouchSpot& message, const RetouchEllipse& ellipse) {
    v1::RetouchEllipse& out = *message.mutable_ellipse();
    write_point(*out.mutable_centre(), ellipse.centre);
    out.set_radius_x(ellipse.radius_x);
    out.set_radius_y(ellipse.radius_y);
    out.set_rotation(ellipse.rotation);
}

// A retouch stroke carries only a radius and points; it has no identifier, mode, feather or flow
// as the strokes of a brush selection have.
void write_shape(v1::RetouchSpot& message, const RetouchBrush& brush) {
    v1::RetouchBrush& out = *message.mutable_brush();
    out.mutable_strokes()->Reserve(static_cast<int>(brush.strokes.size()));
    for (const RetouchStroke& stroke : brush.strokes) {
        v1::RetouchStroke& written = *out.add_strokes();
        written.set_radius(stroke.radius);
        written.mutable_points()->Reserve(static_cast<int>(stroke.points.size()));
        for (const BrushPoint& point : stroke.points) {
            write_brush_point(*written.add_points(), point);
        }
    }
}

// --- Reading.

// A missing point reads as (0, 0), as the wire's defaults would have it.
SourcePoint read_point(const v1::SourcePoint& message) { return {message.x(), message.y()}; }

// Shared by brush selections and retouch brushes. Coordinates and pressures are copied unchecked,
// since the validation at the end of each reader judges the finished value.
std::vector<BrushPoint> read_brush_points(
    const google::protobuf::RepeatedPtrField<v1::BrushPoint>& messages) {
    std::vector<BrushPoint> points;
    points.reserve(count(messages.size()));
    for (const v1::BrushPoint& point : messages) {
        points.push_back({point.x(), point.y(), point.pressure()});
    }
    return points;
}

// The kind of one selection part, or the error of the local adjustment `id`.
Result<SelectionKind> read_kind(const std::string& id, const v1::SelectionPart& message) {
    // Only what the internal types cannot represent is refused here: a missing kind and an unknown
    // enumeration number. Ranges are left to validate_local_adjustment. There is no default label,
    // so a compiler that warns about unhandled enumerators points here when the wire gains a kind.
    switch (message.kind_case()) {
        case v1::SelectionPart::kLinearGradient: {
            // If both points are missing they read as (0, 0), their distance is 0, and validation
            // then refuses the gradient as having the same start and end.
            const v1::LinearGradient& in = message.linear_gradient();
            return SelectionKind(
                LinearGradient{.start = read_point(in.start()), .end = read_point(in.end())});
        }
        case v1::SelectionPart::kRadialGradient: {
            // A radius that is not set reads as 0 and fails validation later, while a rotation or
            // feather of 0 is valid.
            const v1::RadialGradient& in = message.radial_gradient();
            return SelectionKind(RadialGradient{.centre = read_point(in.centre()),
                                                .radius_x = in.radius_x(),
                                                .radius_y = in.radius_y(),
                                                .rotation = in.rotation(),
                                                .feather = in.feather()});
        }
        case v1::SelectionPart::kBrush: {
            BrushSelection brush;
            brush.strokes.reserve(count(message.brush().strokes_size()));
            for (const v1::BrushStroke& in : message.brush().strokes()) {
                // A mode of 0 on the stroke s1 gives "stroke 's1' has no known mode (0)". The
                // identifier is quoted as received, for it has not been validated yet.
                const std::optional<BrushMode> mode = value_of(k_brush_modes, in.mode());
                if (!mode) {
                    return invalid_local_adjustment(
                        id, "brush",
                        fmt::format("stroke '{}' has no known mode ({})", in.id(),
                                    number(in.mode())));
                }
                brush.strokes.push_back(BrushStroke{.id = in.id(),
                                                    .mode = *mode,
                                                    .radius = in.radius(),
                                                    .feather = in.feather(),
                                                    .flow = in.flow(),
                                                    .points = read_brush_points(in.points()),
                                                    .auto_mask = in.auto_mask()});
            }
            return SelectionKind(std::move(brush));
        }
        case v1::SelectionPart::kLuminanceRange: {
            // A message with no number set reads as low 0, high 0 and falloff 0, which validation
            // accepts.
            const v1::LuminanceRange& in = message.luminance_range();
            return SelectionKind(
                LuminanceRange{.low = in.low(), .high = in.high(), .falloff = in.falloff()});
        }
        case v1::SelectionPart::kColorRange: {
            ColorRange range;
            range.samples.reserve(count(message.color_range().samples_size()));
            for (const v1::WorkingColor& sample : message.color_range().samples()) {
                range.samples.push_back({sample.red(), sample.green(), sample.blue()});
            }
            range.range = message.color_range().range();
            return SelectionKind(std::move(range));
        }
        case v1::SelectionPart::kAiSelection: {
            const v1::AiSelection& in = message.ai_selection();
            // The task needs a pair in the table, so an unset task is an error and does not fall
            // back to the first one.
            const std::optional<AiSelectionTask> task = value_of(k_ai_selection_tasks, in.task());
            if (!task) {
                return invalid_local_adjustment(id, "ai_selection",
                                                "the task is not set or not known");
            }
            AiSelection selection{.task = *task, .instances = {}};
            selection.instances.reserve(count(in.instances_size()));
            for (const v1::SourcePoint& instance : in.instances()) {
                selection.instances.push_back(read_point(instance));
            }
            return SelectionKind(std::move(selection));
        }
        case v1::SelectionPart::kImageMask: {
            // With only image_id set, the mask gets the centre (0.5, 0.5), scale 1 and rotation 0.
            // The centre has presence, so an explicit (0, 0) is kept; the scale is judged by its
            // value, so an explicit 0 also becomes 1.
            const v1::ImageMask& in = message.image_mask();
            // An image mask without placement sits centred at its own size.
            return SelectionKind(ImageMask{
                .image_id = in.image_id(),
                .centre = in.has_centre() ? read_point(in.centre()) : SourcePoint{0.5, 0.5},
                .scale = in.scale() == 0 ? 1.0 : in.scale(),
                .rotation = in.rotation()});
        }
        // Leaves the switch for the error below, whose field is "selection" because there is no
        // kind to name.
        case v1::SelectionPart::KIND_NOT_SET:
            break;
    }
    return invalid_local_adjustment(id, "selection", "a part has no kind of selection set");
}

// Has no enumeration to translate, so a missing shape is its only error. An ellipse without a
// centre gets (0, 0), not the middle of the photo as an image mask does.
Result<RetouchShape> read_shape(const v1::RetouchSpot& message) {
    switch (message.shape_case()) {
        case v1::RetouchSpot::kBrush: {
            RetouchBrush brush;
            brush.strokes.reserve(count(message.brush().strokes_size()));
            for (const v1::RetouchStroke& stroke : message.brush().strokes()) {
                brush.strokes.push_back(RetouchStroke{
                    .radius = stroke.radius(), .points = read_brush_points(stroke.points())});
            }
            return RetouchShape(std::move(brush));
        }
        case v1::RetouchSpot::kEllipse: {
            const v1::RetouchEllipse& in = message.ellipse();
            return RetouchShape(RetouchEllipse{.centre = read_point(in.centre()),
                                               .radius_x = in.radius_x(),
                                               .radius_y = in.radius_y(),
                                               .rotation = in.rotation()});
        }
        case v1::RetouchSpot::SHAPE_NOT_SET:
            break;
    }
    return invalid_retouch_spot(message.id(), "shape", "no shape is set");
}

// The high and low words of a content hash text.
}  // namespace

// --- Local adjustments.

v1::LocalAdjustment local_adjustment_message(const LocalAdjustment& adjustment) {
    // Writes without validating. A mode or task outside its table fails the check in message_of,
    // so the caller must pass enumerators that the tables know.
    v1::LocalAdjustment message;
    message.set_id(adjustment.id);
    message.set_name(adjustment.name);
    message.set_enabled(adjustment.enabled);
    message.set_amount(adjustment.amount);
    // Creates the selection even when it has no parts and is not inverted.
    v1::Selection& selection = *message.mutable_selection();
    selection.set_invert(adjustment.selection.invert);
    selection.mutable_parts()->Reserve(static_cast<int>(adjustment.selection.parts.size()));
    for (const SelectionPart& part : adjustment.selection.parts) {
        v1::SelectionPart& written = *selection.add_parts();
        written.set_mode(message_of(k_selection_modes, part.mode));
        written.set_invert(part.invert);
        // The variant chooses the write_kind overload at compile time, so a new alternative
        // without an overload does not compile. Each part is a fresh message, so no earlier kind
        // needs clearing.
        std::visit([&written](const auto& kind) { write_kind(written, kind); }, part.kind);
    }
    auto& settings = *message.mutable_settings();
    for (const auto& [parameter, value] : adjustment.settings) {
        settings[parameter] = value;
    }
    return message;
}

// Works in two stages: enumerations and kinds are translated part by part, where an unknown one
// ends the reading at once, and then the finished adjustment goes through
// validate_local_adjustment for limits and ranges. A returned adjustment has therefore passed the
// same checks as one built in memory.
Result<LocalAdjustment> local_adjustment_from_message(const v1::LocalAdjustment& message) {
    std::vector<SelectionPart> parts;
    parts.reserve(count(message.selection().parts_size()));
    for (const v1::SelectionPart& part : message.selection().parts()) {
        // Tested before the kind, so a part with neither a mode nor a kind is reported for its
        // mode.
        const std::optional<SelectionMode> mode = value_of(k_selection_modes, part.mode());
        if (!mode) {
            return invalid_local_adjustment(message.id(), "selection",
                                            "a part neither adds nor subtracts");
        }
        Result<SelectionKind> kind = read_kind(message.id(), part);
        if (!kind) return std::move(kind).error();
        parts.push_back(
            SelectionPart{.kind = *std::move(kind), .mode = *mode, .invert = part.invert()});
    }
    // An absent selection reads through protobuf's default instance as no parts and no inversion,
    // which is valid. Fields that are not set become an empty name, a disabled adjustment and an
    // amount of 0.
    LocalAdjustment adjustment{
        .id = message.id(),
        .name = message.name(),
        .enabled = message.enabled(),
        .amount = message.amount(),
        .selection = Selection{.parts = std::move(parts), .invert = message.selection().invert()},
        .settings = {},
    };
    // A protobuf map iterates in no fixed order, so nothing here may depend on it. Its keys are
    // unique, so emplace never meets one that is already taken.
    for (const auto& [parameter, value] : message.settings()) {
        adjustment.settings.emplace(parameter, value);
    }
    if (Status valid = validate_local_adjustment(adjustment); !valid) {
        return std::move(valid).error();
    }
    return adjustment;
}

// All or nothing: the first element that fails ends the reading with its error, and the elements
// read before it are dropped.
Result<std::vector<LocalAdjustment>> local_adjustments_from_message(
    const google::protobuf::RepeatedPtrField<v1::LocalAdjustment>& messages) {
    std::vector<LocalAdjustment> adjustments;
    adjustments.reserve(count(messages.size()));
    for (const v1::LocalAdjustment& message : messages) {
        Result<LocalAdjustment> adjustment = local_adjustment_from_message(message);
        if (!adjustment) return std::move(adjustment).error();
        adjustments.push_back(*std::move(adjustment));
    }
    // Needed although every element has passed alone, because the limit on their number and the
    // uniqueness of identifiers show only in the whole list.
    if (Status valid = validate_local_adjustments(adjustments); !valid) {
        return std::move(valid).error();
    }
    return adjustments;
}

// --- Retouch spots.

v1::RetouchSpot retouch_spot_message(const RetouchSpot& spot) {
    v1::RetouchSpot message;
    message.set_id(spot.id);
    message.set_enabled(spot.enabled);
    message.set_mode(message_of(k_retouch_modes, spot.mode));
    // Like the selection kinds, each alternative of the shape needs its write_shape overload to
    // compile.
    std::visit([&message](const auto& shape) { write_shape(message, shape); }, spot.shape);
    // Written whatever the mode of the spot, and present even when the offset is (0, 0).
    write_point(*message.mutable_source_offset(), spot.source_offset);
    message.set_feather(spot.feather);
    message.set_opacity(spot.opacity);
    return message;
}

Result<RetouchSpot> retouch_spot_from_message(const v1::RetouchSpot& message) {
    // The mode is read before the shape, so a spot that lacks both is reported for its mode. An
    // unset mode gives "no known mode (0)".
    const std::optional<RetouchMode> mode = value_of(k_retouch_modes, message.mode());
    if (!mode) {
        return invalid_retouch_spot(message.id(), "mode",
                                    fmt::format("no known mode ({})", number(message.mode())));
    }
    Result<RetouchShape> shape = read_shape(message);
    if (!shape) return std::move(shape).error();
    RetouchSpot spot{.id = message.id(),
                     .enabled = message.enabled(),
                     .mode = *mode,
                     .shape = *std::move(shape),
                     .source_offset = read_point(message.source_offset()),
                     .feather = message.feather(),
                     .opacity = message.opacity()};
    // The readers above copy numbers without judging them, so this must run before the spot is
    // returned.
    if (Status valid = validate_retouch_spot(spot); !valid) {
        return std::move(valid).error();
    }
    return spot;
}

// Follows local_adjustments_from_message: elements keep their wire order, and the first failure
// discards the whole list.
Result<std::vector<RetouchSpot>> retouch_spots_from_message(
    const google::protobuf::RepeatedPtrField<v1::RetouchSpot>& messages) {
    std::vector<RetouchSpot> spots;
    spots.reserve(count(messages.size()));
    for (const v1::RetouchSpot& message : messages) {
        Result<RetouchSpot> spot = retouch_spot_from_message(message);
        if (!spot) return std::move(spot).error();
        spots.push_back(*std::move(spot));
    }
    // The list as a whole has its own check, which runs after every spot has passed alone and also
    // for an empty list.
    if (Status valid = validate_retouch_spots(spots); !valid) {
        return std::move(valid).error();
    }
    return spots;
}

}  // namespace palomir::document
