/*
 * Describes the dehaze adjustment as constant data: one slider, its texts and a test for the
 * setting that does nothing, joined in a descriptor that the accessor returns.
 */
#include "palomir/adjustments/descriptor.hpp"

namespace palomir::adjustments {
namespace {

// The sign picks the direction: positive values remove haze and negative ones add it, with 0 in
// the middle as the default. The step is a whole percent.
constexpr ParameterDescriptor k_parameters[] = {
    {.id = "amount",
     .label_key = "adjustment.dehaze.amount.label",
     .label_en = "Dehaze",
     .description_key = "adjustment.dehaze.amount.description",
     .description_en =
         "Removes haze to restore contrast and colour in the distance; negative values add haze.",
     .schema = NumberSchema{.hard_minimum = -100,
                            .hard_maximum = 100,
                            .soft_minimum = -100,
                            .soft_maximum = 100,
                            .default_value = 0,
                            .step = 1,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear}},
};

// Only exactly 0 is neutral, so -1 counts as a change just as 1 does. The key must match the
// parameter's id above.
bool is_neutral(const AdjustmentValues& values) { return values.number("amount") == 0; }

constexpr AdjustmentDescriptor k_descriptor{
    .id = "dehaze",
    .version = 1,
    .label_key = "adjustment.dehaze.label",
    .label_en = "Dehaze",
    .description_key = "adjustment.dehaze.description",
    .description_en = "Removes or adds atmospheric haze.",
    .ui_group = UiGroup::detail,
    .ui_hint = "sliders",
    .badge_category = BadgeCategory::detail,
    .parameters = k_parameters,
    .presettable = true,
    .enabled_by_default = true,
    .raw_only = false,
    .is_neutral = &is_neutral,
};

}  // namespace

const AdjustmentDescriptor& dehaze_descriptor() { return k_descriptor; }

}  // namespace palomir::adjustments
