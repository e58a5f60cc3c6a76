#pragma once

// The band of a picture frame: its plan (the mark's rectangle, the name and
// the caption laid out and placed, the caption scaled down to fit between
// the name and the right margin) and its drawing into float pixels of the
// picture's own values. Internal to the io module; each call owns what it
// makes, so several may run at once.

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "palomir/foundation/error.hpp"
#include "palomir/io/picture_frame.hpp"
#include "picture/paint_colors.hpp"
#include "text/font_engine.hpp"

namespace palomir::io::detail {

// One laid-out line of the band's text.
struct FrameTextLine {
    FontFaceHandle face;
    ShapedText shaped;
    double size = 0.0;  // pixels an em
    // The typographic width less the tracking after the last letter.
    double width = 0.0;
    double cap_height = 0.0;  // pixels
};

// `text` in the user-interface font at `size` pixels an em, of `weight` (-1
// to 1, 0 regular), with `tracking` ems after each letter. Error: internal
// "the frame cannot be drawn", reason "no system font".
Result<FrameTextLine> frame_text_line(std::string_view text, double size, double weight,
                                      double tracking);

// A line and where it stands: x of its origin and its baseline, in pixels
// of the band with y downwards.
struct PlacedLine {
    FrameTextLine line;
    double x = 0.0;
    double baseline = 0.0;
};

struct BandPlan {
    // The mark's rectangle, y downwards.
    double mark_x = 0.0;
    double mark_y = 0.0;
    double mark_width = 0.0;
    double mark_height = 0.0;
    PlacedLine name;
    // The caption's scale: 1, smaller when it had to shrink, 0 when there
    // was no room for it at all (then neither details nor title).
    double scale = 1.0;
    std::vector<PlacedLine> details;
    std::optional<PlacedLine> title;
};

Result<BandPlan> plan_frame_band(const FrameLayout& layout, const FrameCaption& caption);

// Draws the band into `band` (three values a pixel, the layout's width by
// its band height) in the values of `encoding`: the ground, the mark, the
// name and the caption, each composited over what lies below.
Status draw_frame_band(const PixelCanvas& band, const FrameLayout& layout,
                       const PictureFrame& frame, const FrameCaption& caption,
                       const PaintEncoding& encoding);

}  // namespace palomir::io::detail
