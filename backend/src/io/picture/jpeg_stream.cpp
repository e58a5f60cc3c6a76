// JpegStream: the strips of write_jpeg encoded as their rows arrive, each on
// a thread started for it, and the file joined from them as write_jpeg joins
// its strips, the Exif marker placed where libjpeg places it (after the
// JFIF segment, before the ICC profile).

#include "palomir/io/jpeg_stream.hpp"

#include <algorithm>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "palomir/foundation/check.hpp"
#include "picture/color_conversion.hpp"
#include "picture/jpeg_strips.hpp"

namespace palomir::io {
namespace {

// Turns a picture of three-byte pixels into JPEG strips while its rows are still being written.
// The caller opens rows with open_rows, fills them through row and reports them with rows_written,
// which starts an encoder for each strip that has become complete. Once the whole height is
// reported, finish waits for the encoders and moves their results out, while hand_over passes on
// the stream with encoders possibly still running, to be waited for in encoded_strips.
// jpeg_file_pieces then lays out the file as views of the encoded strips, copying none of their
// data.
bool is_linear_stream(PictureColor color) {
    return color == PictureColor::linear_srgb || color == PictureColor::linear_display_p3 ||
           color == PictureColor::linear_rec2020;
}

}  // namespace

// Encoder threads keep a reference to this object, so it stays at one heap address while its owner
// changes. The constructor sizes rows and encoded once; each encoder then touches only its own
// strip's elements, which is why encode takes no lock.
struct JpegStream::Strips {
    std::vector<std::uint8_t> icc;
    detail::RasterToWrite raster;
    detail::StripLayout layout;
    std::size_t row_bytes = 0;
    // Each strip's rows: empty until opened, given back once encoded. Every
    // row is written before the strip is encoded, so a strip may take the
    // memory an encoded strip (or a released texture) gave back instead of
    // fresh pages.
    std::vector<PageAlignedBuffer> rows;
    std::vector<Result<std::vector<std::uint8_t>>> encoded;
    std::uint32_t written = 0;  // rows
    std::uint32_t started = 0;  // strips whose encoding has begun
    // Held while the encoders are joined after a hand-over.
    std::mutex joining;
    std::vector<std::jthread> encoders;  // last member: joined first

    std::uint32_t first_row(std::uint32_t strip) const { return strip * layout.rows_per_strip; }
    // The last strip may be shorter: 1100 rows in strips of 280 give 280, 280, 280 and 260.
    std::uint32_t rows_of(std::uint32_t strip) const {
        return std::min(layout.rows_per_strip, raster.height - first_row(strip));
    }

    void encode(std::uint32_t strip) {
        // Only strip 0 carries the ICC profile. No Exif is passed, because jpeg_file_pieces places
        // that marker when the file is joined.
        encoded[strip] =
            detail::encode_strip(raster, reinterpret_cast<const std::uint8_t*>(rows[strip].data()),
                                 rows_of(strip), layout, strip == 0, {});
        rows[strip].release();
    }
};

// NaN fails both comparisons and is refused too.
bool JpegStream::writable(PictureColor color, float quality) {
    return quality >= 0.0f && quality <= 1.0f && !is_linear_stream(color);
}

JpegStream::JpegStream(std::uint32_t width, std::uint32_t height, PictureColor color, float quality)
    : strips_(std::make_unique<Strips>()) {
    PALOMIR_CHECK(width >= 1 && height >= 1, "a JPEG stream has at least one pixel");
    PALOMIR_CHECK(writable(color, quality), "a JPEG stream is of a picture JPEG files hold");
    Strips& s = *strips_;
    s.icc = detail::icc_profile_of(color);
    // There are no samples to point at: encode_strip is given each strip's own buffer instead. The
    // height is the whole picture's, since the layout is cut from it.
    s.raster = detail::RasterToWrite{.width = width,
                                     .height = height,
                                     .channels = 3,
                                     .bits = 8,
                                     .samples = nullptr,
                                     .quality = quality,
                                     .icc = s.icc,
                                     .exif = {}};
    s.layout = detail::jpeg_strip_layout(s.raster);
    s.row_bytes = std::size_t{width} * 3;
    s.rows.resize(s.layout.strips);
    // Each slot starts as an error, so a strip that never got a result cannot pass for an encoded
    // one.
    s.encoded.resize(s.layout.strips, Error(ErrorCode::internal, "the strip was not encoded"));
}

// Defined here, where Strips is complete. Destroying it joins any running encoders before the
// buffers they use go away.
JpegStream::~JpegStream() = default;

Status JpegStream::open_rows(std::uint32_t first, std::uint32_t count) {
    Strips& s = *strips_;
    PALOMIR_CHECK(first >= s.written && count <= s.raster.height - first,
                  "rows are opened within the picture and below the rows written");
    // Returns before first + count - 1, which for no rows would name a row before the range.
    if (count == 0) return {};
    const std::uint32_t last = (first + count - 1) / s.layout.rows_per_strip;
    // With 280 rows a strip, opening 20 rows from row 270 reaches row 289 and so opens strips 0
    // and 1.
    for (std::uint32_t strip = first / s.layout.rows_per_strip; strip <= last; ++strip) {
        // Overlapping calls keep the buffer a strip already has. An encoded strip, whose buffer is
        // empty again, is not reached, since first is not below the rows written.
        if (s.rows[strip].size() != 0) continue;
        const std::size_t bytes = s.row_bytes * s.rows_of(strip);
        Result<PageAlignedBuffer> rows = allocate_bulk(bytes, BulkContent::written_in_full);
        if (!rows) {
            // Strips opened earlier in this call stay open, and a later call passes over them.
            return Error(ErrorCode::out_of_memory, "the exported picture does not fit in memory")
                .with_detail("requested_bytes", static_cast<std::int64_t>(bytes));
        }
        s.rows[strip] = std::move(rows).value();
    }
    return {};
}

// Valid only between opening the row and reporting its strip complete. Strips are separate
// buffers, so a pointer must not run on into the next strip: with 280 rows a strip, row 300 is row
// 20 of strip 1.
std::uint8_t* JpegStream::row(std::uint32_t y) {
    Strips& s = *strips_;
    const std::uint32_t strip = y / s.layout.rows_per_strip;
    return reinterpret_cast<std::uint8_t*>(s.rows[strip].data()) +
           std::size_t{y - s.first_row(strip)} * s.row_bytes;
}

void JpegStream::rows_written(std::uint32_t end) {
    Strips& s = *strips_;
    PALOMIR_CHECK(end >= s.written && end <= s.raster.height,
                  "the rows written only grow, up to the picture's height");
    s.written = end;
    // One call may complete several strips: with 280 rows a strip, an end of 600 starts strips 0
    // and 1, while strip 2 waits for row 840. Rows below the end must not change any more, as an
    // encoder may be reading them.
    while (s.started < s.layout.strips &&
           s.first_row(s.started) + s.rows_of(s.started) <= s.written) {
        const std::uint32_t strip = s.started++;
        PALOMIR_CHECK(s.rows[strip].size() != 0,
                      "a strip's rows are opened before they are written");
        try {
            s.encoders.emplace_back([&s, strip] { s.encode(strip); });
        } catch (const std::system_error&) {
            // Without a thread of its own the strip is encoded here.
            s.encode(strip);
        }
    }
}

EncodedJpeg JpegStream::finish() {
    Strips& s = *strips_;
    PALOMIR_CHECK(s.written == s.raster.height, "a JPEG stream ends once every row is written");
    // Joins every encoder; the results may be moved only after this.
    s.encoders.clear();
    EncodedJpeg jpeg{.width = s.raster.width,
                     .height = s.raster.height,
                     .strips = std::move(s.encoded),
                     .encoding = nullptr,
                     .gain_map = {}};
    s.encoded.clear();
    return jpeg;
}

// Does not wait for the encoders. The result shares ownership of the stream, and the last owner to
// go joins them.
EncodedJpeg JpegStream::hand_over(std::unique_ptr<JpegStream> stream) {
    PALOMIR_CHECK(stream != nullptr, "a stream is handed over");
    const Strips& s = *stream->strips_;
    PALOMIR_CHECK(s.written == s.raster.height, "a JPEG stream ends once every row is written");
    return EncodedJpeg{.width = s.raster.width,
                       .height = s.raster.height,
                       .strips = {},
                       .encoding = std::shared_ptr<JpegStream>(std::move(stream)),
                       .gain_map = {}};
}

const std::vector<Result<std::vector<std::uint8_t>>>& JpegStream::wait_for_strips() {
    Strips& s = *strips_;
    // Concurrent callers queue here until the first has joined the encoders. After that nothing
    // writes the results, so the reference can be read without the lock.
    const std::lock_guard lock(s.joining);
    s.encoders.clear();
    return s.encoded;
}

const std::vector<Result<std::vector<std::uint8_t>>>& encoded_strips(const EncodedJpeg& jpeg) {
    if (jpeg.encoding == nullptr) return jpeg.strips;
    return jpeg.encoding->wait_for_strips();
}

namespace detail {

// The pieces view the strips of jpeg and exif_payload, so both must outlive the result.
Result<JpegFilePieces> jpeg_file_pieces(const EncodedJpeg& jpeg,
                                        std::span<const std::uint8_t> exif_payload) {
    const std::vector<Result<std::vector<std::uint8_t>>>& encoded = encoded_strips(jpeg);
    for (const Result<std::vector<std::uint8_t>>& strip : encoded) {
        if (!strip) return strip.error();
    }
    if (encoded.empty()) return Error(ErrorCode::internal, "the encoder wrote no scan");
    const std::vector<std::uint8_t>& head = *encoded.front();
    const std::optional<StreamLayout> first = stream_layout(head);
    if (!first) return Error(ErrorCode::internal, "the encoder wrote no scan");

    JpegFilePieces file;
    // The marker bytes the pieces point into, sized before any piece is taken.
    const std::size_t strips = encoded.size();
    // Growing the vector later would leave earlier pieces dangling. Four strips reserve 16 bytes
    // and use at most 14: 4 for APP1, 2 for the height, 6 for restart markers and 2 for EOI.
    file.markers.reserve(4 + 2 + 2 * strips + 2);
    const auto bytes_of = [](std::span<const std::uint8_t> bytes) { return std::as_bytes(bytes); };
    const auto marker_bytes = [&file](std::initializer_list<std::uint8_t> bytes) {
        const std::size_t at = file.markers.size();
        file.markers.insert(file.markers.end(), bytes);
        return std::span<const std::uint8_t>(file.markers).subspan(at, bytes.size());
    };
    const std::span<const std::uint8_t> all(head);
    file.pieces.push_back(bytes_of(all.first(first->markers)));
    if (!exif_payload.empty()) {
        // The length field counts its own two bytes; a payload from exif_marker_payload is at most
        // 65533 bytes, giving 65535.
        const std::size_t length = exif_payload.size() + 2;
        file.pieces.push_back(
            bytes_of(marker_bytes({0xFF, 0xE1, static_cast<std::uint8_t>(length >> 8),
                                   static_cast<std::uint8_t>(length & 0xFF)})));
        file.pieces.push_back(bytes_of(exif_payload));
    }
    // The first strip's frame header stands for the whole picture; the
    // segments libjpeg writes before it are a piece of their own, so that
    // more segments may follow them.
    const std::size_t app_end = std::clamp(app_segments_end(head), first->markers, first->frame);
    file.pieces.push_back(bytes_of(all.subspan(first->markers, app_end - first->markers)));
    // The index of the piece pushed next: 4 with Exif, 2 without.
    file.app_end_piece = file.pieces.size();
    // The height lies 5 bytes past the frame marker and holds only the first strip's rows. The
    // pieces stop before it, insert the picture's height (1100 becomes 04 4C) and resume at byte
    // 7, leaving out the strip's EOI.
    file.pieces.push_back(bytes_of(all.subspan(app_end, first->frame + 5 - app_end)));
    file.pieces.push_back(bytes_of(marker_bytes({static_cast<std::uint8_t>(jpeg.height >> 8),
                                                 static_cast<std::uint8_t>(jpeg.height & 0xFF)})));
    file.pieces.push_back(
        bytes_of(all.subspan(first->frame + 7, head.size() - 2 - first->frame - 7)));
    for (std::uint32_t strip = 1; strip < strips; ++strip) {
        const std::vector<std::uint8_t>& part = *encoded[strip];
        const std::optional<StreamLayout> layout = stream_layout(part);
        if (!layout) return Error(ErrorCode::internal, "the encoder wrote no scan");
        // Each strip is one restart interval, so one marker separates neighbours; the markers run
        // from D0 to D7 and repeat, strip 9 taking D0 again.
        file.pieces.push_back(bytes_of(marker_bytes({0xFF, restart_marker(strip)})));
        file.pieces.push_back(bytes_of(std::span<const std::uint8_t>(part).subspan(
            layout->data, part.size() - 2 - layout->data)));
    }
    file.pieces.push_back(bytes_of(marker_bytes({0xFF, 0xD9})));
    return file;
}

}  // namespace detail
}  // namespace palomir::io
