// JPEG files through libjpeg-turbo. As in reading, libjpeg's error handler
// jumps back with longjmp; the frames it crosses hold no C++ object with a
// destructor. A large picture is encoded in horizontal strips on several
// threads, since one libjpeg encoding runs on one.

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <vector>

// After <cstdio>: the header uses size_t and FILE without including them.
// clang-format off
#include <jpeglib.h>
#include <jerror.h>
// clang-format on

#include "palomir/foundation/check.hpp"
#include "palomir/foundation/parallel_parts.hpp"
#include "picture/jpeg_strips.hpp"
#include "picture/picture_writers.hpp"

namespace palomir::io::detail {
namespace {

struct JpegWriteErrors {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jump_on_write_error(j_common_ptr info) {
    auto* errors = reinterpret_cast<JpegWriteErrors*>(info->err);
    (*info->err->format_message)(info, errors->message);
    std::longjmp(errors->jump, 1);
}

void ignore_write_message(j_common_ptr) {}

// The largest Exif block one APP1 marker holds, after its "Exif\0\0" prefix.
constexpr std::size_t k_max_exif = 65533 - 6;

// Where libjpeg writes an encoding: straight into the vector that is
// returned, grown a piece at a time within room reserved for about the
// encoding's size. libjpeg's own memory destination doubles a buffer of its
// own (each larger one fresh memory, the bytes copied over) and the result was
// copied out once more: three times the output in fresh pages instead of once.
struct VectorDestination {
    jpeg_destination_mgr manager;  // first: libjpeg hands its address back
    std::vector<std::uint8_t>* bytes = nullptr;
};

// The bytes added to the vector at a time when libjpeg's run out.
constexpr std::size_t k_destination_piece = std::size_t{64} << 10;

VectorDestination& destination_of(j_compress_ptr info) {
    return *reinterpret_cast<VectorDestination*>(info->dest);
}

// Makes room for the next piece after the `used` bytes written; false when
// the memory cannot be had.
bool next_destination_piece(VectorDestination& destination, std::size_t used) {
    try {
        destination.bytes->resize(used + k_destination_piece);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    destination.manager.next_output_byte = destination.bytes->data() + used;
    destination.manager.free_in_buffer = k_destination_piece;
    return true;
}

void start_destination(j_compress_ptr info) {
    // The error exit jumps out of here: no C++ object is alive at the call.
    if (!next_destination_piece(destination_of(info), 0)) ERREXIT1(info, JERR_OUT_OF_MEMORY, 1);
}

boolean grow_destination(j_compress_ptr info) {
    // libjpeg calls this once the piece is full: every byte of it is written.
    VectorDestination& destination = destination_of(info);
    if (!next_destination_piece(destination, destination.bytes->size())) {
        ERREXIT1(info, JERR_OUT_OF_MEMORY, 2);
    }
    return TRUE;
}

void end_destination(j_compress_ptr info) {
    VectorDestination& destination = destination_of(info);
    destination.bytes->resize(destination.bytes->size() - destination.manager.free_in_buffer);
}

struct Compression {
    jpeg_compress_struct info;
    JpegWriteErrors errors;
    VectorDestination destination;
    std::vector<std::uint8_t> output;
};

// The settings every encoding of a raster shares: size, colour, quality and
// chroma sampling, with Huffman tables optimised for the picture or libjpeg's
// standard ones.
void configure(jpeg_compress_struct& info, const RasterToWrite& raster, std::uint32_t rows,
               bool optimize) {
    info.image_width = raster.width;
    info.image_height = rows;
    info.input_components = static_cast<int>(raster.channels);
    info.in_color_space = raster.channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&info);
    const int quality = static_cast<int>(std::lround(raster.quality * 100.0f));
    jpeg_set_quality(&info, std::max(quality, 1), TRUE);
    info.optimize_coding = optimize ? TRUE : FALSE;
    if (raster.channels == 3 && raster.quality >= 0.9f) {
        // Full-resolution colour at high qualities.
        info.comp_info[0].h_samp_factor = 1;
        info.comp_info[0].v_samp_factor = 1;
    }
}

// Encodes `rows` rows from `first` on; with a restart interval, and with the
// Exif and ICC markers only when asked.
bool compress(Compression& c, const RasterToWrite& raster, const std::uint8_t* first,
              std::uint32_t rows, bool optimize, unsigned restart_interval, bool headers,
              std::span<const std::uint8_t> exif) {
    jpeg_create_compress(&c.info);
    c.destination.manager.init_destination = start_destination;
    c.destination.manager.empty_output_buffer = grow_destination;
    c.destination.manager.term_destination = end_destination;
    c.destination.bytes = &c.output;
    c.info.dest = &c.destination.manager;
    configure(c.info, raster, rows, optimize);
    c.info.restart_interval = restart_interval;
    jpeg_start_compress(&c.info, TRUE);
    if (headers && !exif.empty()) {
        jpeg_write_marker(&c.info, JPEG_APP0 + 1, exif.data(),
                          static_cast<unsigned int>(exif.size()));
    }
    if (headers && !raster.icc.empty()) {
        jpeg_write_icc_profile(&c.info, raster.icc.data(),
                               static_cast<unsigned int>(raster.icc.size()));
    }
    const std::size_t row_bytes = std::size_t{raster.width} * raster.channels;
    while (c.info.next_scanline < c.info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(first + c.info.next_scanline * row_bytes);
        jpeg_write_scanlines(&c.info, &row, 1);
    }
    jpeg_finish_compress(&c.info);
    return true;
}

// One encoding as a self-contained JPEG stream; an error with libjpeg's
// complaint when it fails.
Result<std::vector<std::uint8_t>> encode(const RasterToWrite& raster, const std::uint8_t* first,
                                         std::uint32_t rows, bool optimize,
                                         unsigned restart_interval, bool headers,
                                         std::span<const std::uint8_t> exif) {
    Compression c;
    std::memset(&c.info, 0, sizeof c.info);
    c.info.err = jpeg_std_error(&c.errors.manager);
    c.errors.manager.error_exit = jump_on_write_error;
    c.errors.manager.output_message = ignore_write_message;
    // Room for half the samples' bytes, more than a photo's encoding at high
    // qualities takes; mapped, not touched, until written. Without it the
    // vector grows as it must.
    try {
        c.output.reserve(std::size_t{rows} * raster.width * raster.channels / 2 +
                         k_destination_piece);
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    volatile bool finished = false;
    if (setjmp(c.errors.jump) == 0) {
        finished = compress(c, raster, first, rows, optimize, restart_interval, headers, exif);
    }
    jpeg_destroy_compress(&c.info);
    if (!finished) return Error(ErrorCode::internal, c.errors.message);
    return std::move(c.output);
}

// Below this many pixels a picture is encoded in one piece with optimised
// Huffman tables: splitting pays only when there is enough work to share.
constexpr std::uint64_t k_strip_pixels = std::uint64_t{1} << 20;
// Strips of a larger picture (more where a restart interval cannot count a
// quarter of it): a count of the picture's own, never one taken from the
// processors, since the strips set the file's restart markers and a file must
// have the same bytes on any machine. Four keep two threads busy with strips
// that even out, and let a stream encode most of the picture while the rest
// renders.
constexpr std::uint32_t k_strips = 4;

// The height and width of one MCU, the unit that restart intervals count, for
// the raster's settings.
struct McuSize {
    std::uint32_t width = 8;
    std::uint32_t height = 8;
};

McuSize mcu_size(const RasterToWrite& raster) {
    jpeg_compress_struct info;
    JpegWriteErrors errors;
    std::memset(&info, 0, sizeof info);
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = jump_on_write_error;
    errors.manager.output_message = ignore_write_message;
    volatile int h = 1;
    volatile int v = 1;
    if (setjmp(errors.jump) == 0) {
        jpeg_create_compress(&info);
        configure(info, raster, raster.height, false);
        // A single-component scan is not interleaved: its MCU is one block.
        for (int i = 0; info.num_components > 1 && i < info.num_components; ++i) {
            h = std::max(int{h}, info.comp_info[i].h_samp_factor);
            v = std::max(int{v}, info.comp_info[i].v_samp_factor);
        }
    }
    jpeg_destroy_compress(&info);
    return {.width = 8U * static_cast<std::uint32_t>(h),
            .height = 8U * static_cast<std::uint32_t>(v)};
}

// The strips of `layout` encoded at once on several threads and joined into
// the file: the first strip's stream stands for the whole picture, each later
// strip gives its entropy-coded data after a restart marker.
Result<std::vector<std::uint8_t>> write_strips(const RasterToWrite& raster,
                                               const StripLayout& layout,
                                               std::span<const std::uint8_t> exif) {
    const std::uint32_t strips = layout.strips;
    const std::size_t row_bytes = std::size_t{raster.width} * raster.channels;
    std::vector<Result<std::vector<std::uint8_t>>> encoded(
        strips, Error(ErrorCode::internal, "the strip was not encoded"));
    std::atomic<std::uint32_t> next{0};
    const auto work = [&] {
        for (std::uint32_t strip = next++; strip < strips; strip = next++) {
            const std::uint32_t first = strip * layout.rows_per_strip;
            const std::uint32_t rows = std::min(layout.rows_per_strip, raster.height - first);
            encoded[strip] = encode_strip(raster, raster.samples + std::size_t{first} * row_bytes,
                                          rows, layout, strip == 0, exif);
        }
    };
    const std::uint32_t helpers = std::min(strips, processor_threads()) - 1;
    std::vector<std::jthread> threads;
    try {
        for (std::uint32_t i = 0; i < helpers; ++i) threads.emplace_back(work);
    } catch (const std::system_error&) {
        // Fewer threads only make it slower.
    }
    work();
    threads.clear();

    for (Result<std::vector<std::uint8_t>>& strip : encoded) {
        if (!strip) return strip.error();
    }
    std::vector<std::uint8_t>& head = *encoded.front();
    const std::optional<StreamLayout> first = stream_layout(head);
    if (!first) return Error(ErrorCode::internal, "the encoder wrote no scan");
    set_frame_height(head, first->frame, raster.height);
    // The file is sized once, so that joining copies every byte only once.
    std::vector<std::size_t> data_starts(strips, 0);
    std::size_t total = head.size();  // its EOI ends the file
    for (std::uint32_t strip = 1; strip < strips; ++strip) {
        const std::vector<std::uint8_t>& part = *encoded[strip];
        const std::optional<StreamLayout> layout_of_part = stream_layout(part);
        if (!layout_of_part) return Error(ErrorCode::internal, "the encoder wrote no scan");
        data_starts[strip] = layout_of_part->data;
        total += 2 + (part.size() - 2 - layout_of_part->data);
    }
    std::vector<std::uint8_t> bytes;
    bytes.reserve(total);
    bytes.insert(bytes.end(), head.begin(), head.end() - 2);  // without EOI
    for (std::uint32_t strip = 1; strip < strips; ++strip) {
        const std::vector<std::uint8_t>& part = *encoded[strip];
        bytes.push_back(0xFF);
        bytes.push_back(restart_marker(strip));
        bytes.insert(bytes.end(), part.begin() + static_cast<std::ptrdiff_t>(data_starts[strip]),
                     part.end() - 2);
    }
    bytes.push_back(0xFF);
    bytes.push_back(0xD9);
    return bytes;
}

}  // namespace

StripLayout strips_of_about(const RasterToWrite& raster, std::uint32_t strip_rows) {
    const McuSize mcu = mcu_size(raster);
    const std::uint32_t mcus_across = (raster.width + mcu.width - 1) / mcu.width;
    const std::uint32_t most_mcu_rows = std::max<std::uint32_t>(1, 65535 / mcus_across);
    const std::uint32_t mcu_rows =
        std::clamp<std::uint32_t>((strip_rows + mcu.height - 1) / mcu.height, 1, most_mcu_rows);
    const std::uint32_t rows_per_strip = mcu_rows * mcu.height;
    return {.rows_per_strip = rows_per_strip,
            .strips = (raster.height + rows_per_strip - 1) / rows_per_strip,
            .interval = mcu_rows * mcus_across,
            .optimize = false};
}

StripLayout jpeg_strip_layout(const RasterToWrite& raster) {
    if (std::uint64_t{raster.width} * raster.height < k_strip_pixels) {
        return {.rows_per_strip = raster.height, .strips = 1, .interval = 0, .optimize = true};
    }
    return strips_of_about(raster, (raster.height + k_strips - 1) / k_strips);
}

Result<std::vector<std::uint8_t>> encode_strip(const RasterToWrite& raster,
                                               const std::uint8_t* first, std::uint32_t rows,
                                               const StripLayout& layout, bool headers,
                                               std::span<const std::uint8_t> exif) {
    return encode(raster, first, rows, layout.optimize, layout.interval, headers, exif);
}

std::optional<StreamLayout> stream_layout(std::span<const std::uint8_t> bytes) {
    StreamLayout layout;
    std::size_t at = 2;  // after SOI
    layout.markers = at;
    while (at + 4 <= bytes.size() && bytes[at] == 0xFF) {
        const std::uint8_t marker = bytes[at + 1];
        const std::size_t length = (std::size_t{bytes[at + 2]} << 8) | bytes[at + 3];
        if (marker == 0xC0) layout.frame = at;
        at += 2 + length;
        if (marker == 0xE0 && layout.markers == at - 2 - length) layout.markers = at;
        if (marker == 0xDA) {
            if (layout.frame == 0 || at + 2 > bytes.size()) return std::nullopt;
            layout.data = at;
            return layout;
        }
    }
    return std::nullopt;
}

void set_frame_height(std::vector<std::uint8_t>& stream, std::size_t frame, std::uint32_t height) {
    stream[frame + 5] = static_cast<std::uint8_t>(height >> 8);
    stream[frame + 6] = static_cast<std::uint8_t>(height & 0xFF);
}

std::uint8_t restart_marker(std::uint32_t strip) {
    return static_cast<std::uint8_t>(0xD0 + (strip - 1) % 8);
}

Result<std::vector<std::uint8_t>> exif_marker_payload(std::span<const std::uint8_t> exif) {
    if (exif.size() > k_max_exif) {
        return Error(ErrorCode::internal, "the Exif data do not fit in a JPEG marker");
    }
    std::vector<std::uint8_t> payload;
    if (!exif.empty()) {
        constexpr std::array<std::uint8_t, 6> prefix{'E', 'x', 'i', 'f', 0, 0};
        payload.reserve(prefix.size() + exif.size());
        payload.insert(payload.end(), prefix.begin(), prefix.end());
        payload.insert(payload.end(), exif.begin(), exif.end());
    }
    return payload;
}

Result<std::vector<std::uint8_t>> write_jpeg_in_strips(const RasterToWrite& raster,
                                                       std::uint32_t strip_rows,
                                                       const std::vector<std::uint8_t>& exif) {
    // Each strip is one restart interval of one baseline scan: the strips are
    // encoded at once with the same (standard) tables, and their entropy-coded
    // data are joined with restart markers under the first strip's headers.
    // The decoded picture is the one a single encoding with those tables gives.
    return write_strips(raster, strips_of_about(raster, strip_rows), exif);
}

Result<std::vector<std::uint8_t>> write_jpeg(const RasterToWrite& raster) {
    PALOMIR_CHECK(raster.bits == 8 && (raster.channels == 1 || raster.channels == 3),
                  "JPEG files hold 8-bit grey or RGB samples");
    Result<std::vector<std::uint8_t>> marker = exif_marker_payload(raster.exif);
    if (!marker) return std::move(marker).error();
    const std::vector<std::uint8_t>& exif = *marker;
    const StripLayout layout = jpeg_strip_layout(raster);
    if (layout.strips == 1) {
        return encode(raster, raster.samples, raster.height, true, 0, true, exif);
    }
    return write_strips(raster, layout, exif);
}

}  // namespace palomir::io::detail
