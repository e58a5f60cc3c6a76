/*
 * Lays out, measures and draws single lines of text and checks the results, partly against
 * FreeType itself. layout_text_line gives unrounded measures in pixels, text_width rounds the
 * width up to whole pixels, and draw_text returns a float RGBA image with premultiplied colour.
 * Two tests open the DejaVu Sans file directly and work out the expected metrics from its font
 * units, so they depend on that font being installed at k_dejavu_file. The drawing tests reduce an
 * image to its inked box and summed alpha with ink_of before comparing.
 */
#include "palomir/io/text_drawing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

// clang-format off
#include <ft2build.h>
#include FT_FREETYPE_H
// clang-format on

#include "palomir/color/color_space.hpp"
#include "special_numbers.hpp"
#include "text/utf8_text.hpp"

namespace palomir::io {
namespace {

using palomir::testing::k_infinity;
using palomir::testing::k_nan;
// The default face, from fonts-dejavu-core.
constexpr const char* k_dejavu_file = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Rows with more than one fault pin which fault is reported. The empty text at height 0 and "ab\n"
// with red 2.0 at height 0 both name the text, and "\xff" with an unknown font names the text
// rather than the font. Reordering the checks in the layout code would fail these rows.
TEST(TextLineLayout, RefusesInTheOrderOfItsChecks) {
    const TextStyle black{"", {0.0, 0.0, 0.0}};
    const struct {
        std::string text;
        TextStyle style;
        double height;
        const char* argument;  // null: passes
        const char* reason;
    } cases[] = {
        {"", black, 0.0, "text", "there is no text to draw"},
        {" \t \t", black, 20.0, "text", "there is no text to draw"},
        {" a", black, 20.0, nullptr, nullptr},
        {"ab\n", {"", {2.0, 0.0, 0.0}}, 0.0, "text", "the text is one line"},
        {"a\rb", black, 20.0, "text", "the text is one line"},
        {"ab", black, 1.0, nullptr, nullptr},
        {"ab", black, 32768.0, nullptr, nullptr},
        {"ab", black, 0.5, "height", "the height is from 1 to 32768 pixels"},
        {"ab", black, 32768.5, "height", "the height is from 1 to 32768 pixels"},
        {"ab", black, k_infinity, "height", "the height is from 1 to 32768 pixels"},
        {"ab", black, k_nan, "height", "the height is from 1 to 32768 pixels"},
        {"ab", {"", {1.0001, 0.0, 0.0}}, 20.0, "srgb", "each channel of the colour is from 0 to 1"},
        {"ab", {"", {0.0, -0.1, 0.0}}, 20.0, "srgb", "each channel of the colour is from 0 to 1"},
        {"ab", {"", {0.0, 0.0, k_nan}}, 20.0, "srgb", "each channel of the colour is from 0 to 1"},
        {"\xff", {"nowhere", {-0.0, 1.0, 0.5}}, 20.0, "text", "the text is not UTF-8"},
        {"\xc0\xaf", black, 20.0, "text", "the text is not UTF-8"},
        {"ab",
         {"No Such Font Anywhere", {0.0, 0.0, 0.0}},
         20.0,
         "font",
         "no installed font has the name"},
        // A pattern's syntax is a name like any other, not a query.
        {"ab",
         {"DejaVu Sans:bold", {0.0, 0.0, 0.0}},
         20.0,
         "font",
         "no installed font has the name"},
        {"ab", {"DejaVu\xff", {0.0, 0.0, 0.0}}, 20.0, "font", "no installed font has the name"},
        {"ab", {"dejavu sans", {0.0, 0.0, 0.0}}, 20.0, nullptr, nullptr},
        {"ab", {"DEJAVUSANS-BOLD", {0.0, 0.0, 0.0}}, 20.0, nullptr, nullptr},
        {"ab", {"DejaVu Serif Bold", {0.0, 0.0, 0.0}}, 20.0, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        const Result<TextLine> line = layout_text_line(c.text, c.style, c.height);
        if (c.argument == nullptr) {
            EXPECT_TRUE(line.ok()) << c.text << " " << c.style.font << " " << c.height;
            continue;
        }
        // ASSERT leaves the whole test, so a row that is wrongly accepted also ends the loop and
        // the rows after it go unchecked.
        ASSERT_FALSE(line.ok()) << c.reason;
        // The whole error is compared, so the argument name, the reason and the closing sentence
        // are all fixed by this table.
        EXPECT_EQ(line.error(), invalid_argument(c.argument, c.reason, "the text cannot be drawn"));
    }
}

TEST(TextLineLayout, RefusesALineWiderThanAPictureCanBe) {
    // About 5 × 10^9 pixels wide at the largest height.
    const std::string text(250000, 'W');
    // Height and length together cause this refusal, yet the error names the text, not the height.
    const Result<TextLine> line = layout_text_line(text, {"", {0.0, 0.0, 0.0}}, 32768.0);
    ASSERT_FALSE(line.ok());
    EXPECT_EQ(line.error(), invalid_argument("text", "the line is too wide to draw at this height",
                                             "the text cannot be drawn"));
    // The same text at height 16 is 2048 times narrower (32768 / 16) and passes, which shows that
    // the width is limited and not the number of characters.
    EXPECT_TRUE(layout_text_line(text, {"", {0.0, 0.0, 0.0}}, 16.0).ok());
}

TEST(TextLineLayout, TheFontsAscentAndDescentFillTheHeight) {
    const TextStyle style{"", {0.0, 0.0, 0.0}};
    const Result<TextLine> small = layout_text_line("Palomir", style, 20.0);
    const Result<TextLine> large = layout_text_line("Palomir", style, 200.0);
    ASSERT_TRUE(small.ok() && large.ok());
    EXPECT_GT(small->descent, 0.0);
    EXPECT_LT(small->descent, 10.0);
    // Everything scales with the height.
    EXPECT_NEAR(large->width, 10.0 * small->width, 1e-9 * large->width);
    // The heights 200 and 20 differ by a factor of ten, so an unrounded layout must differ by the
    // same factor. Rounding any measure to whole pixels would break the tolerance of 1e-9.
    EXPECT_NEAR(large->descent, 10.0 * small->descent, 1e-9);

    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(library, k_dejavu_file, 0, &face), 0);
    // Pixels per font unit. The descender is negative, so subtracting it adds the two extents: an
    // ascender of 1900 and a descender of -500 would give 200 / 2400.
    const double em = 200.0 / (face->ascender - face->descender);
    EXPECT_NEAR(large->descent, -face->descender * em, 1e-9);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}

TEST(TextWidth, IsTheWidthRoundedUpAndNeverZero) {
    const TextStyle style{"", {1.0, 1.0, 1.0}};
    const Result<TextLine> line = layout_text_line("Watermark", style, 37.5);
    const Result<std::uint32_t> width = text_width("Watermark", style, 37.5);
    ASSERT_TRUE(line.ok() && width.ok());
    // Ties the two functions together: the whole-pixel width is the ceiling of the layout's width
    // for the same text, style and height.
    EXPECT_EQ(*width, static_cast<std::uint32_t>(std::ceil(line->width)));
    const Result<std::uint32_t> tiny = text_width(".", style, 1.0);
    ASSERT_TRUE(tiny.ok());
    EXPECT_GE(*tiny, 1u);
    // text_width reports the same error as the layout does for empty text, so a caller sees one
    // set of refusals.
    EXPECT_EQ(text_width("", style, 10.0).error(),
              invalid_argument("text", "there is no text to draw", "the text cannot be drawn"));
}

// The pixels of a drawn line with any ink, and the sum of their alpha.
struct Ink {
    // The box starts inside out so that the first inked pixel sets all four sides. With no ink at
    // all, x1 and y1 stay at -1.
    int x0 = std::numeric_limits<int>::max();
    int y0 = std::numeric_limits<int>::max();
    int x1 = -1;
    int y1 = -1;
    double coverage = 0.0;
};

Ink ink_of(const Image& image) {
    Ink ink;
    const std::span<const float> values = image.float_samples();
    for (std::uint32_t y = 0; y < image.properties.height; ++y) {
        for (std::uint32_t x = 0; x < image.properties.width; ++x) {
            // Pixels lie row by row with four floats each, alpha last. In an image 100 wide, x = 3
            // and y = 2 give index 4 * 203 + 3 = 815. Widening y first keeps the product out of
            // 32-bit arithmetic.
            const float alpha = values[4 * (std::size_t{y} * image.properties.width + x) + 3];
            if (alpha <= 0.0f) continue;
            ink.coverage += alpha;
            ink.x0 = std::min<int>(ink.x0, x);
            ink.y0 = std::min<int>(ink.y0, y);
            // The right and bottom sides are one past the last inked pixel, so x1 - x0 is the
            // width of the ink.
            ink.x1 = std::max<int>(ink.x1, x + 1);
            ink.y1 = std::max<int>(ink.y1, y + 1);
        }
    }
    return ink;
}

TEST(DrawText, MatchesFreeTypesOwnMetricsAndCoverage) {
    // Capitals without kerning pairs between them, so the pen advances by the
    // glyphs' own advances.
    const std::string text = "HIH";
    const double height = 96.0;
    const TextStyle style{"DejaVu Sans", {1.0, 0.0, 0.0}};
    const Result<Image> image = draw_text(text, style, height);
    ASSERT_TRUE(image.ok()) << describe_error(image.error());
    EXPECT_EQ(image->sample_type, SampleType::float32);
    EXPECT_EQ(image->properties.height, 96u);
    EXPECT_EQ(image->properties.orientation, 1);
    EXPECT_EQ(image->properties.width, *text_width(text, style, height));

    FT_Library library = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&library), 0);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(library, k_dejavu_file, 0, &face), 0);
    // The font size that makes ascent plus descent span the asked height. It is larger or smaller
    // than the height itself, depending on the face.
    const double size = height * face->units_per_EM / (face->ascender - face->descender);
    const double scale = size / face->units_per_EM;
    // Measured down from the top of the image. The descender is negative, so adding it lifts the
    // baseline above the bottom edge by the descent.
    const double baseline = height + face->descender * scale;
    double pen = 0.0;
    double left = k_infinity, right = -k_infinity, top = k_infinity, bottom = -k_infinity;
    double coverage = 0.0;
    // FreeType takes the size in 64ths of a point, and 72 dpi makes one point one pixel. A size of
    // 82.5 becomes 5280, and rounding moves the size by at most 1/128 pixel.
    ASSERT_EQ(FT_Set_Char_Size(face, static_cast<FT_F26Dot6>(std::lround(size * 64.0)), 0, 72, 72),
              0);
    for (const char c : text) {
        const FT_UInt glyph = FT_Get_Char_Index(face, static_cast<FT_ULong>(c));
        // Unscaled metrics come in font units, so the box below does not inherit the rounding of
        // the size to 64ths.
        ASSERT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0);
        const FT_Glyph_Metrics& m = face->glyph->metrics;
        left = std::min(left, pen + m.horiBearingX * scale);
        right = std::max(right, pen + (m.horiBearingX + m.width) * scale);
        // Font coordinates grow upwards and image rows downwards, hence the subtraction from the
        // baseline.
        top = std::min(top, baseline - m.horiBearingY * scale);
        bottom = std::max(bottom, baseline - (m.horiBearingY - m.height) * scale);
        // m refers to the face's glyph slot, which the rendering load below fills again with
        // scaled metrics. The box and the pen must therefore be updated before it.
        pen += m.horiAdvance * scale;
        // FreeType's own rendering of the glyph at the same size.
        ASSERT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_RENDER), 0);
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            for (unsigned col = 0; col < bitmap.width; ++col) {
                // Rows are pitch bytes apart, which can be more than the bitmap's width. Each byte
                // is a coverage from 0 to 255, so the sum is an area in pixels.
                coverage += bitmap.buffer[row * bitmap.pitch + col] / 255.0;
            }
        }
    }
    FT_Done_Face(face);
    FT_Done_FreeType(library);

    const Ink ink = ink_of(*image);
    EXPECT_NEAR(ink.x0, std::floor(left), 1.0);
    EXPECT_NEAR(ink.x1, std::ceil(right), 1.0);
    EXPECT_NEAR(ink.y0, std::floor(top), 1.0);
    EXPECT_NEAR(ink.y1, std::ceil(bottom), 1.0);
    // The stems and bars are rectangles: the ink is their area.
    EXPECT_NEAR(ink.coverage, coverage, 0.005 * coverage);
    EXPECT_NEAR(image->properties.width, std::ceil(pen), 1.0);

    // Inside a stem the colour is the sRGB red in the working space, opaque;
    // premultiplied everywhere.
    const std::span<const float> values = image->float_samples();
    // A channel of 1 is the same in encoded and linear light, so the matrices can be applied
    // without decoding the sRGB curve first.
    const color::Vector3 red =
        color::xyz_to_rec2020() * (color::srgb_to_xyz() * color::Vector3{{1, 0, 0}});
    std::size_t opaque = 0;
    for (std::size_t i = 0; i < values.size(); i += 4) {
        const float alpha = values[i + 3];
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(values[i + c], red[c] * alpha, 1e-5);
        if (alpha == 1.0f) ++opaque;
    }
    // An empty image would pass the loop above, since 0 equals red * 0. This count proves that
    // solid ink was drawn.
    EXPECT_GT(opaque, 100u);
}

TEST(DrawText, AFractionalHeightIsRoundedUp) {
    const Result<Image> image = draw_text("Ag", {"", {0.5, 0.5, 0.5}}, 10.2);
    ASSERT_TRUE(image.ok());
    EXPECT_EQ(image->properties.height, 11u);
    // The descender of the g reaches below the baseline but stays inside.
    const Ink ink = ink_of(*image);
    EXPECT_GE(ink.y0, 0);
    EXPECT_LE(ink.y1, 11);
    // The ink must reach at least row 9, one of the last two of the 11 rows.
    EXPECT_GT(ink.y1, 9);
}

TEST(DrawText, ThreadsDrawAtOnceWithTheSameResult) {
    const TextStyle style{"DejaVu Serif", {0.2, 0.6, 1.0}};
    const Result<Image> alone = draw_text("Concurrent", style, 40.0);
    ASSERT_TRUE(alone.ok());
    const std::span<const float> expected = alone->float_samples();
    // One int for each thread. Elements of a vector<int> can be written at the same time, while
    // those of a vector<bool> may share a byte.
    std::vector<int> same(4, 0);
    std::vector<std::thread> threads;
    for (std::size_t t = 0; t < same.size(); ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                const Result<Image> image = draw_text("Concurrent", style, 40.0);
                // A failed or differing draw leaves this thread's entry at 0, and the comparison
                // after the joins reports it.
                if (!image) return;
                const std::span<const float> values = image->float_samples();
                if (!std::equal(values.begin(), values.end(), expected.begin(), expected.end()))
                    return;
            }
            same[t] = 1;
        });
    }
    // The threads use locals of this test by reference, and same may be read only after the last
    // of them has finished.
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(same, std::vector<int>(4, 1));
}

TEST(Utf8Text, ChecksAndUpperCases) {
    EXPECT_TRUE(detail::is_utf8("Caf\xC3\xA9 \xC2\xB7 \xF0\x9F\x93\xB7"));
    // In order: a sequence cut short, an overlong zero, the surrogate U+D800, U+110000 just past
    // the last code point, and a continuation byte with no lead.
    for (const char* bad : {"\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "a\x80"}) {
        EXPECT_FALSE(detail::is_utf8(bad)) << bad;
    }
    EXPECT_EQ(detail::upper_cased("Leica Q2 \xC2\xB7 Summilux f/1.7"),
              "LEICA Q2 \xC2\xB7 SUMMILUX F/1.7");
    EXPECT_EQ(detail::upper_cased("caf\xC3\xA9"), "CAF\xC3\x89");
    // An invalid byte passes through unchanged and the letters around it are still raised. The
    // literal is split because "\xFFb" would be read as one longer hex escape.
    EXPECT_EQ(detail::upper_cased("a\xFF"
                                  "b"),
              "A\xFF"
              "B");
}

}  // namespace
}  // namespace palomir::io
