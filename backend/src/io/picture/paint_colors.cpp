/*
 * Carries paint colours from sRGB into linear Rec. 2020 and on into a picture colour's own values.
 * A PaintEncoding is built once from the picture colour, as a matrix and a curve, and encoded then
 * applies it to a colour. paint_encoding_of starts from linear_paint_encoding_of and adds the
 * curve, so both share one matrix.
 */
#include "picture/paint_colors.hpp"

#include <cmath>

#include "palomir/color/color_space.hpp"

namespace palomir::io::detail {

namespace {

// The inverse of srgb_encode: a straight segment near black, a power curve above it.
double srgb_decode(double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

double srgb_encode(double v) {
    return v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
}

double apply_curve(const PaintEncoding& encoding, double v) {
    // The curve works on the magnitude because std::pow of a negative base with a fractional
    // exponent is NaN; the sign goes back on at the end.
    const double magnitude = std::abs(v);
    double out = magnitude;
    switch (encoding.curve) {
        case PaintEncoding::Curve::linear:
            break;
        case PaintEncoding::Curve::srgb:
            out = srgb_encode(magnitude);
            break;
        case PaintEncoding::Curve::gamma:
            out = std::pow(magnitude, 1.0 / encoding.gamma);
            break;
    }
    return std::copysign(out, v);
}

// Linear and curved variants share their primaries; a value outside the enumeration falls through
// to sRGB.
const color::Primaries& primaries_of(PictureColor color) {
    switch (color) {
        case PictureColor::display_p3:
        case PictureColor::linear_display_p3:
            return color::k_display_p3_primaries;
        case PictureColor::adobe_rgb:
            return color::k_adobe_rgb_primaries;
        case PictureColor::rec2020:
        case PictureColor::linear_rec2020:
            return color::k_rec2020_primaries;
        case PictureColor::srgb:
        case PictureColor::linear_srgb:
            break;
    }
    return color::k_srgb_primaries;
}

color::Matrix3 rec2020_to(const color::Primaries& primaries) {
    const std::optional<color::Matrix3> to_xyz =
        color::rgb_to_xyz(primaries, color::xyz_of(color::k_d65_white));
    // The matrix product applies right to left: Rec. 2020 to XYZ first, then XYZ to the target
    // primaries.
    const std::optional<color::Matrix3> from_xyz = to_xyz ? color::inverse(*to_xyz) : std::nullopt;
    // The table's primaries always form a space.
    return *from_xyz * color::rec2020_to_xyz();
}

}  // namespace

std::array<float, 3> rec2020_of_srgb(const std::array<double, 3>& srgb) {
    const color::Vector3 linear{{srgb_decode(srgb[0]), srgb_decode(srgb[1]), srgb_decode(srgb[2])}};
    const color::Vector3 rec2020 = color::xyz_to_rec2020() * (color::srgb_to_xyz() * linear);
    return {static_cast<float>(rec2020[0]), static_cast<float>(rec2020[1]),
            static_cast<float>(rec2020[2])};
}

std::array<double, 3> srgb_of_hex(unsigned hex) {
    // For example 0xFF8000 gives 1.0, 128 / 255 (about 0.502) and 0.0.
    return {((hex >> 16) & 0xFF) / 255.0, ((hex >> 8) & 0xFF) / 255.0, (hex & 0xFF) / 255.0};
}

PaintEncoding paint_encoding_of(PictureColor color) {
    PaintEncoding encoding = linear_paint_encoding_of(color);
    switch (color) {
        case PictureColor::linear_srgb:
        case PictureColor::linear_display_p3:
        case PictureColor::linear_rec2020:
            break;
        case PictureColor::adobe_rgb:
            encoding.curve = PaintEncoding::Curve::gamma;
            // The exponent is 2.19921875; apply_curve raises to its reciprocal, as it encodes
            // rather than decodes.
            encoding.gamma = 563.0 / 256.0;
            break;
        default:
            encoding.curve = PaintEncoding::Curve::srgb;
            break;
    }
    return encoding;
}

PaintEncoding linear_paint_encoding_of(PictureColor color) {
    // The curve keeps its default, linear, so apply_curve hands values back unchanged.
    PaintEncoding encoding;
    encoding.from_rec2020 = rec2020_to(primaries_of(color));
    return encoding;
}

std::array<float, 3> encoded(const PaintEncoding& encoding, const std::array<float, 3>& rec2020) {
    const color::Vector3 linear =
        encoding.from_rec2020 * color::Vector3{{rec2020[0], rec2020[1], rec2020[2]}};
    return {static_cast<float>(apply_curve(encoding, linear[0])),
            static_cast<float>(apply_curve(encoding, linear[1])),
            static_cast<float>(apply_curve(encoding, linear[2]))};
}

}  // namespace palomir::io::detail
