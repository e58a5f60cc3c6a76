#pragma once

// "frame_histogram" and "frame_clipping_map": where a rendered sample lands on
// a histogram axis and whether it clips. The kernels and the CPU references
// of the frame analyzer share these functions, so both give the same bins.
// Everything is single precision.
//
// Pure functions; any thread.

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace palomir::kernels {

namespace shared {

// The kernels' block at buffer index 0: 40 bytes. The region is in the frame
// texture's pixels.
struct FrameAnalysisParameters {
    std::uint32_t x;
    std::uint32_t y;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t kind;      // display 0, curve 1, photo 2
    std::uint32_t transfer;  // linear 0, sRGB 1, Adobe RGB 2
    float peak;
    float luminance[3];
};
static_assert(sizeof(FrameAnalysisParameters) == 40);

}  // namespace shared

inline constexpr std::uint32_t k_axis_display = 0;
inline constexpr std::uint32_t k_axis_curve = 1;
inline constexpr std::uint32_t k_axis_photo = 2;

inline constexpr std::uint32_t k_histogram_bins = 256;
// The counters of one histogram, in this order: red, green, blue and
// luminance bins, then low red, green, blue, then high red, green, blue.
inline constexpr std::size_t k_histogram_counters = 4 * k_histogram_bins + 6;
inline constexpr std::size_t k_low_counters = 4 * k_histogram_bins;
inline constexpr std::size_t k_high_counters = k_low_counters + 3;

// Display clipping: below half a step of 8-bit black, or at least half a step
// below 8-bit white.
inline constexpr float k_display_black = 1.0f / 510.0f;
inline constexpr float k_display_white = 0.99803918f;
inline constexpr float k_photo_black = 1.0f / 680.0f;

// A sample of the frame's transfer as linear light.
inline float frame_decode(float v, std::uint32_t transfer) {
    switch (transfer) {
        case 1:
            return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
        case 2: {
            const float magnitude = std::pow(std::fabs(v), 2.19921875f);
            return v < 0.0f ? -magnitude : magnitude;
        }
        default:
            return v;
    }
}

// The sRGB curve, written as p + 0.055·(p − 1) rather than 1.055·p − 0.055
// so that linear 1 encodes to exactly 1: SDR white then lands on the photo
// axis exactly at its reference white, 0.75, not one float below it.
inline float frame_srgb_encode(float u) {
    if (u <= 0.0031308f) return 12.92f * u;
    const float p = std::pow(u, 0.41666666f);
    return p + 0.055f * (p - 1.0f);
}

// The axis position of a linear value v > 0 (0 to 1 within the axis).
inline float frame_position(float v, std::uint32_t kind, float peak) {
    switch (kind) {
        case k_axis_curve:
            // 16 stops, from 10 below to 6 above middle grey.
            return (std::log2(v / 0.1845f) + 10.0f) * 0.0625f;
        case k_axis_photo:
            if (v <= 1.0f) return 0.75f * frame_srgb_encode(v);
            return 0.75f + 0.25f * std::log2(v) / std::log2(peak);
        default:
            return frame_srgb_encode(v / peak);
    }
}

// The bin of a linear value and its axis position: 0 unless both are above 0.
inline std::uint32_t frame_bin(float v, float o) {
    if (!(v > 0.0f) || !(o > 0.0f)) return 0;
    const float scaled = 256.0f * o;
    if (scaled >= 255.0f) return 255;
    return static_cast<std::uint32_t>(scaled);
}

// -1 when the value clips at black, +1 at white, 0 otherwise.
inline int frame_clipping(float v, float o, std::uint32_t kind) {
    if (v <= 0.0f) return -1;
    switch (kind) {
        case k_axis_curve:
            return o < 0.0f ? -1 : (o > 1.0f ? 1 : 0);
        case k_axis_photo:
            return o < k_photo_black ? -1 : (o >= 1.0f ? 1 : 0);
        default:
            return o < k_display_black ? -1 : (o >= k_display_white ? 1 : 0);
    }
}

// Counts `count` RGBA samples (four floats each) into `counters`
// (k_histogram_counters of them).
template <typename Counter>
inline void frame_histogram_row(const shared::FrameAnalysisParameters& p, const float* rgba,
                                std::size_t count, Counter* counters) {
    for (std::size_t i = 0; i < count; ++i) {
        float linear[3];
        for (std::uint32_t c = 0; c < 3; ++c) {
            const float v = frame_decode(rgba[4 * i + c], p.transfer);
            linear[c] = v;
            const float o = v > 0.0f ? frame_position(v, p.kind, p.peak) : 0.0f;
            counters[c * k_histogram_bins + frame_bin(v, o)] += 1;
            const int clipping = frame_clipping(v, o, p.kind);
            if (clipping < 0) counters[k_low_counters + c] += 1;
            if (clipping > 0) counters[k_high_counters + c] += 1;
        }
        const float y =
            (p.luminance[0] * linear[0] + p.luminance[1] * linear[1]) + p.luminance[2] * linear[2];
        const float h = y > 0.0f ? frame_position(y, p.kind, p.peak) : 0.0f;
        counters[3 * k_histogram_bins + frame_bin(y, h)] += 1;
    }
}

// The clipping map of `count` RGBA samples on a display axis: per colour
// channel -1, 0 or +1, and alpha 1.
inline void frame_clipping_row(const shared::FrameAnalysisParameters& p, const float* rgba,
                               std::size_t count, float* map) {
    for (std::size_t i = 0; i < count; ++i) {
        for (std::uint32_t c = 0; c < 3; ++c) {
            const float v = frame_decode(rgba[4 * i + c], p.transfer);
            const float o = v > 0.0f ? frame_position(v, k_axis_display, p.peak) : 0.0f;
            map[4 * i + c] = static_cast<float>(frame_clipping(v, o, k_axis_display));
        }
        map[4 * i + 3] = 1.0f;
    }
}

}  // namespace palomir::kernels
