/*
 * Declares the adjustment that bends the red, green and blue channels with one curve each. The
 * three parameters share the same shape: a straight default line and monotone spline
 * interpolation. The neutrality test hands each stored curve to detail::is_identity_curve(), so
 * the adjustment changes nothing only when all three curves are straight diagonals.
 */
#include "palomir/adjustments/descriptor.hpp"
#include "src/curve.hpp"

namespace palomir::adjustments {
namespace {

// Two points are the fewest check_curve() accepts, and both lie on the diagonal, so a default
// curve passes validation and is neutral as well. default_value() builds a new CurveValue from
// them.
constexpr CurvePoint k_red_default_points[] = {{0, 0}, {1, 1}};

constexpr CurvePoint k_green_default_points[] = {{0, 0}, {1, 1}};

constexpr CurvePoint k_blue_default_points[] = {{0, 0}, {1, 1}};

constexpr ParameterDescriptor k_parameters[] = {
    {.id = "red",
     .label_key = "adjustment.rgb_curves.red.label",
     .label_en = "Red",
     .description_key = "adjustment.rgb_curves.red.description",
     .description_en = "Maps the red channel to new values, on the axes of the tone curve.",
     .schema = CurveSchema{.default_points = k_red_default_points,
                           .default_interpolation = CurveInterpolation::monotone_spline}},
    {.id = "green",
     .label_key = "adjustment.rgb_curves.green.label",
     .label_en = "Green",
     .description_key = "adjustment.rgb_curves.green.description",
     .description_en = "Maps the green channel to new values, on the axes of the tone curve.",
     .schema = CurveSchema{.default_points = k_green_default_points,
                           .default_interpolation = CurveInterpolation::monotone_spline}},
    {.id = "blue",
     .label_key = "adjustment.rgb_curves.blue.label",
     .label_en = "Blue",
     .description_key = "adjustment.rgb_curves.blue.description",
     .description_en = "Maps the blue channel to new values, on the axes of the tone curve.",
     .schema = CurveSchema{.default_points = k_blue_default_points,
                           .default_interpolation = CurveInterpolation::monotone_spline}},
};

// The number of points does not matter: red with (0, 0), (0.5, 0.5), (1, 1) is still neutral, but
// moving the middle point to (0.5, 0.6) makes the whole adjustment count. curve() fails its check
// if an entry it reads is absent or is not a curve.
bool is_neutral(const AdjustmentValues& values) {
    return detail::is_identity_curve(values.curve("red")) &&
           detail::is_identity_curve(values.curve("green")) &&
           detail::is_identity_curve(values.curve("blue"));
}

constexpr AdjustmentDescriptor k_descriptor{
    .id = "rgb_curves",
    .version = 1,
    .label_key = "adjustment.rgb_curves.label",
    .label_en = "RGB curves",
    .description_key = "adjustment.rgb_curves.description",
    .description_en =
        "Reshapes the red, green, and blue channels separately, which shifts colours in chosen "
        "tones.",
    .ui_group = UiGroup::color,
    .ui_hint = "custom:curves",
    .badge_category = BadgeCategory::basic,
    .parameters = k_parameters,
    .presettable = true,
    .enabled_by_default = true,
    .raw_only = false,
    .is_neutral = &is_neutral,
};

}  // namespace

const AdjustmentDescriptor& rgb_curves_descriptor() { return k_descriptor; }

}  // namespace palomir::adjustments
