/*
 * Draws the brush's cursor and the trails of its strokes. BrushRings paints the rings and centre
 * dot at the pointer, while BrushTrailsView paints the strokes into an image of its own, blurs it
 * and lays it over the photo. Both derive their softness from the same clamped feather, so the
 * inner ring and the soft edge of a trail follow one rule.
 */
#include "palomir/develop/brush_rings.hpp"

#include <QPainterPath>
#include <QPen>

#include <algorithm>
#include <cmath>

#include "palomir/style/glass_painter.hpp"

namespace palomir::develop {

double clampedFeather(double feather) {
    // Written as a negation so that a feather that is not a number also gives 0.
    if (!(feather > 0)) return 0;
    return std::min(feather, 100.0);
}

// A radius of 40 with a feather of 25 gives 40 × 0.75 = 30.
double BrushRings::innerRadius() const { return radius * (1 - clampedFeather(feather) / 100); }

bool BrushRings::showsInnerRing() const {
    const double inner = innerRadius();
    // Hides the inner ring where it would crowd the centre dot or the outer ring. At radius 40, an
    // inner radius of 30 shows, but 38.4 (feather 4) is too close.
    return inner > 2 && inner < radius - 2;
}

namespace {

// A ring of radius `r`: a light line over r − 1 … r, a dark one over r … r + 1.
void paintRing(QPainter& painter, QPointF centre, double r, double opacity) {
    if (!(r > 0)) return;
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    painter.setBrush(Qt::NoBrush);
    QPen dark(QColor::fromRgbF(0, 0, 0, 0.45), 1);
    dark.setCapStyle(Qt::FlatCap);
    dark.setJoinStyle(Qt::MiterJoin);
    painter.setPen(dark);
    // The pens are one unit wide and centred on their path, hence the half steps: for r = 10 the
    // dark line runs from 10 to 11 and the light one from 9 to 10.
    painter.drawEllipse(centre, r + 0.5, r + 0.5);
    QPen light(QColor::fromRgbF(1, 1, 1, 0.9), 1);
    light.setCapStyle(Qt::FlatCap);
    light.setJoinStyle(Qt::MiterJoin);
    light.setMiterLimit(10);
    painter.setPen(light);
    painter.drawEllipse(centre, std::max(r - 0.5, 0.0), std::max(r - 0.5, 0.0));
    painter.restore();
}

}  // namespace

void BrushRings::paint(QPainter& painter, QPointF centre) const {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    paintRing(painter, centre, radius, 1);
    if (showsInnerRing()) paintRing(painter, centre, innerRadius(), 0.6);
    // The dot, with a soft dark shadow under it.
    QPainterPath dot;
    dot.addEllipse(centre, 1.5, 1.5);
    style::paintShadow(painter, dot, QColor::fromRgbF(0, 0, 0, 0.7), 1, QPointF());
    painter.fillPath(dot, Qt::white);
    painter.restore();
}

double BrushTrailsView::blur() const { return radius * clampedFeather(feather) / 100; }

std::optional<double> BrushTrailsView::blurRadius() const {
    const double amount = blur();
    if (!(amount > 1)) return std::nullopt;
    return amount * 0.5;
}

double BrushTrailsView::lineWidth() const { return std::max(2 * radius - blur(), 1.0); }

double BrushTrailsView::layerOpacity() const {
    return appearance.kind == Appearance::Kind::trace ? 0.3 : appearance.opacity;
}

QImage BrushTrailsView::picture(QSize pixels, double ratio) const {
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Set before painting, so strokes given in points land on the right pixels.
    image.setDevicePixelRatio(ratio);
    if (strokes.empty() || pixels.isEmpty()) return image;
    {
        // The block ends the painter before the image is moved into the blur.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor ink = appearance.kind == Appearance::Kind::trace ? QColor(Qt::white) : QColor(255, 0, 0);
        QPen pen(ink, lineWidth());
        pen.setCapStyle(Qt::RoundCap);
        pen.setJoinStyle(Qt::RoundJoin);
        pen.setMiterLimit(10);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        for (const std::vector<QPointF>& stroke : strokes) {
            if (stroke.empty()) continue;
            // A lone point is a line to itself, which the round cap makes a
            // dot as wide as the line (a path drops a segment of no length).
            if (stroke.size() == 1) {
                painter.drawPoint(stroke.front());
                continue;
            }
            QPainterPath path(stroke.front());
            for (std::size_t i = 1; i < stroke.size(); ++i) path.lineTo(stroke[i]);
            painter.drawPath(path);
        }
    }
    if (const std::optional<double> blurred = blurRadius()) {
        // The blur works on pixels, so the radius in points is scaled by the ratio.
        image = style::blurImage(std::move(image), *blurred * ratio);
        image.setDevicePixelRatio(ratio);
    }
    return image;
}

void BrushTrailsView::paint(QPainter& painter, QSize size, double ratio) const {
    if (strokes.empty()) return;
    // Rounded up so the image covers the last partial pixel: 101 points at 1.5 give 152 pixels.
    const QSize pixels(static_cast<int>(std::ceil(size.width() * ratio)),
                       static_cast<int>(std::ceil(size.height() * ratio)));
    const QImage image = picture(pixels, ratio);
    painter.save();
    // The opacity applies to the finished image, so crossing strokes do not add up to a denser
    // patch.
    painter.setOpacity(painter.opacity() * layerOpacity());
    painter.drawImage(QPointF(0, 0), image);
    painter.restore();
}

}  // namespace palomir::develop
