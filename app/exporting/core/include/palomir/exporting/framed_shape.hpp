#pragma once

// Where a photo lies inside its picture frame, as the export previews draw it.
// Every frame adds a strip under the photo; a border frame also adds a margin
// on the left, top and right. Tone and caption do not change the geometry.
// Plain value; any thread.

#include <QRectF>
#include <optional>

#include "palomir/v1/export_service.pb.h"

namespace palomir::exporting {

struct FramedShape {
    // Width over height of the whole framed picture.
    double aspect = 1.0;
    // The photo in unit coordinates of the framed picture, origin top left.
    QRectF photo{0.0, 0.0, 1.0, 1.0};

    // `aspect` is the photo's width over its height. Without a frame, or with
    // an aspect that is not above 0, the photo fills the picture.
    FramedShape(double aspect, const std::optional<palomir::v1::PictureFrame>& frame);

    // Exact comparison of the aspect and the four rectangle numbers.
    friend bool operator==(const FramedShape& a, const FramedShape& b) {
        return a.aspect == b.aspect && a.photo.x() == b.photo.x() && a.photo.y() == b.photo.y() &&
               a.photo.width() == b.photo.width() && a.photo.height() == b.photo.height();
    }
};

}  // namespace palomir::exporting
