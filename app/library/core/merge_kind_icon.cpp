/*
 * Draws the icon of a merge kind with vector shapes, at whatever size the icon is given. paint
 * moves and scales the painter so that the shape functions can work in fixed grid units, then
 * picks one of them by kind. That function builds its paths and hands them to a Glyph, which sets
 * pen, brush and opacity for each shape. Glyph does not put those settings back itself, so the
 * save and restore in paint must enclose it.
 */
#include "palomir/library/merge_kind_icon.hpp"

#include <QPainterPath>
#include <QPen>
#include <QRectF>
#include <array>

#include "palomir/style/glass_painter.hpp"

namespace palomir::library {

namespace v1 = palomir::v1;

namespace {

// Draws the shapes of one glyph in grid units, each at its own opacity.
class Glyph {
  public:
    // Shape opacities multiply the painter's own.
    Glyph(QPainter& painter, const QColor& color)
        : painter_(painter), color_(color), opacity_(painter.opacity()) {
        // The painter is already scaled when the Glyph is made, so the line width is in grid units
        // and strokes grow with the icon.
        pen_ = QPen(color, MergeKindIcon::kLineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        pen_.setMiterLimit(10);
    }

    // The opacity is worked out from the starting value each time, so one faint shape does not dim
    // the next. Under a painter at 0.5, shapes at 0.45 and 0.75 are drawn at 0.225 and 0.375.
    void outline(const QPainterPath& path, double opacity = 1) {
        painter_.setOpacity(opacity_ * opacity);
        painter_.setPen(pen_);
        painter_.setBrush(Qt::NoBrush);
        painter_.drawPath(path);
    }

    void fill(const QPainterPath& path, double opacity = 1) {
        painter_.setOpacity(opacity_ * opacity);
        painter_.setPen(Qt::NoPen);
        painter_.setBrush(color_);
        painter_.drawPath(path);
    }

  private:
    QPainter& painter_;
    QColor color_;
    // Read once at construction, before a shape has changed it.
    double opacity_;
    QPen pen_;
};

// addEllipse takes radii, so a diameter of 6.2 is passed on as 3.1.
QPainterPath circle(QPointF centre, double diameter) {
    QPainterPath path;
    path.addEllipse(centre, diameter / 2, diameter / 2);
    return path;
}

QPainterPath closed(std::initializer_list<QPointF> corners) {
    QPainterPath path;
    bool first = true;
    for (const QPointF& corner : corners) {
        if (first) {
            path.moveTo(corner);
            first = false;
        } else {
            path.lineTo(corner);
        }
    }
    path.closeSubpath();
    return path;
}

// Four points joined by curves bowed towards the centre.
QPainterPath star(QPointF c, double r) {
    // A straight edge between two points would pass the diagonal at 0.5 r from the centre on each
    // axis. With the control point at 0.28 r the curve passes at 0.39 r, which gives the hollow
    // sides.
    const double k = 0.28 * r;
    QPainterPath path;
    path.moveTo(c.x(), c.y() - r);
    path.quadTo(QPointF(c.x() + k, c.y() - k), QPointF(c.x() + r, c.y()));
    path.quadTo(QPointF(c.x() + k, c.y() + k), QPointF(c.x(), c.y() + r));
    path.quadTo(QPointF(c.x() - k, c.y() + k), QPointF(c.x() - r, c.y()));
    path.quadTo(QPointF(c.x() - k, c.y() - k), QPointF(c.x(), c.y() - r));
    path.closeSubpath();
    return path;
}

// Drawn back to front: each square lies 2.5 units further left and down than the last and is
// stronger, so the filled one ends up on top.
void noise(Glyph& glyph) {
    const auto square = [](double x, double y) {
        return style::continuousRoundedRect(QRectF(x, y, 10, 10), 2);
    };
    glyph.outline(square(8, 2), 0.45);
    glyph.outline(square(5.5, 4.5), 0.75);
    glyph.fill(square(3, 7));
}

void exposure(Glyph& glyph) {
    glyph.fill(circle(QPointF(3.5, 10), 6.2));
    glyph.fill(circle(QPointF(10, 10), 6.2), 0.45);
    glyph.outline(circle(QPointF(16.5, 10), 6.2));
}

// d moves the whole curve down while its opacity falls. The dot sits at (18, 3), the end of the
// first, strongest trail.
void lightTrails(Glyph& glyph) {
    const std::array<std::pair<double, double>, 3> trails{{{0, 1}, {3.2, 0.6}, {6.4, 0.3}}};
    for (const auto& [d, opacity] : trails) {
        QPainterPath path;
        path.moveTo(2, 11 + d);
        path.cubicTo(QPointF(8, 11 + d), QPointF(11, 3 + d), QPointF(18, 3 + d));
        glyph.outline(path, opacity);
    }
    glyph.fill(circle(QPointF(18, 3), 3.2));
}

void nightSky(Glyph& glyph) {
    QPainterPath horizon;
    horizon.moveTo(1.5, 17);
    horizon.quadTo(QPointF(6, 13.5), QPointF(10, 13.5));
    horizon.quadTo(QPointF(14.5, 13.5), QPointF(18.5, 16));
    glyph.outline(horizon);
    glyph.fill(star(QPointF(6, 6.5), 3.6));
    glyph.fill(star(QPointF(13.5, 3.8), 2.6));
    glyph.fill(star(QPointF(15.8, 9.6), 1.9));
}

// The planes run from the far right one to the near left one, their left edges growing from 9 to
// 12 to 15 units.
void focus(Glyph& glyph) {
    glyph.outline(closed({{14.5, 5.5}, {17.7, 6.22}, {17.7, 13.78}, {14.5, 14.5}}), 0.4);
    glyph.outline(closed({{9, 4}, {12.2, 4.96}, {12.2, 15.04}, {9, 16}}), 0.7);
    glyph.fill(closed({{3.2, 2.5}, {6.4, 3.7}, {6.4, 16.3}, {3.2, 17.5}}));
}

void panorama(Glyph& glyph) {
    QPainterPath panel;
    panel.addRect(QRectF(7.75, 5.5, 4.5, 9));
    // Half-strength fill first, then the outline, so that the border keeps its full strength.
    glyph.fill(panel, 0.5);
    glyph.outline(panel);
    glyph.outline(closed({{1.5, 3}, {6.5, 5.5}, {6.5, 14.5}, {1.5, 17}}));
    glyph.outline(closed({{18.5, 3}, {13.5, 5.5}, {13.5, 14.5}, {18.5, 17}}));
}

}  // namespace

void MergeKindIcon::paint(QPainter& painter, const QPointF& topLeft, const QColor& color) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Moving before scaling keeps topLeft in the caller's units. The other way round, an icon at
    // twice the grid size asked for at (5, 5) would land at (10, 10).
    painter.translate(topLeft);
    painter.scale(size / kGrid, size / kGrid);
    Glyph glyph(painter, color);
    switch (kind) {
        case v1::MERGE_KIND_EXPOSURE:
            exposure(glyph);
            break;
        case v1::MERGE_KIND_LIGHT_TRAILS:
            lightTrails(glyph);
            break;
        case v1::MERGE_KIND_NIGHT_SKY:
            nightSky(glyph);
            break;
        case v1::MERGE_KIND_FOCUS:
            focus(glyph);
            break;
        case v1::MERGE_KIND_PANORAMA:
            panorama(glyph);
            break;
        default:
            // Noise, unspecified, and kinds this application does not know.
            noise(glyph);
            break;
    }
    painter.restore();
}

}  // namespace palomir::library
