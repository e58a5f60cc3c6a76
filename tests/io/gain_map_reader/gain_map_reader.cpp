/*
 * Takes JPEG and HEIF bytes apart into plain values that tests can compare. For JPEG, one walk
 * over the header segments feeds both the prefix search and the Multi-Picture index, whose entries
 * then cut single pictures out of the file for libjpeg to decode. The ISO metadata and XMP lookups
 * work on pieces already extracted. HEIF input takes a separate path through libheif alone. No
 * state is kept between calls, and input bytes that fail a check give an empty result or NaN.
 */
#include "gain_map_reader.hpp"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>

// After <cstdio>: the header uses size_t and FILE without including them.
// clang-format off
#include <jpeglib.h>
// clang-format on
#include <libheif/heif.h>

namespace palomir::io::testing {
namespace {

// The high byte is widened before the shift. The bytes 12 34 (hex) give 0x1234 with big set,
// 0x3412 without.
std::uint32_t read_u16(const std::uint8_t* at, bool big) {
    return big ? (std::uint32_t{at[0]} << 8) | at[1] : (std::uint32_t{at[1]} << 8) | at[0];
}

std::uint32_t read_u32(const std::uint8_t* at, bool big) {
    return big ? (read_u16(at, true) << 16) | read_u16(at + 2, true)
               : (read_u16(at + 2, false) << 16) | read_u16(at, false);
}

// libjpeg knows only the manager, so it has to stay the first member: the error handler casts the
// manager's address back to the whole struct to reach the jump buffer.
struct DecodeErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// Replaces libjpeg's own error_exit, which would end the process. The handler must not return, so
// it jumps back to the setjmp in decode_jpeg.
[[noreturn]] void jump_on_error(j_common_ptr info) {
    std::longjmp(reinterpret_cast<DecodeErrors*>(info->err)->jump, 1);
}

// A libjpeg error leaves this function by longjmp, not by return; its locals have no destructors
// to skip, and the samples belong to the caller's out.
bool decode_into(jpeg_decompress_struct& info, std::span<const std::uint8_t> jpeg,
                 DecodedJpeg& out) {
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK) return false;
    jpeg_start_decompress(&info);
    out.width = info.output_width;
    out.height = info.output_height;
    out.components = static_cast<std::uint32_t>(info.output_components);
    out.samples.resize(std::size_t{out.width} * out.height * out.components);
    while (info.output_scanline < info.output_height) {
        // jpeg_read_scanlines advances output_scanline, which both ends the loop and picks the
        // next row: at width 10 with 3 components, scanline 2 starts at byte 60.
        JSAMPROW row =
            out.samples.data() + std::size_t{info.output_scanline} * out.width * out.components;
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    return true;
}

}  // namespace

std::vector<std::uint8_t> read_file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<JpegSegment> jpeg_segments(std::span<const std::uint8_t> jpeg) {
    std::vector<JpegSegment> segments;
    if (jpeg.size() < 2 || jpeg[0] != 0xFF || jpeg[1] != 0xD8) return {};
    std::size_t at = 2;
    // Marker and length, four bytes, must be left. Anything but 0xFF here ends the walk and keeps
    // the segments found.
    while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
        // The length counts its own two bytes but not the marker. A segment at 2 with length 16
        // has 14 payload bytes from 6 on, and the next marker is at 20.
        const std::size_t length = read_u16(&jpeg[at + 2], true);
        // A length too small for itself or running past the end discards the segments already
        // collected as well.
        if (length < 2 || at + 2 + length > jpeg.size()) return {};
        JpegSegment segment;
        segment.marker = jpeg[at + 1];
        segment.payload_at = at + 4;
        segment.payload.assign(jpeg.begin() + static_cast<std::ptrdiff_t>(at + 4),
                               jpeg.begin() + static_cast<std::ptrdiff_t>(at + 2 + length));
        segments.push_back(std::move(segment));
        at += 2 + length;
    }
    return segments;
}

std::vector<std::string> segments_with_prefix(std::span<const std::uint8_t> jpeg,
                                              std::uint8_t marker, std::string_view prefix) {
    std::vector<std::string> found;
    for (const JpegSegment& segment : jpeg_segments(jpeg)) {
        const std::string_view payload(reinterpret_cast<const char*>(segment.payload.data()),
                                       segment.payload.size());
        if (segment.marker == marker && payload.starts_with(prefix)) {
            found.emplace_back(payload.substr(prefix.size()));
        }
    }
    return found;
}

std::optional<MpIndex> mp_index(std::span<const std::uint8_t> jpeg) {
    for (const JpegSegment& segment : jpeg_segments(jpeg)) {
        const std::vector<std::uint8_t>& p = segment.payload;
        // The first segment with this identifier decides: once it is found, a failed check below
        // returns nothing instead of trying later segments.
        if (segment.marker != 0xE2 || p.size() < 4 || std::memcmp(p.data(), "MPF\0", 4) != 0) {
            continue;
        }
        const std::uint8_t* tiff = p.data() + 4;
        const std::size_t size = p.size() - 4;
        if (size < 8) return std::nullopt;
        const bool big = tiff[0] == 'M' && tiff[1] == 'M';
        if (!big && !(tiff[0] == 'I' && tiff[1] == 'I')) return std::nullopt;
        if (read_u16(tiff + 2, big) != 42) return std::nullopt;
        const std::uint32_t directory = read_u32(tiff + 4, big);
        if (directory + 2 > size) return std::nullopt;
        const std::uint32_t count = read_u16(tiff + directory, big);
        // Directory entries take 12 bytes each after the two-byte count: a directory at 8 with 3
        // entries needs 46 bytes.
        if (directory + 2 + std::size_t{count} * 12 > size) return std::nullopt;
        MpIndex index;
        index.byte_order_at = segment.payload_at + 4;
        std::uint32_t entries_at = 0;
        std::uint32_t entries_bytes = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t* entry = tiff + directory + 2 + 12 * i;
            const std::uint32_t tag = read_u16(entry, big);
            if (tag == 0xB000) index.version.assign(reinterpret_cast<const char*>(entry + 8), 4);
            if (tag == 0xB001) index.pictures = read_u32(entry + 8, big);
            // For this tag the value field holds an offset to the entries, and the count field
            // their length in bytes.
            if (tag == 0xB002) {
                entries_bytes = read_u32(entry + 4, big);
                entries_at = read_u32(entry + 8, big);
            }
        }
        // An MP entry is 16 bytes, so a length of 32 yields two. Without the 0xB002 tag both
        // numbers stay zero and the index comes back with no entries.
        if (entries_bytes % 16 != 0 || std::size_t{entries_at} + entries_bytes > size) {
            return std::nullopt;
        }
        for (std::uint32_t at = entries_at; at < entries_at + entries_bytes; at += 16) {
            index.entries.push_back(
                {.attribute = read_u32(tiff + at, big),
                 .size = read_u32(tiff + at + 4, big),
                 .offset = read_u32(tiff + at + 8, big),
                 .dependent_first = static_cast<std::uint16_t>(read_u16(tiff + at + 12, big)),
                 .dependent_second = static_cast<std::uint16_t>(read_u16(tiff + at + 14, big))});
        }
        return index;
    }
    return std::nullopt;
}

std::span<const std::uint8_t> mp_picture(std::span<const std::uint8_t> jpeg, const MpIndex& index,
                                         std::size_t entry) {
    const MpEntry& e = index.entries.at(entry);
    // With the byte-order mark at 28, an offset of 1000 means file position 1028, while offset 0
    // means the start of the file.
    const std::size_t start = e.offset == 0 ? 0 : index.byte_order_at + e.offset;
    // start is checked first so that the subtraction cannot wrap; a picture reaching past the end
    // gives an empty span.
    if (start > jpeg.size() || e.size > jpeg.size() - start) return {};
    return jpeg.subspan(start, e.size);
}

std::optional<DecodedJpeg> decode_jpeg(std::span<const std::uint8_t> jpeg) {
    jpeg_decompress_struct info;
    DecodeErrors errors;
    std::memset(&info, 0, sizeof info);
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jump_on_error;
    DecodedJpeg out;
    volatile bool decoded = false;
    jpeg_create_decompress(&info);
    // setjmp returns 0 the first time and the decode runs; a libjpeg error returns here again with
    // 1, so decoded stays false. The destroy call below then runs for success and failure alike.
    if (setjmp(errors.jump) == 0) decoded = decode_into(info, jpeg, out);
    jpeg_destroy_decompress(&info);
    if (!decoded) return std::nullopt;
    return out;
}

std::optional<IsoGainMapMetadata> parse_iso_gain_map(std::string_view payload) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(payload.data());
    if (payload.size() < 4) return std::nullopt;
    IsoGainMapMetadata m;
    m.minimum_version = static_cast<std::uint16_t>(read_u16(p, true));
    m.writer_version = static_cast<std::uint16_t>(read_u16(p + 2, true));
    if (payload.size() == 4) return m;
    const std::uint8_t flags = p[4];
    m.full = true;
    m.multichannel = (flags & 0x80) != 0;
    m.use_base_colour_space = (flags & 0x40) != 0;
    const std::size_t channels = m.multichannel ? 3 : 1;
    // One channel makes 61 bytes, three make 141. The match is exact, which puts the fixed offsets
    // below in range.
    if (payload.size() != 5 + 16 + channels * 40) return std::nullopt;
    // Numerator, then denominator, four big-endian bytes each. Signed, FFFFFFFF over 64 gives
    // -0.015625; unsigned, the same bits stand for 4294967295. A zero denominator gives NaN rather
    // than a failure.
    const auto fraction = [&](std::size_t at, bool is_signed) {
        const std::uint32_t numerator = read_u32(p + at, true);
        const std::uint32_t denominator = read_u32(p + at + 4, true);
        const double n = is_signed ? static_cast<double>(static_cast<std::int32_t>(numerator))
                                   : static_cast<double>(numerator);
        return denominator == 0 ? std::numeric_limits<double>::quiet_NaN() : n / denominator;
    };
    m.base_headroom = fraction(5, false);
    m.alternate_headroom = fraction(13, false);
    // Five fractions of eight bytes per channel start here, after the two headrooms; bytes 21 to
    // 60 are the first channel, and further channels are not read.
    m.gain_map_min = fraction(21, true);
    m.gain_map_max = fraction(29, true);
    m.gamma = fraction(37, false);
    m.base_offset = fraction(45, true);
    m.alternate_offset = fraction(53, true);
    return m;
}

std::optional<std::string> xmp_value(const XmlElement& root, std::string_view element,
                                     std::string_view name) {
    // A matching element without the name doesn't end the search, which goes on into its children.
    // Where both exist, the attribute wins over the child element.
    if (root.name == element) {
        for (const XmlAttribute& attribute : root.attributes) {
            if (attribute.name == name) return attribute.value;
        }
        for (const XmlElement& child : root.children) {
            if (child.name == name) return child.text;
        }
    }
    for (const XmlElement& child : root.children) {
        if (std::optional<std::string> found = xmp_value(child, element, name)) return found;
    }
    return std::nullopt;
}

std::optional<HeifGainMap> read_heif_gain_map(std::span<const std::uint8_t> heif) {
    // Owns the libheif objects that outlive a single step, so that an early return frees what was
    // obtained so far. Images and handles go before the context.
    struct Held {
        heif_context* context = heif_context_alloc();
        heif_image_handle* primary = nullptr;
        heif_image_handle* map = nullptr;
        heif_image* decoded = nullptr;
        heif_image* base = nullptr;
        ~Held() {
            if (base != nullptr) heif_image_release(base);
            if (decoded != nullptr) heif_image_release(decoded);
            if (map != nullptr) heif_image_handle_release(map);
            if (primary != nullptr) heif_image_handle_release(primary);
            heif_context_free(context);
        }
    } held;
    // The context keeps pointing into heif, so the caller's bytes must stay in place until held is
    // destroyed at return.
    if (heif_context_read_from_memory_without_copy(held.context, heif.data(), heif.size(), nullptr)
                .code != heif_error_Ok ||
        heif_context_get_primary_image_handle(held.context, &held.primary).code != heif_error_Ok) {
        return std::nullopt;
    }
    HeifGainMap found;
    found.width = static_cast<std::uint32_t>(heif_image_handle_get_width(held.primary));
    found.height = static_cast<std::uint32_t>(heif_image_handle_get_height(held.primary));
    if (heif_decode_image(held.primary, &held.base, heif_colorspace_RGB,
                          heif_chroma_interleaved_RGB, nullptr)
            .code != heif_error_Ok) {
        return std::nullopt;
    }
    int base_stride = 0;
    const std::uint8_t* base_plane =
        heif_image_get_plane_readonly(held.base, heif_channel_interleaved, &base_stride);
    if (base_plane == nullptr) return std::nullopt;
    for (std::uint32_t y = 0; y < found.height; ++y) {
        const std::uint8_t* row =
            base_plane + std::size_t{y} * static_cast<std::size_t>(base_stride);
        found.base.insert(found.base.end(), row, row + std::size_t{found.width} * 3);
    }
    const int count = heif_image_handle_get_number_of_auxiliary_images(held.primary, 0);
    std::vector<heif_item_id> ids(static_cast<std::size_t>(count));
    heif_image_handle_get_list_of_auxiliary_image_IDs(held.primary, 0, ids.data(), count);
    for (std::size_t i = 0; i < ids.size(); ++i) {
        heif_image_handle* aux = nullptr;
        if (heif_image_handle_get_auxiliary_image_handle(held.primary, ids[i], &aux).code !=
            heif_error_Ok) {
            return std::nullopt;
        }
        const char* type = nullptr;
        if (heif_image_handle_get_auxiliary_type(aux, &type).code == heif_error_Ok) {
            found.auxiliary_types.emplace_back(type);
            heif_image_handle_free_auxiliary_types(aux, &type);
        }
        // The first handle passes to held and is released with it; the others are needed only for
        // their type.
        if (i == 0) {
            held.map = aux;
        } else {
            heif_image_handle_release(aux);
        }
    }
    if (held.map == nullptr) return found;
    found.map_width = static_cast<std::uint32_t>(heif_image_handle_get_width(held.map));
    found.map_height = static_cast<std::uint32_t>(heif_image_handle_get_height(held.map));
    const int blocks = heif_image_handle_get_number_of_metadata_blocks(held.map, "mime");
    std::vector<heif_item_id> block_ids(static_cast<std::size_t>(blocks));
    heif_image_handle_get_list_of_metadata_block_IDs(held.map, "mime", block_ids.data(), blocks);
    for (const heif_item_id id : block_ids) {
        std::string xmp(heif_image_handle_get_metadata_size(held.map, id), '\0');
        if (heif_image_handle_get_metadata(held.map, id, xmp.data()).code != heif_error_Ok) {
            return std::nullopt;
        }
        found.map_xmp.push_back(std::move(xmp));
    }
    // As libheif gives it: the first channel of whatever it decodes to.
    if (heif_decode_image(held.map, &held.decoded, heif_colorspace_undefined, heif_chroma_undefined,
                          nullptr)
            .code != heif_error_Ok) {
        return std::nullopt;
    }
    // Luma is tried first, red next; the break keeps a second plane from being appended. If
    // neither exists, map stays empty.
    for (const heif_channel channel : {heif_channel_Y, heif_channel_R}) {
        int stride = 0;
        const std::uint8_t* plane = heif_image_get_plane_readonly(held.decoded, channel, &stride);
        if (plane == nullptr) continue;
        for (std::uint32_t y = 0; y < found.map_height; ++y) {
            const std::uint8_t* row = plane + std::size_t{y} * static_cast<std::size_t>(stride);
            found.map.insert(found.map.end(), row, row + found.map_width);
        }
        break;
    }
    return found;
}

double xmp_number(const std::optional<std::string>& value) {
    if (!value) return std::numeric_limits<double>::quiet_NaN();
    char* end = nullptr;
    const double number = std::strtod(value->c_str(), &end);
    // strtod leaves end at the start when it finds no number. Text after a number is ignored:
    // "1.5x" gives 1.5.
    return end == value->c_str() ? std::numeric_limits<double>::quiet_NaN() : number;
}

}  // namespace palomir::io::testing
