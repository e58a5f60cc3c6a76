#pragma once

// Facts that LibRaw 0.20 does not hand over, read from a RAW file's own TIFF
// structure with the module's bounded TIFF reader: the opcode lists and the
// default crop of a DNG's raw image, and the previews stored in the file's
// directories. Internal to the io module; pure functions over the caller's
// bytes, any thread.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "palomir/io/raw_image.hpp"

namespace palomir::io::detail {

// A raw image stored as IEEE floating-point samples (SampleFormat 3), which
// LibRaw 0.20 without the DNG SDK or zlib either refuses or reads as
// integers. `strips` hold the rows from the top, `rows_per_strip` each (the
// last fewer); empty when the image is compressed, tiled, planar or its strips
// do not lie within the file, which `layout` then names.
struct FloatRawSamples {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t components = 0;  // samples per pixel
    std::uint32_t bits = 0;        // per sample
    bool little_endian = true;
    std::uint32_t rows_per_strip = 0;
    std::vector<std::span<const std::byte>> strips;
    std::string layout;    // why the strips are empty
    bool damaged = false;  // the strips do not lie within the file
};

// What the raw image's directory of a DNG file holds; empty spans and no
// crop for a file that is not TIFF-structured or a tag that is absent or
// unreadable.
struct DngRawDirectory {
    std::array<std::span<const std::byte>, 3> opcode_lists;  // OpcodeList1 to 3
    // DefaultCropOrigin and DefaultCropSize, relative to the active area.
    std::optional<std::array<double, 2>> crop_origin;
    std::optional<std::array<double, 2>> crop_size;
    // Present when the raw image's samples are floating point.
    std::optional<FloatRawSamples> float_samples;
};
DngRawDirectory read_dng_raw_directory(std::span<const std::byte> file);

// A preview stored in a directory: a JPEG file, or uncompressed 8-bit RGB
// strips that follow one another.
struct TiffPreview {
    bool jpeg = true;
    std::uint32_t width = 0;  // 0 when the directory does not say (a JPEG)
    std::uint32_t height = 0;
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
};
// The previews of the file's directories (the chain from the header and the
// directories they list as SubIFDs), in the order found; empty for a file that
// is not TIFF-structured.
std::vector<TiffPreview> tiff_previews(std::span<const std::byte> file);

// The picture of a file that stores its image as plain RGB rather than as
// sensor data, as a film scanner's NEF does: a full-size directory
// (NewSubfileType 0) of uncompressed, interleaved 8- or 16-bit RGB whose
// strips follow one another within the file. The largest such directory, with
// the ICC profile it embeds (or else the first directory's); nothing for a
// file without one.
struct TiffRgbPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t bits = 8;  // per sample, 8 or 16
    bool little_endian = true;
    std::span<const std::byte> samples;  // width × height × 3 samples, rows from the top
    std::span<const std::byte> icc;      // empty when none is embedded
};
std::optional<TiffRgbPicture> tiff_rgb_picture(std::span<const std::byte> file);

// The Make, Model and ImageDescription texts of the first directory of a
// TIFF-structured file, as stored (up to their first zero byte); each empty
// when absent. Nothing for a file that is not TIFF-structured.
std::optional<RecordedText> tiff_recorded_text(std::span<const std::byte> file);

// Why a TIFF structure that LibRaw 0.20 would parse is damaged: a directory
// entry of an unknown type, or whose values do not fit in the file, or a
// 36-site colour filter pattern without the 6 × 6 repeat before it (which
// LibRaw 0.20 cannot read safely). The structures looked at are those LibRaw
// parses as TIFF whatever their magic number: a file that begins with "II" or
// "MM" (but no CIFF file), and a JPEG file's Exif segment. Nothing for sound
// structures or a file without one.
std::optional<std::string> damaged_tiff_structure(std::span<const std::byte> file);

// Whether the file begins as a CIFF file (Canon CRW) does: "II", then the
// heap signature "HEAPCCDR" 6 bytes in.
bool has_ciff_signature(std::span<const std::byte> file);

// Whether every strip, tile and JPEG stream that the file's directories record
// lies within the file; true for a file that is not TIFF-structured.
bool tiff_data_within(std::span<const std::byte> file);

}  // namespace palomir::io::detail
