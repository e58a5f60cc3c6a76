/*
 * Turns one line of text into a float RGBA picture whose height the caller chooses. Both
 * text_width and draw_text begin with layout_text_line, so a text and style refused by one are
 * refused by the other and the measured width equals the drawn one. Layout checks the arguments,
 * finds and measures the face, scales it to the height and shapes the glyphs; draw_text then
 * paints that result into new pages. No state is kept between calls.
 */
#include "palomir/io/text_drawing.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "palomir/color/color_space.hpp"
#include "palomir/foundation/page_aligned_buffer.hpp"
#include "picture/paint_colors.hpp"
#include "text/font_engine.hpp"
#include "text/utf8_text.hpp"

namespace palomir::io {

namespace detail {

// What painting needs after layout. The glyph indices in `shaped` mean something only in `face`,
// so the two stay together and the line owns the face.
struct LaidOutLine {
    FontFaceHandle face;
    ShapedText shaped;
    double size = 0.0;             // pixels an em
    std::array<float, 3> color{};  // linear Rec. 2020
};

// Defined here because `delete` needs the complete type to destroy the face and glyphs.
void LaidOutLineDeleter::operator()(LaidOutLine* line) const { delete line; }

}  // namespace detail

namespace {

constexpr const char* k_message = "the text cannot be drawn";

Error text_error(const char* argument, const char* reason) {
    return invalid_argument(argument, reason, k_message);
}

// True for an empty text as well, since all_of holds over no characters; layout_text_line
// therefore refuses both with one test.
bool is_blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\t'; });
}

// NaN fails both comparisons; negative zero passes.
bool is_channel(double value) { return value >= 0.0 && value <= 1.0; }

// Rounds up so that no part of the advance is cut off: 12.2 gives 13, and 0 gives 1 because a
// picture has at least one column. The cast relies on layout_text_line having bounded the width.
std::uint32_t whole_width(double width) {
    const double up = std::ceil(width);
    return up < 1.0 ? 1u : static_cast<std::uint32_t>(up);
}

// A line whose width in whole pixels does not fit the 32-bit widths of
// pictures (a very long text at a large height) cannot be measured or drawn.
constexpr double k_max_width = 4294967295.0;

}  // namespace

Result<TextLine> layout_text_line(std::string_view text, const TextStyle& style, double height) {
    if (is_blank(text)) return text_error("text", "there is no text to draw");
    if (text.find_first_of("\n\r") != std::string_view::npos) {
        return text_error("text", "the text is one line");
    }
    // Written as a negated range so that NaN, which fails every comparison, is refused too.
    if (!(height >= 1.0 && height <= k_max_text_height)) {
        return text_error("height", "the height is from 1 to 32768 pixels");
    }
    if (!std::all_of(style.srgb.begin(), style.srgb.end(), is_channel)) {
        return text_error("srgb", "each channel of the colour is from 0 to 1");
    }
    if (!detail::is_utf8(text)) return text_error("text", "the text is not UTF-8");
    // A name that is not UTF-8 names no installed font.
    if (!detail::is_utf8(style.font)) return text_error("font", "no installed font has the name");
    detail::FontFaceHandle face = detail::find_font_face(style.font, 0.0);
    if (!face) return text_error("font", "no installed font has the name");
    const detail::FaceMetrics metrics = detail::face_metrics(*face);
    // The font size is a division by this sum, so a face whose sum is zero, negative or NaN is
    // refused as if it had not been found.
    if (!(metrics.ascent + metrics.descent > 0.0)) {
        return text_error("font", "no installed font has the name");
    }
    auto line =
        std::unique_ptr<detail::LaidOutLine, detail::LaidOutLineDeleter>(new detail::LaidOutLine);
    // The ascent and descent together fill the height.
    line->size = height / (metrics.ascent + metrics.descent);
    // Shaping reads the face, so it must come before the handle is moved into the line.
    line->shaped = detail::shape_text(*face, text, 0.0);
    line->color = detail::rec2020_of_srgb(style.srgb);
    line->face = std::move(face);
    TextLine result;
    // With ascent 0.9, descent 0.3 and a height of 120, the size is 100 pixels an em and the
    // descent 30 pixels.
    result.descent = metrics.descent * line->size;
    result.width = line->shaped.advance * line->size;
    if (!(std::ceil(result.width) <= k_max_width)) {
        return text_error("text", "the line is too wide to draw at this height");
    }
    result.line = std::move(line);
    return result;
}

Result<std::uint32_t> text_width(std::string_view text, const TextStyle& style, double height) {
    Result<TextLine> line = layout_text_line(text, style, height);
    if (!line) return std::move(line).error();
    return whole_width(line->width);
}

Result<Image> draw_text(std::string_view text, const TextStyle& style, double height) {
    Result<TextLine> laid_out = layout_text_line(text, style, height);
    if (!laid_out) return std::move(laid_out).error();
    const std::uint32_t width = whole_width(laid_out->width);
    const auto rows = static_cast<std::uint32_t>(std::ceil(height));
    // The product starts from a size_t, so it is not computed in 32 bits.
    Result<PageAlignedBuffer> buffer =
        PageAlignedBuffer::allocate(std::size_t{width} * rows * 4 * sizeof(float));
    if (!buffer) return std::move(buffer).error();
    const detail::LaidOutLine& line = *laid_out->line;
    // With alpha 1 the colour is already premultiplied.
    const float paint[4] = {line.color[0], line.color[1], line.color[2], 1.0f};
    const detail::PixelCanvas canvas{reinterpret_cast<float*>(buffer->data()), width, rows, 4};
    // New pages are zero: transparent. The baseline lies `descent` above the
    // bottom edge, so the glyphs fill the height.
    detail::paint_text(*line.face, line.shaped, line.size, 0.0, rows - laid_out->descent, paint,
                       canvas);
    Image image;
    image.properties.width = width;
    image.properties.height = rows;
    image.properties.orientation = 1;
    image.samples = std::move(*buffer);
    image.sample_type = SampleType::float32;
    return image;
}

}  // namespace palomir::io
