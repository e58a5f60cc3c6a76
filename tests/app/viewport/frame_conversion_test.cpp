/*
 * Checks convertForDisplay against a slow reference computed in doubles. One set of sample colours
 * is written to surfaces in both float formats, wrapped as an image without copying, converted to
 * 8 bits and compared channel by channel with the reference. Further tests compare the conversion
 * matrix with published numbers and a tall picture with its rows converted singly.
 */
#include "palomir/viewport/frame_conversion.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "test_surfaces.hpp"

namespace palomir::viewport {
namespace {

using testing::Rgba;
using testing::TestSurface;

// Linear Display P3 to linear sRGB as colour references publish it.
constexpr double kP3ToSrgb[3][3] = {{1.2249401, -0.2249404, 0.0},
                                    {-0.0420569, 1.0420571, 0.0},
                                    {-0.0196376, -0.0786361, 1.0982735}};

// The sRGB transfer curve, from linear light to the encoded value. The clamp comes first, so
// out-of-gamut results saturate: P3 red gives 1.2249 for red and -0.0421 for green, which become 1
// and 0.
double encode(double v) {
    v = std::clamp(v, 0.0, 1.0);
    return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

// The exact premultiplied 8-bit value of one pixel, in doubles.
std::array<double, 4> reference(Rgba in) {
    // Colours come in premultiplied, but the matrix and curve apply to the plain colour, so alpha
    // is divided out and multiplied back after encoding. For {0.25, 0.1, 0.05, 0.5} the plain red
    // is 0.5, the converted red about 0.567, encoded 0.778, and the result 0.778 * 0.5 * 255,
    // about 99.2. Zero alpha returns early, as it cannot be divided by.
    const double a = std::clamp(static_cast<double>(in.a), 0.0, 1.0);
    if (a <= 0) return {0, 0, 0, 0};
    const double c[3] = {in.r / a, in.g / a, in.b / a};
    std::array<double, 4> out{};
    for (int r = 0; r < 3; ++r)
        out[r] = encode(kP3ToSrgb[r][0] * c[0] + kP3ToSrgb[r][1] * c[1] + kP3ToSrgb[r][2] * c[2]) *
                 a * 255;
    out[3] = a * 255;
    return out;
}

const std::vector<Rgba>& samples() {
    static const std::vector<Rgba> values = [] {
        std::vector<Rgba> v = {
            // P3 primaries
            {1, 0, 0, 1},
            {0, 1, 0, 1},
            {0, 0, 1, 1},
            // greys
            {0, 0, 0, 1},
            {0.0005f, 0.0005f, 0.0005f, 1},
            {0.002f, 0.002f, 0.002f, 1},
            {0.01f, 0.01f, 0.01f, 1},
            {0.18f, 0.18f, 0.18f, 1},
            {0.5f, 0.5f, 0.5f, 1},
            {1, 1, 1, 1},
            // above 1
            {4, 2.5f, 1.5f, 1},
            {8, 8, 8, 1},
            // below 0
            {-0.5f, 0.3f, 0.2f, 1},
            {-2, -2, -2, 1},
            {0.8f, 1.3f, -0.1f, 1},
            // translucent and clear
            {0.25f, 0.1f, 0.05f, 0.5f},
            {0.3f, 0.3f, 0.3f, 0},
        };
        // A ramp through the steep foot of the curve and up.
        for (int i = 0; i <= 200; ++i) {
            // Cubing crowds the steps near black: x stays below the curve's 0.0031308 threshold up
            // to i = 29, where even steps of 1/200 would leave only i = 0 there.
            const float x = std::pow(static_cast<float>(i) / 200, 3.0f);
            v.push_back({x, x * 0.7f, x * 0.3f, 1});
        }
        return v;
    }();
    return values;
}

TEST(ConvertForDisplay, StaysWithinOneStepOfTheReference) {
    for (const std::uint32_t format :
         {PALOMIR_PIXEL_FORMAT_RGBA16_FLOAT, PALOMIR_PIXEL_FORMAT_RGBA32_FLOAT}) {
        const auto& values = samples();
        // One sample per column, in three equal rows. The 218 samples do not fill a multiple of 64
        // bytes in either format, so each row ends in padding.
        TestSurface surface(static_cast<std::uint32_t>(values.size()), 3, format);
        testing::fill(surface.record, [&](std::uint32_t x, std::uint32_t) { return values[x]; });
        auto wrapped = wrapSurface(*surface.record);
        ASSERT_TRUE(wrapped.ok());
        EXPECT_EQ(wrapped.value().format(), format == PALOMIR_PIXEL_FORMAT_RGBA32_FLOAT
                                                ? QImage::Format_RGBA32FPx4
                                                : QImage::Format_RGBA16FPx4);
        // The image reads the surface's own memory.
        EXPECT_EQ(wrapped.value().constBits(), surface.record->base);
        const QImage shown = convertForDisplay(wrapped.value());
        ASSERT_EQ(shown.format(), QImage::Format_ARGB32_Premultiplied);
        ASSERT_EQ(shown.size(), QSize(static_cast<int>(values.size()), 3));
        for (std::size_t x = 0; x < values.size(); ++x) {
            Rgba in = values[x];
            // The surface holds values rounded to half floats, so the reference must start from
            // the same rounded values, or the storage error would count against the conversion.
            if (format == PALOMIR_PIXEL_FORMAT_RGBA16_FLOAT)
                in = {float(qfloat16(in.r)), float(qfloat16(in.g)), float(qfloat16(in.b)),
                      float(qfloat16(in.a))};
            const auto expected = reference(in);
            // The last row is read, so a wrong row stride would show. For this format pixel()
            // gives the stored premultiplied channels, which is what reference() returns.
            const QRgb got = shown.pixel(static_cast<int>(x), 2);
            const int channels[4] = {qRed(got), qGreen(got), qBlue(got), qAlpha(got)};
            for (int c = 0; c < 4; ++c)
                EXPECT_LE(std::abs(channels[c] - expected[c]), 1.0)
                    << "sample " << x << " channel " << c << " format " << std::hex << format;
        }
    }
}

TEST(ConvertForDisplay, MatrixMatchesThePrimaries) {
    const double(&m)[3][3] = displayP3ToSrgb();
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(m[r][c], kP3ToSrgb[r][c], 1e-4) << r << c;
}

TEST(ConvertForDisplay, LargePicturesMatchRowByRow) {
    // Many bands over the pool give the same pixels as one band would.
    TestSurface surface(64, 1000);
    // Blue shifts by one pixel from each row to the next, so a row taken from its neighbour would
    // not match.
    testing::fill(surface.record, [](std::uint32_t x, std::uint32_t y) {
        return Rgba{x / 64.0f, y / 1000.0f, (x + y) % 7 / 3.0f, 1};
    });
    const QImage shown = convertForDisplay(wrapSurface(*surface.record).value());
    // Steps of 37 end exactly on the last row, 27 * 37 = 999. Each row is converted again as a
    // picture one pixel high, and the match must be exact.
    for (int y = 0; y < 1000; y += 37) {
        const QImage row =
            convertForDisplay(wrapSurface(*surface.record).value().copy(0, y, 64, 1));
        for (int x = 0; x < 64; ++x) ASSERT_EQ(shown.pixel(x, y), row.pixel(x, 0)) << x << "," << y;
    }
}

}  // namespace
}  // namespace palomir::viewport
