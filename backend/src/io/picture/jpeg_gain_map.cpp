// JPEG files with a gain map: the picture as write_jpeg writes it, followed
// by the gain map as a second, greyscale JPEG picture, the two tied by a
// Multi-Picture Format index (CIPA DC-007) in the first picture's APP2
// segment. The map's metadata is in both picture's APPn segments: the
// primary picture holds the `hdrgm` version with the directory of the two
// pictures (XMP) and the ISO 21496-1 version; the map holds its `hdrgm` and
// HDRToneMap descriptions (one XMP packet) and the whole ISO 21496-1
// metadata.

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <vector>

#include "picture/big_endian_bytes.hpp"
#include "picture/gain_map_metadata.hpp"
#include "picture/gain_map_reach.hpp"
#include "picture/picture_writers.hpp"

namespace palomir::io::detail {
namespace {

constexpr std::string_view k_xmp_segment_prefix{"http://ns.adobe.com/xap/1.0/\0", 29};
constexpr std::string_view k_mpf_prefix{"MPF\0", 4};
constexpr std::uint8_t k_app1 = 0xE1;
constexpr std::uint8_t k_app2 = 0xE2;
// The longest payload one segment holds: its length counts itself.
constexpr std::size_t k_most_payload = 65535 - 2;

void put_text(std::vector<std::uint8_t>& out, std::string_view text) {
    out.insert(out.end(), text.begin(), text.end());
}

// An APPn segment of `prefix` and `payload`, appended to `out`.
Status append_segment(std::vector<std::uint8_t>& out, std::uint8_t marker, std::string_view prefix,
                      std::span<const std::uint8_t> payload) {
    const std::size_t length = prefix.size() + payload.size();
    if (length > k_most_payload) {
        return Error(ErrorCode::internal, "the gain map's metadata do not fit in a JPEG marker");
    }
    out.push_back(0xFF);
    out.push_back(marker);
    append_big_u16(out, static_cast<std::uint32_t>(length + 2));
    put_text(out, prefix);
    out.insert(out.end(), payload.begin(), payload.end());
    return {};
}

Status append_segment(std::vector<std::uint8_t>& out, std::uint8_t marker, std::string_view prefix,
                      std::string_view payload) {
    const auto* begin = reinterpret_cast<const std::uint8_t*>(payload.data());
    return append_segment(out, marker, prefix, std::span(begin, payload.size()));
}

// Where the APPn segments that follow SOI end: the new segments go there,
// after those libjpeg wrote (JFIF, Exif, ICC) and before the tables.
std::size_t end_of_app_segments(std::span<const std::uint8_t> jpeg) {
    std::size_t at = 2;
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] >= 0xE0 &&
           jpeg[at + 1] <= 0xEF) {
        at += 2 + ((std::size_t{jpeg[at + 2]} << 8) | jpeg[at + 3]);
    }
    return std::min(at, jpeg.size());
}

constexpr std::size_t k_mpf_entries = 2;
// The MP index directory: its three entries, its next-directory offset and
// the MP entries after it; offsets count from the byte-order mark.
constexpr std::uint32_t k_mpf_entries_at = 8 + 2 + 3 * 12 + 4;
constexpr std::size_t k_mpf_bytes = k_mpf_entries_at + 16 * k_mpf_entries;

// The MPF payload after "MPF\0": a big-endian TIFF structure with the MP
// index of the primary picture (the representative, a baseline MP primary
// picture, at offset 0) and the gain map `map_offset` bytes after the
// byte-order mark.
std::vector<std::uint8_t> mp_index(std::uint32_t primary_bytes, std::uint32_t map_bytes,
                                   std::uint32_t map_offset) {
    std::vector<std::uint8_t> out;
    out.reserve(k_mpf_bytes);
    put_text(out, "MM");
    append_big_u16(out, 42);
    append_big_u32(out, 8);  // the MP index directory
    append_big_u16(out, 3);
    append_big_u16(out, 0xB000);  // MPFVersion
    append_big_u16(out, 7);
    append_big_u32(out, 4);
    put_text(out, "0100");
    append_big_u16(out, 0xB001);  // NumberOfImages
    append_big_u16(out, 4);
    append_big_u32(out, 1);
    append_big_u32(out, k_mpf_entries);
    append_big_u16(out, 0xB002);  // MPEntry
    append_big_u16(out, 7);
    append_big_u32(out, 16 * k_mpf_entries);
    append_big_u32(out, k_mpf_entries_at);
    append_big_u32(out, 0);           // no attribute directory follows
    append_big_u32(out, 0x20030000);  // representative, JPEG, baseline MP primary picture
    append_big_u32(out, primary_bytes);
    append_big_u32(out, 0);
    append_big_u32(out, 0);  // no dependent pictures
    append_big_u32(out, 0);  // JPEG, no type of its own
    append_big_u32(out, map_bytes);
    append_big_u32(out, map_offset);
    append_big_u32(out, 0);
    return out;
}

// `segments` put into `jpeg` where its APPn segments end.
std::vector<std::uint8_t> with_segments(std::span<const std::uint8_t> jpeg,
                                        std::span<const std::uint8_t> segments) {
    const std::size_t at = end_of_app_segments(jpeg);
    std::vector<std::uint8_t> out;
    out.reserve(jpeg.size() + segments.size());
    out.insert(out.end(), jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(at));
    out.insert(out.end(), segments.begin(), segments.end());
    out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
    return out;
}

}  // namespace

Result<std::vector<std::uint8_t>> gain_map_picture(const GainMap& map, float quality,
                                                   std::span<const std::uint8_t> picture_codes) {
    RasterToWrite map_raster;
    map_raster.width = map.width;
    map_raster.height = map.height;
    map_raster.channels = 1;
    map_raster.bits = 8;
    map_raster.samples = map.bytes.data();
    map_raster.quality = quality;
    Result<std::vector<std::uint8_t>> map_jpeg = write_jpeg(map_raster);
    if (!map_jpeg) return std::move(map_jpeg).error();
    GainMap stated;
    stated.width = map.width;
    stated.height = map.height;
    stated.smallest = map.smallest;
    stated.largest = map.largest;
    stated.headroom = map.headroom;
    stated.color = map.color;
    if (!picture_codes.empty()) {
        const Result<double> headroom = stated_headroom_of_jpeg(map, picture_codes, *map_jpeg);
        if (!headroom) return headroom.error();
        stated.headroom = *headroom;
    }
    std::vector<std::uint8_t> map_segments;
    const std::vector<std::uint8_t> iso = iso_gain_map_metadata(stated);
    for (const Status& appended :
         {append_segment(map_segments, k_app1, k_xmp_segment_prefix, gain_map_picture_xmp(stated)),
          append_segment(map_segments, k_app2, k_iso_gain_map_urn, iso)}) {
        if (!appended) return appended.error();
    }
    return with_segments(*map_jpeg, map_segments);
}

Result<std::vector<std::uint8_t>> primary_gain_map_segments(std::size_t app_end,
                                                            std::size_t primary_bytes,
                                                            std::size_t map_bytes) {
    std::vector<std::uint8_t> segments;
    if (Status xmp =
            append_segment(segments, k_app1, k_xmp_segment_prefix, primary_gain_map_xmp(map_bytes));
        !xmp) {
        return xmp.error();
    }
    if (Status version =
            append_segment(segments, k_app2, k_iso_gain_map_urn, iso_gain_map_version());
        !version) {
        return version.error();
    }
    // The MP index's offsets count from its byte-order mark, after the
    // segment's marker, length and prefix.
    const std::size_t mpf_segment = 4 + k_mpf_prefix.size() + k_mpf_bytes;
    const std::size_t byte_order_at = app_end + segments.size() + 4 + k_mpf_prefix.size();
    const std::size_t primary_with_segments = primary_bytes + segments.size() + mpf_segment;
    if (primary_with_segments + map_bytes > std::numeric_limits<std::uint32_t>::max()) {
        return Error(ErrorCode::internal, "the picture is too large for a Multi-Picture index");
    }
    const std::vector<std::uint8_t> index = mp_index(
        static_cast<std::uint32_t>(primary_with_segments), static_cast<std::uint32_t>(map_bytes),
        static_cast<std::uint32_t>(primary_with_segments - byte_order_at));
    if (Status mpf = append_segment(segments, k_app2, k_mpf_prefix, index); !mpf)
        return mpf.error();
    return segments;
}

std::size_t app_segments_end(std::span<const std::uint8_t> jpeg) {
    return end_of_app_segments(jpeg);
}

Result<std::vector<std::uint8_t>> write_jpeg_with_gain_map(const RasterToWrite& raster,
                                                           const GainMap& map) {
    Result<std::vector<std::uint8_t>> primary = write_jpeg(raster);
    if (!primary) return std::move(primary).error();
    const Result<std::vector<std::uint8_t>> codes =
        brightest_codes_of_jpeg(*primary, raster.width, raster.height);
    if (!codes) return codes.error();
    GainMap held = map;
    hold_at_decoded_picture(held, *codes);
    Result<std::vector<std::uint8_t>> map_file = gain_map_picture(held, raster.quality, *codes);
    if (!map_file) return std::move(map_file).error();
    const Result<std::vector<std::uint8_t>> segments =
        primary_gain_map_segments(end_of_app_segments(*primary), primary->size(), map_file->size());
    if (!segments) return segments.error();
    std::vector<std::uint8_t> file = with_segments(*primary, *segments);
    file.insert(file.end(), map_file->begin(), map_file->end());
    return file;
}

}  // namespace palomir::io::detail
