#pragma once

// A reader of the JPEG files with gain maps that the picture writer makes,
// written from the formats' public descriptions rather than from the writer:
// the APPn segments before the first scan, the Multi-Picture Format index,
// both pictures decoded with libjpeg, the ISO 21496-1 metadata and the XMP
// descriptions parsed back, and the gain map applied to the base picture.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/io/xml.hpp"

namespace palomir::io::testing {

// The whole file; empty when it cannot be read.
std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path);

struct JpegSegment {
    std::uint8_t marker = 0;
    std::size_t payload_at = 0;  // in the file: the byte after the length
    std::vector<std::uint8_t> payload;
};

// The segments from SOI to the first SOS (SOS itself excluded); empty when
// the bytes do not start a JPEG stream or a length runs past the end.
std::vector<JpegSegment> jpeg_segments(std::span<const std::uint8_t> jpeg);

// The APPn payloads of `marker` that start with `prefix`, without it.
std::vector<std::string> segments_with_prefix(std::span<const std::uint8_t> jpeg,
                                              std::uint8_t marker, std::string_view prefix);

struct MpEntry {
    std::uint32_t attribute = 0;
    std::uint32_t size = 0;
    std::uint32_t offset = 0;  // from the byte-order mark; 0 for the first picture
    std::uint16_t dependent_first = 0;
    std::uint16_t dependent_second = 0;
};

struct MpIndex {
    std::string version;            // MPFVersion, as its four bytes
    std::uint32_t pictures = 0;     // NumberOfImages
    std::size_t byte_order_at = 0;  // in the file
    std::vector<MpEntry> entries;
};

// The MP index of the first APP2 "MPF" segment, in either byte order.
std::optional<MpIndex> mp_index(std::span<const std::uint8_t> jpeg);

// The bytes of picture `entry` of the index within the file.
std::span<const std::uint8_t> mp_picture(std::span<const std::uint8_t> jpeg, const MpIndex& index,
                                         std::size_t entry);

struct DecodedJpeg {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t components = 0;
    std::vector<std::uint8_t> samples;  // interleaved, rows from the top
};

// Through libjpeg, as any reader of an ordinary JPEG file would decode it.
std::optional<DecodedJpeg> decode_jpeg(std::span<const std::uint8_t> jpeg);

struct IsoGainMapMetadata {
    std::uint16_t minimum_version = 0;
    std::uint16_t writer_version = 0;
    // The rest only in the full form.
    bool full = false;
    bool multichannel = false;
    bool use_base_colour_space = false;
    double base_headroom = 0.0;
    double alternate_headroom = 0.0;
    double gain_map_min = 0.0;
    double gain_map_max = 0.0;
    double gamma = 0.0;
    double base_offset = 0.0;
    double alternate_offset = 0.0;
};

// The payload after the URN: the versions alone, or the whole metadata of one
// or three channels (the first channel's numbers are kept).
std::optional<IsoGainMapMetadata> parse_iso_gain_map(std::string_view payload);

// The value of the attribute or child element of local name `name` on the
// first element of local name `element` that has one, searched depth first.
std::optional<std::string> xmp_value(const XmlElement& root, std::string_view element,
                                     std::string_view name);

// What libheif finds of a HEIF file's gain map.
struct HeifGainMap {
    std::uint32_t width = 0;  // of the primary picture
    std::uint32_t height = 0;
    // The primary picture as libheif decodes it: red, green and blue
    // interleaved, rows from the top without padding.
    std::vector<std::uint8_t> base;
    std::vector<std::string> auxiliary_types;  // of the primary's auxiliary pictures
    // The first auxiliary picture: its size, its first channel as libheif
    // decodes it, and its XMP metadata blocks.
    std::uint32_t map_width = 0;
    std::uint32_t map_height = 0;
    std::vector<std::uint8_t> map;
    std::vector<std::string> map_xmp;
};

// Nothing when libheif cannot read the file or decode its pictures.
std::optional<HeifGainMap> read_heif_gain_map(std::span<const std::uint8_t> heif);

// A number of an XMP value, or NaN.
double xmp_number(const std::optional<std::string>& value);

}  // namespace palomir::io::testing
