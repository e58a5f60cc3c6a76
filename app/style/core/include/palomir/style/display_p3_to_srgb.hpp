#pragma once

// Display P3 pictures turned into sRGB in place, 8 bits a channel in and out,
// through tables for the transfer curve and a fixed-point matrix in linear
// light: a few lookups and nine multiplications a pixel, several times cheaper
// than the general colour transform and within one step of it.

#include <QImage>

namespace palomir::style {

// Converts a Display P3 picture of format RGB32 or ARGB32 (alpha is kept) and
// tags it sRGB. Returns false, leaving the picture untouched, for any other
// colour space or format; those take the general conversion.
bool convertDisplayP3ToSRgb(QImage& image);

}  // namespace palomir::style
