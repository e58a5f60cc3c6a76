#pragma once

// A scene with highlights over white for the tests of HDR pictures: an 8-bit
// sRGB picture and its rendition in linear light.

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "palomir/io/picture_encoder.hpp"

namespace palomir::io::testing {

inline constexpr std::array<double, 3> k_rec709_luminance{0.2126, 0.7152, 0.0722};

inline std::uint8_t srgb_encode(double linear) {
    const double v = std::clamp(linear, 0.0, 1.0);
    const double x = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1.0 / 2.4) - 0.055;
    return static_cast<std::uint8_t>(std::lround(x * 255.0));
}

// A scene with highlights over white: on the left, colour patches within
// white (the rendition is the picture in linear light); in the middle a grey
// ramp from black to white; on the right grey highlights from white up to
// `peak` times white, which the 8-bit picture clips to white. Smooth within
// each area, so that JPEG coding changes little.
inline OutputPicture highlights_over_white(std::uint32_t width, std::uint32_t height, double peak) {
    OutputPicture picture{width, height, 8, BulkBytes(std::size_t{width} * height * 3),
                          std::nullopt};
    HdrRendition rendition{std::log2(peak), std::vector<float>(std::size_t{width} * height * 3),
                           k_rec709_luminance};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const std::size_t at = (std::size_t{y} * width + x) * 3;
            const double along = (y + 0.5) / height;
            std::array<double, 3> light{};
            if (x < width / 3) {
                light = {0.05 + 0.6 * along, 0.3, 0.6 - 0.5 * along};
            } else if (x < 2 * width / 3) {
                light.fill(along);
            } else {
                light.fill(std::pow(peak, along));
            }
            for (int c = 0; c < 3; ++c) {
                picture.samples[at + c] = srgb_encode(light[c]);
                rendition.values[at + c] = static_cast<float>(light[c]);
            }
        }
    }
    picture.hdr = std::move(rendition);
    return picture;
}

}  // namespace palomir::io::testing
