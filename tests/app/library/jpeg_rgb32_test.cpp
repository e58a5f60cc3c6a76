// The direct JPEG decoding against Qt's own reader: the same pixels and colour
// space for colour pictures, nothing for the pictures it leaves to the reader.

#include "jpeg_rgb32.hpp"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QColorSpace>
#include <QImage>
#include <QImageReader>
#include <optional>
#include <string>

namespace palomir::library {
namespace {

// Writes the picture into a byte array in memory, so the tests leave no files behind. The save is
// checked with EXPECT because gtest's ASSERT macros return without a value and so need a void
// function.
std::string encode(const QImage& image, int quality) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, "JPEG", quality));
    return bytes.toStdString();
}

QImage pattern(QSize size, QImage::Format format, std::optional<QColorSpace> space) {
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            // The last channel goes negative in wide pictures: x = 255, y = 0 gives -1020 % 256 =
            // -252. qRgb keeps the low eight bits, here 4, so the value still fits a channel.
            image.setPixel(
                x, y,
                qRgb((x * 37 + y * 11) % 256, (x * y * 7) % 256, (255 - x * 5 + y * 3) % 256));
        }
    }
    // Without a space the picture stays untagged, which is how the untagged cases get a JPEG that
    // gives an invalid colour space when read back.
    if (space) image.setColorSpace(*space);
    return image.convertToFormat(format);
}

QImage readByQt(const std::string& bytes) {
    QByteArray data = QByteArray::fromStdString(bytes);
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer, "jpeg").read();
}

TEST(JpegRgb32Test, GivesTheReadersPixelsAndColourSpace) {
    struct Case {
        const char* name;
        QSize size;
        int quality;
        std::optional<QColorSpace> space;
    };
    for (const Case& c :
         {Case{"Display P3, 256 wide", QSize(256, 170), 90, QColorSpace(QColorSpace::DisplayP3)},
          Case{"untagged, odd size", QSize(17, 9), 75, std::nullopt},
          Case{"sRGB, best quality", QSize(64, 48), 100, QColorSpace(QColorSpace::SRgb)},
          Case{"Adobe RGB, low quality", QSize(33, 65), 20, QColorSpace(QColorSpace::AdobeRgb)},
          Case{"one pixel", QSize(1, 1), 90, std::nullopt}}) {
        SCOPED_TRACE(c.name);
        const std::string bytes = encode(pattern(c.size, QImage::Format_RGB32, c.space), c.quality);
        // The expected picture is read from the same bytes, not taken from the pattern: JPEG is
        // lossy, so the pattern's own pixels would not match either decoder.
        const QImage expected = readByQt(bytes);
        ASSERT_EQ(expected.format(), QImage::Format_RGB32);
        const std::optional<QImage> decoded = decodeJpegToRgb32(bytes);
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->format(), QImage::Format_RGB32);
        EXPECT_EQ(decoded->size(), c.size);
        EXPECT_EQ(decoded->colorSpace(), expected.colorSpace());
        EXPECT_EQ(decoded->colorSpace().isValid(), c.space.has_value());
        // No tolerance here: one channel that differs by one fails the case, even at quality 20.
        EXPECT_TRUE(*decoded == expected);
    }
}

TEST(JpegRgb32Test, LeavesOtherPicturesAndBrokenBytesToTheReader) {
    // A colour picture that the decoder would take whole, so that the two cut cases below fail for
    // their missing bytes alone.
    const std::string colour =
        encode(pattern(QSize(64, 64), QImage::Format_RGB32, std::nullopt), 90);
    struct Case {
        const char* name;
        std::string bytes;
    };
    for (const Case& c :
         {Case{"greyscale",
               encode(pattern(QSize(16, 16), QImage::Format_Grayscale8, std::nullopt), 90)},
          Case{"empty", std::string()}, Case{"no picture", std::string("no picture")},
          Case{"header only", colour.substr(0, 20)},
          Case{"cut in the middle", colour.substr(0, colour.size() / 2)}}) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(decodeJpegToRgb32(c.bytes).has_value());
    }
}

}  // namespace
}  // namespace palomir::library
