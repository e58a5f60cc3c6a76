#pragma once

// Display P3 pictures turned into sRGB in place, 8 bits a channel in and out,
// through tables for the transfer curve and a fixed-point matrix in linear
// light: a few lookups and nine multiplications a pixel, several times cheaper
// than the general colour transform and within one step of it. Where the
// processor has AVX2, eight pixels go at a time, with the same integer steps
// and so the same results.

#include <QImage>
#include <cstddef>

namespace palomir::style {

// Converts a Display P3 picture of format RGB32 or ARGB32 (alpha is kept) and
// tags it sRGB, the fastest way the processor offers. Returns false, leaving
// the picture untouched, for any other colour space or format; those take the
// general conversion.
bool convertDisplayP3ToSRgb(QImage& image);

// The ways the per-pixel work can run: plain code on every processor, or
// eight pixels a step with AVX2.
enum class PixelPath { plain, avx2 };

// Whether this processor (and build) can run the way.
bool pixelPathAvailable(PixelPath path);

// Converts `count` Display P3 pixels (0xAARRGGBB; alpha kept) to sRGB in
// place, the given way, which must be available.
void convertDisplayP3ToSRgbPixels(QRgb* pixels, std::size_t count, PixelPath path);

}  // namespace palomir::style
