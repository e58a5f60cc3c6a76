#pragma once

// The colours that text and frames are painted in, taken from sRGB values
// into the working space and from there into the values of a picture colour,
// so that painting in a picture's own values shows the colour asked for.
// Internal to the io module; pure functions, any thread.

#include <array>

#include "palomir/color/matrix.hpp"
#include "palomir/io/picture_color.hpp"

namespace palomir::io::detail {

// An sRGB-encoded colour (each channel 0 to 1) as linear Rec. 2020.
std::array<float, 3> rec2020_of_srgb(const std::array<double, 3>& srgb);

// 0xRRGGBB as sRGB channels from 0 to 1.
std::array<double, 3> srgb_of_hex(unsigned hex);

// How linear Rec. 2020 values become the values of a picture colour.
struct PaintEncoding {
    color::Matrix3 from_rec2020;  // to the colour's linear primaries
    enum class Curve { linear, srgb, gamma } curve = Curve::linear;
    double gamma = 1.0;  // the exponent of Curve::gamma
};

// Every colour outside the enumeration is treated as sRGB.
PaintEncoding paint_encoding_of(PictureColor color);

// The same picture colour's primaries without its curve.
PaintEncoding linear_paint_encoding_of(PictureColor color);

// Linear Rec. 2020 in the encoding: the matrix, then the curve on each
// channel (odd-symmetric, so negative values keep their sign).
std::array<float, 3> encoded(const PaintEncoding& encoding, const std::array<float, 3>& rec2020);

}  // namespace palomir::io::detail
