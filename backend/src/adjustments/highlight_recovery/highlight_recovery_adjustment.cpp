/*
 * Describes highlight recovery as constant data with a single threshold, for which no value counts
 * as neutral. The descriptor links the two and is returned by reference.
 */
#include "palomir/adjustments/descriptor.hpp"

namespace palomir::adjustments {
namespace {

// If a colour saturates at a level of 10000, the default of 98.7 counts its photosites as clipped
// from 9870 on. A value of 75 is below the soft minimum but still valid.
constexpr ParameterDescriptor k_parameters[] = {
    {.id = "clipping_threshold",
     .label_key = "adjustment.highlight_recovery.clipping_threshold.label",
     .label_en = "Clipping threshold",
     .description_key = "adjustment.highlight_recovery.clipping_threshold.description",
     .description_en =
         "The share of the level at which a colour saturates from which its photosites count as "
         "clipped. Lower it when highlights keep a magenta or cyan cast.",
     .schema = NumberSchema{.hard_minimum = 50,
                            .hard_maximum = 100,
                            .soft_minimum = 80,
                            .soft_maximum = 100,
                            .default_value = 98.7,
                            .step = 0.1,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear}},
};

// The threshold only moves the point where clipping begins, so no setting stands for "off", not
// even 100. The unnamed argument stays because the function must match NeutralPredicate.
bool is_neutral(const AdjustmentValues&) { return false; }

// Since the values are never neutral, the enabled state decides whether this adjustment applies;
// `raw_only` makes it start enabled only for camera RAW photos.
constexpr AdjustmentDescriptor k_descriptor{
    .id = "highlight_recovery",
    .version = 1,
    .label_key = "adjustment.highlight_recovery.label",
    .label_en = "Highlight recovery",
    .description_key = "adjustment.highlight_recovery.description",
    .description_en =
        "Rebuilds the colour of highlights the camera's sensor clipped from the channels it still "
        "recorded.",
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

const AdjustmentDescriptor& highlight_recovery_descriptor() { return k_descriptor; }

}  // namespace palomir::adjustments
