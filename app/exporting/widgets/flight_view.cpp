/*
 * Moves a picture from one rectangle to another by resizing a mouse-transparent widget around it
 * as an animated progress goes from 0 to 1. markThere starts the move, each new value passes
 * through follow, which sets the geometry and asks for a repaint, and paintEvent draws the shadow
 * and then the clipped picture. The rectangles are in the parent's coordinates, so painting first
 * shifts them into the widget's own.
 */
#include "palomir/exporting/flight_view.hpp"

#include <QPainter>
#include <algorithm>
#include <cmath>

#include "palomir/style/glass_painter.hpp"

namespace palomir::exporting {

namespace {

constexpr double kRadius = 8;
constexpr double kFlightShadowOpacity = 0.35;
constexpr double kFlightShadowRadius = 14;
constexpr double kFlightShadowDrop = 8;
// The shadow is blurred once, at this many pixels a point, and scaled with the flight.
constexpr double kFlightShadowScale = 1;

// Fills the target without distortion by cropping the image about its centre. A 400 × 200 image on
// a 100 × 100 target has aspect 2 against 1, so w is 200 and the source starts at x 100.
void drawFilling(QPainter& painter, const QRectF& target, const QImage& image) {
    // An empty target would also make the aspect divide by zero.
    if (image.isNull() || target.isEmpty()) return;
    const double imageAspect = double(image.width()) / image.height();
    const double targetAspect = target.width() / target.height();
    QRectF source(0, 0, image.width(), image.height());
    if (imageAspect > targetAspect) {
        const double w = image.height() * targetAspect;
        source = QRectF((image.width() - w) / 2, 0, w, image.height());
    } else {
        const double h = image.width() / targetAspect;
        source = QRectF(0, (image.height() - h) / 2, image.width(), h);
    }
    painter.drawImage(target, image, source);
}

}  // namespace

FlightView::FlightView(Flight flight, style::FrameTicker& ticker, QWidget* parent)
    : QWidget(parent), flight_(std::move(flight)), progress_(ticker, 0.0) {
    setObjectName(QStringLiteral("flight"));
    setAccessibleName(flight_.id);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    connect(&progress_, &style::Animator::valueChanged, this, &FlightView::follow);
    connect(&progress_, &style::Animator::finished, this, &FlightView::arrived);
    follow();
}

// Only the first call starts the move; the flag turns later calls away.
void FlightView::markThere() {
    if (flight_.isThere) return;
    flight_.isThere = true;
    progress_.animateTo(1.0, spring());
    // A move that needed no frames has ended already.
    if (!progress_.isRunning()) emit arrived();
}

QRectF FlightView::presentedRect() const {
    return style::Animator::interpolate(flight_.from, flight_.to, progress_.value().toDouble())
        .toRectF();
}

double FlightView::presentedOpacity() const {
    if (!flight_.fades) return 1;
    // Progress outside 0 to 1 would give an invalid opacity: 1.05 becomes -0.05 and is held at 0.
    return std::clamp(1.0 - progress_.value().toDouble(), 0.0, 1.0);
}

void FlightView::follow() {
    const QRectF shown = presentedRect();
    // Widget geometry is whole pixels, so the rectangle is rounded outwards; the margin gives the
    // shadow room, as painting is cut off at the widget's edge.
    setGeometry(shown.toAlignedRect().adjusted(-kMargin, -kMargin, kMargin, kMargin));
    update();
}

// Made on the first call and kept, so later frames pay only for the scaling.
const QImage& FlightView::shadowImage() {
    if (!shadow_.isNull()) return shadow_;
    const QSizeF size = flight_.to.size().expandedTo(QSizeF(1, 1));
    const double pad = kMargin;
    QImage image(
        QSize(int(std::ceil(size.width() + 2 * pad)), int(std::ceil(size.height() + 2 * pad))) *
            kFlightShadowScale,
        QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(kFlightShadowScale, kFlightShadowScale);
        // The alpha is 255 × 0.35 = 89.25, rounded to 89.
        painter.fillPath(style::continuousRoundedRect(QRectF(QPointF(pad, pad), size), kRadius),
                         QColor(0, 0, 0, int(std::round(255 * kFlightShadowOpacity))));
    }
    shadow_ = style::blurImage(std::move(image), kFlightShadowRadius * kFlightShadowScale);
    return shadow_;
}

void FlightView::paintEvent(QPaintEvent*) {
    const double opacity = presentedOpacity();
    if (opacity <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(opacity);
    // Brings back the fraction that the rounded geometry lost: a left edge at 10.4 lands at
    // kMargin + 0.4.
    const QRectF shown = presentedRect().translated(-QPointF(geometry().topLeft()));
    // The shadow, blurred once for the landing size, stretched with the picture.
    const double sx = shown.width() / std::max(1.0, flight_.to.width());
    const double sy = shown.height() / std::max(1.0, flight_.to.height());
    // The margins shrink with the picture, at half the landing width to half of kMargin, but the
    // drop stays at 8.
    const QRectF shadowBox(shown.x() - kMargin * sx, shown.y() - kMargin * sy + kFlightShadowDrop,
                           shown.width() + 2 * kMargin * sx, shown.height() + 2 * kMargin * sy);
    painter.drawImage(shadowBox, shadowImage());
    // Set after the shadow is drawn, since the clip would cut away all of it outside the picture.
    painter.setClipPath(style::continuousRoundedRect(shown, kRadius));
    drawFilling(painter, shown, flight_.image);
}

}  // namespace palomir::exporting
