#pragma once

// The narrow layer between text drawing and the font libraries: installed
// fonts found by name through Fontconfig, lines shaped by HarfBuzz and glyph
// outlines filled by FreeType's anti-aliasing rasteriser into float pixels.
// Nothing above this layer knows a font library (font_engine.cpp is the only
// source that includes their headers).
//
// The list of installed fonts is read once per process and only read
// afterwards. A FontFace owns its own FreeType library and face, so faces
// found on different threads never share FreeType state; one face serves one
// thread at a time and may be moved to another between uses.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace palomir::io::detail {

class FontFace;

struct FontFaceDeleter {
    void operator()(FontFace* face) const;
};
using FontFaceHandle = std::unique_ptr<FontFace, FontFaceDeleter>;

// Vertical measures of a face in ems (multiples of the font size), positive
// upwards for the ascent and cap height, downwards for the descent.
struct FaceMetrics {
    double ascent = 0.0;
    double descent = 0.0;
    double cap_height = 0.0;
};

// The installed face whose PostScript, family or full name equals `name`
// without regard to case; of a family, the upright face of normal width
// whose weight is nearest `weight` (-1 to 1: 0 regular, 0.23 medium, 0.3
// semibold, 0.4 bold). An empty name asks for the user-interface font (DejaVu
// Sans, else Fontconfig's sans-serif). Null when no face has the name or its
// file cannot be loaded. The name is compared, never parsed as a pattern.
FontFaceHandle find_font_face(std::string_view name, double weight);

FaceMetrics face_metrics(const FontFace& face);

// One glyph of a shaped line: its index in the face and its pen position in
// ems from the line's origin (y upwards).
struct PlacedGlyph {
    std::uint32_t glyph = 0;
    double x = 0.0;
    double y = 0.0;
};

struct ShapedText {
    std::vector<PlacedGlyph> glyphs;
    // The typographic width in ems: the advances with the tracking after each
    // glyph, the last included.
    double advance = 0.0;
};

// The text (valid UTF-8) shaped left to right with the face's kerning, with
// `tracking` ems added after each glyph.
ShapedText shape_text(const FontFace& face, std::string_view text, double tracking);

// Float pixels that glyphs are painted into: `channels` values a pixel, rows
// from the top without padding.
struct PixelCanvas {
    float* pixels = nullptr;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t channels = 4;
};

// Paints the shaped text at `size` pixels an em with its origin at (x,
// baseline), in pixels from the canvas's top-left corner (y downwards).
// Each glyph is composited over what lies below: a pixel of coverage c
// becomes c × paint + (1 − c) × pixel, channel by channel; `paint` holds one
// value per canvas channel (premultiplied when the canvas has alpha).
// Glyphs that cannot be loaded are left out.
void paint_text(const FontFace& face, const ShapedText& text, double size, double x,
                double baseline, std::span<const float> paint, const PixelCanvas& canvas);

}  // namespace palomir::io::detail
