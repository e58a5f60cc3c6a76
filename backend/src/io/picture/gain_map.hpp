#pragma once

// The gain map of a picture with an HDR rendition: one byte a pixel, full
// size, that says how far each pixel's luminance in the rendition lies above
// (or below) the 8-bit picture's, in stops, quantised between the smallest
// and the largest gain. Both JPEG and HEIF files carry it with the same
// numbers. Internal to the io module; pure functions, any thread.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

#include "palomir/foundation/bulk_memory.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "palomir/io/picture_format.hpp"

namespace palomir::io::detail {

// Added to both luminances before their ratio is taken, so that black has a
// defined gain; the same for the base and the alternate picture.
inline constexpr double k_gain_map_offset = 1.0 / 64.0;

struct GainMap {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Row after row from the top: byte b stands for the gain
    // smallest + b / 255 × (largest − smallest) stops.
    BulkBytes bytes;
    double smallest = 0.0;  // log2 gains
    double largest = 0.0;
    // The rendition's headroom in stops (the alternate picture's); the base
    // picture's is 0.
    double headroom = 0.0;
    // The colour of the picture the gains apply to.
    PictureColor color = PictureColor::srgb;
};

// What the gain of a pixel is computed with: the light of each 8-bit code of
// the picture's colour and the luminance weights of red, green and blue.
struct GainWeights {
    std::array<double, 256> decoded{};
    std::array<double, 3> luminance{};
};

// The decoding of `color` (Adobe RGB's gamma of 563/256, the sRGB curve for
// every other colour) with `luminance`.
GainWeights gain_weights(PictureColor color, const std::array<double, 3>& luminance);

// The light of one of the rendition's values: negative and non-finite values
// count as none.
inline double rendition_light(float value) {
    return std::isfinite(value) && value > 0.0f ? static_cast<double>(value) : 0.0;
}

// The gain of one pixel in stops: log2((A + 1/64) / (B + 1/64)) of the
// rendition's luminance A from the red, green and blue at `values` and the
// picture's luminance B from the three samples at `samples`, in double
// precision. Every writer of gain maps computes it so, to the bit.
inline double pixel_gain(const GainWeights& weights, const std::uint8_t* samples,
                         const float* values) {
    const std::array<double, 3>& w = weights.luminance;
    const double base = w[0] * weights.decoded[samples[0]] + w[1] * weights.decoded[samples[1]] +
                        w[2] * weights.decoded[samples[2]];
    const double alternate = w[0] * rendition_light(values[0]) + w[1] * rendition_light(values[1]) +
                             w[2] * rendition_light(values[2]);
    return std::log2((alternate + k_gain_map_offset) / (std::max(base, 0.0) + k_gain_map_offset));
}

// The largest channel's 8-bit code of the picture's pixel at `samples`.
inline std::uint8_t largest_code(const std::uint8_t* samples) {
    return std::max({samples[0], samples[1], samples[2]});
}

// The largest gain of a pixel by its largest channel's code: the gain that
// takes that channel to the rendition's headroom, so that the map applied in
// full never passes the headroom it states.
inline std::array<double, 256> gain_ceilings(const GainWeights& weights, double headroom) {
    std::array<double, 256> ceilings{};
    for (std::size_t code = 0; code < ceilings.size(); ++code) {
        ceilings[code] = std::log2((std::exp2(headroom) + k_gain_map_offset) /
                                   (weights.decoded[code] + k_gain_map_offset));
    }
    return ceilings;
}

// The byte of a gain in a map from `smallest` with `scale` = 255 / (largest -
// smallest): the nearest whole number, halves away from zero.
inline std::uint8_t gain_code(double gain, double smallest, double scale) {
    return static_cast<std::uint8_t>(std::round((gain - smallest) * scale));
}

// The byte of a gain held at `ceiling`: gain_code's, or the one below it when
// that one would read back above the ceiling.
inline std::uint8_t gain_code_within(double gain, double ceiling, double smallest, double scale) {
    const double held = std::min(gain, ceiling);
    const std::uint8_t code = gain_code(held, smallest, scale);
    return code > 0 && smallest + code / scale > ceiling ? static_cast<std::uint8_t>(code - 1)
                                                         : code;
}

// The gain map of `picture`, whose samples are 8-bit in `color` and whose
// rendition is present. Gains are log2((A + 1/64) / (B + 1/64)) of the
// rendition's luminance A (negative and non-finite values count as 0) and
// the picture's luminance B through the colour's decoding, in double
// precision, each held at its pixel's ceiling (gain_ceilings) for the
// rendition's headroom. Errors: out_of_memory "the gain map does not fit in memory".
Result<GainMap> gain_map_of(const OutputPicture& picture, PictureColor color);

}  // namespace palomir::io::detail
