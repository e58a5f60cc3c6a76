/*
 * Paints a black image whose alpha opens with a reveal value, and keeps the last one painted.
 * image() compares size, scale, kind and reveal with the stored key and calls draw() only when one
 * differs. draw() has drawOpening() lay down a band for the timeline or an ellipse for other
 * kinds, then fades the result at top and bottom.
 */
#include "palomir/library/field_mask.hpp"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

namespace palomir::library {
namespace {

QColor black(double opacity) {
    return QColor::fromRgbF(0, 0, 0, float(std::clamp(opacity, 0.0, 1.0)));
}

// Gradient stops must rise; a reveal small enough to make two meet keeps them
// in order.
void addStop(QGradient& gradient, double at, const QColor& colour) {
    gradient.setColorAt(std::clamp(at, 0.0, 1.0), colour);
}

void drawOpening(QPainter& painter, double w, double h, LibraryLens::Kind kind, double r) {
    if (kind == LibraryLens::Kind::timeline) {
        // For a width of 1000 and a reveal of 0.5, half and soft are both 250, so edge is 0.5 and
        // the two slopes meet in the middle. At full reveal soft stops at 420, edge is 0.42 and a
        // solid core remains.
        const double e = r * w / 2;
        const double half = e <= 1 ? 1 : e;
        const double soft = e <= 1 ? 1 : std::min(e, 420.0);
        const double edge = soft / (2 * half);
        QLinearGradient gradient(QPointF(w / 2 - half, 0), QPointF(w / 2 + half, 0));
        addStop(gradient, 0, black(0));
        addStop(gradient, 0.4 * edge, black(0.35));
        addStop(gradient, edge, black(1));
        addStop(gradient, 1 - edge, black(1));
        addStop(gradient, 1 - 0.4 * edge, black(0.35));
        addStop(gradient, 1, black(0));
        painter.fillRect(QRectF(w / 2 - half, 0, 2 * half, h), gradient);
        return;
    }
    // The floor keeps the radius above zero at a reveal of 0, for any positive width.
    const double m = std::max(r, 0.01);
    const double radius = m * w / 2;
    if (radius <= 0 || w <= 0) return;
    painter.save();
    painter.translate(w / 2, r * 0.44 * h);
    // The circle becomes an ellipse m * w / 2 wide and 0.7 * m * h high, each measured from its
    // centre.
    painter.scale(1, 0.7 * h / (w / 2));
    QRadialGradient gradient(QPointF(0, 0), radius);
    gradient.setColorAt(0, black(1));
    gradient.setColorAt(0.28, black(1));
    gradient.setColorAt(0.62, black(0.6));
    gradient.setColorAt(1, black(0));
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawEllipse(QPointF(0, 0), radius, radius);
    painter.restore();
}

}  // namespace

QImage FieldMask::draw(QSize size, double scale, LibraryLens::Kind kind, double reveal) {
    // At least one pixel each way, so an empty size still gives a valid, clear image.
    const QSize pixels(std::max(1, int(std::ceil(size.width() * scale))),
                       std::max(1, int(std::ceil(size.height() * scale))));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::transparent);
    const double w = size.width();
    const double h = size.height();
    if (w <= 0 || h <= 0) return image;
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    drawOpening(painter, w, h, kind, reveal);
    // The fade at the top and bottom keeps only what lies inside it.
    const double bottom = kind == LibraryLens::Kind::timeline ? 34 : 170;
    QLinearGradient fade(QPointF(0, 0), QPointF(0, h));
    addStop(fade, 0, black(0));
    addStop(fade, 24 / h, black(1));
    addStop(fade, 1 - bottom / h, black(1));
    addStop(fade, 1, black(0));
    // Multiplies what is already painted by the fade's alpha; the fade's own colour adds nothing.
    painter.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    painter.fillRect(QRectF(0, 0, w, h), fade);
    return image;
}

const QImage& FieldMask::image(QSize size, double scale, LibraryLens::Kind kind, double reveal) {
    const Key key{size, scale, kind, reveal};
    if (!key_ || !(*key_ == key)) {
        image_ = draw(size, scale, kind, reveal);
        key_ = key;
    }
    // The reference shows other pixels after a later call with other arguments; copy the image to
    // keep it.
    return image_;
}

}  // namespace palomir::library
