/*
 * Describes the vignette adjustment as constant data: five sliders, the descriptor that gathers
 * them, and a test for when the adjustment has no effect. One slider sets strength and direction
 * and the other four only shape or limit the result, which is why the test reads just that one.
 * The accessor at the end is the only name visible outside the file.
 */
#include "palomir/adjustments/descriptor.hpp"

namespace palomir::adjustments {
namespace {

// Every slider runs in whole percent steps with equal soft and hard limits, so the soft range
// hides no part of the hard one. Amount and roundness are signed around a default of 0, which
// means no change for the first and an oval following the frame for the second. Midpoint and
// feather start at 50, the middle of their range from 0 to 100, while highlights starts at 0 and
// so protects nothing until it is raised.
constexpr ParameterDescriptor k_parameters[] = {
    {.id = "amount",
     .label_key = "adjustment.vignette.amount.label",
     .label_en = "Amount",
     .description_key = "adjustment.vignette.amount.description",
     .description_en =
         "Darkens the edges of the photo (to the left) or lightens them (to the right).",
     .schema = NumberSchema{.hard_minimum = -100,
                            .hard_maximum = 100,
                            .soft_minimum = -100,
                            .soft_maximum = 100,
                            .default_value = 0,
                            .step = 1,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear}},
    {.id = "midpoint",
     .label_key = "adjustment.vignette.midpoint.label",
     .label_en = "Midpoint",
     .description_key = "adjustment.vignette.midpoint.description",
     .description_en =
         "How far from the centre the vignette begins; higher values keep it to the corners.",
     .schema = NumberSchema{.hard_minimum = 0,
                            .hard_maximum = 100,
                            .soft_minimum = 0,
                            .soft_maximum = 100,
                            .default_value = 50,
                            .step = 1,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear}},
    {.id = "roundness",
     .label_key = "adjustment.vignette.roundness.label",
     .label_en = "Roundness",
     .description_key = "adjustment.vignette.roundness.description",
     .description_en = "The shape of the vignette: an oval that follows the frame at 0, a circle "
                       "at 100, and a rounded rectangle at -100.",
     .schema = NumberSchema{.hard_minimum = -100,
                            .hard_maximum = 100,
                            .soft_minimum = -100,
                            .soft_maximum = 100,
                            .default_value = 0,
                            .step = 1,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear}},
    {.id = "feather",
     .label_key = "adjustment.vignette.feather.label",
     .label_en = "Feather",
     .description_key = "adjustment.vignette.feather.description",
     .description_en =
         "How gradually the vignette fades in: a hard edge at 0, a wide soft transition at 100.",
     .schema = NumberSchema{.hard_minimum = 0,
                            .hard_maximum = 100,
                            .soft_minimum = 0,
                            .soft_maximum = 100,
                            .default_value = 50,
                            .step = 1,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear}},
    {.id = "highlights",
     .label_key = "adjustment.vignette.highlights.label",
     .label_en = "Highlights",
     .description_key = "adjustment.vignette.highlights.description",
     .description_en = "Keeps bright areas, such as lights near the edges, from being darkened.",
     .schema = NumberSchema{.hard_minimum = 0,
                            .hard_maximum = 100,
                            .soft_minimum = 0,
                            .soft_maximum = 100,
                            .default_value = 0,
                            .step = 1,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear}},
};

// Compares with exactly 0, which is also the default, so a new vignette is neutral. Amount 0 with
// feather 80 and highlights 40 is still neutral, because there is no darkening or lightening left
// to shape; amount -1 is not. The text "amount" must stay equal to the id in k_parameters.
bool is_neutral(const AdjustmentValues& values) { return values.number("amount") == 0; }

// Designated initialisers must follow the order in which the struct declares its members, so a new
// entry has to go in at its declared place. The table and the function named here must be defined
// above this point.
constexpr AdjustmentDescriptor k_descriptor{
    .id = "vignette",
    .version = 1,
    .label_key = "adjustment.vignette.label",
    .label_en = "Vignette",
    .description_key = "adjustment.vignette.description",
    .description_en = "Darkens or lightens the photo towards the edges of its crop.",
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

// Returns a reference to constant storage that lasts for the whole process, so callers may keep
// it. The unnamed namespace lets other adjustments reuse the names k_parameters, k_descriptor and
// is_neutral without a clash at link time.
const AdjustmentDescriptor& vignette_descriptor() { return k_descriptor; }

}  // namespace palomir::adjustments
