/*
 * Describes the replacement of hot pixels as constant data: two numeric limits and a choice of
 * detection, none of which can make the adjustment neutral. The descriptor joins them, leaves the
 * adjustment off by default, and is returned by reference.
 */
#include "palomir/adjustments/descriptor.hpp"

namespace palomir::adjustments {
namespace {

// The ids are stored in value maps, and the schema's default below must match one of them exactly.
constexpr EnumerationValue k_detection_values[] = {
    {.id = "single",
     .label_key = "adjustment.hot_pixels.detection.single",
     .label_en = "Single pixels"},
    {.id = "single_and_pairs",
     .label_key = "adjustment.hot_pixels.detection.single_and_pairs",
     .label_en = "Single pixels and pairs"},
};

// Ratio and threshold work together. With the defaults of 8 and 5%, neighbours at 0.5% put the
// ratio limit at 4%, but the threshold still asks for 5%; with neighbours at 1% the ratio asks for
// 8% and decides. The ratio has a logarithmic scale because it is a factor: over the soft range
// from 2 to 16, the default of 8 sits two thirds of the way along. Its hard minimum of 1.5 keeps a
// photosite merely equal to its neighbours from meeting the limit.
constexpr ParameterDescriptor k_parameters[] = {
    {.id = "ratio",
     .label_key = "adjustment.hot_pixels.ratio.label",
     .label_en = "Brightness ratio",
     .description_key = "adjustment.hot_pixels.ratio.description",
     .description_en = "How many times brighter than its neighbours of the same colour a photosite "
                       "must be to count as hot. Lower values find more hot pixels.",
     .schema = NumberSchema{.hard_minimum = 1.5,
                            .hard_maximum = 64,
                            .soft_minimum = 2,
                            .soft_maximum = 16,
                            .default_value = 8,
                            .step = 0.5,
                            .unit = Unit::none,
                            .display_scale = DisplayScale::logarithmic}},
    {.id = "threshold",
     .label_key = "adjustment.hot_pixels.threshold.label",
     .label_en = "Threshold",
     .description_key = "adjustment.hot_pixels.threshold.description",
     .description_en = "How bright a photosite must be to count as hot, as a share of the level at "
                       "which its colour saturates, so that dark noise is left alone.",
     .schema = NumberSchema{.hard_minimum = 0,
                            .hard_maximum = 100,
                            .soft_minimum = 0,
                            .soft_maximum = 25,
                            .default_value = 5,
                            .step = 0.1,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear}},
    {.id = "detection",
     .label_key = "adjustment.hot_pixels.detection.label",
     .label_en = "Detection",
     .description_key = "adjustment.hot_pixels.detection.description",
     .description_en =
         "Whether only single hot photosites are replaced, or also two hot photosites side by "
         "side, each of which then outshines all but one of its neighbours.",
     .schema = EnumerationSchema{.values = k_detection_values, .default_value = "single"}},
};

// Whether anything changes depends on the photo and not on the values, so the map is not consulted
// and no setting is reported as having no effect.
bool is_neutral(const AdjustmentValues&) { return false; }

// Starts disabled, unlike an adjustment whose defaults are neutral: once enabled, the default
// values already replace photosites. `raw_only` is false, so the adjustment is not tied to camera
// RAW photos by this descriptor.
constexpr AdjustmentDescriptor k_descriptor{
    .id = "hot_pixels",
    .version = 1,
    .label_key = "adjustment.hot_pixels.label",
    .label_en = "Hot pixels",
    .description_key = "adjustment.hot_pixels.description",
    .description_en =
        "Replaces photosites far brighter than their neighbours of the same colour, such as the "
        "hot pixels of a long exposure, with the brightest of those neighbours.",
    .ui_group = UiGroup::quality,
    .ui_hint = "sliders",
    .badge_category = BadgeCategory::retouch,
    .parameters = k_parameters,
    .presettable = true,
    .enabled_by_default = false,
    .raw_only = false,
    .is_neutral = &is_neutral,
};

}  // namespace

// Gives other code its only way to this descriptor, as the constant itself sits in an unnamed
// namespace. That namespace also lets `is_neutral` share its name and signature with the
// predicates of other adjustments without clashing at link time.
const AdjustmentDescriptor& hot_pixels_descriptor() { return k_descriptor; }

}  // namespace palomir::adjustments
