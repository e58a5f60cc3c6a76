/*
 * Describes the lens correction adjustment as constant data plus two small functions, without
 * touching a pixel. The descriptor ties together the parameter table, the migration list and the
 * neutrality test, and an accessor at the end hands it out by reference. The parameter ids are the
 * link between these parts: the neutrality test and the migration name values by the same strings
 * as the table, so an id that changes has to change in each of them.
 */
#include "palomir/adjustments/descriptor.hpp"

namespace palomir::adjustments {
namespace {

// Two kinds of amount stand side by side. The three percentages scale a recorded or measured
// correction: 0 leaves the lens as it is, the default 100 applies the correction as measured, and
// 200 asks for double. The manual amounts are signed around a default of 0, which does nothing.
// The midpoint is neither: it only places the manual vignetting, so its default of 50 has no
// effect while that amount is 0. Designated initialisers must follow the order in which the struct
// declares its fields, so a new field cannot be slotted in just anywhere.
constexpr ParameterDescriptor k_parameters[] = {
    {.id = "profile",
     .label_key = "adjustment.lens_correction.profile.label",
     .label_en = "Profile",
     .description_key = "adjustment.lens_correction.profile.description",
     .description_en = "A lens profile of the library, which corrects the lens in place of what "
                       "the camera recorded; without one, the camera's record corrects it.",
     .schema = ReferenceSchema{.kind = ReferenceKind::lens_profile}},
    {.id = "distortion",
     .label_key = "adjustment.lens_correction.distortion.label",
     .label_en = "Distortion",
     .description_key = "adjustment.lens_correction.distortion.description",
     .description_en = "How much of the lens's distortion is corrected, as the camera recorded it "
                       "or the profile measured it.",
     .schema = NumberSchema{.hard_minimum = 0,
                            .hard_maximum = 200,
                            .soft_minimum = 0,
                            .soft_maximum = 200,
                            .default_value = 100,
                            .step = 1,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear}},
    {.id = "chromatic_aberration",
     .label_key = "adjustment.lens_correction.chromatic_aberration.label",
     .label_en = "Chromatic aberration",
     .description_key = "adjustment.lens_correction.chromatic_aberration.description",
     .description_en = "How much of the colour fringing towards the edges is corrected, as the "
                       "camera recorded it or the profile measured it.",
     .schema = NumberSchema{.hard_minimum = 0,
                            .hard_maximum = 200,
                            .soft_minimum = 0,
                            .soft_maximum = 200,
                            .default_value = 100,
                            .step = 1,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear}},
    {.id = "vignetting",
     .label_key = "adjustment.lens_correction.vignetting.label",
     .label_en = "Vignetting",
     .description_key = "adjustment.lens_correction.vignetting.description",
     .description_en = "How much of the darkening towards the corners is corrected, as the camera "
                       "recorded it or the profile measured it.",
     .schema = NumberSchema{.hard_minimum = 0,
                            .hard_maximum = 200,
                            .soft_minimum = 0,
                            .soft_maximum = 200,
                            .default_value = 100,
                            .step = 1,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear}},
    {.id = "manual_distortion",
     .label_key = "adjustment.lens_correction.manual_distortion.label",
     .label_en = "Distortion (manual)",
     .description_key = "adjustment.lens_correction.manual_distortion.description",
     .description_en = "Straightens lines that bow outwards (positive) or inwards (negative), for "
                       "lenses neither the file nor a profile corrects.",
     .schema = NumberSchema{.hard_minimum = -100,
                            .hard_maximum = 100,
                            .soft_minimum = -100,
                            .soft_maximum = 100,
                            .default_value = 0,
                            .step = 1,
                            .unit = Unit::none,
                            .display_scale = DisplayScale::linear}},
    {.id = "manual_vignetting",
     .label_key = "adjustment.lens_correction.manual_vignetting.label",
     .label_en = "Vignetting (manual)",
     .description_key = "adjustment.lens_correction.manual_vignetting.description",
     .description_en = "Brightens (positive) or darkens (negative) the corners, by up to a stop.",
     .schema = NumberSchema{.hard_minimum = -100,
                            .hard_maximum = 100,
                            .soft_minimum = -100,
                            .soft_maximum = 100,
                            .default_value = 0,
                            .step = 1,
                            .unit = Unit::none,
                            .display_scale = DisplayScale::linear}},
    {.id = "manual_vignetting_midpoint",
     .label_key = "adjustment.lens_correction.manual_vignetting_midpoint.label",
     .label_en = "Midpoint",
     .description_key = "adjustment.lens_correction.manual_vignetting_midpoint.description",
     .description_en = "How far from the centre the manual vignetting starts: low values spread it "
                       "from the centre, high values keep it to the corners.",
     .schema = NumberSchema{.hard_minimum = 0,
                            .hard_maximum = 100,
                            .soft_minimum = 0,
                            .soft_maximum = 100,
                            .default_value = 50,
                            .step = 1,
                            .unit = Unit::none,
                            .display_scale = DisplayScale::linear}},
    {.id = "manual_red",
     .label_key = "adjustment.lens_correction.manual_red.label",
     .label_en = "Red fringes (manual)",
     .description_key = "adjustment.lens_correction.manual_red.description",
     .description_en =
         "Draws red inwards (positive) or outwards (negative) against green, towards the corners.",
     .schema = NumberSchema{.hard_minimum = -100,
                            .hard_maximum = 100,
                            .soft_minimum = -100,
                            .soft_maximum = 100,
                            .default_value = 0,
                            .step = 1,
                            .unit = Unit::none,
                            .display_scale = DisplayScale::linear}},
    {.id = "manual_blue",
     .label_key = "adjustment.lens_correction.manual_blue.label",
     .label_en = "Blue fringes (manual)",
     .description_key = "adjustment.lens_correction.manual_blue.description",
     .description_en =
         "Draws blue inwards (positive) or outwards (negative) against green, towards the corners.",
     .schema = NumberSchema{.hard_minimum = -100,
                            .hard_maximum = 100,
                            .soft_minimum = -100,
                            .soft_maximum = 100,
                            .default_value = 0,
                            .step = 1,
                            .unit = Unit::none,
                            .display_scale = DisplayScale::linear}},
};

// Neutral means that no correction is asked for, which is not the same as default values. A fresh
// edit has distortion, chromatic aberration and vignetting at 100 and is therefore not neutral; it
// becomes so once these three and the four manual amounts are all 0. The profile and the midpoint
// are left out on purpose of the result: with every amount at 0 there is nothing for a profile to
// scale or a midpoint to place, so a chosen profile or a midpoint of 80 still counts as neutral.
bool is_neutral(const AdjustmentValues& values) {
    // One nonzero amount is enough to end the chain with false. A new parameter that changes the
    // picture by itself needs a term here, or an edit using nothing else would be reported as
    // neutral.
    return values.number("distortion") == 0 && values.number("chromatic_aberration") == 0 &&
           values.number("vignetting") == 0 && values.number("manual_distortion") == 0 &&
           values.number("manual_vignetting") == 0 && values.number("manual_red") == 0 &&
           values.number("manual_blue") == 0;
}

// Version 2 added the lens profile; older edits corrected with what the camera
// recorded, which an empty profile keeps.
AdjustmentValues migrate_from_version_1(const AdjustmentValues& values) {
    // The input is const, so the change is made on a copy and the other values carry over
    // untouched.
    AdjustmentValues migrated = values;
    // Overwrites an entry already stored under this id, where a plain insert would keep it, so the
    // result has an empty profile whatever the input held.
    migrated.insert_or_assign("profile", Reference{});
    return migrated;
}

// One entry for one step: the function here leads from version 1 to version 2, the version the
// descriptor below declares. The list and that number have to grow together.
constexpr Migration k_migrations[] = {&migrate_from_version_1};

// Refers to the tables and functions above instead of holding copies, which works because they
// have static storage. A change to the parameters that older saved values do not fit also touches
// the version and the migrations, as the profile did.
constexpr AdjustmentDescriptor k_descriptor{
    .id = "lens_correction",
    .version = 2,
    .label_key = "adjustment.lens_correction.label",
    .label_en = "Lens corrections",
    .description_key = "adjustment.lens_correction.description",
    .description_en =
        "Corrects the distortion, colour fringing, and vignetting of the lens with the corrections "
        "the camera recorded in the file, or with a lens profile.",
    .ui_group = UiGroup::optics,
    .ui_hint = "custom:lens_correction",
    .badge_category = BadgeCategory::geometry,
    .parameters = k_parameters,
    .presettable = true,
    .enabled_by_default = true,
    .raw_only = false,
    .migrations = k_migrations,
    .is_neutral = &is_neutral,
};

}  // namespace

// Hands out the same constant object on each call. It is initialised at compile time, so the
// reference can be taken even during the start-up of other translation units, and it stays valid
// until the program ends.
const AdjustmentDescriptor& lens_correction_descriptor() { return k_descriptor; }

}  // namespace palomir::adjustments
