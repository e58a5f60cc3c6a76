/*
 * Describes the white balance adjustment as constant data. A mode chooses between the camera's
 * recorded balance, a preset light and a custom setting; each preset carries the temperature and
 * tint it stands for, and the two sliders for these values are tied to the custom mode. Unlike a
 * plain effect, the adjustment never reports itself as neutral.
 */
#include "palomir/adjustments/descriptor.hpp"

namespace palomir::adjustments {
namespace {

// Each preset pairs parameter ids with values, so the ids must match those in k_parameters and the
// values must lie within the hard limits there: 2000 to 50000 for the temperature, -150 to 150 for
// the tint.
constexpr ImpliedValue k_mode_daylight_implies[] = {{"temperature_k", 5500}, {"tint", 10}};

constexpr ImpliedValue k_mode_cloudy_implies[] = {{"temperature_k", 6500}, {"tint", 10}};

constexpr ImpliedValue k_mode_shade_implies[] = {{"temperature_k", 7500}, {"tint", 10}};

constexpr ImpliedValue k_mode_tungsten_implies[] = {{"temperature_k", 2850}, {"tint", 0}};

constexpr ImpliedValue k_mode_fluorescent_implies[] = {{"temperature_k", 3800}, {"tint", 21}};

// Same temperature as daylight; only the tint, 0 instead of 10, tells the two apart. These are
// also the default values of both sliders.
constexpr ImpliedValue k_mode_flash_implies[] = {{"temperature_k", 5500}, {"tint", 0}};

// "as_shot" and "custom" imply no values: the first keeps what the camera recorded, and the second
// takes what the user sets.
constexpr EnumerationValue k_mode_values[] = {
    {.id = "as_shot", .label_key = "adjustment.white_balance.mode.as_shot", .label_en = "As shot"},
    {.id = "daylight",
     .label_key = "adjustment.white_balance.mode.daylight",
     .label_en = "Daylight",
     .implies = k_mode_daylight_implies},
    {.id = "cloudy",
     .label_key = "adjustment.white_balance.mode.cloudy",
     .label_en = "Cloudy",
     .implies = k_mode_cloudy_implies},
    {.id = "shade",
     .label_key = "adjustment.white_balance.mode.shade",
     .label_en = "Shade",
     .implies = k_mode_shade_implies},
    {.id = "tungsten",
     .label_key = "adjustment.white_balance.mode.tungsten",
     .label_en = "Tungsten",
     .implies = k_mode_tungsten_implies},
    {.id = "fluorescent",
     .label_key = "adjustment.white_balance.mode.fluorescent",
     .label_en = "Fluorescent",
     .implies = k_mode_fluorescent_implies},
    {.id = "flash",
     .label_key = "adjustment.white_balance.mode.flash",
     .label_en = "Flash",
     .implies = k_mode_flash_implies},
    {.id = "custom", .label_key = "adjustment.white_balance.mode.custom", .label_en = "Custom"},
};

// Shared by both sliders, so that temperature and tint appear and disappear together. The entry
// must equal the id of the custom mode above.
constexpr std::string_view k_when_custom[] = {"custom"};

// The temperature range spans a factor of 25, hence the logarithmic scale: the middle of the
// slider falls at 10000 K, the square root of 2000 times 50000, where a linear one would put 26000
// K there. The default of 5500 K then sits about 31 percent along instead of about 7. Tint can be
// negative, so it stays linear.
constexpr ParameterDescriptor k_parameters[] = {
    {.id = "mode",
     .label_key = "adjustment.white_balance.mode.label",
     .label_en = "Mode",
     .description_key = "adjustment.white_balance.mode.description",
     .description_en = "Whether to keep the white balance the camera recorded, to take the light "
                       "of a preset, or to set a temperature and tint.",
     .schema = EnumerationSchema{.values = k_mode_values, .default_value = "as_shot"}},
    {.id = "temperature_k",
     .label_key = "adjustment.white_balance.temperature_k.label",
     .label_en = "Temperature",
     .description_key = "adjustment.white_balance.temperature_k.description",
     .description_en = "Colour temperature of the light the photo was taken in. Lower values "
                       "render the photo cooler, higher values warmer.",
     .schema = NumberSchema{.hard_minimum = 2000,
                            .hard_maximum = 50000,
                            .soft_minimum = 2000,
                            .soft_maximum = 50000,
                            .default_value = 5500,
                            .step = 10,
                            .unit = Unit::kelvin,
                            .display_scale = DisplayScale::logarithmic},
     .visibility = Visibility{.parameter = "mode", .values = k_when_custom}},
    {.id = "tint",
     .label_key = "adjustment.white_balance.tint.label",
     .label_en = "Tint",
     .description_key = "adjustment.white_balance.tint.description",
     .description_en = "Distance of the light from the Planckian locus. Positive values render the "
                       "photo more magenta, negative values more green.",
     .schema = NumberSchema{.hard_minimum = -150,
                            .hard_maximum = 150,
                            .soft_minimum = -150,
                            .soft_maximum = 150,
                            .default_value = 0,
                            .step = 1,
                            .unit = Unit::none,
                            .display_scale = DisplayScale::linear},
     .visibility = Visibility{.parameter = "mode", .values = k_when_custom}},
};

// False whatever the values, which is why the argument has no name; it remains because the
// descriptor's function pointer needs this signature. Even "as_shot" names a light that has to be
// rendered as neutral, so no mode amounts to leaving the step out.
bool is_neutral(const AdjustmentValues&) { return false; }

// Restricted to raw photos by raw_only, while the tone curve and the vignette are not.
constexpr AdjustmentDescriptor k_descriptor{
    .id = "white_balance",
    .version = 1,
    .label_key = "adjustment.white_balance.label",
    .label_en = "White balance",
    .description_key = "adjustment.white_balance.description",
    .description_en =
        "The colour of the light the photo was taken in, which the engine renders as neutral.",
    .ui_group = UiGroup::color,
    .ui_hint = "custom:white_balance",
    .badge_category = BadgeCategory::basic,
    .parameters = k_parameters,
    .presettable = true,
    .enabled_by_default = true,
    .raw_only = true,
    .is_neutral = &is_neutral,
};

}  // namespace

// The reference stays valid for the whole process, since the descriptor and the tables behind it
// are constants at namespace scope.
const AdjustmentDescriptor& white_balance_descriptor() { return k_descriptor; }

}  // namespace palomir::adjustments
