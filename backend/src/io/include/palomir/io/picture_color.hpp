#pragma once

// The colour spaces in which pictures are written. The wire enumeration
// palomir.v1.ExportColorSpace lists the same colours in the same order,
// numbered from 1. The three linear colours are written with 16 bits a channel
// only.
//
// A plain enumeration: any thread.

#include <cstdint>

namespace palomir::io {

enum class PictureColor : std::uint8_t {
    srgb = 0,               // sRGB primaries, sRGB curve
    display_p3 = 1,         // Display P3 primaries, sRGB curve
    adobe_rgb = 2,          // Adobe RGB (1998), power 563/256
    rec2020 = 3,            // Rec. 2020 primaries, sRGB curve
    linear_srgb = 4,        // sRGB primaries, linear
    linear_display_p3 = 5,  // Display P3 primaries, linear
    linear_rec2020 = 6,     // Rec. 2020 primaries, linear
};

}  // namespace palomir::io
