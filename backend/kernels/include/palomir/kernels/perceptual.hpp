#pragma once

// The perceptual colour space of the colour adjustments (colour balance and
// hue, saturation and brightness): from a CIE xy chromaticity a hue angle and
// a squared colourfulness, from luminance a lightness, and from both a
// brightness and a saturation; and the way back from brightness, saturation
// and hue to XYZ. Everything runs in single precision with fixed operation
// order, so the kernels and the nodes' CPU twins that share these functions
// compute the same bits.
//
// The scalar functions follow the definitions with the standard library's
// powers and angles; the gamut table and the reference hues are made with
// them. The kernels convert eight colours at a time with perceive() and
// xyz_of() on lanes, through fastmath, logarithms shared between steps and
// ratios brought over shared denominators: as close to the exact values as
// the scalar functions come (a pixel through either differs by less than 1e-4
// of its largest channel).
//
// Pure functions; any thread.

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>

#include "palomir/kernels/fastmath.hpp"

namespace palomir::kernels::perceptual {

// The lightness of white that brightness and chroma are scaled by.
inline constexpr float k_white_lightness = 0.98805058f;

// Lightness stays below the pole of the inverse lightness curve.
inline constexpr float k_max_lightness = 2.09886289f;

struct HueColorfulness {
    float hue;              // radians, atan2 range
    float colorfulness_sq;  // M squared
};

struct Xyz {
    float x;
    float y;
    float z;
};

namespace detail {

// numerator / denominator, or numerator times 2^126 with the sign of the
// denominator when the denominator is below the smallest normal float.
inline float guarded_divide(float numerator, float denominator) {
    if (std::fabs(denominator) < FLT_MIN) {
        return numerator * std::copysign(0x1p126f, denominator);
    }
    return numerator / denominator;
}

}  // namespace detail

inline HueColorfulness hue_colorfulness(float x, float y) {
    const float d = 0.318707287f * x + 2.16743684f * y + 0.291320562f;
    const float u = detail::guarded_divide(-0.783941031f * x + 0.277512997f * y + 0.153836578f, d);
    const float v = detail::guarded_divide(0.74527353f * x - 0.205375865f * y - 0.165478379f, d);
    const float big_u = 1.39656222f * u / (std::fabs(u) + 1.49217355f);
    const float big_v = 1.45139539f * v / (std::fabs(v) + 1.52488637f);
    const float up = -1.12498391f * big_u - 0.980483711f * big_v;
    const float vp = 1.86323321f * big_u + 1.97185314f * big_v;
    return {std::atan2(vp, up), up * up + vp * vp};
}

// L* of a luminance Y >= 0.
inline float lightness(float luminance) {
    const float p = std::pow(luminance, 0.631651342f);
    return 2.09888387f * p / (p + 1.1242677f);
}

inline float chroma(float lightness, float colorfulness_sq, float white_lightness) {
    return 15.9329939f * std::pow(lightness, 0.652399778f) *
           std::pow(colorfulness_sq, 0.600755692f) / white_lightness;
}

// B = J * (C^1.33654225 + 1).
inline float brightness(float j, float chroma) {
    return j * (std::pow(chroma, 1.33654225f) + 1.0f);
}

inline float saturation(float chroma, float brightness) {
    return brightness > 0.0f ? chroma / brightness : 0.0f;
}

// XYZ of brightness B, saturation S and hue h; black when the chromaticity's
// y comes out as 0.
inline Xyz xyz_of(float b, float s, float hue, float white_lightness) {
    const float c = s * b;
    const float j = b / (std::pow(c, 1.33654225f) + 1.0f);
    const float l = std::clamp(j * white_lightness, 0.0f, k_max_lightness);
    const float m = l > 0.0f
                        ? std::pow(c * white_lightness / (15.9329939f * std::pow(l, 0.652399778f)),
                                   0.832285106f)
                        : 0.0f;
    const float up = m * std::cos(hue);
    const float vp = m * std::sin(hue);
    const float big_u = (1.97185314f * up + 0.980483711f * vp) / -0.39143312f;
    const float big_v = (-1.86323321f * up - 1.12498391f * vp) / -0.39143312f;
    const float u = 1.49217355f * big_u / (1.39656222f - std::fabs(big_u));
    const float v = 1.52488637f * big_v / (1.45139539f - std::fabs(big_v));
    const float d = 1.68078816f * u + 1.78758812f * v - 0.0458205342f;
    const float x = detail::guarded_divide(0.298833728f * u + 0.252585828f * v - 0.0143280812f, d);
    const float y = detail::guarded_divide(-0.269852668f * u - 0.277406991f * v - 0.0150749609f, d);
    const float luminance = std::pow(1.1242677f * l / (2.09888387f - l), 1.58315182f);
    if (y == 0.0f) return {0.0f, 0.0f, 0.0f};
    return {luminance * x / y, luminance, luminance * (1.0f - x - y) / y};
}

// Four colours in the perceptual space, with what the way back reuses.
template <typename V = fastmath::Lanes>
struct Perceived {
    V up;                    // U'
    V vp;                    // V'
    V log2_colorfulness_sq;  // log2 of U'^2 + V'^2
    V hue;                   // radians, atan2 range
    V brightness;
    V saturation;
};

template <typename V = fastmath::Lanes>
struct XyzLanes {
    V x;
    V y;
    V z;
};

namespace detail {

// log2 of 15.9329939, the chroma's scale.
inline constexpr float k_log2_chroma_scale = 3.99394548f;

// The power of two that brings |v| to [1, 2) (2^127 for 0 and subnormals):
// ratios of values scaled by it keep their bits of precision and products of
// a few of them cannot overflow or underflow.
template <typename V>
inline V unit_scale(V v) {
    using I = fastmath::IntOf<V>;
    return std::bit_cast<V>(0x7f000000 - (std::bit_cast<I>(v) & 0x7f800000));
}

// The chromaticity's (u, v) as ratios of linear forms in X, Y and Z over one
// denominator D: with x = X / S and y = Y / S (S = X + Y + Z) the affine forms
// of hue_colorfulness() times S. The coefficients are folded in double.
struct TristimulusForm {
    float x;
    float y;
    float z;
};
inline constexpr double k_d_x = 0.318707287;
inline constexpr double k_d_y = 2.16743684;
inline constexpr double k_d_1 = 0.291320562;
inline constexpr double k_u_x = -0.783941031;
inline constexpr double k_u_y = 0.277512997;
inline constexpr double k_u_1 = 0.153836578;
inline constexpr double k_v_x = 0.74527353;
inline constexpr double k_v_y = -0.205375865;
inline constexpr double k_v_1 = -0.165478379;
inline constexpr TristimulusForm k_denominator{static_cast<float>(k_d_x + k_d_1),
                                               static_cast<float>(k_d_y + k_d_1),
                                               static_cast<float>(k_d_1)};
inline constexpr TristimulusForm k_u_numerator{static_cast<float>(k_u_x + k_u_1),
                                               static_cast<float>(k_u_y + k_u_1),
                                               static_cast<float>(k_u_1)};
inline constexpr TristimulusForm k_v_numerator{static_cast<float>(k_v_x + k_v_1),
                                               static_cast<float>(k_v_y + k_v_1),
                                               static_cast<float>(k_v_1)};

// U = 1.39656222 u / (|u| + 1.49217355) and V = 1.45139539 v / (|v| + 1.52488637),
// then (U', V') = A (U, V).
inline constexpr double k_big_u_gain = 1.39656222;
inline constexpr double k_big_u_knee = 1.49217355;
inline constexpr double k_big_v_gain = 1.45139539;
inline constexpr double k_big_v_knee = 1.52488637;
inline constexpr double k_a11 = -1.12498391;
inline constexpr double k_a12 = -0.980483711;
inline constexpr double k_a21 = 1.86323321;
inline constexpr double k_a22 = 1.97185314;
// A's inverse: xyz_of()'s division by its determinant, folded.
inline constexpr double k_a_det = -0.39143312;
inline constexpr float k_inv11 = static_cast<float>(k_a22 / k_a_det);
inline constexpr float k_inv12 = static_cast<float>(-k_a12 / k_a_det);
inline constexpr float k_inv21 = static_cast<float>(-k_a21 / k_a_det);
inline constexpr float k_inv22 = static_cast<float>(k_a11 / k_a_det);

// The way back's (x, y) = (Nx / d, Ny / d), each of u, v and 1.
inline constexpr double k_nx_u = 0.298833728;
inline constexpr double k_nx_v = 0.252585828;
inline constexpr double k_nx_1 = -0.0143280812;
inline constexpr double k_ny_u = -0.269852668;
inline constexpr double k_ny_v = -0.277406991;
inline constexpr double k_ny_1 = -0.0150749609;
inline constexpr double k_back_d_u = 1.68078816;
inline constexpr double k_back_d_v = 1.78758812;
inline constexpr double k_back_d_1 = -0.0458205342;

}  // namespace detail

// The perceptual quantities of eight colours of tristimulus X, Y, Z (X, Z >= 0,
// Y > 0), as hue_colorfulness() of their chromaticity, lightness(), chroma(),
// brightness() and saturation() give them. `log2_white` is
// log2(white_lightness).
//
// The chromaticity's (u, v) share the denominator D, and U and V the product
// of theirs, so that one division gives U' and V' where the definitions take
// six: U = 1.39656222 Nu / (|Nu| + 1.49217355 D) with u = Nu / D. A NaN
// colour's logarithms come out finite; its U' and V' stay NaN and carry it to
// the result of xyz_of().
template <typename V>
inline Perceived<V> perceive(V x_tri, V y_tri, V z_tri, float white_lightness, float log2_white) {
    using Lanes = V;
    namespace d = detail;
    const auto form = [&](const d::TristimulusForm& f) {
        return f.x * x_tri + f.y * y_tri + f.z * z_tri;
    };
    Lanes den = form(d::k_denominator);
    Lanes nu = form(d::k_u_numerator);
    Lanes nv = form(d::k_v_numerator);
    const Lanes unit = d::unit_scale(den);
    den = den * unit;
    nu = nu * unit;
    nv = nv * unit;
    const Lanes u_below = fastmath::abs(nu) + static_cast<float>(d::k_big_u_knee) * den;
    const Lanes v_below = fastmath::abs(nv) + static_cast<float>(d::k_big_v_knee) * den;
    const Lanes both = 1.0f / (u_below * v_below);
    const Lanes big_u = nu * v_below;  // U over the shared reciprocal, without its gain
    const Lanes big_v = nv * u_below;
    Perceived<V> result;
    result.up = both * (static_cast<float>(d::k_a11 * d::k_big_u_gain) * big_u +
                        static_cast<float>(d::k_a12 * d::k_big_v_gain) * big_v);
    result.vp = both * (static_cast<float>(d::k_a21 * d::k_big_u_gain) * big_u +
                        static_cast<float>(d::k_a22 * d::k_big_v_gain) * big_v);
    result.hue = fastmath::atan2(result.vp, result.up);
    result.log2_colorfulness_sq =
        fastmath::log2_nonnegative(result.up * result.up + result.vp * result.vp);

    const Lanes p = fastmath::exp2_up_to_127(0.631651342f * fastmath::log2_nonnegative(y_tri));
    const Lanes l = 2.09888387f * p / (p + 1.1242677f);

    // C = 15.9329939 L*^0.652399778 (M^2)^0.600755692 / Lw, and C^1.33654225,
    // from one logarithm of C.
    const Lanes log2_chroma = 0.652399778f * fastmath::log2_nonnegative(l) +
                              0.600755692f * result.log2_colorfulness_sq +
                              (detail::k_log2_chroma_scale - log2_white);
    const Lanes chroma = fastmath::exp2_up_to_127(log2_chroma);
    result.brightness =
        l * (1.0f / white_lightness) * (fastmath::exp2_up_to_127(1.33654225f * log2_chroma) + 1.0f);
    result.saturation = fastmath::select(result.brightness > 0.0f, chroma / result.brightness,
                                         fastmath::splat<V>(0.0f));
    return result;
}

// XYZ of brightness b and saturation s in the direction (U', V') = (du, dv)
// of `from`'s (U', V') turned, as xyz_of() gives it: the new colourfulness
// scales the direction, which spares the hue's cosine and sine.
//
// The chromaticity (x, y) = (Nx / d, Ny / d) is affine in u and v, and those
// are ratios over (1.39656222 - |U|) and (1.45139539 - |V|): multiplied
// through by both, X = Y Nx / Ny and Z = Y (d - Nx - Ny) / Ny take one
// division where the definitions take eight.
template <typename V>
inline XyzLanes<V> xyz_in_direction(V b, V s, const Perceived<V>& from, V du, V dv,
                                    float white_lightness, float log2_white) {
    using Lanes = V;
    namespace d = detail;
    const Lanes c = s * b;
    const Lanes log2_c = fastmath::log2_nonnegative(c);
    const Lanes j = b / (fastmath::exp2_up_to_127(1.33654225f * log2_c) + 1.0f);
    const Lanes l = fastmath::clamp(j * white_lightness, 0.0f, k_max_lightness);
    const Lanes log2_l = fastmath::log2_nonnegative(l);
    // M = (C Lw / (15.9329939 L*^0.652399778))^0.832285106, over the old
    // colourfulness sqrt(U'^2 + V'^2); 0 without lightness (a lightness
    // below the smallest normal float, whose luminance is 0, counts as none)
    // or without a hue.
    const Lanes log2_scale = 0.832285106f * (log2_c + (log2_white - detail::k_log2_chroma_scale) -
                                             0.652399778f * log2_l) -
                             0.5f * from.log2_colorfulness_sq;
    const Lanes scale =
        fastmath::select((l >= FLT_MIN) & (from.log2_colorfulness_sq > -FLT_MAX),
                         fastmath::exp2_up_to_127(log2_scale), fastmath::splat<V>(0.0f));
    const Lanes up = scale * du;
    const Lanes vp = scale * dv;
    Lanes big_u = d::k_inv11 * up + d::k_inv12 * vp;
    Lanes big_v = d::k_inv21 * up + d::k_inv22 * vp;
    // U and V with their knees scaled alike keep u and v; scaled down where
    // they are large, the products below stay finite.
    const Lanes unit = d::unit_scale(fastmath::max(
        fastmath::max(fastmath::abs(big_u), fastmath::abs(big_v)), fastmath::splat<V>(1.0f)));
    big_u = big_u * unit;
    big_v = big_v * unit;
    const Lanes u_below = static_cast<float>(d::k_big_u_gain) * unit - fastmath::abs(big_u);
    const Lanes v_below = static_cast<float>(d::k_big_v_gain) * unit - fastmath::abs(big_v);
    // u, v and 1, each times u_below v_below.
    const Lanes u = static_cast<float>(d::k_big_u_knee) * big_u * v_below;
    const Lanes v = static_cast<float>(d::k_big_v_knee) * big_v * u_below;
    const Lanes one = u_below * v_below;
    const Lanes nx = static_cast<float>(d::k_nx_u) * u + static_cast<float>(d::k_nx_v) * v +
                     static_cast<float>(d::k_nx_1) * one;
    const Lanes ny = static_cast<float>(d::k_ny_u) * u + static_cast<float>(d::k_ny_v) * v +
                     static_cast<float>(d::k_ny_1) * one;
    const Lanes nz = static_cast<float>(d::k_back_d_u - d::k_nx_u - d::k_ny_u) * u +
                     static_cast<float>(d::k_back_d_v - d::k_nx_v - d::k_ny_v) * v +
                     static_cast<float>(d::k_back_d_1 - d::k_nx_1 - d::k_ny_1) * one;
    // Y = (1.1242677 L* / (2.09888387 - L*))^1.58315182, through the
    // logarithm of L* already at hand.
    const Lanes log2_luminance =
        1.58315182f * ((0.168985597f + log2_l) - fastmath::log2_nonnegative(2.09888387f - l));
    const Lanes luminance = fastmath::exp2_up_to_127(log2_luminance);
    const fastmath::IntOf<V> black = ny == 0.0f;
    const Lanes zero = fastmath::splat<V>(0.0f);
    const Lanes per_ny = luminance / ny;
    return {fastmath::select(black, zero, nx * per_ny), fastmath::select(black, zero, luminance),
            fastmath::select(black, zero, nz * per_ny)};
}

// XYZ of brightness b and saturation s at the hue of `from` turned by the
// angle whose cosine and sine are given.
template <typename V>
inline XyzLanes<V> xyz_of(V b, V s, const Perceived<V>& from, V cos_turn, V sin_turn,
                          float white_lightness, float log2_white) {
    return xyz_in_direction(b, s, from, from.up * cos_turn - from.vp * sin_turn,
                            from.vp * cos_turn + from.up * sin_turn, white_lightness, log2_white);
}

// XYZ of brightness b and saturation s at the hue of `from`.
template <typename V>
inline XyzLanes<V> xyz_of(V b, V s, const Perceived<V>& from, float white_lightness,
                          float log2_white) {
    return xyz_in_direction(b, s, from, from.up, from.vp, white_lightness, log2_white);
}

}  // namespace palomir::kernels::perceptual
