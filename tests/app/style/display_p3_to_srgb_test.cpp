// The table-driven Display P3 to sRGB conversion against Qt's general colour
// transform, and the pictures it leaves to that transform.

#include "palomir/style/display_p3_to_srgb.hpp"

#include <gtest/gtest.h>

#include <QColorSpace>
#include <QImage>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

namespace palomir::style {
namespace {

// Builds a one-pixel-high picture in which column x holds colors[x], so a failing column leads
// straight back to its source colour. The alpha in each QRgb counts only if the format stores one.
QImage row(const std::vector<QRgb>& colors, QImage::Format format, const QColorSpace& space) {
    QImage image(static_cast<int>(colors.size()), 1, format);
    for (int x = 0; x < image.width(); ++x)
        image.setPixel(x, 0, colors[static_cast<std::size_t>(x)]);
    // Setting the space only tags the picture and leaves the numbers as they are. The inputs
    // therefore are Display P3 values, not sRGB values converted to P3.
    image.setColorSpace(space);
    return image;
}

TEST(DisplayP3ToSRgbTest, MatchesTheGeneralTransformWithinOneStep) {
    // Named colours: black, white, greys, the primaries and secondaries (the
    // P3 ones outside sRGB clip), near-black values on the curve's linear
    // part, a skin tone and a saturated red.
    std::vector<QRgb> colors = {
        qRgb(0, 0, 0),     qRgb(255, 255, 255), qRgb(128, 128, 128), qRgb(1, 1, 1),
        qRgb(2, 5, 9),     qRgb(10, 11, 12),    qRgb(255, 0, 0),     qRgb(0, 255, 0),
        qRgb(0, 0, 255),   qRgb(255, 255, 0),   qRgb(0, 255, 255),   qRgb(255, 0, 255),
        qRgb(200, 60, 50), qRgb(224, 172, 140), qRgb(250, 20, 10),   qRgb(30, 200, 40)};
    // And a grid through the whole cube.
    for (int r = 0; r < 256; r += 15) {
        // Steps of 15 reach 255 exactly (17 × 15), so each channel takes 18 values and the grid
        // adds 18³ = 5832 colours, the cube's corners included.
        for (int g = 0; g < 256; g += 15) {
            for (int b = 0; b < 256; b += 15) colors.push_back(qRgb(r, g, b));
        }
    }
    // Both formats hold opaque pixels here, since the colours come from qRgb. Each must take the
    // fast path, or the ASSERT_TRUE below ends the test.
    for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32}) {
        SCOPED_TRACE(format);
        QImage fast = row(colors, format, QColorSpace(QColorSpace::DisplayP3));
        // The copy has to be taken before the fast conversion, which works in place. It carries
        // the P3 tag along, and convertToColorSpace needs that tag to know what it converts from.
        QImage general = fast.copy();
        ASSERT_TRUE(convertDisplayP3ToSRgb(fast));
        general.convertToColorSpace(QColorSpace(QColorSpace::SRgb));
        EXPECT_EQ(fast.colorSpace(), QColorSpace(QColorSpace::SRgb));
        EXPECT_EQ(fast.format(), format);
        // The largest channel difference is kept for the test report, so a drift from 0 to 1 can
        // be seen there even though it still passes.
        int worst = 0;
        for (int x = 0; x < fast.width(); ++x) {
            const QRgb a = fast.pixel(x, 0);
            const QRgb b = general.pixel(x, 0);
            const int difference =
                std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                          std::abs(qBlue(a) - qBlue(b))});
            worst = std::max(worst, difference);
            // One step of 255 is allowed per channel, because a table and the general transform
            // may round differently. The message prints source and results in hex as alpha, red,
            // green, blue.
            EXPECT_LE(difference, 1) << "P3 " << std::hex << colors[static_cast<std::size_t>(x)]
                                     << ": " << a << " against " << b;
            EXPECT_EQ(qAlpha(a), 255);
        }
        RecordProperty("worst", worst);
    }
}

// Holds the two pixel paths to exact equality, unlike the comparison with Qt, so a picture looks
// the same whichever path a processor takes.
TEST(DisplayP3ToSRgbTest, TheVectorPathGivesThePlainPathsPixels) {
    if (!pixelPathAvailable(PixelPath::avx2)) GTEST_SKIP() << "this processor has no AVX2";
    // Named colours with odd alphas, every grey, a grid through the cube and
    // values spread over all of it, so that every lane sees the curve's
    // linear part, clipping on both sides and the middle.
    std::vector<QRgb> colors = {
        qRgba(0, 0, 0, 0),        qRgba(255, 255, 255, 255), qRgba(255, 0, 0, 1),
        qRgba(0, 255, 0, 128),    qRgba(0, 0, 255, 254),     qRgba(255, 255, 0, 7),
        qRgba(0, 255, 255, 200),  qRgba(255, 0, 255, 255),   qRgba(200, 60, 50, 255),
        qRgba(224, 172, 140, 99), qRgba(250, 20, 10, 255),   qRgba(2, 5, 9, 255)};
    for (int v = 0; v < 256; ++v) colors.push_back(qRgb(v, v, v));
    for (int r = 0; r < 256; r += 15) {
        for (int g = 0; g < 256; g += 15) {
            // The alpha follows from the colour and wraps at 256: the corner 255, 255, 255 sums to
            // 765 and gets 253. Neighbouring lanes so carry different alphas, and a mix-up between
            // lanes would show.
            for (int b = 0; b < 256; b += 15) colors.push_back(qRgba(r, g, b, (r + g + b) & 0xff));
        }
    }
    std::uint32_t seed = 12345;
    for (int i = 0; i < 4096; ++i) {
        // Unsigned arithmetic wraps at 32 bits by definition, so the sequence is the same on every
        // run and a failure can be repeated. All four bytes are used, alpha too.
        seed = seed * 1664525u + 1013904223u;
        colors.push_back(seed);
    }
    // Runs of every length around the vector width, and the whole table,
    // from several starting points.
    for (const std::size_t count :
         {std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{9}, std::size_t{15},
          std::size_t{16}, std::size_t{17}, colors.size()}) {
        for (const std::size_t start : {std::size_t{0}, std::size_t{3}}) {
            // The start is taken off the table's size so that start + length never runs past its
            // end: the whole table from 3 becomes three pixels shorter, while the short runs keep
            // their length.
            const std::size_t length = std::min(count, colors.size() - start);
            SCOPED_TRACE(::testing::Message() << length << " pixels from " << start);
            // Both paths convert in place, so each gets its own copy of the same source run, and
            // colors stays unchanged for the failure message.
            std::vector<QRgb> plain(colors.begin() + start, colors.begin() + start + length);
            std::vector<QRgb> vector = plain;
            convertDisplayP3ToSRgbPixels(plain.data(), plain.size(), PixelPath::plain);
            convertDisplayP3ToSRgbPixels(vector.data(), vector.size(), PixelPath::avx2);
            for (std::size_t x = 0; x < length; ++x) {
                ASSERT_EQ(vector[x], plain[x]) << "P3 " << std::hex << colors[start + x];
            }
        }
    }
}

TEST(DisplayP3ToSRgbTest, KeepsAlpha) {
    // One colour with three alphas in a format that is not premultiplied: the red must come out
    // near 218 even at alpha 0, so neither skipping clear pixels nor scaling by alpha would pass.
    QImage image = row({qRgba(200, 60, 50, 0), qRgba(200, 60, 50, 77), qRgba(200, 60, 50, 255)},
                       QImage::Format_ARGB32, QColorSpace(QColorSpace::DisplayP3));
    ASSERT_TRUE(convertDisplayP3ToSRgb(image));
    constexpr int alphas[] = {0, 77, 255};
    for (int x = 0; x < 3; ++x) {
        EXPECT_EQ(qAlpha(image.pixel(x, 0)), alphas[x]);
        EXPECT_NEAR(qRed(image.pixel(x, 0)), 218, 1);
    }
}

// A refused picture returns false and keeps pixels and tag, so the caller can still hand it to the
// general transform. The first three cases have an accepted format and differ in space; the last
// two are Display P3 and differ in format alone.
TEST(DisplayP3ToSRgbTest, LeavesOtherSpacesAndFormatsUntouched) {
    struct Case {
        const char* name;
        QImage::Format format;
        QColorSpace space;
    };
    for (const Case& c :
         {Case{"sRGB", QImage::Format_RGB32, QColorSpace(QColorSpace::SRgb)},
          Case{"Adobe RGB", QImage::Format_RGB32, QColorSpace(QColorSpace::AdobeRgb)},
          Case{"untagged", QImage::Format_RGB32, QColorSpace()},
          Case{"premultiplied", QImage::Format_ARGB32_Premultiplied,
               QColorSpace(QColorSpace::DisplayP3)},
          Case{"RGB888", QImage::Format_RGB888, QColorSpace(QColorSpace::DisplayP3)}}) {
        SCOPED_TRACE(c.name);
        QImage image = row({qRgb(200, 60, 50)}, c.format, c.space);
        // A deep copy, so a write into the picture could not change the reference as well.
        const QImage before = image.copy();
        EXPECT_FALSE(convertDisplayP3ToSRgb(image));
        EXPECT_EQ(image, before);
        EXPECT_EQ(image.colorSpace(), c.space);
    }
}

}  // namespace
}  // namespace palomir::style
