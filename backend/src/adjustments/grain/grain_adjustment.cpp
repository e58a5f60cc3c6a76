/*
 * Describes film grain as constant data: a strength and two settings that shape the grain, a test
 * on the strength alone, and the descriptor that links them. The accessor returns that one
 * descriptor by reference.
 */
#include "palomir/adjustments/descriptor.hpp"

namespace palomir::adjustments {
namespace {

// Only `amount` defaults to 0. Size and roughness start at 25 and 50, so raising the amount alone
// already gives grain of a middling character. For all three the soft and hard ranges are equal,
// so a client's usual range covers each valid value.
constexpr ParameterDescriptor k_parameters[] = {
    {.id = "amount",
     .label_key = "adjustment.grain.amount.label",
     .label_en = "Amount",
     .description_key = "adjustment.grain.amount.description",
     .description_en = "How strong the grain is.",
     .schema = NumberSchema{.hard_minimum = 0,
                            .hard_maximum = 100,
                            .soft_minimum = 0,
                            .soft_maximum = 100,
                            .default_value = 0,
                            .step = 1,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear}},
    {.id = "size",
     .label_key = "adjustment.grain.size.label",
     .label_en = "Size",
     .description_key = "adjustment.grain.size.description",
     .description_en =
         "The size of the grains, relative to the photo, as on a fast film at higher values.",
     .schema = NumberSchema{.hard_minimum = 0,
                            .hard_maximum = 100,
                            .soft_minimum = 0,
                            .soft_maximum = 100,
                            .default_value = 25,
                            .step = 1,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear}},
    {.id = "roughness",
     .label_key = "adjustment.grain.roughness.label",
     .label_en = "Roughness",
     .description_key = "adjustment.grain.roughness.description",
     .description_en =
         "How uneven the grain is: smooth and regular at 0, coarse and irregular at 100.",
     .schema = NumberSchema{.hard_minimum = 0,
                            .hard_maximum = 100,
                            .soft_minimum = 0,
                            .soft_maximum = 100,
                            .default_value = 50,
                            .step = 1,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear}},
};

// Size and roughness do not count: with `amount` 0 there is no grain for them to shape. The
// reverse does not hold, as `size` 0 or `roughness` 0 with `amount` 30 is still an edit. The map
// must be validated, because a missing `amount` ends the process.
bool is_neutral(const AdjustmentValues& values) { return values.number("amount") == 0; }

// Enabled by default without touching the photo, since the default `amount` of 0 is neutral. The
// table and the predicate must be defined above this constant, which refers to both.
constexpr AdjustmentDescriptor k_descriptor{
    .id = "grain",
    .version = 1,
    .label_key = "adjustment.grain.label",
    .label_en = "Grain",
    .description_key = "adjustment.grain.description",
    .description_en = "Adds the grain of film, strongest in the mid-tones.",
    .ui_group = UiGroup::effects,
    .ui_hint = "sliders",
    .badge_category = BadgeCategory::look,
    .parameters = k_parameters,
    .presettable = true,
    .enabled_by_default = true,
    .raw_only = false,
    .is_neutral = &is_neutral,
};

}  // namespace

const AdjustmentDescriptor& grain_descriptor() { return k_descriptor; }

}  // namespace palomir::adjustments
