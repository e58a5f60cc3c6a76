#pragma once

// "color_balance": vibrance, saturation and brilliance worked in the
// perceptual space and held inside the working space's gamut, then the four
// colour wheels (global, shadows, midtones, highlights) applied in log RGB
// through soft luminance masks. Shared by the kernel and by the colour
// balance node's CPU twin, so both compute the same bits.
//
// Pure functions; any thread.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

#include "palomir/kernels/perceptual.hpp"
#include "palomir/kernels/shared/geometry.hpp"

namespace palomir::kernels {

// Squared colourfulness of the gamut boundary at 512 hues from -pi.
inline constexpr std::size_t k_gamut_bins = 512;

namespace shared {

// One wheel's tint: ln r, ln g, ln b relative to luminance, then the wheel's
// luminance change.
struct WheelTint {
    float log_red;
    float log_green;
    float log_blue;
    float luminance;
};
static_assert(sizeof(WheelTint) == 16);

// The kernel's block at buffer index 0: 196 bytes. The gamut table follows at
// buffer index 1, k_gamut_bins floats.
struct ColorBalanceParameters {
    TileGeometry geometry;
    float rgb_to_xyz[9];  // row-major
    float xyz_to_rgb[9];  // row-major
    float white_lightness;
    std::uint32_t adjust;  // vibrance, saturation or brilliance is non-zero
    std::uint32_t wheels;  // some wheel has a saturation or luminance
    float vibrance;
    float saturation;
    float brilliance;
    float minus_twice_balance;
    float mask_offset;  // EV
    float mask_width;
    WheelTint global;
    WheelTint shadows;
    WheelTint midtones;
    WheelTint highlights;
};
static_assert(sizeof(ColorBalanceParameters) == 196);

}  // namespace shared

namespace color_balance {

inline float luminance_of(const float* m, float r, float g, float b) {
    return m[3] * r + m[4] * g + m[5] * b;
}

// The largest saturation a colour of hue `hue` and brightness `b` has inside
// the gamut whose boundary `gamut` tabulates.
inline float max_saturation(const float* gamut, float hue, float b, float white_lightness) {
    if (b <= 0.0f) return 0.0f;
    const float t = (hue + 3.14159265f) * 81.4873276f;
    // A hue from atan2 gives t in [0, 512]; only a NaN pixel gives no hue, and
    // it must not reach the integer conversion.
    if (!(t >= 0.0f && t <= 1024.0f)) return std::numeric_limits<float>::quiet_NaN();
    const float floor_t = std::floor(t);
    const auto i = static_cast<std::int32_t>(floor_t);
    const float low = gamut[static_cast<std::uint32_t>(i) & (k_gamut_bins - 1)];
    const float high = gamut[static_cast<std::uint32_t>(i + 1) & (k_gamut_bins - 1)];
    const float boundary = low + (t - floor_t) * (high - low);
    const float k = 15.9329939f * std::pow(boundary, 0.600755692f) *
                    std::pow(white_lightness, -0.347600222f);
    float c = k * std::pow(b, 0.652399778f);
    for (int step = 0; step < 4; ++step) {
        const float lift = std::pow(c, 1.33654225f) + 1.0f;
        const float g = k * std::pow(b / lift, 0.652399778f);
        c = c - (c - g) / (std::pow(c, 0.336542249f) * g * 0.652399778f * 1.33654225f / lift + 1.0f);
    }
    return c / b;
}

// Vibrance, saturation and brilliance on a colour whose channels are >= 0.
inline void adjust_colour(const shared::ColorBalanceParameters& p, const float* gamut, float& r,
                          float& g, float& b) {
    const float* m = p.rgb_to_xyz;
    const float y = luminance_of(m, r, g, b);
    if (y <= 0.0f) return;
    const float x_tri = std::max(m[0] * r + m[1] * g + m[2] * b, 0.0f);
    const float z_tri = std::max(m[6] * r + m[7] * g + m[8] * b, 0.0f);
    const float sum = x_tri + y + z_tri;
    float cx = 0.3127f;
    float cy = 0.329f;
    if (sum > 0.0f) {
        cx = x_tri / sum;
        cy = y / sum;
    }
    const float lw = p.white_lightness;
    const perceptual::HueColorfulness hm = perceptual::hue_colorfulness(cx, cy);
    const float l = perceptual::lightness(y);
    const float c = perceptual::chroma(l, hm.colorfulness_sq, lw);
    const float bright = perceptual::brightness(l / lw, c);
    const float s = perceptual::saturation(c, bright);

    // The gamut's saturation at the pixel's brightness weighs vibrance only;
    // without vibrance it is not needed.
    const bool vibrance = p.vibrance != 0.0f;
    const float s_max = vibrance ? max_saturation(gamut, hm.hue, bright, lw) : 0.0f;
    const float ratio = s_max <= 0.0f ? 1.0f : std::clamp(s / s_max, 0.0f, 1.0f);
    const float rest = 1.0f - ratio;
    float s_new = (p.vibrance * (rest * rest) + 1.0f) * s * std::max(1.0f + p.saturation, 0.0f);
    const float k = std::clamp(s / 0.03f, 0.0f, 1.0f);
    const float b_new =
        bright * std::max(k * k * (3.0f - 2.0f * k) * p.brilliance + 1.0f, 0.0f);

    // A soft knee towards the gamut boundary at the new brightness. The knee
    // is never below the old saturation, so a saturation that did not grow
    // passes without the boundary, and an unchanged brightness reuses it.
    const float n = s_new <= s                    ? 0.0f
                    : vibrance && b_new == bright ? s_max
                                                  : max_saturation(gamut, hm.hue, b_new, lw);
    const float knee = std::max(0.8f * n, s);
    const float limit = std::max(n, s);
    if (s_new > knee) {
        if (limit > knee) {
            s_new = limit - (limit - knee) * std::exp((knee - s_new) / (limit - knee));
        } else {
            s_new = knee;
        }
    }

    const perceptual::Xyz xyz = perceptual::xyz_of(b_new, s_new, hm.hue, lw);
    const float* inv = p.xyz_to_rgb;
    r = inv[0] * xyz.x + inv[1] * xyz.y + inv[2] * xyz.z;
    g = inv[3] * xyz.x + inv[4] * xyz.y + inv[5] * xyz.z;
    b = inv[6] * xyz.x + inv[7] * xyz.y + inv[8] * xyz.z;
}

// The four wheels, weighted by where the pixel's luminance sits between
// shadows and highlights; the pixel's luminance is restored, then raised by
// the wheels' luminance.
inline void apply_wheels(const shared::ColorBalanceParameters& p, float& r, float& g, float& b) {
    const float* m = p.rgb_to_xyz;
    const float y = luminance_of(m, r, g, b);
    float e = y > 0.0f ? std::log2(y / 0.1845f) : -16.0f;
    e = std::clamp(e, -16.0f, 16.0f);
    const float x = e - p.minus_twice_balance;
    const float o = p.mask_offset;
    const float w = p.mask_width;
    const float wh = 1.0f / (1.0f + std::exp(-(x - o) / w));
    const float ws = 1.0f / (1.0f + std::exp((x + o) / w));
    const float wm = 1.0f - ws - wh;
    const auto total = [&](float global, float shadows, float midtones, float highlights) {
        return global + ws * shadows + wm * midtones + wh * highlights;
    };
    const float tr = total(p.global.log_red, p.shadows.log_red, p.midtones.log_red,
                           p.highlights.log_red);
    const float tg = total(p.global.log_green, p.shadows.log_green, p.midtones.log_green,
                           p.highlights.log_green);
    const float tb = total(p.global.log_blue, p.shadows.log_blue, p.midtones.log_blue,
                           p.highlights.log_blue);
    const float tl = total(p.global.luminance, p.shadows.luminance, p.midtones.luminance,
                           p.highlights.luminance);
    const float r2 = r * std::exp(tr);
    const float g2 = g * std::exp(tg);
    const float b2 = b * std::exp(tb);
    float f = std::exp2(tl);
    if (y > 0.0f) {
        const float y2 = luminance_of(m, r2, g2, b2);
        if (y2 > 0.0f) f = y * std::exp2(tl) / y2;
    }
    r = r2 * f;
    g = g2 * f;
    b = b2 * f;
}

}  // namespace color_balance

// `count` RGBA pixels through the colour adjust and the wheels as the flags
// say; alpha copied. `in` and `out` may be the same pixels.
inline void color_balance_row(const shared::ColorBalanceParameters& p, const float* gamut,
                              const float* in, float* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        float r = in[4 * i];
        float g = in[4 * i + 1];
        float b = in[4 * i + 2];
        const float a = in[4 * i + 3];
        if (p.adjust != 0) {
            // The colour adjust sees only the positive part of each channel;
            // the negative part passes through.
            const float rp = std::max(r, 0.0f);
            const float gp = std::max(g, 0.0f);
            const float bp = std::max(b, 0.0f);
            float r2 = rp;
            float g2 = gp;
            float b2 = bp;
            color_balance::adjust_colour(p, gamut, r2, g2, b2);
            r = r - rp + r2;
            g = g - gp + g2;
            b = b - bp + b2;
        }
        if (p.wheels != 0) color_balance::apply_wheels(p, r, g, b);
        out[4 * i] = r;
        out[4 * i + 1] = g;
        out[4 * i + 2] = b;
        out[4 * i + 3] = a;
    }
}

}  // namespace palomir::kernels
