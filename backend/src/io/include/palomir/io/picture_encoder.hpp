#pragma once

// Rendered pixels written as picture files: JPEG, PNG, TIFF and HEIF in one of
// the seven picture colours, with 8 or 16 bits a channel, the colour's ICC
// profile and the photo's capture metadata (camera, exposure, lens, capture
// date and zone offset, GPS position, software) as Exif; a JPEG or HEIF
// picture with an HDR rendition also carries its gain map (in JPEG a second
// picture of the file with a Multi-Picture index, ISO 21496-1 and XMP metadata;
// in HEIF an auxiliary picture with the XMP). The exporter writes
// files with write_picture, the render and merge services encode into memory
// with encode_picture, and computed masks become greyscale PNG files with
// encode_grey_png.
//
// Free functions without state: any thread, several at once. The caller's
// samples are only read during the call.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "palomir/foundation/bulk_memory.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/io/picture_format.hpp"
#include "palomir/io/raw_metadata.hpp"

namespace palomir::io {

// A high-dynamic-range rendition of a picture, kept as a gain map beside an
// 8-bit JPEG or HEIF base picture.
struct HdrRendition {
    // How far the rendition reaches above the base picture's white, in stops;
    // positive and finite.
    double headroom = 0.0;
    // Red, green and blue a pixel, linear light relative to the base white;
    // width × height × 3 values.
    std::vector<float> values;
    // The weights of red, green and blue that give the luminance.
    std::array<double, 3> luminance{};
};

// A picture ready to be written.
struct OutputPicture {
    std::uint32_t width = 0;  // at least 1 each
    std::uint32_t height = 0;
    std::uint8_t bits = 8;  // a channel: 8 or 16
    // Red, green and blue interleaved, no alpha, rows from the top without
    // padding, 16-bit samples little-endian: width × height × 3 × bits / 8
    // bytes, encoded in the picture's PictureColor. Resizing leaves new
    // samples unwritten: a renderer writes every one of them.
    BulkBytes samples;
    std::optional<HdrRendition> hdr;
};

// What is written into the file besides pixels. Of camera only make and model
// are written; of capture the capture time and clock, exposure time,
// aperture, focal length, lens and location.
struct PictureMetadata {
    CameraNames camera;
    CaptureDetails capture;
    std::uint32_t iso = 0;  // 0 when there is none
    std::string software;
    std::string description;  // the photo's own ImageDescription; empty when none
};

// The checks encode_picture and write_picture run first: a quality in [0, 1],
// at least one pixel, bits the format and colour can store (JPEG and HEIF 8,
// linear colours 16, an HDR rendition only with JPEG and HEIF), the sample
// count, and a usable HDR rendition. Failures: invalid_argument "an argument
// is not valid" with the details "argument" and "reason".
Status check_output_picture(const OutputPicture& picture, PictureFormat format, PictureColor color,
                            float quality);

// Whether a picture of `format` can be written with its HDR rendition: JPEG
// and HEIF files can, PNG and TIFF files cannot. Otherwise invalid_argument
// "the HDR rendition cannot be written here" with the argument "hdr" and a
// reason naming the format. Requests that ask for an HDR rendition are refused
// with it before they render; encode_picture and write_picture refuse a
// rendition with it too rather than drop it.
Status check_hdr_rendition_writable(PictureFormat format);

// The bytes of the picture file. `quality` is the lossy compression quality
// from 0 (smallest) to 1 (best); lossless formats ignore it. Errors: those of
// check_output_picture and check_hdr_rendition_writable; out_of_memory "the
// gain map does not fit in memory"; internal "the picture cannot be encoded"
// (details "decoder" "image_io" and "reason").
Result<std::vector<std::uint8_t>> encode_picture(const OutputPicture& picture, PictureFormat format,
                                                 PictureColor color,
                                                 const PictureMetadata& metadata, float quality);

// Writes the picture through a temporary file beside `target`, moved into
// place at the end, so a reader never sees half a picture. Without `replace`
// an existing target stays and the write fails ("a file exists at the path",
// detail "exists"). Errors: those of encode_picture but internal;
// file_write_failed "the picture cannot be written" (details "path" and
// "reason") when it cannot be encoded; those of the temporary file and the
// final move. With `beneath`, `target` lies below that folder and the
// folders between are reached without following a link
// (write_file_atomically_beneath).
Status write_picture(const std::filesystem::path& target, const OutputPicture& picture,
                     PictureFormat format, PictureColor color, const PictureMetadata& metadata,
                     bool replace, float quality,
                     const std::optional<std::filesystem::path>& beneath = std::nullopt);

// write_picture in two steps, so that the encoding (long for HEIF) may be
// made ahead of the write and abandoned: the file's bytes, with the errors of
// write_picture's encoding (file_write_failed "the picture cannot be written"
// without the "path" detail); then those bytes written as write_picture
// writes them, with the errors of its write.
Result<std::vector<std::uint8_t>> encode_picture_file(const OutputPicture& picture,
                                                      PictureFormat format, PictureColor color,
                                                      const PictureMetadata& metadata,
                                                      float quality);
Status write_picture_file(const std::filesystem::path& target, std::span<const std::uint8_t> bytes,
                          bool replace,
                          const std::optional<std::filesystem::path>& beneath = std::nullopt);

// A greyscale PNG of one byte a pixel, rows from the top. Errors:
// invalid_argument "the image cannot be encoded" (argument "samples") when
// the bytes are not width × height, at least one pixel; internal "the image
// cannot be encoded" when libpng fails.
Result<std::vector<std::uint8_t>> encode_grey_png(std::span<const std::uint8_t> samples,
                                                  std::uint32_t width, std::uint32_t height);

}  // namespace palomir::io
