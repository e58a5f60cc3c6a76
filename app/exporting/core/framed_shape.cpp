#include "palomir/exporting/framed_shape.hpp"

#include <cmath>

namespace palomir::exporting {

FramedShape::FramedShape(double photoAspect, const std::optional<palomir::v1::PictureFrame>& frame)
    : aspect(photoAspect) {
    // NaN is not above 0 either.
    if (!frame || !(photoAspect > 0.0)) {
        return;
    }
    // Measured in photo heights: the photo is `photoAspect` wide and 1 high,
    // and the frame's strips grow with the square root of its size.
    const double unit = std::sqrt(photoAspect) / 100.0;
    const double margin = frame->shape() == palomir::v1::FRAME_SHAPE_BORDER ? 3.0 * unit : 0.0;
    const double width = photoAspect + 2.0 * margin;
    const double height = 1.0 + margin + 11.0 * unit;
    aspect = width / height;
    photo = QRectF(margin / width, margin / height, photoAspect / width, 1.0 / height);
}

}  // namespace palomir::exporting
