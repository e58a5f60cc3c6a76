/*
 * Draws a small accent dot into an image of its own and hands that to the edge painter, which puts
 * it on the widget.
 */
#include "release_dot.hpp"

#include <QPainter>
#include <cmath>

#include "palomir/style/glass_painter.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::settings {

ReleaseDot::ReleaseDot(QWidget* parent) : QWidget(parent) {
    follower_.follow(this);
    setObjectName(QStringLiteral("releaseDot"));
    setFixedSize(kSide, kSide);
    // Clicks fall through to whatever lies beneath the dot.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QRectF ReleaseDot::circle() const {
    // The inset is (8 - 6) / 2 = 1 on each side.
    const double inset = (kSide - kDiameter) / 2;
    return QRectF(inset, inset, kDiameter, kDiameter);
}

void ReleaseDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const double ratio = devicePixelRatioF();
    // Rounded up so that fractional scales lose no pixels: at 1.3, 10.4 becomes 11.
    QImage dot(QSize(int(std::ceil(kSide * ratio)), int(std::ceil(kSide * ratio))),
               QImage::Format_ARGB32_Premultiplied);
    dot.fill(Qt::transparent);
    dot.setDevicePixelRatio(ratio);
    {
        // The block ends this painter before the image is used.
        QPainter p(&dot);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(fill());
        p.drawEllipse(circle());
    }
    style::paintAccentEdge(painter, dot, QPointF(0, 0), style::ViewContext::themeOf(this), true);
}

}  // namespace palomir::settings
