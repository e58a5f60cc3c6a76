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
// xyz_of() on lanes, through fastmath and through logarithms shared between
// steps: as close to the exact values as the scalar functions come (a pixel
// through either differs by less than 1e-4 of its largest channel).
//
// Pure functions; any thread.

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "palomir/kernels/fastmath.hpp"

namespace palomir::kernels::perceptual {

// The lightness of white that brightness and chroma are scaled by.
inline constexpr float k_white_lightness = 0.98805058f;

// Lightness stays below the pole of the inverse lightness curve.
inline constexpr float k_max_lightness = 2.09886289f;

struct HueColorfulness {
    float hue;               // radians, atan2 range
    float colorfulness_sq;   // M squared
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
    const float m = l > 0.0f ? std::pow(c * white_lightness /
                                            (15.9329939f * std::pow(l, 0.652399778f)),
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
    const float y =
        detail::guarded_divide(-0.269852668f * u - 0.277406991f * v - 0.0150749609f, d);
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

template <typename V>
inline V guarded_divide(V numerator, V denominator) {
    return fastmath::select(fastmath::abs(denominator) < FLT_MIN,
                            numerator * fastmath::copysign(fastmath::splat<V>(0x1p126f), denominator),
                            numerator / denominator);
}

// log2 of 15.9329939, the chroma's scale.
inline constexpr float k_log2_chroma_scale = 3.99394548f;

}  // namespace detail

// The perceptual quantities of eight colours of chromaticity (x, y) and
// luminance Y > 0, as hue_colorfulness(), lightness(), chroma(), brightness()
// and saturation() give them. `log2_white` is log2(white_lightness).
template <typename V>
inline Perceived<V> perceive(V x, V y, V luminance,
                          float white_lightness, float log2_white) {
    using Lanes = V;
    const Lanes d = 0.318707287f * x + 2.16743684f * y + 0.291320562f;
    const Lanes u = detail::guarded_divide(-0.783941031f * x + 0.277512997f * y + 0.153836578f, d);
    const Lanes v = detail::guarded_divide(0.74527353f * x - 0.205375865f * y - 0.165478379f, d);
    const Lanes big_u = 1.39656222f * u / (fastmath::abs(u) + 1.49217355f);
    const Lanes big_v = 1.45139539f * v / (fastmath::abs(v) + 1.52488637f);
    Perceived<V> result;
    result.up = -1.12498391f * big_u - 0.980483711f * big_v;
    result.vp = 1.86323321f * big_u + 1.97185314f * big_v;
    result.hue = fastmath::atan2(result.vp, result.up);
    result.log2_colorfulness_sq = fastmath::log2(result.up * result.up + result.vp * result.vp);

    const Lanes p = fastmath::pow(luminance, 0.631651342f);
    const Lanes l = 2.09888387f * p / (p + 1.1242677f);
    // C = 15.9329939 L*^0.652399778 (M^2)^0.600755692 / Lw, and C^1.33654225,
    // from one logarithm of C.
    const Lanes log2_chroma = 0.652399778f * fastmath::log2(l) +
                              0.600755692f * result.log2_colorfulness_sq +
                              (detail::k_log2_chroma_scale - log2_white);
    const Lanes chroma = fastmath::exp2(log2_chroma);
    result.brightness =
        l / white_lightness * (fastmath::exp2(1.33654225f * log2_chroma) + 1.0f);
    result.saturation =
        fastmath::select(result.brightness > 0.0f, chroma / result.brightness, fastmath::splat<V>(0.0f));
    return result;
}

// XYZ of brightness b and saturation s at the hue of `from` turned by the
// angle whose cosine and sine are given, as xyz_of() gives it: the new
// colourfulness scales from's (U', V'), which spares the hue's cosine and
// sine.
template <typename V>
inline XyzLanes<V> xyz_of(V b, V s, const Perceived<V>& from, V cos_turn, V sin_turn, float white_lightness,
                       float log2_white) {
    using Lanes = V;
    const Lanes c = s * b;
    const Lanes log2_c = fastmath::log2(c);
    const Lanes j = b / (fastmath::exp2(1.33654225f * log2_c) + 1.0f);
    const Lanes l = fastmath::clamp(j * white_lightness, 0.0f, k_max_lightness);
    // M = (C Lw / (15.9329939 L*^0.652399778))^0.832285106, over the old
    // colourfulness sqrt(U'^2 + V'^2); 0 without lightness or without a hue.
    const Lanes log2_scale =
        0.832285106f * (log2_c + (log2_white - detail::k_log2_chroma_scale) -
                        0.652399778f * fastmath::log2(l)) -
        0.5f * from.log2_colorfulness_sq;
    const Lanes scale = fastmath::select((l > 0.0f) & (from.log2_colorfulness_sq > -FLT_MAX),
                                         fastmath::exp2(log2_scale), fastmath::splat<V>(0.0f));
    const Lanes up = scale * (from.up * cos_turn - from.vp * sin_turn);
    const Lanes vp = scale * (from.vp * cos_turn + from.up * sin_turn);
    const Lanes big_u = (1.97185314f * up + 0.980483711f * vp) / -0.39143312f;
    const Lanes big_v = (-1.86323321f * up - 1.12498391f * vp) / -0.39143312f;
    const Lanes u = 1.49217355f * big_u / (1.39656222f - fastmath::abs(big_u));
    const Lanes v = 1.52488637f * big_v / (1.45139539f - fastmath::abs(big_v));
    const Lanes d = 1.68078816f * u + 1.78758812f * v - 0.0458205342f;
    const Lanes x = detail::guarded_divide(0.298833728f * u + 0.252585828f * v - 0.0143280812f, d);
    const Lanes y =
        detail::guarded_divide(-0.269852668f * u - 0.277406991f * v - 0.0150749609f, d);
    const Lanes luminance = fastmath::pow(1.1242677f * l / (2.09888387f - l), 1.58315182f);
    const fastmath::IntOf<V> black = y == 0.0f;
    const Lanes zero = fastmath::splat<V>(0.0f);
    return {fastmath::select(black, zero, luminance * x / y),
            fastmath::select(black, zero, luminance),
            fastmath::select(black, zero, luminance * (1.0f - x - y) / y)};
}

}  // namespace palomir::kernels::perceptual
