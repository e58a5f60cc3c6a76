/*
 * Validates colour balance settings and turns them into the parameter block that the kernels read.
 * Validation happens once, when the data are made, and tries out the tint of each wheel. Building
 * the block later repeats the same inversions and tints through the same helpers, so a failure at
 * that stage is a broken precondition and not an error for the caller.
 */
#include <cmath>
#include <cstring>
#include <string>

#include "palomir/color/color_space.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/kernels/perceptual.hpp"
#include "palomir/operators/color_balance.hpp"
#include "palomir/operators/kernel_dispatch.hpp"

namespace palomir::operators {

namespace {

constexpr const char* k_message = "a colour balance setting is not usable";

struct NamedWheel {
    const char* name;
    const ColorWheel* wheel;
};

// The pointers refer into the settings, which must outlive the result. color_balance_parameters
// pairs the entries with the block's tints by index, so a new order here needs the same order
// there.
std::array<NamedWheel, 4> wheels_of(const ColorBalanceSettings& settings) {
    return {{{"global", &settings.global},
             {"shadows", &settings.shadows},
             {"midtones", &settings.midtones},
             {"highlights", &settings.highlights}}};
}

// Both ends are allowed; NaN and the infinities are turned away.
bool within(double value, double low, double high) {
    return std::isfinite(value) && value >= low && value <= high;
}

Error refused(std::string argument, std::string reason) {
    return invalid_argument(std::move(argument), std::move(reason), k_message);
}

// Working RGB from sRGB: XYZ to working RGB after sRGB to XYZ. Empty when the
// working space's matrix has no inverse.
std::optional<color::Matrix3> srgb_to_working(const color::Matrix3& rgb_to_xyz) {
    if (!detail::all_finite(rgb_to_xyz)) return std::nullopt;
    const std::optional<color::Matrix3> inverse = color::inverse(rgb_to_xyz);
    if (!inverse) return std::nullopt;
    return *inverse * color::srgb_to_xyz();
}

}  // namespace

namespace detail {

// The tint is the logarithm of the colour over its own luminance Y, so the overall brightness of
// the colour cancels out and just its hue and saturation count. The wheel's luminance setting
// travels beside it, unchanged, as the fourth value.
std::optional<kernels::shared::WheelTint> wheel_tint(const ColorWheel& wheel,
                                                     const color::Matrix3& srgb_to_working,
                                                     const color::Matrix3& rgb_to_xyz) {
    // The sRGB colour of the wheel's hue at half its saturation and full value.
    const double h = wheel.hue / 60.0;
    const double s = wheel.saturation / 2.0;
    color::Vector3 srgb;
    // Offsets for red, green and blue on a hue circle of six sectors. Hue 120 at saturation 1
    // gives h = 2 and s = 0.5; k is then 1, 5 and 3, m is 1, 0 and 1, and the colour is (0.5, 1,
    // 0.5). Hue 360 wraps round to the same colour as hue 0.
    const double sectors[] = {5.0, 3.0, 1.0};
    for (std::size_t c = 0; c < 3; ++c) {
        const double k = std::fmod(sectors[c] + h, 6.0);
        const double m = std::max(0.0, std::min({k, 4.0 - k, 1.0}));
        srgb[c] = 1.0 - s * m;
    }
    const color::Vector3 rgb = srgb_to_working * srgb;
    const double y =
        rgb_to_xyz.at(1, 0) * rgb[0] + rgb_to_xyz.at(1, 1) * rgb[1] + rgb_to_xyz.at(1, 2) * rgb[2];
    // The logarithms below need channels above zero. A saturated sRGB hue can lie outside a
    // smaller working space and then has a channel at or below zero. Written as a negation, the
    // test also catches NaN.
    if (!(y > 0.0 && rgb[0] > 0.0 && rgb[1] > 0.0 && rgb[2] > 0.0)) return std::nullopt;
    return kernels::shared::WheelTint{
        static_cast<float>(std::log(rgb[0] / y)), static_cast<float>(std::log(rgb[1] / y)),
        static_cast<float>(std::log(rgb[2] / y)), static_cast<float>(wheel.luminance)};
}

}  // namespace detail

Result<ColorBalanceData> color_balance_data(const ColorBalanceSettings& settings,
                                            const color::Matrix3& rgb_to_xyz) {
    const std::pair<const char*, double> signed_settings[] = {
        {"vibrance", settings.vibrance},
        {"saturation", settings.saturation},
        {"brilliance", settings.brilliance},
        {"balance", settings.balance},
    };
    for (const auto& [name, value] : signed_settings) {
        if (!within(value, -1.0, 1.0)) return refused(name, "not in [-1, 1]");
    }
    if (!within(settings.blending, 0.0, 1.0)) return refused("blending", "not in [0, 1]");
    // Made before the wheels are looked at, since each tint below needs it.
    const std::optional<color::Matrix3> from_srgb = srgb_to_working(rgb_to_xyz);
    if (!from_srgb) return refused("rgb_to_xyz", "the working space's matrix is not invertible");
    for (const NamedWheel& named : wheels_of(settings)) {
        const std::string name = named.name;
        const ColorWheel& wheel = *named.wheel;
        if (!within(wheel.hue, 0.0, 360.0)) return refused(name + ".hue", "not in [0, 360]");
        if (!within(wheel.saturation, 0.0, 1.0)) {
            return refused(name + ".saturation", "not in [0, 1]");
        }
        if (!within(wheel.luminance, -1.0, 1.0)) {
            return refused(name + ".luminance", "not in [-1, 1]");
        }
        // Tried here and thrown away, so that color_balance_parameters can rely on the tint
        // existing.
        if (!detail::wheel_tint(wheel, *from_srgb, rgb_to_xyz)) {
            return refused(name, "its tint lies outside the working space");
        }
    }
    return ColorBalanceData{settings, rgb_to_xyz, detail::cached_gamut_table(rgb_to_xyz)};
}

kernels::shared::ColorBalanceParameters color_balance_parameters(
    const ColorBalanceData& data, const kernels::shared::TileGeometry& geometry) {
    const ColorBalanceSettings& s = data.settings;
    const std::optional<color::Matrix3> xyz_to_rgb = color::inverse(data.rgb_to_xyz);
    const std::optional<color::Matrix3> from_srgb = srgb_to_working(data.rgb_to_xyz);
    PALOMIR_CHECK(xyz_to_rgb.has_value() && from_srgb.has_value(),
                  "the working space's matrix is invertible");

    kernels::shared::ColorBalanceParameters p{};
    p.geometry = geometry;
    const detail::FloatMatrix forward = detail::to_float_matrix(data.rgb_to_xyz);
    const detail::FloatMatrix backward = detail::to_float_matrix(*xyz_to_rgb);
    std::memcpy(p.rgb_to_xyz, forward.data(), sizeof p.rgb_to_xyz);
    std::memcpy(p.xyz_to_rgb, backward.data(), sizeof p.xyz_to_rgb);
    p.white_lightness = kernels::perceptual::k_white_lightness;
    p.adjust = s.vibrance != 0.0 || s.saturation != 0.0 || s.brilliance != 0.0 ? 1 : 0;
    p.wheels = 0;
    for (const NamedWheel& named : wheels_of(s)) {
        // Hue alone does not count: at saturation 0 the hue drops out of the tint, so turning it
        // changes nothing.
        if (named.wheel->saturation != 0.0 || named.wheel->luminance != 0.0) p.wheels = 1;
    }
    p.vibrance = static_cast<float>(s.vibrance);
    p.saturation = static_cast<float>(s.saturation);
    p.brilliance = static_cast<float>(s.brilliance);
    p.minus_twice_balance = static_cast<float>(-2.0 * s.balance);
    p.mask_offset = 1.5f;
    // Blending of 0, 0.5 and 1 gives widths of 0.75, 1.125 and 1.5, so the width stays above zero.
    p.mask_width = static_cast<float>(0.75 + 0.75 * s.blending);
    // In the order of wheels_of.
    kernels::shared::WheelTint* tints[] = {&p.global, &p.shadows, &p.midtones, &p.highlights};
    const std::array<NamedWheel, 4> wheels = wheels_of(s);
    for (std::size_t i = 0; i < wheels.size(); ++i) {
        const std::optional<kernels::shared::WheelTint> result =
            detail::wheel_tint(*wheels[i].wheel, *from_srgb, data.rgb_to_xyz);
        PALOMIR_CHECK(result.has_value(), "color_balance_data checked the wheels' tints");
        *tints[i] = *result;
    }
    return p;
}

}  // namespace palomir::operators
