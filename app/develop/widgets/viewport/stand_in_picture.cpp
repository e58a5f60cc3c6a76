/*
 * Shows a picture, scaled to fit and centred in a free area, in a widget that lets mouse events
 * through. The placement and the image are settled before painting, so the paint step just
 * stretches the held image over the widget's own rectangle.
 */
#include "palomir/develop/viewport/stand_in_picture.hpp"

#include <QPainter>
#include <algorithm>
#include <cmath>

namespace palomir::develop {

StandInPicture::StandInPicture(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

QRectF StandInPicture::fitted(QSizeF picture, QRectF free) {
    // The negated tests also turn away NaN sizes. A 6000 by 4000 picture in a 900 by 900 area
    // scales by 0.15 to 900 by 600.
    if (!(picture.width() > 0) || !(picture.height() > 0) || free.isEmpty()) return {};
    const double scale = std::min(free.width() / picture.width(), free.height() / picture.height());
    const QSizeF size(std::round(picture.width() * scale), std::round(picture.height() * scale));
    return QRectF(std::round(free.center().x() - size.width() / 2),
                  std::round(free.center().y() - size.height() / 2), size.width(), size.height());
}

void StandInPicture::show(const std::optional<QImage>& picture, QRectF free) {
    const QRectF place = picture ? fitted(QSizeF(picture->size()), free) : QRectF();
    if (place.isEmpty()) {
        picture_ = QImage();
        hide();
        return;
    }
    // Repeated calls with the same image data, place and visibility end here, without a repaint.
    if (!picture_.isNull() && picture_.cacheKey() == picture->cacheKey() &&
        geometry() == place.toRect() && isVisible())
        return;
    picture_ = *picture;
    setGeometry(place.toRect());
    setVisible(true);
    update();
}

void StandInPicture::paintEvent(QPaintEvent*) {
    if (picture_.isNull()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(rect()), picture_);
}

}  // namespace palomir::develop
