#pragma once

// Picture frames of exported and rendered photos: a band below the photo
// (and, for the border shape, margins around it) in white or black that
// carries the product's mark and name on the left and a caption on the
// right. frame_layout decides the framed picture's geometry, frame_caption
// builds the caption's texts from the photo's metadata, and frame_picture
// draws the frame around a rendered photo.
//
// Free functions without shared state: any thread, several at once. The
// mark is built once per process, on first use, and only read afterwards.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "palomir/foundation/error.hpp"
#include "palomir/io/picture_color.hpp"
#include "palomir/io/picture_encoder.hpp"

namespace palomir::io {

// The wire enumerations FrameShape, FrameTone and FrameInfo minus 1.
enum class FrameShape : std::uint8_t {
    band = 0,    // a band below the photo only
    border = 1,  // margins left, right and above the photo, and the band below
};

enum class FrameTone : std::uint8_t {
    white = 0,  // white ground, dark text
    black = 1,  // black ground, light text
};

enum class FrameInfo : std::uint8_t {
    automatic = 0,
    capture_data = 1,
    capture_time = 2,
    none = 3,
};

struct PictureFrame {
    FrameShape shape = FrameShape::band;
    FrameTone tone = FrameTone::white;
    FrameInfo info = FrameInfo::automatic;
};

// A size the whole framed picture must have.
struct FramedSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Lengths in pixels of the framed picture, origin at its top-left corner.
struct FrameLayout {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t side = 0;      // the photo's left edge
    std::uint32_t top = 0;       // the photo's top edge
    std::uint32_t band_top = 0;  // photo height + top
    std::uint32_t band_height = 0;
    // √(photo width × photo height) / 100: the band's contents are sized in
    // multiples of it.
    double unit = 0.0;

    friend bool operator==(const FrameLayout&, const FrameLayout&) = default;
};

struct FrameCaption {
    std::vector<std::string> details;  // drawn in one row, in this order
    std::string title;                 // camera and lens; empty when neither is known

    friend bool operator==(const FrameCaption&, const FrameCaption&) = default;
};

// The framed picture's geometry. Without `framed`, the margins and the band
// follow from the unit; with it, the photo is centred across its width (an
// odd extra pixel on the right) and the band takes the rest of its height,
// at least one row. Contracts: both photo sides at least 1; a framed width
// not below the photo's.
FrameLayout frame_layout(std::uint32_t photo_width, std::uint32_t photo_height,
                         const PictureFrame& frame, const std::optional<FramedSize>& framed);

// The caption's texts: the capture data (focal length, aperture, exposure
// time, ISO) or the capture date and time in the process's time zone, as
// `info` asks, and the camera with the lens as the title.
FrameCaption frame_caption(const PictureMetadata& metadata, FrameInfo info);

// `value` with `precision` decimals, trailing zeros and a trailing point
// removed: 2.80 with 1 gives "2.8", 8.0 gives "8".
std::string format_decimal(double value, int precision);

// The photo placed in the frame's layout, the margins filled with the tone
// and the band drawn; the same depth and, with an HDR rendition, a framed
// rendition (the same band drawn in linear light). `color` is the colour the
// photo's samples are encoded in. Errors: invalid_argument "the picture
// cannot be framed" (argument "picture") for a photo without pixels, bits
// other than 8 or 16, or samples or rendition values that do not match the
// size; out_of_memory "the framed picture does not fit in memory" (detail
// "requested_bytes"); internal "the frame cannot be drawn" (detail "reason")
// when the band's font cannot be found.
Result<OutputPicture> frame_picture(const OutputPicture& photo, const PictureFrame& frame,
                                    const FrameCaption& caption, PictureColor color,
                                    const std::optional<FramedSize>& framed);

}  // namespace palomir::io
