// GainMapStream: the gains of gain_map_of, pixel by pixel as rows arrive,
// kept as floats until the range is known; then quantised as gain_map_of
// quantises them and encoded as write_picture encodes the map picture.
//
// A gain is kept as the float nearest its difference from its row's first
// gain (a double for each row): the difference, within the picture's spread
// L - s of gains, carries 24 bits of it, so that the gain read back is off
// by at most 2^-24 (L - s) and its scaled value (g - s) 255 / (L - s) by
// less than 255 × 2^-24 < 2^-16 whatever the gains' magnitude. The byte then
// is gain_map_of's except where that value lies within 2^-16 of a half, and
// there at most one away. A double a pixel would keep every byte, at twice
// the memory while the photo's cells are all held.

#include "palomir/io/gain_map_stream.hpp"

#include <algorithm>
#include <future>
#include <limits>
#include <new>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "palomir/foundation/bulk_memory.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/foundation/page_aligned_buffer.hpp"
#include "palomir/foundation/parallel_parts.hpp"
#include "picture/gain_map.hpp"
#include "picture/gain_map_reach.hpp"
#include "picture/jpeg_strips.hpp"
#include "picture/picture_writers.hpp"

namespace palomir::io {
namespace {

Error no_memory_for_map(std::uint64_t bytes) {
    return Error(ErrorCode::out_of_memory, "the gain map does not fit in memory")
        .with_detail("requested_bytes", static_cast<std::int64_t>(bytes));
}

}  // namespace

// The gains of some rows, one float a pixel, and each pixel's largest 8-bit
// code, which its gain's ceiling is found with once the headroom is known.
struct GainRows {
    std::uint32_t first = 0;
    std::uint32_t rows = 0;
    PageAlignedBuffer memory;
    PageAlignedBuffer codes;

    float* row(std::uint32_t y, std::uint32_t width) {
        return reinterpret_cast<float*>(memory.data()) + std::size_t{y - first} * width;
    }
    std::uint8_t* code_row(std::uint32_t y, std::uint32_t width) {
        return reinterpret_cast<std::uint8_t*>(codes.data()) + std::size_t{y - first} * width;
    }
};

struct GainMapStream::Gains {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    PictureColor color = PictureColor::srgb;
    detail::GainWeights weights;
    // Rows from the top, each opened once; `opened` rows in all.
    std::vector<GainRows> parts;
    std::uint32_t opened = 0;
    // Each row's first gain, which its floats are kept relative to, and
    // whether it is known.
    std::vector<double> first_gains;
    std::vector<std::uint8_t> started;

    GainRows& part_of(std::uint32_t y) {
        const auto after = std::upper_bound(
            parts.begin(), parts.end(), y,
            [](std::uint32_t row, const GainRows& rows) { return row < rows.first; });
        return *(after - 1);
    }
};

GainMapStream::GainMapStream(std::uint32_t width, std::uint32_t height, PictureColor color,
                             const std::array<double, 3>& luminance)
    : gains_(std::make_unique<Gains>()) {
    PALOMIR_CHECK(width >= 1 && height >= 1, "a gain map has at least one pixel");
    gains_->width = width;
    gains_->height = height;
    gains_->color = color;
    gains_->weights = detail::gain_weights(color, luminance);
    gains_->first_gains.assign(height, 0.0);
    gains_->started.assign(height, 0);
}

GainMapStream::~GainMapStream() = default;

Status GainMapStream::open_rows(std::uint32_t first, std::uint32_t count) {
    Gains& g = *gains_;
    PALOMIR_CHECK(first <= g.opened && count <= g.height - first,
                  "gains are opened within the picture, from the top");
    if (first + count <= g.opened) return {};
    const std::uint32_t from = g.opened;
    const std::uint32_t rows = first + count - from;
    const std::size_t bytes = std::size_t{rows} * g.width * sizeof(float);
    Result<PageAlignedBuffer> memory = allocate_bulk(bytes, BulkContent::written_in_full);
    if (!memory.ok()) return no_memory_for_map(bytes);
    const std::size_t code_bytes = std::size_t{rows} * g.width;
    Result<PageAlignedBuffer> codes = allocate_bulk(code_bytes, BulkContent::written_in_full);
    if (!codes.ok()) return no_memory_for_map(bytes + code_bytes);
    g.parts.push_back(GainRows{.first = from,
                               .rows = rows,
                               .memory = std::move(memory).value(),
                               .codes = std::move(codes).value()});
    g.opened = from + rows;
    return {};
}

GainRange GainMapStream::add_gains(std::uint32_t x, std::uint32_t y, std::uint32_t count,
                                   const std::uint8_t* samples, const float* values,
                                   std::size_t value_stride) {
    Gains& g = *gains_;
    PALOMIR_CHECK(y < g.opened && x <= g.width && count <= g.width - x,
                  "the gains added lie in rows opened");
    PALOMIR_CHECK(x == 0 || g.started[y] != 0, "a row's gains are added from its first column on");
    GainRange range;
    if (count == 0) return range;
    if (x == 0) {
        g.first_gains[y] = detail::pixel_gain(g.weights, samples, values);
        g.started[y] = 1;
    }
    const double first = g.first_gains[y];
    GainRows& rows = g.part_of(y);
    float* out = rows.row(y, g.width) + x;
    std::uint8_t* codes = rows.code_row(y, g.width) + x;
    for (std::uint32_t pixel = 0; pixel < count; ++pixel) {
        const std::uint8_t* base = samples + 3 * std::size_t{pixel};
        const double gain = detail::pixel_gain(g.weights, base, values + value_stride * pixel);
        out[pixel] = static_cast<float>(gain - first);
        codes[pixel] = detail::largest_code(base);
        range.smallest = std::min(range.smallest, gain);
        range.largest = std::max(range.largest, gain);
    }
    return range;
}

Result<std::vector<std::uint8_t>> GainMapStream::finish(double headroom, float quality,
                                                        const EncodedJpeg& picture) {
    // The picture as its file holds it, decoded as readers decode it while
    // the gains are quantised: one decoder's pass on the export's way.
    const std::uint32_t width = gains_->width;
    const std::uint32_t height = gains_->height;
    const auto decode = [&picture, width, height]() -> Result<std::vector<std::uint8_t>> {
        Result<detail::JpegFilePieces> pieces = detail::jpeg_file_pieces(picture, {});
        if (!pieces.ok()) return pieces.error();
        std::vector<std::uint8_t> file;
        for (const std::span<const std::byte> piece : pieces->pieces) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(piece.data());
            file.insert(file.end(), bytes, bytes + piece.size());
        }
        return detail::brightest_codes_of_jpeg(file, width, height);
    };
    std::future<Result<std::vector<std::uint8_t>>> decoding;
    try {
        decoding = std::async(std::launch::async, decode);
    } catch (const std::system_error&) {
        // Without a thread to spare, after the gains.
    }
    Result<detail::GainMap> map = quantised(headroom);
    Result<std::vector<std::uint8_t>> codes = decoding.valid() ? decoding.get() : decode();
    if (!map.ok()) return map.error();
    if (!codes.ok()) return codes.error();
    detail::hold_at_decoded_picture(map.value(), *codes);
    return detail::gain_map_picture(map.value(), quality, *codes);
}

Result<detail::GainMap> GainMapStream::quantised(double headroom) {
    Gains& g = *gains_;
    PALOMIR_CHECK(g.opened == g.height, "a gain map is finished once every row is opened");
    const std::uint64_t pixels = std::uint64_t{g.width} * g.height;
    detail::GainMap map;
    map.width = g.width;
    map.height = g.height;
    map.headroom = headroom;
    map.color = g.color;
    // The range of the gains held at their ceilings, which only the headroom
    // gives: one more pass over the gains kept. A gain kept as a float is
    // near its double; the range stays the exact one of add_gains where no
    // ceiling holds a gain at its end, and a ceiling is exact where one does.
    const std::array<double, 256> ceilings = detail::gain_ceilings(g.weights, headroom);
    double top_free = -std::numeric_limits<double>::infinity();
    double top_held = -std::numeric_limits<double>::infinity();
    double bottom_held = std::numeric_limits<double>::infinity();
    for (GainRows& rows : g.parts) {
        for (std::uint32_t y = rows.first; y < rows.first + rows.rows; ++y) {
            const float* kept = rows.row(y, g.width);
            const std::uint8_t* codes = rows.code_row(y, g.width);
            const double first_gain = g.first_gains[y];
            for (std::uint32_t x = 0; x < g.width; ++x) {
                const double gain = first_gain + static_cast<double>(kept[x]);
                const double ceiling = ceilings[codes[x]];
                if (gain < ceiling) {
                    top_free = std::max(top_free, gain);
                } else {
                    top_held = std::max(top_held, ceiling);
                    bottom_held = std::min(bottom_held, ceiling);
                }
            }
        }
    }
    GainRange held;
    held.smallest = std::min(range_.smallest, bottom_held);
    if (top_held == -std::numeric_limits<double>::infinity()) {
        held.largest = range_.largest;
    } else {
        held.largest = top_held >= top_free ? top_held : std::min(top_free, range_.largest);
    }
    map.smallest = held.smallest;
    map.largest = held.largest;
    try {
        map.bytes.resize(pixels);
    } catch (const std::bad_alloc&) {
        return no_memory_for_map(pixels);
    } catch (const std::length_error&) {
        return no_memory_for_map(pixels);
    }
    const double spread = held.largest - held.smallest;
    const double scale = 255.0 / spread;
    const double smallest = held.smallest;
    // Part by part, each part's gains given back once they are bytes.
    for (GainRows& rows : g.parts) {
        std::uint8_t* bytes = map.bytes.data() + std::size_t{rows.first} * g.width;
        const std::uint64_t count = std::uint64_t{rows.rows} * g.width;
        if (!(spread > 0.0)) {
            std::fill(bytes, bytes + count, std::uint8_t{0});
        } else {
            const std::uint32_t parts = parts_for(count, std::uint64_t{1} << 16);
            run_in_parts(parts, [&](std::uint32_t part) {
                const std::uint32_t first = rows.rows * part / parts;
                const std::uint32_t end = rows.rows * (part + 1) / parts;
                for (std::uint32_t y = rows.first + first; y < rows.first + end; ++y) {
                    const float* kept = rows.row(y, g.width);
                    const std::uint8_t* codes = rows.code_row(y, g.width);
                    const double first_gain = g.first_gains[y];
                    std::uint8_t* row_bytes = bytes + std::size_t{y - rows.first} * g.width;
                    for (std::uint32_t x = 0; x < g.width; ++x) {
                        row_bytes[x] =
                            detail::gain_code_within(first_gain + static_cast<double>(kept[x]),
                                                     ceilings[codes[x]], smallest, scale);
                    }
                }
            });
        }
        rows.memory.release();
        rows.codes.release();
    }
    g.parts.clear();
    return map;
}

}  // namespace palomir::io
