/*
 * Describes the exposure adjustment as constant data: a single number in stops, a test for zero,
 * and the descriptor that joins them and is returned by reference.
 */
#include "palomir/adjustments/descriptor.hpp"

namespace palomir::adjustments {
namespace {

// Each stop is a factor of two, so the soft range of -3 to 4 spans an eighth to 16 times the
// original values, and the hard limit of 18 means a factor of 262144.
constexpr ParameterDescriptor k_parameters[] = {
    {.id = "exposure_ev",
     .label_key = "adjustment.exposure.exposure_ev.label",
     .label_en = "Exposure",
     .description_key = "adjustment.exposure.exposure_ev.description",
     .description_en = "Change of exposure in stops: +1 EV doubles every colour value.",
     .schema = NumberSchema{.hard_minimum = -18,
                            .hard_maximum = 18,
                            .soft_minimum = -3,
                            .soft_maximum = 4,
                            .default_value = 0,
                            .step = 0.01,
                            .unit = Unit::ev,
                            .display_scale = DisplayScale::linear}},
};

// Zero stops multiply by 1. The comparison is exact, so even 0.001, which is finer than the step
// but valid, counts as an edit.
bool is_neutral(const AdjustmentValues& values) { return values.number("exposure_ev") == 0; }

constexpr AdjustmentDescriptor k_descriptor{
    .id = "exposure",
    .version = 1,
    .label_key = "adjustment.exposure.label",
    .label_en = "Exposure",
    .description_key = "adjustment.exposure.description",
    .description_en = "Brightens or darkens the photo by a number of stops.",
    .ui_group = UiGroup::light,
    .ui_hint = "sliders",
    .badge_category = BadgeCategory::basic,
    .parameters = k_parameters,
    .presettable = true,
    .enabled_by_default = true,
    .raw_only = false,
    .is_neutral = &is_neutral,
};

}  // namespace

const AdjustmentDescriptor& exposure_descriptor() { return k_descriptor; }

}  // namespace palomir::adjustments
