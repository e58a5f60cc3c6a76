/*
 * Declares the perspective adjustment as constant data: three percentage parameters, a test for
 * values that change nothing, and the descriptor that joins them. adjustment_catalogue() stores
 * the address of what perspective_descriptor() returns, and generic code then reads the parameter
 * table to build defaults, clamp numbers and validate a map of values. No pixels are processed
 * here. The parameter ids tie the table to is_neutral(), which looks values up by the same
 * strings, so both have to change together.
 */
#include "palomir/adjustments/descriptor.hpp"

namespace palomir::adjustments {
namespace {

// The hard limits decide what validate() accepts; it reads neither the soft limits nor the step. A
// vertical of 80 is valid although it lies beyond the soft maximum of 50, 100.1 is refused, and
// nearest_value() turns 130 into 100.
constexpr ParameterDescriptor k_parameters[] = {
    {.id = "vertical",
     .label_key = "adjustment.perspective.vertical.label",
     .label_en = "Vertical",
     .description_key = "adjustment.perspective.vertical.description",
     .description_en = "Straightens lines that converge toward the top or the bottom, such as the "
                       "walls of a building photographed from below: positive values widen the "
                       "top, and 100% makes it twice as wide as the bottom.",
     .schema = NumberSchema{.hard_minimum = -100,
                            .hard_maximum = 100,
                            .soft_minimum = -50,
                            .soft_maximum = 50,
                            .default_value = 0,
                            .step = 0.1,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear}},
    {.id = "horizontal",
     .label_key = "adjustment.perspective.horizontal.label",
     .label_en = "Horizontal",
     .description_key = "adjustment.perspective.horizontal.description",
     .description_en =
         "Straightens lines that converge toward the left or the right: positive values make the "
         "right edge taller, and 100% makes it twice as tall as the left edge.",
     .schema = NumberSchema{.hard_minimum = -100,
                            .hard_maximum = 100,
                            .soft_minimum = -50,
                            .soft_maximum = 50,
                            .default_value = 0,
                            .step = 0.1,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear}},
    {.id = "aspect",
     .label_key = "adjustment.perspective.aspect.label",
     .label_en = "Aspect",
     .description_key = "adjustment.perspective.aspect.description",
     .description_en =
         "Stretches the photo horizontally (positive) or vertically (negative), to restore "
         "proportions a correction changed: 100% makes it twice as wide for its height.",
     .schema = NumberSchema{.hard_minimum = -100,
                            .hard_maximum = 100,
                            .soft_minimum = -50,
                            .soft_maximum = 50,
                            .default_value = 0,
                            .step = 0.1,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear}},
};

// Expects a map from default_values() or one that has passed validate(), because number() fails
// its check on an absent or non-numeric entry. The && stops at the first value that is not zero,
// so a missing "aspect" goes unnoticed while "vertical" is 10.
bool is_neutral(const AdjustmentValues& values) {
    // The comparison is exact: a single step of 0.1 already counts as a change, while -0.0 equals
    // 0 and stays neutral.
    return values.number("vertical") == 0 && values.number("horizontal") == 0 &&
           values.number("aspect") == 0;
}

constexpr AdjustmentDescriptor k_descriptor{
    .id = "perspective",
    .version = 1,
    .label_key = "adjustment.perspective.label",
    .label_en = "Perspective",
    .description_key = "adjustment.perspective.description",
    .description_en =
        "Straightens converging lines, such as the walls of a building photographed from below.",
    .ui_group = UiGroup::geometry,
    .ui_hint = "sliders",
    .badge_category = BadgeCategory::geometry,
    .parameters = k_parameters,
    .presettable = false,
    .enabled_by_default = true,
    .raw_only = false,
    .is_neutral = &is_neutral,
};

}  // namespace

const AdjustmentDescriptor& perspective_descriptor() { return k_descriptor; }

}  // namespace palomir::adjustments
