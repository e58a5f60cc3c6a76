/*
 * Describes the colour adjustment as constant data: its three sliders, its texts and a test for
 * settings that change nothing. The descriptor points to the parameter table and the test, and the
 * accessor at the end hands out a reference to it.
 */
#include "palomir/adjustments/descriptor.hpp"

namespace palomir::adjustments {
namespace {

// All three parameters run from -100 to 100 in steps of 0.1 and start at 0. The soft limits equal
// the hard ones, so neither range is narrower. The ids are also used as lookup keys in is_neutral,
// and a rename must be made in both places.
constexpr ParameterDescriptor k_parameters[] = {
    {.id = "vibrance",
     .label_key = "adjustment.color_adjust.vibrance.label",
     .label_en = "Vibrance",
     .description_key = "adjustment.color_adjust.vibrance.description",
     .description_en =
         "Makes muted colours more or less saturated, and barely changes colours that already are.",
     .schema = NumberSchema{.hard_minimum = -100,
                            .hard_maximum = 100,
                            .soft_minimum = -100,
                            .soft_maximum = 100,
                            .default_value = 0,
                            .step = 0.1,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear}},
    {.id = "saturation",
     .label_key = "adjustment.color_adjust.saturation.label",
     .label_en = "Saturation",
     .description_key = "adjustment.color_adjust.saturation.description",
     .description_en = "Makes every colour more or less saturated as the eye perceives it; +100 % "
                       "doubles saturation.",
     .schema = NumberSchema{.hard_minimum = -100,
                            .hard_maximum = 100,
                            .soft_minimum = -100,
                            .soft_maximum = 100,
                            .default_value = 0,
                            .step = 0.1,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear}},
    {.id = "brilliance",
     .label_key = "adjustment.color_adjust.brilliance.label",
     .label_en = "Brilliance",
     .description_key = "adjustment.color_adjust.brilliance.description",
     .description_en =
         "Makes colours brighter or darker at the same saturation, and leaves greys as they are.",
     .schema = NumberSchema{.hard_minimum = -100,
                            .hard_maximum = 100,
                            .soft_minimum = -100,
                            .soft_maximum = 100,
                            .default_value = 0,
                            .step = 0.1,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear}},
};

// True only when all three values are exactly 0, which is also their default. One step of 0.1 on a
// single slider is enough to make it false.
bool is_neutral(const AdjustmentValues& values) {
    return values.number("vibrance") == 0 && values.number("saturation") == 0 &&
           values.number("brilliance") == 0;
}

// A constexpr object that refers to the table and function above, so both must be declared before
// it. All of them have static storage, which keeps the references valid for the whole run of the
// program.
constexpr AdjustmentDescriptor k_descriptor{
    .id = "color_adjust",
    .version = 1,
    .label_key = "adjustment.color_adjust.label",
    .label_en = "Colour",
    .description_key = "adjustment.color_adjust.description",
    .description_en = "Makes colours more or less saturated and bright across the whole photo.",
    .ui_group = UiGroup::color,
    .ui_hint = "sliders",
    .badge_category = BadgeCategory::basic,
    .parameters = k_parameters,
    .presettable = true,
    .enabled_by_default = true,
    .raw_only = false,
    .is_neutral = &is_neutral,
};

}  // namespace

// Returns the one shared descriptor by reference; callers neither own nor free it.
const AdjustmentDescriptor& color_adjust_descriptor() { return k_descriptor; }

}  // namespace palomir::adjustments
