#pragma once

// "tone_mapping" and "tone_mapping_measured": scene-referred linear Rec.2020
// to display-referred values by a parametric curve on each pixel's largest
// channel, keeping the ratios between the channels. Colours with a negative
// channel are first pulled toward their luminance until the smallest channel
// is 0. The measured kernel first compresses highlights so that the photo's
// measured white (input 1, in stops above middle grey) lands on the curve's
// own white. Below middle grey the curve goes on as the power it is at grey,
// so each stop of the shadows keeps the mid-tones' contrast: the curve's own
// foot steepens towards black (to 1.47 stops a stop at the default contrast)
// and took a photo whose light lies mostly in the shadows a stop and a half
// under what the scene holds. That power does not depend on the white, so a
// high-dynamic-range rendition only adds highlights to the picture made
// beside it. Shared by the kernels and by the node's CPU twin, so both
// compute the same bits.
//
// Pure functions; any thread.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "palomir/kernels/fastmath.hpp"
#include "palomir/kernels/interleaved.hpp"
#include "palomir/kernels/shared/geometry.hpp"

namespace palomir::kernels {

namespace shared {

// The kernels' block at buffer index 0: 80 bytes.
struct ToneMappingParameters {
    TileGeometry geometry;
    float luminance[3];
    float target_white;
    float black_level;
    float power;
    float scale;
    float balance_exponent;
    float scene_white;
    float shoulder;
    float white_stops;  // log2(scene_white / 0.1845)
    // Below middle grey the curve is black_level + shadow_scale *
    // v^shadow_power: the contrast and the scale that meets grey.
    float shadow_power;
    float shadow_scale;
    std::uint32_t unused;
};
static_assert(sizeof(ToneMappingParameters) == 80);

// "tone_mapping_highlight_marks", buffer index 0: 40 bytes.
struct HighlightMarksParameters {
    TileGeometry geometry;
    float luminance[3];
    std::uint32_t first_level;  // 0 or 4
};
static_assert(sizeof(HighlightMarksParameters) == 40);

// "tone_mapping_highlight_white", buffer index 0: 4 bytes. Inputs: the two
// reduced marks images, whole; the output is one pixel.
struct HighlightWhiteParameters {
    float pixel_count;
};
static_assert(sizeof(HighlightWhiteParameters) == 4);

}  // namespace shared

namespace tone_mapping {

inline constexpr float k_grey = 0.1845f;

// The curve at v.
inline float curve(const shared::ToneMappingParameters& p, float v) {
    if (v <= 0.0f) return p.black_level;
    if (v >= p.scene_white) return p.target_white;
    if (v < k_grey) return p.black_level + p.shadow_scale * std::pow(v, p.shadow_power);
    const float toe = 1.0f - std::pow(v / p.scene_white, p.shoulder);
    const float inner = 1.0f / (1.0f + p.scale * toe * toe / std::pow(v, p.power));
    return p.black_level + (p.target_white - p.black_level) * std::pow(inner, p.balance_exponent);
}

// The value the curve is read at for a largest channel h, given the measured
// white g in stops (0 for none).
inline float compressed(const shared::ToneMappingParameters& p, float h, float g) {
    const float f = p.white_stops;
    if (!(g > f) || !(h > 0.0f)) return h;
    const float j = std::log2(h / k_grey);
    if (!(j > 1.0f)) return h;
    const float a = (f - 1.0f) * (g - 1.0f) / (g - 1.0f - (f - 1.0f));
    return k_grey * std::exp2(1.0f + (j - 1.0f) / ((j - 1.0f) / a + 1.0f));
}

// The colour pulled toward its luminance y (> 0) so that no channel is
// negative; returns its largest channel.
inline float pulled(const float* in, float y, float out[3]) {
    const float m = std::min(std::min(in[0], in[1]), in[2]);
    const float k = m < 0.0f ? y / (y - m) : 1.0f;
    for (int c = 0; c < 3; ++c) out[c] = y + (in[c] - y) * k;
    return std::max(std::max(out[0], out[1]), out[2]);
}

// Highlight level i (0 to 7): 4 + 4i/7 stops above middle grey.
inline float highlight_level(std::uint32_t i) {
    return k_grey * std::exp2(4.0f + 4.0f * static_cast<float>(i) / 7.0f);
}

}  // namespace tone_mapping

// `count` RGBA pixels into their marks: channel k is 1 where the pulled
// colour's largest channel reaches level first_level + k, else 0.
inline void highlight_marks_row(const shared::HighlightMarksParameters& p, const float* in,
                                float* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const float* pixel = in + 4 * i;
        const float y =
            p.luminance[0] * pixel[0] + p.luminance[1] * pixel[1] + p.luminance[2] * pixel[2];
        float v = 0.0f;
        if (y > 0.0f) {
            float colour[3];
            v = tone_mapping::pulled(pixel, y, colour);
        }
        for (std::uint32_t k = 0; k < 4; ++k) {
            out[4 * i + k] = v >= tone_mapping::highlight_level(p.first_level + k) ? 1.0f : 0.0f;
        }
    }
}

// The white of the highlights in stops above middle grey from the sums of the
// eight marks over `pixel_count` pixels: where the share of marked pixels
// falls below 0.1 %, interpolated between levels; 0 when fewer than 0.1 %
// reach the first level, 8 when 0.1 % or more reach the last.
inline float highlight_white(const double sums[8], float pixel_count) {
    const double n = pixel_count;
    if (!(n > 0.0) || sums[0] / n < 0.001) return 0.0f;
    for (int i = 1; i < 8; ++i) {
        const double r = sums[i] / n;
        if (r < 0.001) {
            const double r0 = sums[i - 1] / n;
            const double t0 = 4.0 + 4.0 * (i - 1) / 7.0;
            const double t1 = 4.0 + 4.0 * i / 7.0;
            return static_cast<float>(t0 + (r0 - 0.001) * (t1 - t0) / (r0 - r));
        }
    }
    return 8.0f;
}

namespace tone_mapping {

// The curve, the compression and the pull toward luminance on many pixels at
// once, through the lane functions (V is Lanes, or several groups of lanes,
// interleaved.hpp): the same formulas as the scalar ones above, each power
// taken as exp2(p * log2(x)) (relative error about 1e-6), which a viewport's
// every frame pays for on every pixel.
// `log2_white` is std::log2(p.scene_white), which the row takes once: a call
// out of vector code for every group of pixels costs more than the group's
// own logarithms.
// The curve's formula with the given white and coefficients, for v above 0
// and below the scene's white.
template <typename V>
inline V curve_between(const shared::ToneMappingParameters& p, float target_white, float log2_white,
                       float power, float scale, V lv) {
    const V toe = 1.0f - fastmath::exp2(p.shoulder * (lv - log2_white));
    // 1 / v^power as 2^(-power * log2 v): an infinite quotient for a tiny v
    // gives an inner value of 0, as the division does.
    const V inner = 1.0f / (1.0f + scale * toe * toe * fastmath::exp2(-power * lv));
    return p.black_level +
           (target_white - p.black_level) * fastmath::pow(inner, p.balance_exponent);
}

template <typename V>
inline V curve(const shared::ToneMappingParameters& p, float log2_white, V v) {
    const V lv = fastmath::log2(v);
    const V above = curve_between(p, p.target_white, log2_white, p.power, p.scale, lv);
    const V below = p.black_level + p.shadow_scale * fastmath::exp2(p.shadow_power * lv);
    const V curved = fastmath::select(v < k_grey, below, above);
    const V low = fastmath::splat<V>(p.black_level);
    const V high = fastmath::splat<V>(p.target_white);
    return fastmath::select(v <= 0.0f, low, fastmath::select(v >= p.scene_white, high, curved));
}

template <typename V>
inline V compressed(const shared::ToneMappingParameters& p, V h, float g) {
    const float f = p.white_stops;
    if (!(g > f)) return h;
    const float a = (f - 1.0f) * (g - 1.0f) / (g - 1.0f - (f - 1.0f));
    const V j = fastmath::log2(h * (1.0f / k_grey));
    const V t = j - 1.0f;
    const V c = k_grey * fastmath::exp2(1.0f + t / (t / a + 1.0f));
    return fastmath::select((h > 0.0f) & (j > 1.0f), c, h);
}

// The pixels of `q` (a Quad, or an InterleavedQuad) mapped in place; alpha
// kept. `log2_white` as curve takes it.
template <typename Q>
inline void apply(const shared::ToneMappingParameters& p, float white, float log2_white, Q& q) {
    using V = decltype(q.r);
    const V y = p.luminance[0] * q.r + p.luminance[1] * q.g + p.luminance[2] * q.b;
    const V m = fastmath::min(fastmath::min(q.r, q.g), q.b);
    const V k = fastmath::select(m < 0.0f, y / (y - m), fastmath::splat<V>(1.0f));
    const V r = y + (q.r - y) * k;
    const V g = y + (q.g - y) * k;
    const V b = y + (q.b - y) * k;
    const V h = fastmath::max(fastmath::max(r, g), b);
    const V hc = compressed(p, h, white);
    const V factor = curve(p, log2_white, fastmath::max(hc, fastmath::splat<V>(0.0f))) / h;
    // No light (and NaN) is black.
    const auto lit = y > 0.0f;
    const V black = fastmath::splat<V>(p.black_level);
    q.r = fastmath::select(lit, r * factor, black);
    q.g = fastmath::select(lit, g * factor, black);
    q.b = fastmath::select(lit, b * factor, black);
}

}  // namespace tone_mapping

// `count` RGBA pixels; `white` the measured white in stops (0 unmeasured).
// Alpha copied; `in` and `out` may be the same pixels. Four interleaved
// groups of eight pixels at a time where the row has them, or of sixteen with
// Group = WideLanes (for code built for AVX-512; the same bits), the row's
// last few pixels as one such run filled up with zeros. Two groups of sixteen
// left an AVX-512 core waiting on their chains: four take about a third
// less time a pixel.
template <typename Group = fastmath::Lanes>
inline void tone_mapping_row(const shared::ToneMappingParameters& p, float white, const float* in,
                             float* out, std::size_t count) {
    const float log2_white = std::log2(p.scene_white);
    fastmath::interleaved_row<4, Group>(
        in, out, count, [&](auto& q) { tone_mapping::apply(p, white, log2_white, q); });
}

}  // namespace palomir::kernels
