/*
 * Describes the tone curve adjustment as constant data, plus a test for when it changes nothing.
 * The descriptor refers to the parameter table and to the test, the table refers to the default
 * points and the choices, and one accessor hands the descriptor out. No state changes at run time.
 */
#include "palomir/adjustments/descriptor.hpp"
#include "src/curve.hpp"

namespace palomir::adjustments {
namespace {

// The two ends of the diagonal, so an untouched curve maps each tone to itself. On these axes 0
// stands for 10 stops below middle grey and 1 for 6 stops above it.
constexpr CurvePoint k_curve_default_points[] = {{0, 0}, {1, 1}};

// The default value in k_parameters names one of these ids as text, so renaming "luminance" here
// means changing it there too.
constexpr EnumerationValue k_preserve_colors_values[] = {
    {.id = "luminance",
     .label_key = "adjustment.tone_curve.preserve_colors.luminance",
     .label_en = "Keep colours"},
    {.id = "per_channel",
     .label_key = "adjustment.tone_curve.preserve_colors.per_channel",
     .label_en = "Each channel"},
};

constexpr ParameterDescriptor k_parameters[] = {
    {.id = "curve",
     .label_key = "adjustment.tone_curve.curve.label",
     .label_en = "Curve",
     .description_key = "adjustment.tone_curve.curve.description",
     .description_en = "Maps tones to new tones. The axes run from 10 stops below middle grey to 6 "
                       "stops above it, so a point on the diagonal changes nothing.",
     .schema = CurveSchema{.default_points = k_curve_default_points,
                           .default_interpolation = CurveInterpolation::monotone_spline}},
    {.id = "preserve_colors",
     .label_key = "adjustment.tone_curve.preserve_colors.label",
     .label_en = "Preserve colours",
     .description_key = "adjustment.tone_curve.preserve_colors.description",
     .description_en =
         "Whether the curve keeps colours, changing each pixel's luminance and scaling its "
         "channels by one factor, or maps each channel, which also changes saturation and hue.",
     .schema = EnumerationSchema{.values = k_preserve_colors_values, .default_value = "luminance"}},
};

// Only the curve decides: with an identity curve the luminance factor is 1 and each channel maps
// to itself, so both choices of preserve_colors leave the photo as it is.
bool is_neutral(const AdjustmentValues& values) {
    return detail::is_identity_curve(values.curve("curve"));
}

constexpr AdjustmentDescriptor k_descriptor{
    .id = "tone_curve",
    .version = 1,
    .label_key = "adjustment.tone_curve.label",
    .label_en = "Tone curve",
    .description_key = "adjustment.tone_curve.description",
    .description_en = "Reshapes the tones of the photo with a curve.",
    .ui_group = UiGroup::light,
    .ui_hint = "custom:curves",
    .badge_category = BadgeCategory::basic,
    .parameters = k_parameters,
    .presettable = true,
    .enabled_by_default = true,
    .raw_only = false,
    .is_neutral = &is_neutral,
};

}  // namespace

const AdjustmentDescriptor& tone_curve_descriptor() { return k_descriptor; }

}  // namespace palomir::adjustments
