#pragma once

// How JPEG files are encoded in strips, shared by the writer of whole
// pictures (jpeg_writer.cpp) and the encoder of pictures that arrive a few
// rows at a time (jpeg_stream.cpp), so that both cut a picture at the same
// rows and write the same bytes. Internal to the io module; pure functions,
// any thread.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "palomir/foundation/error.hpp"
#include "palomir/io/jpeg_stream.hpp"
#include "picture/picture_writers.hpp"

namespace palomir::io::detail {

// The strips of one picture. Each strip is whole MCU rows and one restart
// interval of one baseline scan with libjpeg's standard tables; a picture of
// one strip has no restart interval and, when `optimize`, Huffman tables of
// its own.
struct StripLayout {
    std::uint32_t rows_per_strip = 0;
    std::uint32_t strips = 0;
    unsigned interval = 0;  // MCUs a restart interval; 0 for a single strip
    bool optimize = false;
};

// Strips of about `strip_rows` rows (at least one MCU row, at most what a
// restart interval can count).
StripLayout strips_of_about(const RasterToWrite& raster, std::uint32_t strip_rows);

// What write_jpeg cuts the raster into: below a megapixel one strip with
// optimised tables, above it four strips (more where a restart interval
// cannot count a quarter), on any machine.
StripLayout jpeg_strip_layout(const RasterToWrite& raster);

// One strip as a self-contained JPEG stream: `rows` rows of the raster's
// width from `first` (the strip's first sample) on, with the layout's restart
// interval and tables. Only with `headers` (the first strip) the ICC profile
// and, when `exif` is not empty, its APP1 marker ("Exif\0\0" and the TIFF
// structure) before it. An error with libjpeg's complaint when it fails.
Result<std::vector<std::uint8_t>> encode_strip(const RasterToWrite& raster,
                                               const std::uint8_t* first, std::uint32_t rows,
                                               const StripLayout& layout, bool headers,
                                               std::span<const std::uint8_t> exif);

// Where the parts of a JPEG stream that libjpeg wrote lie.
struct StreamLayout {
    std::size_t markers = 0;  // just past SOI and the APP0 segments: where APP1 goes
    std::size_t frame = 0;    // the SOF0 marker
    std::size_t data = 0;     // the first byte of entropy-coded data
};

// Nothing when the markers are not found.
std::optional<StreamLayout> stream_layout(std::span<const std::uint8_t> bytes);

// Sets the picture height in the frame header at `frame`.
void set_frame_height(std::vector<std::uint8_t>& stream, std::size_t frame, std::uint32_t height);

// The restart marker that precedes strip `strip` (1 and later) of a file.
std::uint8_t restart_marker(std::uint32_t strip);

// The payload of the APP1 marker that carries TIFF-structured Exif data:
// "Exif\0\0" and the data; empty for no data. Errors: internal "the Exif data
// do not fit in a JPEG marker".
Result<std::vector<std::uint8_t>> exif_marker_payload(std::span<const std::uint8_t> exif);

// A file's bytes in order, as views of the encoded strips and of `markers`,
// the bytes placed between them; moving the value keeps the views valid.
struct JpegFilePieces {
    std::vector<std::uint8_t> markers;
    std::vector<std::span<const std::byte>> pieces;
    // The piece before which the APPn segments after SOI end.
    std::size_t app_end_piece = 0;
};

// The file of a streamed picture, joined as write_jpeg joins its strips, with
// the APP1 marker of `exif_payload` (none when empty) where libjpeg writes it.
// Errors: a strip's encoding error; internal "the encoder wrote no scan".
Result<JpegFilePieces> jpeg_file_pieces(const EncodedJpeg& jpeg,
                                        std::span<const std::uint8_t> exif_payload);

}  // namespace palomir::io::detail
