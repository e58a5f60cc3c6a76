/*
 * Declares the tone adjustment: five amounts that brighten or darken chosen tones, and two
 * settings that shape the areas used by highlights and shadows. The amounts run from -100 to 100
 * percent around a default of 0, so the default map is neutral. The two shaping settings have no
 * neutral value of their own, and is_neutral() leaves them out. The generic code uses the table
 * for defaults and validation, and finds the adjustment by its id through the catalogue, which
 * keeps the address returned by tone_descriptor().
 */
#include "palomir/adjustments/descriptor.hpp"

namespace palomir::adjustments {
namespace {

// For the five amounts the soft and hard limits are the same. The last two parameters use a
// logarithmic scale, which cannot show 0, so their minimums are above it: 0.5 for "mask_diameter"
// and 0.01 for "edge_refinement". Only the hard limits bind, so an edge refinement of 200 is valid
// although the soft maximum is 50, while 0 is refused. Renaming an id here makes a map that still
// carries the old one fail validate() as having no such parameter.
constexpr ParameterDescriptor k_parameters[] = {
    {.id = "contrast",
     .label_key = "adjustment.tone.contrast.label",
     .label_en = "Contrast",
     .description_key = "adjustment.tone.contrast.description",
     .description_en =
         "Brightens the tones above middle grey and darkens those below it, or the opposite.",
     .schema = NumberSchema{.hard_minimum = -100,
                            .hard_maximum = 100,
                            .soft_minimum = -100,
                            .soft_maximum = 100,
                            .default_value = 0,
                            .step = 1,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear}},
    {.id = "highlights",
     .label_key = "adjustment.tone.highlights.label",
     .label_en = "Highlights",
     .description_key = "adjustment.tone.highlights.description",
     .description_en = "Brightens or darkens the bright areas of the photo while keeping the "
                       "contrast of their details.",
     .schema = NumberSchema{.hard_minimum = -100,
                            .hard_maximum = 100,
                            .soft_minimum = -100,
                            .soft_maximum = 100,
                            .default_value = 0,
                            .step = 1,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear}},
    {.id = "shadows",
     .label_key = "adjustment.tone.shadows.label",
     .label_en = "Shadows",
     .description_key = "adjustment.tone.shadows.description",
     .description_en = "Brightens or darkens the dark areas of the photo while keeping the "
                       "contrast of their details.",
     .schema = NumberSchema{.hard_minimum = -100,
                            .hard_maximum = 100,
                            .soft_minimum = -100,
                            .soft_maximum = 100,
                            .default_value = 0,
                            .step = 1,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear}},
    {.id = "whites",
     .label_key = "adjustment.tone.whites.label",
     .label_en = "Whites",
     .description_key = "adjustment.tone.whites.description",
     .description_en = "Brightens or darkens the brightest tones.",
     .schema = NumberSchema{.hard_minimum = -100,
                            .hard_maximum = 100,
                            .soft_minimum = -100,
                            .soft_maximum = 100,
                            .default_value = 0,
                            .step = 1,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear}},
    {.id = "blacks",
     .label_key = "adjustment.tone.blacks.label",
     .label_en = "Blacks",
     .description_key = "adjustment.tone.blacks.description",
     .description_en = "Brightens or darkens the darkest tones.",
     .schema = NumberSchema{.hard_minimum = -100,
                            .hard_maximum = 100,
                            .soft_minimum = -100,
                            .soft_maximum = 100,
                            .default_value = 0,
                            .step = 1,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear}},
    {.id = "mask_diameter",
     .label_key = "adjustment.tone.mask_diameter.label",
     .label_en = "Area size",
     .description_key = "adjustment.tone.mask_diameter.description",
     .description_en = "The size of the areas that highlights and shadows treat alike, as a share "
                       "of the photo's long edge.",
     .schema = NumberSchema{.hard_minimum = 0.5,
                            .hard_maximum = 50,
                            .soft_minimum = 1,
                            .soft_maximum = 20,
                            .default_value = 5,
                            .step = 0.1,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::logarithmic}},
    {.id = "edge_refinement",
     .label_key = "adjustment.tone.edge_refinement.label",
     .label_en = "Edge refinement",
     .description_key = "adjustment.tone.edge_refinement.description",
     .description_en = "How closely the areas of highlights and shadows follow edges. Higher "
                       "values keep more contrast at edges.",
     .schema = NumberSchema{.hard_minimum = 0.01,
                            .hard_maximum = 1000,
                            .soft_minimum = 0.1,
                            .soft_maximum = 50,
                            .default_value = 1,
                            .step = 0.01,
                            .unit = Unit::none,
                            .display_scale = DisplayScale::logarithmic}},
};

// Leaves out "mask_diameter" and "edge_refinement" because they only shape how highlights and
// shadows are applied, and do nothing while both of those are 0. A map with a mask diameter of 20
// and the five amounts at 0 is therefore neutral; raising highlights to 1 ends that. A new
// parameter that alters tones by itself has to be added to this test, or its effect would be
// reported as none.
bool is_neutral(const AdjustmentValues& values) {
    // Zero is compared exactly, so a fraction such as 0.5, which validation accepts despite the
    // step of 1, is not neutral. An id misspelt here would fail the check in number() rather than
    // read as 0.
    return values.number("contrast") == 0 && values.number("highlights") == 0 &&
           values.number("shadows") == 0 && values.number("whites") == 0 &&
           values.number("blacks") == 0;
}

// The "tone" id is what find_adjustment() matches, and validate() copies it into its errors.
constexpr AdjustmentDescriptor k_descriptor{
    .id = "tone",
    .version = 1,
    .label_key = "adjustment.tone.label",
    .label_en = "Tone",
    .description_key = "adjustment.tone.description",
    .description_en =
        "Brightens or darkens chosen tones: contrast, highlights, shadows, whites, and blacks.",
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

// Refers to a constant with static storage, so the address stays the same for the whole run.
const AdjustmentDescriptor& tone_descriptor() { return k_descriptor; }

}  // namespace palomir::adjustments
