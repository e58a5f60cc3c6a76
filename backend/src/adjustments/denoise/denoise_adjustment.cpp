/*
 * Describes noise reduction as constant data: a parameter table, a test for settings without
 * effect, and one descriptor that ties them together and is handed out by reference. The `method`
 * value splits the table in two, and both the visibility hints and the neutrality test follow that
 * split. Apart from the descriptor, a pure function derives a starting AI amount from the ISO
 * speed of a photo. Nothing here holds mutable state or touches pixels.
 */
#include <algorithm>
#include <cmath>

#include "palomir/adjustments/denoise.hpp"
#include "palomir/adjustments/descriptor.hpp"

namespace palomir::adjustments {
namespace {

// The ids are what a value map stores and what `is_neutral` and the visibility arrays below
// compare with, so a changed id must change in all of these places.
constexpr EnumerationValue k_method_values[] = {
    {.id = "classical",
     .label_key = "adjustment.denoise.method.classical",
     .label_en = "Classical"},
    {.id = "ai", .label_key = "adjustment.denoise.method.ai", .label_en = "AI"},
};

// Visibility keeps only a span, so the ids need an array with static storage; a temporary list
// would leave the constant descriptor pointing at nothing.
constexpr std::string_view k_when_ai[] = {"ai"};

constexpr std::string_view k_when_classical[] = {"classical"};

// Each parameter except `method` is tied to one method by its visibility. That only hides it: a
// valid map still holds all six entries, so switching from "classical" to "ai" and back does not
// by itself require any setting to be dropped. The amounts for luminance and colour each have a
// detail companion that defaults to 50.
constexpr ParameterDescriptor k_parameters[] = {
    {.id = "method",
     .label_key = "adjustment.denoise.method.label",
     .label_en = "Method",
     .description_key = "adjustment.denoise.method.description",
     .description_en =
         "Classical noise reduction measures the noise on the photo and smooths it while you "
         "watch. AI noise reduction runs a model on the whole photo in the background, which takes "
         "half a minute to a minute, and removes more noise while keeping edges.",
     .schema = EnumerationSchema{.values = k_method_values, .default_value = "classical"}},
    {.id = "ai_amount",
     .label_key = "adjustment.denoise.ai_amount.label",
     .label_en = "Amount",
     .description_key = "adjustment.denoise.ai_amount.description",
     .description_en = "How much of the AI's noise reduction is applied: less keeps more of the "
                       "photo's fine texture, and some of its grain.",
     .schema = NumberSchema{.hard_minimum = 0,
                            .hard_maximum = 100,
                            .soft_minimum = 0,
                            .soft_maximum = 100,
                            .default_value = 100,
                            .step = 1,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear},
     .visibility = Visibility{.parameter = "method", .values = k_when_ai}},
    {.id = "luminance",
     .label_key = "adjustment.denoise.luminance.label",
     .label_en = "Luminance",
     .description_key = "adjustment.denoise.luminance.description",
     .description_en = "Smooths the grain of brightness noise, measured on the photo itself, while "
                       "keeping edges.",
     .schema = NumberSchema{.hard_minimum = 0,
                            .hard_maximum = 100,
                            .soft_minimum = 0,
                            .soft_maximum = 100,
                            .default_value = 0,
                            .step = 1,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear},
     .visibility = Visibility{.parameter = "method", .values = k_when_classical}},
    {.id = "luminance_detail",
     .label_key = "adjustment.denoise.luminance_detail.label",
     .label_en = "Detail",
     .description_key = "adjustment.denoise.luminance_detail.description",
     .description_en = "Keeps fine detail that luminance noise reduction would smooth, at the cost "
                       "of some grain.",
     .schema = NumberSchema{.hard_minimum = 0,
                            .hard_maximum = 100,
                            .soft_minimum = 0,
                            .soft_maximum = 100,
                            .default_value = 50,
                            .step = 1,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear},
     .visibility = Visibility{.parameter = "method", .values = k_when_classical}},
    {.id = "color",
     .label_key = "adjustment.denoise.color.label",
     .label_en = "Colour",
     .description_key = "adjustment.denoise.color.description",
     .description_en =
         "Removes blotches and specks of colour noise, keeping each pixel's brightness.",
     .schema = NumberSchema{.hard_minimum = 0,
                            .hard_maximum = 100,
                            .soft_minimum = 0,
                            .soft_maximum = 100,
                            .default_value = 25,
                            .step = 1,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear},
     .visibility = Visibility{.parameter = "method", .values = k_when_classical}},
    {.id = "color_detail",
     .label_key = "adjustment.denoise.color_detail.label",
     .label_en = "Colour detail",
     .description_key = "adjustment.denoise.color_detail.description",
     .description_en = "Keeps small, fine colour detail that colour noise reduction would blend "
                       "with its surroundings.",
     .schema = NumberSchema{.hard_minimum = 0,
                            .hard_maximum = 100,
                            .soft_minimum = 0,
                            .soft_maximum = 100,
                            .default_value = 50,
                            .step = 1,
                            .unit = Unit::percent,
                            .display_scale = DisplayScale::linear},
     .visibility = Visibility{.parameter = "method", .values = k_when_classical}},
};

// Looks only at the amounts of the chosen method, because the map also carries the other method's
// values. With "ai", `ai_amount` 0 and `color` 25 the result is true, although 25 would count
// under "classical". The map must be validated first: the accessors end the process on a missing
// entry or one of another kind.
bool is_neutral(const AdjustmentValues& values) {
    if (values.enumeration("method") == "ai") {
        return values.number("ai_amount") == 0;
    }
    // Both amounts must be 0; the two detail values are ignored since they only temper a reduction
    // that is already happening. The defaults are not neutral: `luminance` is 0 but `color` is 25.
    return values.number("luminance") == 0 && values.number("color") == 0;
}

// With `raw_only` set next to `enabled_by_default`, the adjustment starts enabled only for camera
// RAW photos. No migrations are listed because version 1 is the first; a version 2 would need one
// entry that turns a version 1 map into the new form.
constexpr AdjustmentDescriptor k_descriptor{
    .id = "denoise",
    .version = 1,
    .label_key = "adjustment.denoise.label",
    .label_en = "Noise reduction",
    .description_key = "adjustment.denoise.description",
    .description_en = "Reduces the luminance and colour noise of the photo.",
    .ui_group = UiGroup::quality,
    .ui_hint = "sliders",
    .badge_category = BadgeCategory::detail,
    .parameters = k_parameters,
    .presettable = true,
    .enabled_by_default = true,
    .raw_only = true,
    .is_neutral = &is_neutral,
};

}  // namespace

const AdjustmentDescriptor& denoise_descriptor() { return k_descriptor; }

// An empty result means that there is no amount to suggest, which differs from a suggested amount
// of 0. The early return also keeps ISO 0 away from the logarithm, where it would give minus
// infinity.
std::optional<double> default_ai_denoise_amount(std::uint32_t iso) {
    if (iso < 6400) {
        return std::nullopt;
    }
    // Each doubling of the ISO speed adds 25: 6400 gives 50, 12800 gives 75 and 25600 gives 100.
    // At 51200 the formula reaches 125 and is cut to 100, the hard maximum of `ai_amount`. The
    // result is not rounded to the parameter's step, so ISO 8000 gives about 58.05.
    return std::min(50.0 + 25.0 * std::log2(static_cast<double>(iso) / 6400.0), 100.0);
}

}  // namespace palomir::adjustments
