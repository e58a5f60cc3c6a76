#pragma once

// Local adjustments and retouch spots: the two ordered lists of an edit
// document that belong to an area of the photo. Plain values with no invariant
// enforced on construction; validity is established by the validations below,
// which the document runs before it stores a list. Every function here is pure
// and may run on any thread.
//
// Points are in photo coordinates (the photo spans 0 to 1 along each axis) and
// may lie up to four photo sizes beyond each edge; rotations are in degrees;
// feather, flow, opacity, amount, luminance bounds and colour ranges are
// percentages from 0 to 100.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "palomir/adjustments/local_parameters.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::document {

// One byte each; the wire numbers them one higher and keeps 0 for unspecified.
enum class SelectionMode : std::uint8_t { add = 0, subtract = 1 };
enum class BrushMode : std::uint8_t { paint = 0, erase = 1 };
enum class AiSelectionTask : std::uint8_t { subject = 0, person = 1, sky = 2, ground = 3 };
enum class RetouchMode : std::uint8_t { heal = 0, clone = 1, remove = 2 };

struct SourcePoint {
    double x = 0;
    double y = 0;
    friend bool operator==(const SourcePoint&, const SourcePoint&) = default;
};

struct BrushPoint {
    double x = 0;
    double y = 0;
    double pressure = 0;  // 0 to 1
    friend bool operator==(const BrushPoint&, const BrushPoint&) = default;
};

struct LinearGradient {
    SourcePoint start;
    SourcePoint end;
    friend bool operator==(const LinearGradient&, const LinearGradient&) = default;
};

struct RadialGradient {
    SourcePoint centre;
    double radius_x = 0;
    double radius_y = 0;
    double rotation = 0;
    double feather = 0;
    friend bool operator==(const RadialGradient&, const RadialGradient&) = default;
};

struct BrushStroke {
    std::string id;  // unique within its local adjustment
    BrushMode mode = BrushMode::paint;
    double radius = 0;
    double feather = 0;
    double flow = 0;
    std::vector<BrushPoint> points;
    bool auto_mask = false;
    friend bool operator==(const BrushStroke&, const BrushStroke&) = default;
};

struct BrushSelection {
    std::vector<BrushStroke> strokes;
    friend bool operator==(const BrushSelection&, const BrushSelection&) = default;
};

struct LuminanceRange {
    double low = 0;
    double high = 0;
    double falloff = 0;
    friend bool operator==(const LuminanceRange&, const LuminanceRange&) = default;
};

// A colour sampled from the photo, in the working colour space.
struct WorkingColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    friend bool operator==(const WorkingColor&, const WorkingColor&) = default;
};

struct ColorRange {
    std::vector<WorkingColor> samples;
    double range = 0;
    friend bool operator==(const ColorRange&, const ColorRange&) = default;
};

// Instance points pick instances of what the task segments; may be empty.
struct AiSelection {
    AiSelectionTask task = AiSelectionTask::subject;
    std::vector<SourcePoint> instances;
    friend bool operator==(const AiSelection&, const AiSelection&) = default;
};

struct ImageMask {
    std::string image_id;  // content id of a stored mask image
    SourcePoint centre;
    double scale = 0;
    double rotation = 0;
    friend bool operator==(const ImageMask&, const ImageMask&) = default;
};

// The alternative index is part of the hashed form and matches the order of
// the wire form's choice.
using SelectionKind = std::variant<LinearGradient, RadialGradient, BrushSelection, LuminanceRange,
                                   ColorRange, AiSelection, ImageMask>;

struct SelectionPart {
    SelectionKind kind;
    SelectionMode mode = SelectionMode::add;
    bool invert = false;
    friend bool operator==(const SelectionPart&, const SelectionPart&) = default;
};

struct Selection {
    std::vector<SelectionPart> parts;
    bool invert = false;
    friend bool operator==(const Selection&, const Selection&) = default;
};

struct LocalAdjustment {
    std::string id;    // unique within the document's list
    std::string name;  // the user's label, may be empty
    bool enabled = true;
    double amount = 0;
    Selection selection;
    adjustments::LocalSettings settings;
    friend bool operator==(const LocalAdjustment&, const LocalAdjustment&) = default;
};

struct RetouchEllipse {
    SourcePoint centre;
    double radius_x = 0;
    double radius_y = 0;
    double rotation = 0;
    friend bool operator==(const RetouchEllipse&, const RetouchEllipse&) = default;
};

struct RetouchStroke {
    double radius = 0;
    std::vector<BrushPoint> points;
    friend bool operator==(const RetouchStroke&, const RetouchStroke&) = default;
};

struct RetouchBrush {
    std::vector<RetouchStroke> strokes;
    friend bool operator==(const RetouchBrush&, const RetouchBrush&) = default;
};

using RetouchShape = std::variant<RetouchEllipse, RetouchBrush>;

struct RetouchSpot {
    std::string id;  // unique within the document's list
    bool enabled = true;
    RetouchMode mode = RetouchMode::heal;
    RetouchShape shape;
    // Where the spot takes its source from, relative to the spot; zero for a
    // removal, which has no source.
    SourcePoint source_offset;
    double feather = 0;
    double opacity = 0;
    friend bool operator==(const RetouchSpot&, const RetouchSpot&) = default;
};

inline constexpr std::size_t k_maximum_local_adjustments = 256;
inline constexpr std::size_t k_maximum_retouch_spots = 1024;
inline constexpr std::size_t k_maximum_identifier_length = 64;

// 1 to 64 bytes, each an ASCII letter, digit, '-' or '_'.
bool is_identifier(std::string_view text);

// INVALID_PARAMETER "invalid local adjustment" with the details "adjustment"
// ("local_adjustments"), "local_adjustment", "field" and "reason".
Error invalid_local_adjustment(std::string_view id, std::string_view field, std::string reason);

// INVALID_PARAMETER "invalid retouch spot" with the details "adjustment"
// ("retouch"), "retouch_spot", "field" and "reason".
Error invalid_retouch_spot(std::string_view id, std::string_view field, std::string reason);

// Every rule for one item, or for a whole list (its length, each item, unique
// identifiers); the first failure is returned.
Status validate_local_adjustment(const LocalAdjustment& adjustment);
Status validate_local_adjustments(std::span<const LocalAdjustment> adjustments);
Status validate_retouch_spot(const RetouchSpot& spot);
Status validate_retouch_spots(std::span<const RetouchSpot> spots);

// True when the selection only makes sense on the photo it was drawn on: it
// has a brush part, an image mask, or an AI selection with instance points.
bool is_photo_specific(const Selection& selection);

}  // namespace palomir::document
