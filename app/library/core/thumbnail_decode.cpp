#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QImageReader>

#include "jpeg_rgb32.hpp"
#include "palomir/library/thumbnail_store.hpp"
#include "palomir/style/display_p3_to_srgb.hpp"

namespace palomir::library {
namespace {

// The reader's format from the first bytes when they are plainly JPEG or PNG,
// which saves it asking every image plugin in turn; empty lets it find out.
QByteArray formatOf(std::string_view bytes) {
    if (bytes.size() >= 3 && bytes.substr(0, 3) == std::string_view("\xFF\xD8\xFF", 3))
        return "jpeg";
    if (bytes.size() >= 8 && bytes.substr(0, 8) == std::string_view("\x89PNG\r\n\x1A\n", 8))
        return "png";
    return {};
}

// Decodes every pixel now: a cached picture needs no work when drawn.
QImage read(std::string_view bytes) {
    const QByteArray format = formatOf(bytes);
    // The backend's colour JPEGs go straight into the rows the store keeps.
    if (format == "jpeg") {
        if (std::optional<QImage> image = decodeJpegToRgb32(bytes)) return std::move(*image);
    }
    // The reader only reads the bytes, so they are not copied.
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&buffer, format);
    return reader.read();
}

}  // namespace

std::optional<Thumbnail> ThumbnailStore::decode(std::string_view bytes, bool isRender) {
    QImage image = read(bytes);
    if (image.isNull()) return std::nullopt;
    // The backend's pictures are Display P3; the screens draw sRGB. An untagged
    // picture is taken as it is.
    const QColorSpace srgb(QColorSpace::SRgb);
    if (image.colorSpace().isValid() && image.colorSpace() != srgb &&
        !style::convertDisplayP3ToSRgb(image)) {
        image.convertToColorSpace(srgb);
    }
    return Thumbnail(std::move(image), isRender);
}

}  // namespace palomir::library
