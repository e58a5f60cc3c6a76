/*
 * Holds the table of the numeric settings that can be applied inside a selection, and the
 * functions that read, compare and validate a set of such settings against it. A settings map may
 * be sparse: an id without an entry stands for the default in the table. Lookups by id go through
 * one search function, whose null result means an unknown id; reading a value treats that as a
 * broken precondition, the neutrality test as a difference, and validation as an error for the
 * caller. Nothing here changes after compile time, so the functions share no mutable state.
 */
#include "palomir/adjustments/local_parameters.hpp"

#include <variant>

#include "palomir/foundation/check.hpp"

namespace palomir::adjustments {
namespace {

// The entries run by group: light, then color, then detail, and callers see them in this order.
// Three rules hold throughout: ids are unique, since the search stops at the first match; the
// schema is a number, which number_schema relies on; and the default is 0, the value that leaves
// the selection unchanged. The soft range lies within the hard one and is narrower for exposure (4
// within 5 stops either way), hue (60 within 180 degrees) and sharpness (200 within 300 %). At the
// hard limit of +5 EV, colour values are multiplied by 2^5 = 32.
constexpr LocalParameter k_local_parameters[] = {
    {.parameter =
         {.id = "exposure",
          .label_key = "local.exposure.label",
          .label_en = "Exposure",
          .description_key = "local.exposure.description",
          .description_en =
              "Change of exposure in stops inside the selection: +1 EV doubles every colour value.",
          .schema = NumberSchema{.hard_minimum = -5,
                                 .hard_maximum = 5,
                                 .soft_minimum = -4,
                                 .soft_maximum = 4,
                                 .default_value = 0,
                                 .step = 0.01,
                                 .unit = Unit::ev,
                                 .display_scale = DisplayScale::linear}},
     .ui_group = UiGroup::light},
    {.parameter = {.id = "contrast",
                   .label_key = "local.contrast.label",
                   .label_en = "Contrast",
                   .description_key = "local.contrast.description",
                   .description_en = "Brightens the tones above middle grey and darkens those "
                                     "below it inside the selection, or the opposite.",
                   .schema = NumberSchema{.hard_minimum = -100,
                                          .hard_maximum = 100,
                                          .soft_minimum = -100,
                                          .soft_maximum = 100,
                                          .default_value = 0,
                                          .step = 1,
                                          .unit = Unit::percent,
                                          .display_scale = DisplayScale::linear}},
     .ui_group = UiGroup::light},
    {.parameter = {.id = "highlights",
                   .label_key = "local.highlights.label",
                   .label_en = "Highlights",
                   .description_key = "local.highlights.description",
                   .description_en = "Brightens or darkens the bright areas inside the selection, "
                                     "keeping the contrast of their details.",
                   .schema = NumberSchema{.hard_minimum = -100,
                                          .hard_maximum = 100,
                                          .soft_minimum = -100,
                                          .soft_maximum = 100,
                                          .default_value = 0,
                                          .step = 1,
                                          .unit = Unit::percent,
                                          .display_scale = DisplayScale::linear}},
     .ui_group = UiGroup::light},
    {.parameter = {.id = "shadows",
                   .label_key = "local.shadows.label",
                   .label_en = "Shadows",
                   .description_key = "local.shadows.description",
                   .description_en = "Brightens or darkens the dark areas inside the selection, "
                                     "keeping the contrast of their details.",
                   .schema = NumberSchema{.hard_minimum = -100,
                                          .hard_maximum = 100,
                                          .soft_minimum = -100,
                                          .soft_maximum = 100,
                                          .default_value = 0,
                                          .step = 1,
                                          .unit = Unit::percent,
                                          .display_scale = DisplayScale::linear}},
     .ui_group = UiGroup::light},
    {.parameter = {.id = "whites",
                   .label_key = "local.whites.label",
                   .label_en = "Whites",
                   .description_key = "local.whites.description",
                   .description_en =
                       "Brightens or darkens the brightest tones inside the selection.",
                   .schema = NumberSchema{.hard_minimum = -100,
                                          .hard_maximum = 100,
                                          .soft_minimum = -100,
                                          .soft_maximum = 100,
                                          .default_value = 0,
                                          .step = 1,
                                          .unit = Unit::percent,
                                          .display_scale = DisplayScale::linear}},
     .ui_group = UiGroup::light},
    {.parameter = {.id = "blacks",
                   .label_key = "local.blacks.label",
                   .label_en = "Blacks",
                   .description_key = "local.blacks.description",
                   .description_en = "Brightens or darkens the darkest tones inside the selection.",
                   .schema = NumberSchema{.hard_minimum = -100,
                                          .hard_maximum = 100,
                                          .soft_minimum = -100,
                                          .soft_maximum = 100,
                                          .default_value = 0,
                                          .step = 1,
                                          .unit = Unit::percent,
                                          .display_scale = DisplayScale::linear}},
     .ui_group = UiGroup::light},
    {.parameter = {.id = "temperature",
                   .label_key = "local.temperature.label",
                   .label_en = "Temperature",
                   .description_key = "local.temperature.description",
                   .description_en =
                       "Makes the colours inside the selection warmer (positive) or cooler "
                       "(negative), as a warmer or cooler white balance would.",
                   .schema = NumberSchema{.hard_minimum = -100,
                                          .hard_maximum = 100,
                                          .soft_minimum = -100,
                                          .soft_maximum = 100,
                                          .default_value = 0,
                                          .step = 1,
                                          .unit = Unit::none,
                                          .display_scale = DisplayScale::linear}},
     .ui_group = UiGroup::color},
    {.parameter = {.id = "tint",
                   .label_key = "local.tint.label",
                   .label_en = "Tint",
                   .description_key = "local.tint.description",
                   .description_en = "Makes the colours inside the selection more magenta "
                                     "(positive) or more green (negative).",
                   .schema = NumberSchema{.hard_minimum = -100,
                                          .hard_maximum = 100,
                                          .soft_minimum = -100,
                                          .soft_maximum = 100,
                                          .default_value = 0,
                                          .step = 1,
                                          .unit = Unit::none,
                                          .display_scale = DisplayScale::linear}},
     .ui_group = UiGroup::color},
    {.parameter = {.id = "hue",
                   .label_key = "local.hue.label",
                   .label_en = "Hue",
                   .description_key = "local.hue.description",
                   .description_en =
                       "Turns every hue inside the selection around the colour circle.",
                   .schema = NumberSchema{.hard_minimum = -180,
                                          .hard_maximum = 180,
                                          .soft_minimum = -60,
                                          .soft_maximum = 60,
                                          .default_value = 0,
                                          .step = 1,
                                          .unit = Unit::degrees,
                                          .display_scale = DisplayScale::linear}},
     .ui_group = UiGroup::color},
    {.parameter = {.id = "saturation",
                   .label_key = "local.saturation.label",
                   .label_en = "Saturation",
                   .description_key = "local.saturation.description",
                   .description_en = "Makes the colours inside the selection more or less "
                                     "saturated: +100 % doubles saturation, -100 % leaves grey.",
                   .schema = NumberSchema{.hard_minimum = -100,
                                          .hard_maximum = 100,
                                          .soft_minimum = -100,
                                          .soft_maximum = 100,
                                          .default_value = 0,
                                          .step = 1,
                                          .unit = Unit::percent,
                                          .display_scale = DisplayScale::linear}},
     .ui_group = UiGroup::color},
    {.parameter =
         {
             .id = "clarity",
             .label_key = "local.clarity.label",
             .label_en = "Clarity",
             .description_key = "local.clarity.description",
             .description_en =
                 "Strengthens or softens the contrast of larger details inside the selection.",
             .schema = NumberSchema{.hard_minimum = -100,
                                    .hard_maximum = 100,
                                    .soft_minimum = -100,
                                    .soft_maximum = 100,
                                    .default_value = 0,
                                    .step = 1,
                                    .unit = Unit::percent,
                                    .display_scale = DisplayScale::linear}},
     .ui_group = UiGroup::detail},
    {.parameter = {.id = "texture",
                   .label_key = "local.texture.label",
                   .label_en = "Texture",
                   .description_key = "local.texture.description",
                   .description_en = "Strengthens or softens fine detail inside the selection.",
                   .schema = NumberSchema{.hard_minimum = -100,
                                          .hard_maximum = 100,
                                          .soft_minimum = -100,
                                          .soft_maximum = 100,
                                          .default_value = 0,
                                          .step = 1,
                                          .unit = Unit::percent,
                                          .display_scale = DisplayScale::linear}},
     .ui_group = UiGroup::detail},
    {.parameter = {.id = "sharpness",
                   .label_key = "local.sharpness.label",
                   .label_en = "Sharpening",
                   .description_key = "local.sharpness.description",
                   .description_en = "Sharpens fine detail inside the selection, with the radius "
                                     "and threshold of the photo's sharpening.",
                   .schema = NumberSchema{.hard_minimum = 0,
                                          .hard_maximum = 300,
                                          .soft_minimum = 0,
                                          .soft_maximum = 200,
                                          .default_value = 0,
                                          .step = 1,
                                          .unit = Unit::percent,
                                          .display_scale = DisplayScale::linear}},
     .ui_group = UiGroup::detail},
    {.parameter = {.id = "dehaze",
                   .label_key = "local.dehaze.label",
                   .label_en = "Dehaze",
                   .description_key = "local.dehaze.description",
                   .description_en =
                       "Removes haze inside the selection (positive), or adds it (negative).",
                   .schema = NumberSchema{.hard_minimum = -100,
                                          .hard_maximum = 100,
                                          .soft_minimum = -100,
                                          .soft_maximum = 100,
                                          .default_value = 0,
                                          .step = 1,
                                          .unit = Unit::percent,
                                          .display_scale = DisplayScale::linear}},
     .ui_group = UiGroup::detail},
};

}  // namespace

// The span views the constant table itself, so it stays valid for the life of the program and
// keeps the table's order.
std::span<const LocalParameter> local_parameters() { return k_local_parameters; }

// Searches the table from front to back, which is cheap for so short a list. The comparison is
// exact and case-sensitive: "exposure" is found, "Exposure" is not. The result points into the
// table, so it never needs freeing and never expires; null means that there is no such id, and
// each caller has to deal with it.
const LocalParameter* find_local_parameter(std::string_view id) {
    // Bound by reference because the address of the element is returned; with a copy, the pointer
    // would dangle as soon as the function returned.
    for (const LocalParameter& candidate : k_local_parameters) {
        if (candidate.parameter.id == id) {
            return &candidate;
        }
    }
    return nullptr;
}

// Unwraps the number schema from the variant that a parameter descriptor carries. The reference
// points into the argument, so it lives only as long as that does: with no limit for a table
// entry, but not beyond the full expression for a temporary.
const NumberSchema& number_schema(const LocalParameter& parameter) {
    // Given a pointer, get_if answers a different alternative with null instead of throwing, which
    // leaves it to the check below to state the rule.
    const NumberSchema* schema = std::get_if<NumberSchema>(&parameter.parameter.schema);
    // Holds for each entry of the table above. It would fail for a table entry added with another
    // kind of schema, such as an enumeration.
    PALOMIR_CHECK(schema != nullptr, "local parameters are numbers");
    return *schema;
}

// Reads one setting, falling back to the default when the map has no entry for it. With settings
// of only exposure = 1.5, asking for "exposure" gives 1.5 and asking for "contrast" gives 0. A
// stored value comes back as it is, without a range check, so an exposure of 9 would be returned
// as 9 unless validate_local_settings had turned the settings down first.
double local_value(const LocalSettings& settings, std::string_view parameter_id) {
    const LocalParameter* parameter = find_local_parameter(parameter_id);
    // The id is checked before the map is searched, so a misspelt id fails at once, even if the
    // settings happen to contain an entry under that name. It also guards the dereference in the
    // fallback below.
    PALOMIR_CHECK(parameter != nullptr, "the local parameter exists");
    const auto found = settings.find(parameter_id);
    // The schema is only consulted when the entry is missing, because the conditional operator
    // evaluates just one of its branches.
    return found != settings.end() ? found->second : number_schema(*parameter).default_value;
}

// True when applying the settings would change nothing. An empty map is neutral, and so is one
// that spells out defaults, such as exposure = 0 with hue = 0; the two forms are equivalent. The
// comparison is exact, with no tolerance, so an exposure of 0.01, a single step, already counts as
// a change.
bool local_settings_neutral(const LocalSettings& settings) {
    for (const auto& [id, value] : settings) {
        // An unknown id counts as a difference rather than being skipped, so settings that this
        // table cannot interpret are not passed off as doing nothing. The null test has to stand
        // first in the condition below: it short-circuits before the pointer is dereferenced.
        const LocalParameter* parameter = find_local_parameter(id);
        // NaN compares unequal to every default, so it is never neutral.
        if (parameter == nullptr || !(value == number_schema(*parameter).default_value)) {
            return false;
        }
    }
    // Reached when no entry differed, which includes the map without entries.
    return true;
}

// Builds the common form of an error about one setting: the adjustment's name, the id at fault and
// the reason in words. The caller can chain further details onto the result, as
// validate_local_settings does with the limits.
Error invalid_local_setting(std::string_view parameter, std::string reason) {
    // The id arrives as a view and is copied into a string of its own, so the error can outlive
    // the settings it was read from. The reason was taken by value and is moved on, which saves a
    // second copy.
    return Error(ErrorCode::invalid_parameter, "invalid local adjustment setting")
        .with_detail("adjustment", std::string("local_adjustments"))
        .with_detail("parameter", std::string(parameter))
        .with_detail("reason", std::move(reason));
}

// Checks each entry present and returns at the first that fails, so an error names one setting
// even when several are wrong; which one depends on the order in which the map is walked. Absent
// settings are not an error, since they read as defaults, and an empty map passes.
Status validate_local_settings(const LocalSettings& settings) {
    for (const auto& [id, value] : settings) {
        const LocalParameter* parameter = find_local_parameter(id);
        // Must come before the schema is fetched, which dereferences the pointer. Unlike in
        // local_value, an unknown id is ordinary bad input here and is reported to the caller. The
        // error has no minimum or maximum, as there is no schema to take them from.
        if (parameter == nullptr) {
            return invalid_local_setting(id, "there is no such local parameter");
        }
        const NumberSchema& schema = number_schema(*parameter);
        // The result works the other way round from a boolean test: a reason is present when the
        // value is refused, and nothing when it is accepted.
        if (auto reason = check_number(schema, value)) {
            // Moving the reason out is fine because the function returns here and does not read it
            // again. The limits added are the hard ones: for exposure the error carries -5 and 5,
            // not the soft -4 and 4.
            return invalid_local_setting(id, std::move(*reason))
                .with_detail("minimum", schema.hard_minimum)
                .with_detail("maximum", schema.hard_maximum);
        }
    }
    // The default-constructed status carries no error and so reports success.
    return {};
}

}  // namespace palomir::adjustments
