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
#include <cstring>
#include <limits>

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

// One sample as the axis defines it: decoded by the transfer, placed on the
// axis, binned and tested for clipping. The row functions below give the same
// results through FrameThresholds.
struct SampleOutcome {
    std::uint32_t bin;
    int clipping;  // -1 at black, +1 at white, 0 between
};

inline SampleOutcome frame_sample(float sample, std::uint32_t transfer, std::uint32_t kind,
                                  float peak) {
    const float v = frame_decode(sample, transfer);
    if (!(v > 0.0f)) return {0, v <= 0.0f ? -1 : 0};
    const float o = frame_position(v, kind, peak);
    return {frame_bin(v, o), frame_clipping(v, o, kind)};
}

// The luminance bin of a linear luminance y.
inline std::uint32_t frame_luminance_bin(float y, std::uint32_t kind, float peak) {
    if (!(y > 0.0f)) return 0;
    return frame_bin(y, frame_position(y, kind, peak));
}

// Every outcome of an axis is a step function of the sample, rising with it:
// the decoding curves and the axis positions rise with their argument. So a
// sample's bin is the number of bin thresholds it reaches, and it clips where
// it lies below one threshold or reaches another; finding them once per axis
// leaves no power or logarithm to take per sample but the luminance's
// decoding. A threshold is the smallest sample that reaches the outcome, or
// NaN when none does (NaN is reached by nothing).
//
// To find a bin without a search, the positive floats are cut into buckets
// by their top 16 bits (about 0.8 % of a value wide), and each bucket keeps
// the bin of its smallest value; a sample then reaches at most a threshold or
// two beyond its bucket's bin.
inline constexpr std::uint32_t k_threshold_buckets = (0x7f800000u >> 16) + 1;

struct FrameThresholds {
    // Entry b: a sample is in bin b + 1 or above from here. Entry 255 is NaN,
    // which ends every walk along the thresholds.
    float channel[k_histogram_bins];
    float luminance[k_histogram_bins];  // the same for linear luminance
    float not_low;                      // samples below it clip at black
    float high;                         // samples from it on clip at white
    std::uint8_t channel_start[k_threshold_buckets];
    std::uint8_t luminance_start[k_threshold_buckets];
};

// The smallest positive float for which `reaches` holds, or NaN. `reaches`
// must hold for a suffix of the positive floats.
template <typename Predicate>
inline float frame_threshold(Predicate&& reaches) {
    std::uint32_t lo = 1;           // the smallest positive float
    std::uint32_t hi = 0x7f800000;  // infinity
    auto value = [](std::uint32_t bits) {
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    };
    if (!reaches(value(hi))) return std::numeric_limits<float>::quiet_NaN();
    while (lo < hi) {
        const std::uint32_t mid = lo + (hi - lo) / 2;
        if (reaches(value(mid))) {
            hi = mid;
        } else {
            lo = mid + 1;
        }
    }
    return value(lo);
}

// How many of the 255 ascending thresholds `value` reaches, by bisection.
inline std::uint32_t frame_threshold_bin(const float* thresholds, float value) {
    std::uint32_t n = 0;
    for (std::uint32_t step = 128; step > 0; step >>= 1) {
        if (value >= thresholds[n + step - 1]) n += step;
    }
    return n;
}

// The same through the buckets: the bin of `value`'s bucket, then the
// thresholds it reaches beyond it.
inline std::uint32_t frame_lookup_bin(const float* thresholds, const std::uint8_t* starts,
                                      float value) {
    if (!(value > 0.0f)) return 0;
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    std::uint32_t bin = starts[bits >> 16];
    // Mostly one threshold at most lies within a bucket: that step without a
    // branch, the rare others by the walk.
    bin += value >= thresholds[bin] ? 1u : 0u;
    while (value >= thresholds[bin]) ++bin;
    return bin;
}

// Fills `t` (large: keep it off small stacks) for the axis of `p`.
inline void frame_thresholds(const shared::FrameAnalysisParameters& p, FrameThresholds& t) {
    for (std::uint32_t b = 1; b < k_histogram_bins; ++b) {
        t.channel[b - 1] = frame_threshold(
            [&](float s) { return frame_sample(s, p.transfer, p.kind, p.peak).bin >= b; });
        t.luminance[b - 1] =
            frame_threshold([&](float y) { return frame_luminance_bin(y, p.kind, p.peak) >= b; });
    }
    t.channel[k_histogram_bins - 1] = std::numeric_limits<float>::quiet_NaN();
    t.luminance[k_histogram_bins - 1] = std::numeric_limits<float>::quiet_NaN();
    t.not_low = frame_threshold(
        [&](float s) { return frame_sample(s, p.transfer, p.kind, p.peak).clipping >= 0; });
    t.high = frame_threshold(
        [&](float s) { return frame_sample(s, p.transfer, p.kind, p.peak).clipping > 0; });
    for (std::uint32_t k = 0; k < k_threshold_buckets; ++k) {
        const std::uint32_t bits = k << 16;
        float smallest;
        std::memcpy(&smallest, &bits, sizeof smallest);
        t.channel_start[k] = static_cast<std::uint8_t>(frame_threshold_bin(t.channel, smallest));
        t.luminance_start[k] =
            static_cast<std::uint8_t>(frame_threshold_bin(t.luminance, smallest));
    }
}

// -1, 0 or +1 as frame_sample's clipping; NaN clips nowhere.
inline int frame_threshold_clipping(const FrameThresholds& t, float sample) {
    if (sample >= t.high) return 1;
    return sample < t.not_low || sample <= 0.0f ? -1 : 0;
}

// Counts `count` RGBA samples (four floats each) into `counters`
// (k_histogram_counters of them).
template <typename Counter>
inline void frame_histogram_row(const shared::FrameAnalysisParameters& p, const FrameThresholds& t,
                                const float* rgba, std::size_t count, Counter* counters) {
    for (std::size_t i = 0; i < count; ++i) {
        float linear[3];
        for (std::uint32_t c = 0; c < 3; ++c) {
            const float s = rgba[4 * i + c];
            linear[c] = frame_decode(s, p.transfer);
            counters[c * k_histogram_bins + frame_lookup_bin(t.channel, t.channel_start, s)] += 1;
            // Counted without branches: samples clip at random.
            counters[k_low_counters + c] += (s < t.not_low) | (s <= 0.0f) ? 1 : 0;
            counters[k_high_counters + c] += s >= t.high ? 1 : 0;
        }
        const float y =
            (p.luminance[0] * linear[0] + p.luminance[1] * linear[1]) + p.luminance[2] * linear[2];
        counters[3 * k_histogram_bins + frame_lookup_bin(t.luminance, t.luminance_start, y)] += 1;
    }
}

// The clipping map of `count` RGBA samples on a display axis: per colour
// channel -1, 0 or +1, and alpha 1.
inline void frame_clipping_row(const FrameThresholds& t, const float* rgba, std::size_t count,
                               float* map) {
    for (std::size_t i = 0; i < count; ++i) {
        for (std::uint32_t c = 0; c < 3; ++c) {
            map[4 * i + c] = static_cast<float>(frame_threshold_clipping(t, rgba[4 * i + c]));
        }
        map[4 * i + 3] = 1.0f;
    }
}

}  // namespace palomir::kernels
