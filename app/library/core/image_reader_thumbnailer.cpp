#include "palomir/library/image_reader_thumbnailer.hpp"

#include <QImageReader>
#include <QMimeDatabase>
#include <QThreadPool>
#include <cmath>

namespace palomir::library {

namespace {

constexpr std::int32_t kInternalError = 4;

// Camera RAW files are never pictured by a reader: the TIFF reader rejects a
// DNG's sensor mosaic but shows the tiny first image of many NEF and DNG
// files, which is not the photo as the library will show it.
bool isCameraRaw(const QString& path) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    return type.inherits(QStringLiteral("image/x-dcraw"));
}

client::Result<QImage> readThumbnail(const QString& path, QSize box) {
    using client::PalomirError;
    if (isCameraRaw(path)) return PalomirError(kInternalError, "no preview for camera RAW files");
    QImageReader reader(path);
    reader.setAutoTransform(true);
    const QSize size = reader.size();
    if (size.isValid() && (size.width() > box.width() || size.height() > box.height())) {
        reader.setScaledSize(size.scaled(box, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    }
    QImage image = reader.read();
    if (image.isNull()) return PalomirError(kInternalError, reader.errorString().toStdString());
    if (image.width() > box.width() || image.height() > box.height()) {
        image = image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    return image;
}

}  // namespace

client::Call<QImage> ImageReaderThumbnailer::thumbnail(const QUrl& file, QSizeF points,
                                                       double scale) {
    const QString path = file.toLocalFile();
    const QSize box(std::max(1, int(std::lround(points.width() * scale))),
                    std::max(1, int(std::lround(points.height() * scale))));
    return client::Call<QImage>(
        [path, box](const client::CallCompletion<QImage>& complete) {
            if (path.isEmpty()) {
                complete(client::PalomirError(kInternalError, "not a local file"));
                return;
            }
            QThreadPool::globalInstance()->start(
                [path, box, complete] { complete(readThumbnail(path, box)); });
        },
        {});
}

}  // namespace palomir::library
