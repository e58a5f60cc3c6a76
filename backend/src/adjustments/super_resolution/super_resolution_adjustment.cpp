/*
 * Declares the super resolution adjustment, which doubles the photo's width and height by one of
 * three methods, and translates the chosen method into the id of an AI model. It is at version 2,
 * so it also carries the migration that renames the models stored by version 1. The method ids
 * appear in the value table, the visibility list, the default, the migration and
 * super_resolution_model_id(), and these places have to agree. Migration comes before validation,
 * which would refuse the old names.
 */
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "palomir/adjustments/descriptor.hpp"
#include "palomir/adjustments/super_resolution.hpp"
#include "palomir/foundation/check.hpp"

namespace palomir::adjustments {
namespace {

// Has to equal the id of the first entry below; super_resolution_model_id() checks against it.
constexpr std::string_view k_super_resolution_classic = "classic";

constexpr EnumerationValue k_model_values[] = {
    {.id = "classic",
     .label_key = "adjustment.super_resolution.model.classic",
     .label_en = "Classic"},
    {.id = "realesrgan_x2",
     .label_key = "adjustment.super_resolution.model.realesrgan_x2",
     .label_en = "Efficient"},
    {.id = "swinir_real_x2",
     .label_key = "adjustment.super_resolution.model.swinir_real_x2",
     .label_en = "High Quality",
     .note_key = "adjustment.super_resolution.model.swinir_real_x2.note",
     .note_en = "Can take several minutes. Please be patient."},
};

// The methods for which "amount" applies; classic is left out because it draws no AI detail.
// Visibility does not affect validation, so a map with the classic method still needs a valid
// "amount".
constexpr std::string_view k_when_realesrgan_x2_or_swinir_real_x2[] = {"realesrgan_x2",
                                                                       "swinir_real_x2"};

constexpr ParameterDescriptor k_parameters[] = {
    {.id = "model",
     .label_key = "adjustment.super_resolution.model.label",
     .label_en = "Method",
     .description_key = "adjustment.super_resolution.model.description",
     .description_en = "Classic enlarges the photo as it is. Efficient draws fine detail with an "
                       "AI model in about a minute; High Quality draws the finest detail and takes "
                       "several minutes. Each model is downloaded once.",
     .schema = EnumerationSchema{.values = k_model_values, .default_value = "realesrgan_x2"}},
    {.id = "amount",
     .label_key = "adjustment.super_resolution.amount.label",
     .label_en = "Detail",
     .description_key = "adjustment.super_resolution.amount.description",
     .description_en = "How much of the fine detail the AI model draws is added to the enlarged "
                       "photo; at 0 the photo is enlarged without it.",
     .schema = NumberSchema{.hard_minimum = 0,
                            .hard_maximum = 100,
                            .soft_minimum = 0,
                            .soft_maximum = 100,
                            .default_value = 100,
                            .step = 1,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear},
     .visibility =
         Visibility{.parameter = "model", .values = k_when_realesrgan_x2_or_swinir_real_x2}},
};

// No setting counts as neutral, since even the classic method, or an amount of 0, still enlarges
// the photo.
bool is_neutral(const AdjustmentValues&) { return false; }

// Version 2 replaced two models by others of the same speed class. A stored map
// may lack "model" or hold another kind of value: the validation that follows
// every migration refuses it, so such a map is left as it is here.
AdjustmentValues migrate_from_version_1(const AdjustmentValues& values) {
    // Works on a copy, so the caller's map keeps its old names.
    AdjustmentValues migrated = values;
    const auto model = migrated.find("model");
    if (model == migrated.end()) {
        return migrated;
    }
    // A value that is not a string gives null here and passes through untouched, as does a name
    // not listed below. For example, "seedvr2_3b" becomes "swinir_real_x2", while "classic" stays
    // "classic".
    if (auto* name = std::get_if<std::string>(&model->second)) {
        if (*name == "realplksr_x2") {
            *name = "realesrgan_x2";
        } else if (*name == "seedvr2_3b") {
            *name = "swinir_real_x2";
        }
    }
    return migrated;
}

// Holds the single step from version 1 to the version 2 stated in k_descriptor.
constexpr Migration k_migrations[] = {&migrate_from_version_1};

constexpr AdjustmentDescriptor k_descriptor{
    .id = "super_resolution",
    .version = 2,
    .label_key = "adjustment.super_resolution.label",
    .label_en = "Super Resolution",
    .description_key = "adjustment.super_resolution.description",
    .description_en =
        "Doubles the photo's width and height: classically, or with an AI model that draws the "
        "fine detail a plain enlargement cannot, in the background. Exports have four times as "
        "many pixels.",
    .ui_group = UiGroup::quality,
    .ui_hint = "sliders",
    .badge_category = BadgeCategory::ai,
    .parameters = k_parameters,
    .presettable = true,
    .enabled_by_default = false,
    .raw_only = false,
    .migrations = k_migrations,
    .is_neutral = &is_neutral,
};

}  // namespace

const AdjustmentDescriptor& super_resolution_descriptor() { return k_descriptor; }

// Turns a value of the "model" parameter into the model's id, which is written with hyphens:
// "swinir_real_x2" gives "swinir-real-x2". The classic method gives nullopt because it needs no
// model. The returned view refers to a string literal and so does not expire.
std::optional<std::string_view> super_resolution_model_id(std::string_view value) {
    if (value == "realesrgan_x2") {
        return "realesrgan-x2";
    }
    if (value == "swinir_real_x2") {
        return "swinir-real-x2";
    }
    // Anything else breaks the precondition. A method added to k_model_values therefore needs its
    // own branch above, or choosing it would fail here.
    PALOMIR_CHECK(value == k_super_resolution_classic,
                  "the value is one of the super resolution methods");
    return std::nullopt;
}

}  // namespace palomir::adjustments
