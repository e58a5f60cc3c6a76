/*
 * Describes texture, clarity and sharpening as one adjustment made of constant data. The parameter
 * table feeds the descriptor, which also carries the neutrality test, and the accessor at the end
 * exposes that descriptor by reference. Of the settings, two are signed strengths around 0, one is
 * a strength from 0 upwards, and the remaining two only shape the sharpening.
 */
#include "palomir/adjustments/descriptor.hpp"

namespace palomir::adjustments {
namespace {

// The hard range decides what is valid, the soft range only what a client offers at first. A
// `sharpen_amount` of 250 lies beyond the soft maximum of 200 yet passes validation, while 301
// fails. `sharpen_radius` cannot go below 0.3, so a valid map never holds a radius of zero. Steps
// are hints too: a radius of 1.03 is valid although it is no multiple of 0.05.
constexpr ParameterDescriptor k_parameters[] = {
    {.id = "texture",
     .label_key = "adjustment.detail.texture.label",
     .label_en = "Texture",
     .description_key = "adjustment.detail.texture.description",
     .description_en = "Strengthens (positive) or softens (negative) fine detail such as skin, "
                       "foliage, and fabric, without sharpening edges or noise.",
     .schema = NumberSchema{.hard_minimum = -100,
                            .hard_maximum = 100,
                            .soft_minimum = -100,
                            .soft_maximum = 100,
                            .default_value = 0,
                            .step = 1,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear}},
    {.id = "clarity",
     .label_key = "adjustment.detail.clarity.label",
     .label_en = "Clarity",
     .description_key = "adjustment.detail.clarity.description",
     .description_en = "Strengthens (positive) or softens (negative) the contrast of areas against "
                       "their surroundings, mostly in the midtones, without halos at strong edges.",
     .schema = NumberSchema{.hard_minimum = -100,
                            .hard_maximum = 100,
                            .soft_minimum = -100,
                            .soft_maximum = 100,
                            .default_value = 0,
                            .step = 1,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear}},
    {.id = "sharpen_amount",
     .label_key = "adjustment.detail.sharpen_amount.label",
     .label_en = "Sharpening",
     .description_key = "adjustment.detail.sharpen_amount.description",
     .description_en = "How much the fine detail around each pixel is strengthened: 100% adds the "
                       "detail once more.",
     .schema = NumberSchema{.hard_minimum = 0,
                            .hard_maximum = 300,
                            .soft_minimum = 0,
                            .soft_maximum = 200,
                            .default_value = 0,
                            .step = 1,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear}},
    {.id = "sharpen_radius",
     .label_key = "adjustment.detail.sharpen_radius.label",
     .label_en = "Radius",
     .description_key = "adjustment.detail.sharpen_radius.description",
     .description_en = "The size of the detail that sharpening strengthens, in pixels of the "
                       "full-resolution photo.",
     .schema = NumberSchema{.hard_minimum = 0.3,
                            .hard_maximum = 8,
                            .soft_minimum = 0.3,
                            .soft_maximum = 3,
                            .default_value = 1,
                            .step = 0.05,
                            .unit = Unit::none,
                            .display_scale = DisplayScale::linear}},
    {.id = "sharpen_threshold",
     .label_key = "adjustment.detail.sharpen_threshold.label",
     .label_en = "Threshold",
     .description_key = "adjustment.detail.sharpen_threshold.description",
     .description_en = "Differences of lightness smaller than this share of white's lightness are "
                       "left alone, so that noise is not sharpened.",
     .schema = NumberSchema{.hard_minimum = 0,
                            .hard_maximum = 10,
                            .soft_minimum = 0,
                            .soft_maximum = 3,
                            .default_value = 0.5,
                            .step = 0.05,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear}},
};

// Needs a validated map, as a missing entry would end the process. The default values are neutral,
// so this adjustment can start enabled without changing a photo.
bool is_neutral(const AdjustmentValues& values) {
    // Radius and threshold are left out because they have no effect while `sharpen_amount` is 0: a
    // radius of 3 with all three strengths at 0 is still neutral. The strengths are tested one by
    // one and not summed, since `texture` 10 and `clarity` -10 do different things and do not
    // cancel out. A new strength parameter must be added to this test, or edits that use only it
    // would be reported as having no effect.
    return values.number("texture") == 0 && values.number("clarity") == 0 &&
           values.number("sharpen_amount") == 0;
}

// The fields must stay in the order in which AdjustmentDescriptor declares them, as designated
// initialisers require. `parameters` is a span over the table above, so the table's order is also
// the presentation order.
constexpr AdjustmentDescriptor k_descriptor{
    .id = "detail",
    .version = 1,
    .label_key = "adjustment.detail.label",
    .label_en = "Detail",
    .description_key = "adjustment.detail.description",
    .description_en = "Texture, clarity, and sharpening of fine detail.",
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

// Returns a reference to the one constant object, which lives for the whole process; callers may
// keep its address.
const AdjustmentDescriptor& detail_descriptor() { return k_descriptor; }

}  // namespace palomir::adjustments
