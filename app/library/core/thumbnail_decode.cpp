#include <QBuffer>
#include <QByteArray>
#include <QColorSpace>
#include <QImageReader>

#include "palomir/library/thumbnail_store.hpp"

namespace palomir::library {

std::optional<Thumbnail> ThumbnailStore::decode(std::string_view bytes, bool isRender) {
    // The reader only reads the bytes, so they are not copied.
    QByteArray data = QByteArray::fromRawData(bytes.data(), static_cast<qsizetype>(bytes.size()));
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::ReadOnly)) return std::nullopt;
    QImageReader reader(&buffer);
    // Decodes every pixel now: a cached picture needs no work when drawn.
    QImage image = reader.read();
    if (image.isNull()) return std::nullopt;
    // The backend's pictures are Display P3; the screens draw sRGB. An untagged
    // picture is taken as it is.
    const QColorSpace srgb(QColorSpace::SRgb);
    if (image.colorSpace().isValid() && image.colorSpace() != srgb) image.convertToColorSpace(srgb);
    return Thumbnail(std::move(image), isRender);
}

}  // namespace palomir::library
