#pragma once

// The statistics that accompany a rendered 8-bit picture: channel and
// luminance histograms, means and the shares of clipped pixels, measured on
// the encoded bytes so that they describe the picture exactly as delivered.
//
// Pure functions: any thread.

#include <array>
#include <cstdint>

#include "palomir/foundation/error.hpp"
#include "palomir/io/picture_color.hpp"
#include "palomir/io/picture_encoder.hpp"

namespace palomir::engine {

struct PictureStatistics {
    std::uint64_t pixels = 0;
    // Counter v counts the pixels whose channel byte is v.
    std::array<std::uint64_t, 256> red_histogram{};
    std::array<std::uint64_t, 256> green_histogram{};
    std::array<std::uint64_t, 256> blue_histogram{};
    // Of the relative luminance re-encoded with the picture's transfer curve.
    std::array<std::uint64_t, 256> luminance_histogram{};
    // In [0, 1].
    double mean_red = 0.0;
    double mean_green = 0.0;
    double mean_blue = 0.0;
    double mean_luminance = 0.0;
    // Pixels with a channel at 255.
    double clipped_highlights = 0.0;
    // Pixels with every channel at 0.
    double clipped_shadows = 0.0;
};

// Whether measure_picture accepts the picture: 8 bits a channel, at least one
// pixel with three samples each, and a picture colour that is not linear.
// Callers holding a picture from outside check it here first. Errors:
// invalid_argument "an argument is not valid" with the argument "picture" or
// "color" and the reason.
Status check_measured_picture(const io::OutputPicture& picture, io::PictureColor color);

// The statistics of the picture, encoded in `color`. Contract: the picture
// passes check_measured_picture.
PictureStatistics measure_picture(const io::OutputPicture& picture, io::PictureColor color);

}  // namespace palomir::engine
