#pragma once

// The codec side of picture writing: one function a format that turns
// interleaved 8- or 16-bit samples, an ICC profile and Exif data into the
// bytes of a file, through libjpeg-turbo, libpng, libtiff (with Exiv2 for its
// Exif directories) and libheif. Nothing above this layer knows a codec
// library. Internal to the io module; pure functions, any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "palomir/foundation/error.hpp"
#include "palomir/io/picture_format.hpp"

namespace palomir::io::detail {

struct GainMap;

struct RasterToWrite {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // 1 (grey), 3 (RGB) or 4 (RGB with straight alpha); JPEG takes 1 or 3.
    std::uint32_t channels = 3;
    std::uint32_t bits = 8;                 // 8, or 16 in little-endian order (PNG and TIFF)
    const std::uint8_t* samples = nullptr;  // rows without padding
    float quality = 1.0f;                   // 0 to 1, for lossy formats
    std::span<const std::uint8_t> icc;      // empty: none
    std::span<const std::uint8_t> exif;     // TIFF-structured; empty: none
    // JPEG and HEIF only: the gain map written beside the picture, with its
    // metadata; none when null.
    const GainMap* gain_map = nullptr;
};

// The file's bytes. Errors: internal, with the library's complaint as the
// message; the detail "unavailable" when no encoder for the format exists on
// this system.
Result<std::vector<std::uint8_t>> write_jpeg(const RasterToWrite& raster);
// Large pictures are encoded in strips on several threads, with libjpeg's
// standard Huffman tables; smaller ones in one piece with optimised tables.
// The strip encoding on its own, with strips of about `strip_rows` rows and
// the APP1 marker's bytes `exif` ("Exif\0\0" and the TIFF structure; empty:
// none).
Result<std::vector<std::uint8_t>> write_jpeg_in_strips(const RasterToWrite& raster,
                                                       std::uint32_t strip_rows,
                                                       const std::vector<std::uint8_t>& exif);
// The picture as write_jpeg writes it, then the gain map as a second JPEG
// picture of the same file, with the Multi-Picture index and the map's
// metadata; the map held at its headroom on the picture as it decodes
// (hold_at_decoded_picture).
Result<std::vector<std::uint8_t>> write_jpeg_with_gain_map(const RasterToWrite& raster,
                                                           const GainMap& map);
// Its parts, for pictures whose first picture is joined from strips: the gain
// map picture of the file, at `quality`, with the map's metadata, whose
// headroom is the one the map as decoded reaches on the pixels whose
// brightest channels decode to `picture_codes` (gain_map_reach.hpp; the map's
// own when empty) when that is above the map's own; the
// segments the first picture carries for it (the hdrgm XMP with the
// pictures' directory, the ISO 21496-1 version and the Multi-Picture index),
// put `app_end` bytes into a first picture of `primary_bytes` bytes without
// them, before a map picture of `map_bytes` bytes; and where the APPn
// segments after a JPEG stream's SOI end, where those segments go.
Result<std::vector<std::uint8_t>> gain_map_picture(const GainMap& map, float quality,
                                                   std::span<const std::uint8_t> picture_codes);
Result<std::vector<std::uint8_t>> primary_gain_map_segments(std::size_t app_end,
                                                            std::size_t primary_bytes,
                                                            std::size_t map_bytes);
std::size_t app_segments_end(std::span<const std::uint8_t> jpeg);
Result<std::vector<std::uint8_t>> write_png(const RasterToWrite& raster);
Result<std::vector<std::uint8_t>> write_tiff(const RasterToWrite& raster);
Result<std::vector<std::uint8_t>> write_heif(const RasterToWrite& raster);

Result<std::vector<std::uint8_t>> write_picture_bytes(PictureFormat format,
                                                      const RasterToWrite& raster);

}  // namespace palomir::io::detail
