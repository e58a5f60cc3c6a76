#pragma once

// The large benchmark files made from the 5640 × 3172 "Elephants" picture of
// Debian's mate-backgrounds package (17.9 MP): 14-bit camera mosaics in DNG
// files, Bayer or X-Trans, and a linear half-float DNG. Each file is written
// once per process into a temporary folder that is removed at exit.
//
// One thread at a time (benchmarks set up on the main thread).

#include <string>

#include "palomir/io/picture_decoder.hpp"

namespace palomir::bench {

inline constexpr const char* k_elephants =
    "/usr/share/backgrounds/mate/abstract/Elephants_5640x3172.jpg";
inline constexpr const char* k_elephants_missing =
    "the Elephants picture is missing: scripts/setup installs mate-backgrounds";

enum class Mosaic { bayer, xtrans };

// The picture's values in its own colour (sRGB), three floats a pixel; no
// pixels when the picture is missing or cannot be read.
const io::RgbSamples& elephants();

// The path of the picture as a camera mosaic DNG; empty when the picture is
// missing or the file cannot be written.
const std::string& elephants_mosaic_dng(Mosaic mosaic);

// The path of the picture as a linear half-float DNG; empty likewise.
const std::string& elephants_linear_dng();

}  // namespace palomir::bench
