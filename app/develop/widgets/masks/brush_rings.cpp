/*
 * Draws the brush cursor and the trails a brush leaves. The cursor is an outer ring, an inner ring
 * where the feather begins, and a centre dot. For trails, bounds() finds the area the strokes can
 * touch, layer() renders them there into an offscreen image and blurs it, and draw() puts that
 * image on the target. The line is narrowed by the feather's width before the blur softens its
 * edge, so lineWidth(), blurRadius() and the margin in bounds() have to change together.
 */
#include "palomir/develop/masks/brush_rings.hpp"

#include <QPainterPath>
#include <QPen>
#include <algorithm>
#include <cmath>

#include "palomir/style/glass_painter.hpp"

namespace palomir::develop {

double clampedFeather(double feather) {
    // Written as a negated test so that NaN also gives 0.
    if (!(feather > 0)) return 0;
    return std::min(feather, 100.0);
}

// Radius 40 with feather 50 gives 20; feather 0 gives the full radius and feather 100 gives 0.
double BrushRings::innerRadius() const { return radius * (1 - clampedFeather(feather) / 100); }

// The inner ring needs more than two units of room on both sides, or it would merge with the dot
// or the outer ring. At radius 40 it shows between 2 and 38.
bool BrushRings::showsInnerRing() const {
    const double inner = innerRadius();
    return inner > 2 && inner < radius - 2;
}

namespace {

// A ring of radius `r`: a light line over r − 1 … r, a dark one over r … r + 1.
void paintRing(QPainter& painter, QPointF centre, double r, double opacity) {
    if (!(r > 0)) return;
    painter.save();
    // Multiplies the painter's opacity, so a fade set by the caller still applies.
    painter.setOpacity(painter.opacity() * opacity);
    painter.setBrush(Qt::NoBrush);
    QPen dark(QColor::fromRgbF(0, 0, 0, 0.45), 1);
    dark.setCapStyle(Qt::FlatCap);
    dark.setJoinStyle(Qt::MiterJoin);
    painter.setPen(dark);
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

// A blur width of 1 or less counts as a hard edge, and nothing is returned so that callers skip
// the blur.
std::optional<double> BrushTrailsView::blurRadius() const {
    const double amount = blur();
    if (!(amount > 1)) return std::nullopt;
    return amount * 0.5;
}

// At radius 40 and feather 50 the blur width is 20 and the line is 60 wide instead of 80. The
// floor of 1 keeps tiny brushes visible.
double BrushTrailsView::lineWidth() const { return std::max(2 * radius - blur(), 1.0); }

double BrushTrailsView::layerOpacity() const {
    return appearance.kind == Appearance::Kind::trace ? 0.3 : appearance.opacity;
}

std::optional<QRectF> BrushTrailsView::bounds(QSizeF area) const {
    QRectF bounds;
    for (const std::vector<QPointF>& stroke : strokes) {
        // The tiny box around each point matters: a rectangle with no size is null, and a union
        // ignores it, so a lone point would be lost.
        for (const QPointF& point : stroke)
            bounds |= QRectF(point, QSizeF(0, 0)).adjusted(-0.01, -0.01, 0.01, 0.01);
    }
    if (bounds.isNull()) return std::nullopt;
    // For radius 40 and feather 50 the margin below is 30 + 20 + 2 = 52.
    const std::optional<double> blurred = blurRadius();
    // The line's half width, the blur's reach and a pixel for antialiasing.
    const double margin = lineWidth() / 2 + (blurred ? 2 * *blurred : 0) + 2;
    const QRectF rect =
        bounds.adjusted(-margin, -margin, margin, margin).intersected(QRectF(QPointF(0, 0), area));
    // Strokes wholly outside the area leave nothing to draw, and layer() then returns an empty
    // layer.
    if (rect.isEmpty()) return std::nullopt;
    // Grown outwards to whole units, so that no edge of the clipped area is cut off.
    return QRectF(std::floor(rect.left()), std::floor(rect.top()),
                  std::ceil(rect.right()) - std::floor(rect.left()),
                  std::ceil(rect.bottom()) - std::floor(rect.top()));
}

BrushTrailsView::Layer BrushTrailsView::layer(QSizeF area, double ratio) const {
    const std::optional<QRectF> bounded = bounds(area);
    if (!bounded) return {};
    const QRectF aligned = *bounded;
    const std::optional<double> blurred = blurRadius();
    // A blur of several pixels keeps nothing finer: a smaller picture does.
    const double shrink = blurred ? std::clamp(std::floor(*blurred * ratio / 2.5), 1.0, 4.0) : 1.0;
    // A blur radius of 10 at ratio 2 gives floor(8), held to 4, so the image is drawn at scale
    // 0.5.
    const double scale = ratio / shrink;
    const QSize pixels(std::max(1, static_cast<int>(std::ceil(aligned.width() * scale))),
                       std::max(1, static_cast<int>(std::ceil(aligned.height() * scale))));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is blurred and moved.
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        painter.translate(-aligned.topLeft());
        // Strokes are drawn opaque, and draw() fades the finished image once. Fading each stroke
        // instead would darken the places where they cross.
        const QColor ink =
            appearance.kind == Appearance::Kind::trace ? QColor(Qt::white) : QColor(255, 0, 0);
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
    // The radius is in logical units and the image in shrunken pixels: 10 at scale 0.5 becomes 5.
    if (blurred) image = style::blurImage(std::move(image), *blurred * scale);
    image.setDevicePixelRatio(scale);
    return {std::move(image), aligned};
}

void BrushTrailsView::draw(QPainter& painter, const Layer& layer, double opacity) {
    if (layer.image.isNull()) return;
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(layer.rect, layer.image);
    painter.restore();
}

QImage BrushTrailsView::picture(QSize pixels, double ratio) const {
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    image.setDevicePixelRatio(ratio);
    // An image without pixels cannot be painted on, so it is returned as it is.
    if (pixels.isEmpty()) return image;
    QPainter painter(&image);
    // Drawn at full opacity, whereas paint() applies layerOpacity(). The size is divided by the
    // ratio because layer() expects logical units.
    draw(painter, layer(QSizeF(pixels) / ratio, ratio), 1);
    return image;
}

void BrushTrailsView::paint(QPainter& painter, QSizeF area, double ratio) const {
    draw(painter, layer(area, ratio), layerOpacity());
}

}  // namespace palomir::develop
