#pragma once

// The gain map of a picture with an HDR rendition: one byte a pixel, full
// size, that says how far each pixel's luminance in the rendition lies above
// (or below) the 8-bit picture's, in stops, quantised between the smallest
// and the largest gain. Both JPEG and HEIF files carry it with the same
// numbers. Internal to the io module; pure functions, any thread.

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
};

// The gain map of `picture`, whose samples are 8-bit in `color` and whose
// rendition is present. Gains are log2((A + 1/64) / (B + 1/64)) of the
// rendition's luminance A (negative and non-finite values count as 0) and
// the picture's luminance B through the colour's decoding, in double
// precision. Errors: out_of_memory "the gain map does not fit in memory".
Result<GainMap> gain_map_of(const OutputPicture& picture, PictureColor color);

}  // namespace palomir::io::detail
