#pragma once

// The values the export page shows its photos with: one photo handed to it by
// the screen that opened it, and one rendering of a photo as the export will
// make it. Plain values; any thread.

#include <QImage>
#include <QRectF>
#include <QString>
#include <optional>

#include "palomir/exporting/file_naming.hpp"

namespace palomir::exporting {

// One photo handed to the export page; never changed once made.
struct ExportPhoto {
    ExportPhoto(QString id, QString name, double aspect, FileNameSample sample,
                std::optional<QRectF> origin)
        : id(std::move(id)),
          name(std::move(name)),
          aspect(aspect),
          sample(std::move(sample)),
          origin(origin) {}

    // The photo's version id: what its preview renders and the key of its
    // outcome in an export run.
    QString id;
    // The photo's name as shown.
    QString name;
    // Width over height of the photo as shown.
    double aspect;
    // The photo's values for previewing file names.
    FileNameSample sample;
    // The photo's rectangle in the window when the export was asked for, where
    // its picture flies from; none when the caller had none.
    std::optional<QRectF> origin;

    // Every field exactly, the origin's four numbers included: QRectF's own
    // comparison allows a tolerance, which would make nearly equal photos equal.
    friend bool operator==(const ExportPhoto& a, const ExportPhoto& b);
};

// A photo rendered with the export's frame and watermark.
struct ExportPreview {
    ExportPreview(QImage picture, std::optional<QImage> hdr)
        : picture(std::move(picture)), hdr(std::move(hdr)) {}

    // The rendering as a standard-range picture, in sRGB.
    QImage picture;
    // The rendering as an HDR picture. No display here shows HDR, so it is
    // always none; the headroom the backend reports is still recorded.
    std::optional<QImage> hdr;
};

}  // namespace palomir::exporting
