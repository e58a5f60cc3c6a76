#pragma once

// Thumbnails: small upright 8-bit pictures in Display P3 (with the sRGB
// curve) that the library shows before, or instead of, a full render. They are
// made from the bytes of a picture file (an ordinary picture, a JPEG preview
// embedded in a RAW file, a cached thumbnail) or from 8-bit sRGB samples (a
// bitmap preview of a RAW file), and encoded for the thumbnail cache.
//
// Free functions without state: any thread, several at once. Input bytes are
// only read during the call.
//
// Failures other than argument checks carry the message "the thumbnail cannot
// be read or written" and the details "decoder" ("image_io") and "reason".

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "palomir/foundation/error.hpp"
#include "palomir/io/picture_format.hpp"

namespace palomir::io {

// Red, green, blue and alpha a pixel, 8 bits each, alpha premultiplied, rows
// from the top: width × height × 4 bytes, upright, in Display P3.
struct Thumbnail {
    std::uint32_t width = 0;  // at least 1 each
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

// (x, y) → (a·x + c·y + tx, b·x + d·y + ty), in coordinates with the origin
// at the bottom-left corner and y upwards.
struct AffineTransform {
    double a = 1.0;
    double b = 0.0;
    double c = 0.0;
    double d = 1.0;
    double tx = 0.0;
    double ty = 0.0;

    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;
};

// The transform under which a picture of width × height, drawn into the
// rectangle (0, 0, width, height), comes out upright, and the upright size.
struct OrientationTransform {
    AffineTransform transform;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const OrientationTransform&, const OrientationTransform&) = default;
};

// `orientation` is the EXIF value 1 to 8; any other value counts as 1.
OrientationTransform orientation_transform(std::uint32_t orientation, std::uint32_t width,
                                           std::uint32_t height);

// A thumbnail of the picture whose long edge is at most `long_edge` (never
// enlarged), turned by `orientation` (the file's own orientation tag is not
// applied).
Result<Thumbnail> thumbnail_of_picture_file(std::span<const std::byte> bytes,
                                            std::uint32_t long_edge, std::uint32_t orientation);

// A thumbnail of 8-bit sRGB samples (red, green, blue a pixel, rows from the
// top), scaled so that its long edge is at most `long_edge`, and turned.
Result<Thumbnail> thumbnail_of_samples(std::span<const std::uint8_t> samples, std::uint32_t width,
                                       std::uint32_t height, std::uint32_t long_edge,
                                       std::uint32_t orientation);

// The thumbnail as a picture file with its Display P3 profile; `quality` from
// 0 to 1 for lossy formats. JPEG files hold no transparency.
Result<std::vector<std::uint8_t>> encode_thumbnail(const Thumbnail& thumbnail, PictureFormat format,
                                                   float quality);

}  // namespace palomir::io
