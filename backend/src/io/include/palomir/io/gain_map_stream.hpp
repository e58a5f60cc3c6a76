#pragma once

// The gain map of a picture made while the picture and its HDR rendition are
// rendered, a few rows of both at a time, instead of from the whole rendition
// kept as floats: each pixel's gain is computed once its 8-bit samples and
// its rendition's values are known, as write_picture computes it, and kept
// (one float a pixel, relative to its row's first gain) until the smallest
// and the largest gain of the picture are; then the map is quantised between
// them and encoded as the gain map picture of a JPEG file
// (EncodedJpeg::gain_map). The range and the metadata are write_picture's to
// the bit; a byte is write_picture's too, except where the gain scaled to
// [0, 255] lies within 2^-16 of a half, and there at most one away.
//
// Threads: a stream is driven from one thread (create, open_rows, widen,
// finish); add_gains may be called from several threads at once for
// different pixels of rows opened, and returns the range of what it added for
// the driver to widen the stream with.

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "palomir/foundation/error.hpp"
#include "palomir/io/jpeg_stream.hpp"
#include "palomir/io/picture_format.hpp"

namespace palomir::io {

namespace detail {
struct GainMap;
}

// The smallest and largest of some gains, in stops; empty (infinite the
// wrong way round) when there are none.
struct GainRange {
    double smallest = std::numeric_limits<double>::infinity();
    double largest = -std::numeric_limits<double>::infinity();

    void widen(const GainRange& other) {
        if (other.smallest < smallest) smallest = other.smallest;
        if (other.largest > largest) largest = other.largest;
    }
};

class GainMapStream {
  public:
    // A stream of a width x height picture whose 8-bit samples are in `color`
    // and whose rendition's luminance has the weights `luminance`. Contract:
    // at least one pixel.
    GainMapStream(std::uint32_t width, std::uint32_t height, PictureColor color,
                  const std::array<double, 3>& luminance);
    ~GainMapStream();
    GainMapStream(const GainMapStream&) = delete;
    GainMapStream& operator=(const GainMapStream&) = delete;

    // Makes the gains of rows [first, first + count) writable: memory for
    // those not opened before, memory that a released buffer of the process
    // may have held (the gains are written before they are read). Errors:
    // out_of_memory "the gain map does not fit in memory" (detail
    // "requested_bytes"). Contract: the rows lie in the picture, and no row
    // above them is still to be opened.
    Status open_rows(std::uint32_t first, std::uint32_t count);
    // The gains of `count` pixels of row `y` from column `x` on: their 8-bit
    // red, green and blue from `samples` (three a pixel), and the rendition's
    // red, green and blue from `values`, `value_stride` floats a pixel (3, or
    // 4 with an alpha that is not read). Returns their range; the stream
    // knows it once widen is called with it. Contracts: the pixels lie in rows
    // opened; a row's gains are added from its first column on (the call
    // that adds column 0 of a row ends before any other of that row starts).
    GainRange add_gains(std::uint32_t x, std::uint32_t y, std::uint32_t count,
                        const std::uint8_t* samples, const float* values, std::size_t value_stride);
    // Takes the range of gains added into the picture's.
    void widen(const GainRange& range) { range_.widen(range); }

    // The gain map picture once every pixel's gain was added (contract:
    // every row was opened): the gains
    // quantised between the smallest and the largest to a byte a pixel (all
    // 0 when they are one), encoded at `quality` with its metadata for the
    // rendition's `headroom` (stops, positive) as the second picture of the
    // JPEG file of `picture`, whose strips are all encoded (they are waited
    // for). The metadata state the headroom the map reaches on the picture as
    // readers decode both, when that is above the rendition's. The gains are
    // given back first. Errors: out_of_memory "the gain map does not fit in
    // memory"; internal, when it cannot be encoded; a strip's error;
    // decode_failed when a picture cannot be read back.
    Result<std::vector<std::uint8_t>> finish(double headroom, float quality,
                                             const EncodedJpeg& picture);
    // The quantised map that finish encodes, without encoding it (io's own,
    // in picture/gain_map.hpp); the gains are given back. Errors: those of
    // finish but the encoding's.
    Result<detail::GainMap> quantised(double headroom);

  private:
    struct Gains;

    std::unique_ptr<Gains> gains_;
    GainRange range_;
};

}  // namespace palomir::io
