/*
 * Declares the rendering adjustment, which sets the contrast, contrast balance and black level
 * used to show the scene on a display. The table supplies defaults and limits to the generic value
 * code, and the descriptor joins it to a neutrality test that does not depend on the values.
 * Callers reach it through rendering_descriptor() or by id through the catalogue.
 */
#include "palomir/adjustments/descriptor.hpp"

namespace palomir::adjustments {
namespace {

// Contrast has no unit and starts at 1.2, whereas the other two are percentages that start at 0.
// Validation includes both ends of the hard range: a black level of 15 passes and 15.01 does not,
// and the soft maximum of 5 plays no part in it.
constexpr ParameterDescriptor k_parameters[] = {
    {.id = "contrast",
     .label_key = "adjustment.rendering.contrast.label",
     .label_en = "Contrast",
     .description_key = "adjustment.rendering.contrast.description",
     .description_en = "The contrast of the mid-tones as the photo is rendered for the display.",
     .schema = NumberSchema{.hard_minimum = 0.5,
                            .hard_maximum = 3,
                            .soft_minimum = 0.8,
                            .soft_maximum = 2,
                            .default_value = 1.2,
                            .step = 0.01,
                            .unit = Unit::none,
                            .display_scale = DisplayScale::linear}},
    {.id = "balance",
     .label_key = "adjustment.rendering.balance.label",
     .label_en = "Contrast balance",
     .description_key = "adjustment.rendering.balance.description",
     .description_en =
         "Moves contrast towards the highlights (to the right) or the shadows (to the left).",
     .schema = NumberSchema{.hard_minimum = -100,
                            .hard_maximum = 100,
                            .soft_minimum = -100,
                            .soft_maximum = 100,
                            .default_value = 0,
                            .step = 0.1,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear}},
    {.id = "black_level",
     .label_key = "adjustment.rendering.black_level.label",
     .label_en = "Black level",
     .description_key = "adjustment.rendering.black_level.description",
     .description_en = "Lifts the darkest tones towards grey, as a share of display white.",
     .schema = NumberSchema{.hard_minimum = 0,
                            .hard_maximum = 15,
                            .soft_minimum = 0,
                            .soft_maximum = 5,
                            .default_value = 0,
                            .step = 0.01,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear}},
};

// Answers false without reading the map, so even the defaults (contrast 1.2, balance 0, black
// level 0) count as having an effect.
bool is_neutral(const AdjustmentValues&) { return false; }

// The id has to stay equal to the "rendering" that is_required_adjustment() compares with, or this
// adjustment would no longer count as required.
constexpr AdjustmentDescriptor k_descriptor{
    .id = "rendering",
    .version = 1,
    .label_key = "adjustment.rendering.label",
    .label_en = "Rendering",
    .description_key = "adjustment.rendering.description",
    .description_en =
        "How the scene's light is rendered for a display: the contrast of the tone curve and its "
        "black level.",
    .ui_group = UiGroup::light,
    .ui_hint = "sliders",
    .badge_category = BadgeCategory::basic,
    .parameters = k_parameters,
    .presettable = true,
    .enabled_by_default = true,
    .raw_only = true,
    .is_neutral = &is_neutral,
};

}  // namespace

const AdjustmentDescriptor& rendering_descriptor() { return k_descriptor; }

}  // namespace palomir::adjustments
