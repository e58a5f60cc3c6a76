/*
 * Describes the orientation adjustment, a mirroring followed by a quarter turn, and translates its
 * stored ids into a turn count and a flag. The turn ids appear both in a lookup array and in the
 * values offered for the parameter, and the two have to agree.
 */
#include <algorithm>
#include <array>
#include <string_view>

#include "palomir/adjustments/descriptor.hpp"
#include "palomir/adjustments/orientation.hpp"
#include "palomir/foundation/check.hpp"

namespace palomir::adjustments {
namespace {

// In the order of their quarter-turn counts.
constexpr std::array<std::string_view, 4> k_turns = {"none", "right", "half", "left"};

// Each id here needs its counterpart in k_turns, or a value that the schema offers would fail the
// check in quarter_turns_of.
constexpr EnumerationValue k_turn_values[] = {
    {.id = "none", .label_key = "adjustment.orientation.turn.none", .label_en = "None"},
    {.id = "right", .label_key = "adjustment.orientation.turn.right", .label_en = "90° clockwise"},
    {.id = "half", .label_key = "adjustment.orientation.turn.half", .label_en = "180°"},
    {.id = "left",
     .label_key = "adjustment.orientation.turn.left",
     .label_en = "90° counter-clockwise"},
};

constexpr EnumerationValue k_mirror_values[] = {
    {.id = "none", .label_key = "adjustment.orientation.mirror.none", .label_en = "None"},
    {.id = "horizontal",
     .label_key = "adjustment.orientation.mirror.horizontal",
     .label_en = "Left to right"},
};

// The order of the two steps matters: mirroring and then turning right gives the same picture as
// turning left and then mirroring, not turning right and then mirroring.
constexpr ParameterDescriptor k_parameters[] = {
    {.id = "turn",
     .label_key = "adjustment.orientation.turn.label",
     .label_en = "Turn",
     .description_key = "adjustment.orientation.turn.description",
     .description_en = "Turns the photo by quarter turns, after it is mirrored.",
     .schema = EnumerationSchema{.values = k_turn_values, .default_value = "none"}},
    {.id = "mirror",
     .label_key = "adjustment.orientation.mirror.label",
     .label_en = "Mirror",
     .description_key = "adjustment.orientation.mirror.description",
     .description_en = "Mirrors the photo left to right, before it is turned.",
     .schema = EnumerationSchema{.values = k_mirror_values, .default_value = "none"}},
};

bool is_neutral(const AdjustmentValues& values) {
    return values.enumeration("turn") == "none" && values.enumeration("mirror") == "none";
}

constexpr AdjustmentDescriptor k_descriptor{
    .id = "orientation",
    .version = 1,
    .label_key = "adjustment.orientation.label",
    .label_en = "Orientation",
    .description_key = "adjustment.orientation.description",
    .description_en =
        "Turns the photo by quarter turns and mirrors it, before it is straightened and cropped.",
    .ui_group = UiGroup::geometry,
    .ui_hint = "custom:crop",
    .badge_category = BadgeCategory::geometry,
    .parameters = k_parameters,
    .presettable = false,
    .enabled_by_default = true,
    .raw_only = false,
    .is_neutral = &is_neutral,
};

}  // namespace

const AdjustmentDescriptor& orientation_descriptor() { return k_descriptor; }

// Returns the number of clockwise quarter turns, from 0 to 3, as the position of the id in
// k_turns. "left" is at index 3, since three turns clockwise equal one counter-clockwise.
std::uint32_t quarter_turns_of(const AdjustmentValues& values) {
    const std::string& turn_value = values.enumeration("turn");
    const auto turn = std::find(k_turns.begin(), k_turns.end(), turn_value);
    // Without this, an unknown id would yield the end position, 4, as if it were a turn count.
    PALOMIR_CHECK(turn != k_turns.end(), "a valid orientation names one of the turns");
    return static_cast<std::uint32_t>(turn - k_turns.begin());
}

// An id other than "horizontal" reads as not mirrored, without a check.
bool is_mirrored(const AdjustmentValues& values) {
    return values.enumeration("mirror") == "horizontal";
}

}  // namespace palomir::adjustments
