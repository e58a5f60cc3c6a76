// The loupe's cut from a surface whose pixel (x, y) holds (x, y, 0, 1), in
// both pixel formats, with padded rows: every pixel of the square checked
// against the place it is cut from, transparent outside the picture.

#include "palomir/develop/loupe_picture.hpp"

#include <gtest/gtest.h>
#include <qfloat16.h>

#include <array>
#include <cmath>
#include <cstring>
#include <vector>

namespace palomir::develop {
namespace {

constexpr std::uint32_t kWidth = 64;
constexpr std::uint32_t kHeight = 48;

// A surface record over plain memory, rows padded past the pixels.
struct TestSurface {
    explicit TestSurface(bool halves) {
        const std::uint64_t pixel = halves ? 8 : 16;
        bytes.assign((kWidth * pixel + 40) * kHeight, 0xAB);
        record.base = bytes.data();
        record.bytes_per_row = kWidth * pixel + 40;
        record.size = bytes.size();
        record.width = kWidth;
        record.height = kHeight;
        record.pixel_format =
            halves ? PALOMIR_PIXEL_FORMAT_RGBA16_FLOAT : PALOMIR_PIXEL_FORMAT_RGBA32_FLOAT;
        record.references = 1;
        for (std::uint32_t y = 0; y < kHeight; ++y) {
            for (std::uint32_t x = 0; x < kWidth; ++x) set(x, y, {float(x), float(y), 0, 1});
        }
    }

    void set(std::uint32_t x, std::uint32_t y, std::array<float, 4> value) {
        unsigned char* row = bytes.data() + y * record.bytes_per_row;
        if (record.pixel_format == PALOMIR_PIXEL_FORMAT_RGBA16_FLOAT) {
            auto* pixel = reinterpret_cast<qfloat16*>(row) + x * 4;
            for (int c = 0; c < 4; ++c) pixel[c] = qfloat16(value[c]);
        } else {
            std::memcpy(row + x * 16, value.data(), 16);
        }
    }

    std::vector<unsigned char> bytes;
    palomir_surface record{};
};

std::array<float, 4> pixelAt(const QImage& image, int x, int y) {
    const auto* row = reinterpret_cast<const qfloat16*>(image.constScanLine(y));
    return {float(row[x * 4]), float(row[x * 4 + 1]), float(row[x * 4 + 2]), float(row[x * 4 + 3])};
}

struct PlaceCase {
    const char* name;
    QPointF point;
    QSizeF shown;
    // The surface pixel the square's centre is cut from: column px and the
    // bottom-up row py of the square's placement.
    int px, py;
};

void PrintTo(const PlaceCase& c, std::ostream* out) { *out << c.name; }

class LoupePictureTest : public ::testing::TestWithParam<std::tuple<PlaceCase, bool>> {};

TEST_P(LoupePictureTest, TheSquareIsCutAroundThePointerWithTheOutsideTransparent) {
    const auto& [c, halves] = GetParam();
    TestSurface surface(halves);
    const std::optional<QImage> picture = LoupePicture::picture(&surface.record, c.point, c.shown);
    ASSERT_TRUE(picture);
    ASSERT_EQ(picture->format(), QImage::Format_RGBA16FPx4);
    ASSERT_EQ(picture->size(), QSize(27, 27));
    int inside = 0;
    for (int j = 0; j < 27; ++j) {
        for (int i = 0; i < 27; ++i) {
            const int x = c.px - 13 + i;
            // The top output row is the bottom-up row py + 13.
            const int y = int(kHeight) - 1 - (c.py + 13) + j;
            const bool in = x >= 0 && x < int(kWidth) && y >= 0 && y < int(kHeight);
            inside += in ? 1 : 0;
            const std::array<float, 4> expected =
                in ? std::array<float, 4>{float(x), float(y), 0, 1}
                   : std::array<float, 4>{0, 0, 0, 0};
            ASSERT_EQ(pixelAt(*picture, i, j), expected) << "output pixel " << i << ", " << j;
        }
    }
    EXPECT_GT(inside, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LoupePictureTest,
    ::testing::Combine(::testing::Values(
                           // Centred on the corner: the left columns and top rows lie outside.
                           PlaceCase{"TopLeft", {0, 0}, {64, 48}, 0, 48},
                           PlaceCase{"TopRight", {63.5, 0}, {64, 48}, 63, 48},
                           PlaceCase{"BottomLeft", {0, 47.5}, {64, 48}, 0, 0},
                           PlaceCase{"BottomRight", {63.5, 47.5}, {64, 48}, 63, 0},
                           PlaceCase{"Centre", {32, 24}, {64, 48}, 32, 24},
                           // Shown at half its size: view x = 10 is surface column 20.
                           PlaceCase{"HalfSize", {10, 8}, {32, 24}, 20, 32}),
                       ::testing::Bool()),
    [](const ::testing::TestParamInfo<std::tuple<PlaceCase, bool>>& info) {
        return std::string(std::get<0>(info.param).name) +
               (std::get<1>(info.param) ? "Half" : "Float");
    });

TEST(LoupePicture, ValuesAboveOneAreKeptAndAnEmptyRectangleGivesNothing) {
    for (const bool halves : {true, false}) {
        TestSurface surface(halves);
        // The centre of a pointer at (32, 24) on the whole picture.
        const int row = int(kHeight) - 1 - (24 + 13) + 13;
        surface.set(32, std::uint32_t(row), {4.0f, 0.25f, 1.5f, 1});
        const std::optional<QImage> picture =
            LoupePicture::picture(&surface.record, {32, 24}, {64, 48});
        ASSERT_TRUE(picture);
        EXPECT_EQ(pixelAt(*picture, 13, 13), (std::array<float, 4>{4.0f, 0.25f, 1.5f, 1}))
            << halves;

        for (const QSizeF empty : {QSizeF(0, 0), QSizeF(0, 48), QSizeF(64, 0), QSizeF(-1, 48)}) {
            EXPECT_FALSE(LoupePicture::picture(&surface.record, {32, 24}, empty))
                << empty.width() << "×" << empty.height();
        }
    }
    TestSurface other(true);
    other.record.pixel_format = 0x42475241;  // "BGRA": not a frame format
    EXPECT_FALSE(LoupePicture::picture(&other.record, {32, 24}, {64, 48}));
}

}  // namespace
}  // namespace palomir::develop
