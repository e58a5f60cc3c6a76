/*
 * Paints a small map that doesn't react to the mouse, with a halo and a dot at its middle. The
 * camera is centred on the location, so the marker needs no projection of its own. Setters and
 * widget events lead to request(), which hands the canvas a new drawing only when the inputs have
 * changed, and the canvas's signals bring the repaint.
 */
#include "palomir/library/map_spot.hpp"

#include <QEvent>
#include <QPainter>
#include <cmath>

#include "palomir/map/map_picture.hpp"
#include "palomir/map/map_point.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::map {

MapSpot::MapSpot(GeoPoint location, MapStyle style, double zoom, MapCanvas::Renderer renderer,
                 QWidget* parent)
    : QWidget(parent),
      location_(location),
      style_(style),
      zoom_(zoom),
      canvas_(renderer ? std::make_unique<MapCanvas>(std::move(renderer))
                       : std::make_unique<MapCanvas>()) {
    follower_.follow(this, [this] { update(); });
    setObjectName(QStringLiteral("MapSpot"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
    connect(canvas_.get(), &MapCanvas::imageChanged, this, qOverload<>(&QWidget::update));
    connect(canvas_.get(), &MapCanvas::drawnChanged, this, qOverload<>(&QWidget::update));
}

void MapSpot::setLocation(GeoPoint location) {
    location_ = location;
    request();
    update();
}

// No repaint here: painting doesn't read style_, and the restyled picture announces itself through
// the canvas's signals.
void MapSpot::setMapStyle(const MapStyle& style) {
    style_ = style;
    request();
}

void MapSpot::setZoom(double zoom) {
    zoom_ = zoom;
    request();
    update();
}

// The radius only clips the painting and is no part of a drawing, so a repaint is enough.
void MapSpot::setCornerRadius(double radius) {
    cornerRadius_ = radius;
    update();
}

MapCamera MapSpot::camera() const { return MapCamera(MapPoint(location_), zoom_); }

std::optional<MapCanvas::Drawing> MapSpot::drawing() const {
    // An empty widget has no drawing, and request() then leaves requested_ as it was.
    if (width() <= 0 || height() <= 0) return std::nullopt;
    return MapCanvas::Drawing(camera(), QSizeF(size()), devicePixelRatioF(), style_);
}

void MapSpot::request() {
    // Changes made while hidden are only stored. The Show event calls request() again and picks up
    // the latest values.
    if (!isVisible()) return;
    const std::optional<MapCanvas::Drawing> next = drawing();
    // The same inputs ask for nothing: neither the canvas's drawn picture nor
    // a request already on its way is asked for again.
    if (!next || next == requested_) return;
    requested_ = next;
    ++requests_;
    canvas_->draw(*next);
}

bool MapSpot::event(QEvent* event) {
    const bool handled = QWidget::event(event);
    switch (event->type()) {
        case QEvent::Show:
        case QEvent::Resize:
        // Another screen may have another pixel ratio, which is part of the drawing, so the same
        // place at the same size can still need a new picture.
        case QEvent::ScreenChangeInternal:
            request();
            break;
        default:
            break;
    }
    return handled;
}

void MapSpot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QSizeF size(this->size());
    // The clip stays set for the rest of the painting, so it bounds the halo and dot as well as
    // the map.
    if (cornerRadius_ > 0)
        painter.setClipPath(style::continuousRoundedRect(QRectF(rect()), cornerRadius_));
    MapPicture::paint(painter, *canvas_, camera(), size);

    const QPointF middle(size.width() / 2, size.height() / 2);
    QColor halo = markerColor();
    halo.setAlphaF(kHaloOpacity);
    painter.setPen(Qt::NoPen);
    painter.setBrush(halo);
    painter.drawEllipse(middle, kHalo / 2, kHalo / 2);

    // The dot carries the accent edge, which only a light mark ground shows.
    const double ratio = devicePixelRatioF();
    // Rounding up keeps a fractional ratio from trimming the dot's margin. Were kDot 10, a ratio
    // of 1.25 would give 14 * 1.25 = 17.5, so 18 pixels.
    const int side = int(std::ceil((kDot + 4) * ratio));
    QImage dot(side, side, QImage::Format_ARGB32_Premultiplied);
    dot.setDevicePixelRatio(ratio);
    dot.fill(Qt::transparent);
    {
        // The inner block ends this painter before the finished image is handed on for drawing.
        QPainter inside(&dot);
        inside.setRenderHint(QPainter::Antialiasing);
        inside.setPen(Qt::NoPen);
        inside.setBrush(markerColor());
        const double centre = side / ratio / 2;
        inside.drawEllipse(QPointF(centre, centre), kDot / 2, kDot / 2);
    }
    // Half is taken from the rounded side, not from kDot, so the dot stays centred: 18 pixels at
    // 1.25 give 7.2.
    const double half = side / ratio / 2;
    style::paintAccentEdge(painter, dot, middle - QPointF(half, half),
                           style::ViewContext::themeOf(this), true);
}

}  // namespace palomir::map
