#pragma once

// One line of text drawn as a picture for text watermarks: laid out in an
// installed font so that the font's ascent and descent together fill a given
// height in pixels, measured, and drawn in an sRGB colour into float pixels
// of the working colour space (extended linear Rec. 2020, alpha
// premultiplied, transparent around the glyphs).
//
// Free functions without shared state: any thread, several at once. A
// TextLine owns its font and may be moved to another thread between uses.

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "palomir/foundation/error.hpp"
#include "palomir/io/picture_decoder.hpp"

namespace palomir::io {

namespace detail {
struct LaidOutLine;
struct LaidOutLineDeleter {
    void operator()(LaidOutLine* line) const;
};
}  // namespace detail

struct TextStyle {
    // An installed font's PostScript, family or full name, compared without
    // regard to case; empty for the user-interface font.
    std::string font;
    // Red, green and blue of the text, sRGB-encoded, each from 0 to 1.
    std::array<double, 3> srgb{};
};

// A laid-out line: the shaped glyphs in their font at the size that fills
// the height. Moved, not copied.
struct TextLine {
    std::unique_ptr<detail::LaidOutLine, detail::LaidOutLineDeleter> line;
    double descent = 0.0;  // pixels below the baseline
    double width = 0.0;    // typographic width in pixels
};

// The largest height a line is laid out at, in pixels.
inline constexpr double k_max_text_height = 32768.0;

// Lays `text` (UTF-8) out at `height` pixels. Errors: invalid_argument "the
// text cannot be drawn" with the argument and reason of the first failed
// check: "text" "there is no text to draw" (nothing but spaces and tabs),
// "text" "the text is one line" (a line feed or carriage return), "height"
// "the height is from 1 to 32768 pixels", "srgb" "each channel of the colour
// is from 0 to 1", "text" "the text is not UTF-8", "font" "no installed font
// has the name"; once laid out, "text" "the line is too wide to draw at this
// height" when its width in whole pixels does not fit 32 bits.
Result<TextLine> layout_text_line(std::string_view text, const TextStyle& style, double height);

// The line's typographic width rounded up to a whole pixel, at least 1.
// Errors: those of layout_text_line.
Result<std::uint32_t> text_width(std::string_view text, const TextStyle& style, double height);

// The line drawn as an Image of float32 samples, text_width pixels wide and
// the height rounded up pixels high, with the baseline `descent` pixels above
// the bottom edge; properties hold only the size and orientation 1. Errors:
// those of layout_text_line and of the page-aligned allocation.
Result<Image> draw_text(std::string_view text, const TextStyle& style, double height);

}  // namespace palomir::io
