/*
 * Paints piles of tilted prints, with a count above each heap and, when asked, a glass box with a
 * time beside it. Painting a pile goes heap first, then the count, then the time box, so later
 * parts lie over earlier ones. A print is drawn around its own bottom centre and one transform
 * places it, so painting and measuring the heap agree. Prints go through a sprite cache when the
 * painter is only translated, and are drawn directly otherwise. A lit pile is composed in
 * offscreen images first, because its outline has to follow the heap as a whole.
 */
#include "palomir/library/timeline_piles.hpp"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QTransform>
#include <algorithm>
#include <cmath>

#include "palomir/library/library_view_text.hpp"
#include "palomir/library/timeline_pile.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/theme.hpp"
#include "palomir/style/typography.hpp"

namespace palomir::library {
namespace {

// Used both as the width of a print's border and as the distance by which a lit heap's silhouette
// is shifted.
constexpr double kRim = 1.5;

// Scales the alpha the colour already has instead of replacing it: a colour at 0.5 with opacity
// 0.28 ends at 0.14.
QColor withAlpha(QColor color, double opacity) {
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

// A missing picture and a null one both give no size, so they get the same ratio wherever a print
// is measured or drawn.
std::optional<QSize> pixelsOf(const QImage* image) {
    if (!image || image->isNull()) return std::nullopt;
    return image->size();
}

// Where print k stands: its bottom centre and its rotation.
QTransform printPlace(const PileItem& item, const TimelineLayout& layout, const QString& id, int k,
                      double step, double printHeight) {
    const TimelinePile::Pose pose = TimelinePile::pose(id);
    // Each print is raised by one step over the one before. With base 500, step 10 and height 80,
    // print 2 has its centre at 500 - 20 - 40 = 440.
    const QPointF centre(item.x + pose.shiftX, layout.base - k * step - printHeight / 2);
    QTransform place;
    place.translate(centre.x(), centre.y());
    place.rotate(pose.degrees);
    // The rotation turns the print about its centre; this last shift then moves the origin to the
    // bottom centre, where paintPrint expects it.
    place.translate(0, printHeight / 2);
    return place;
}

void paintHeap(QPainter& painter, const PileItem& item, const TimelineLayout& layout,
               const QStringList& shown, bool lit, const PrintImage& image,
               const PrintSelected& selected, PrintSprites* sprites, bool shadows = true) {
    const double step = TimelinePile::step(int(shown.size()), item.height);
    // Painted from the lowest print up, so later ids cover earlier ones.
    for (int k = 0; k < shown.size(); ++k) {
        const QString& id = shown.at(k);
        const QImage* picture = image ? image(id) : nullptr;
        const double height = item.printWidth * TimelinePile::printRatio(pixelsOf(picture));
        const QTransform place = printPlace(item, layout, id, k, step, height);
        // While the pile is lit its outline replaces the prints' own borders.
        const bool isSelected = !lit && selected && selected(id);
        // False means the sprite cache drew nothing, and the print is then drawn directly below.
        if (sprites && sprites->paint(painter, place, TimelinePile::pose(id).degrees, id, picture,
                                      item.printWidth, isSelected, shadows))
            continue;
        painter.save();
        // Combined with the painter's own transform, which holds the offset when the heap goes
        // into an offscreen image.
        painter.setTransform(place, true);
        paintPrint(painter, picture, item.printWidth, isSelected, shadows);
        painter.restore();
    }
}

}  // namespace

QColor pileAccent() { return QColor(242, 207, 29); }

// The origin is the bottom centre of the print: width 100 at ratio 0.75 covers x -50 to 50 and y
// -75 to 0. The pen and render hints stay changed afterwards, so a caller that goes on using the
// painter must save and restore it.
void paintPrint(QPainter& painter, const QImage* image, double width, bool isSelected,
                bool shadow) {
    const double ratio = TimelinePile::printRatio(pixelsOf(image));
    const QRectF frame(-width / 2, -width * ratio, width, width * ratio);
    QPainterPath shape;
    shape.addRoundedRect(frame, 4, 4);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The drop shadow: black at 0.55 softened over 4 points, 3 points down.
    painter.setPen(Qt::NoPen);
    // The rings run from largest to smallest and overlap, so the shadow darkens inwards. Each has
    // alpha 28 of 255, and where all four overlap they add up to about 0.37.
    for (int ring = 4; shadow && ring >= 1; --ring) {
        QPainterPath soft;
        soft.addRoundedRect(frame.translated(0, 3).adjusted(-ring, -ring, ring, ring), 4 + ring,
                            4 + ring);
        painter.fillPath(soft, QColor(0, 0, 0, int(255 * 0.55 / 5)));
    }
    painter.save();
    // Intersecting keeps a clip the caller has set.
    painter.setClipPath(shape, Qt::IntersectClip);
    if (image && !image->isNull()) {
        // Aspect fill: the overflow is cut by the clip.
        const QSizeF source = image->size();
        // The larger factor covers the frame both ways. A 400 x 200 picture in a 100 x 75 frame
        // has factors 0.25 and 0.375, so it is drawn 150 x 75 and loses 25 on each side.
        const double fill =
            std::max(frame.width() / source.width(), frame.height() / source.height());
        const QSizeF drawn(source.width() * fill, source.height() * fill);
        painter.drawImage(
            QRectF(frame.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), *image);
    } else {
        painter.fillRect(frame, QColor(51, 51, 49));
    }
    painter.restore();
    // Stroked inside the edge.
    QPainterPath edge;
    // Inset by half the pen, with the radius reduced as much, so the stroke's outer edge falls on
    // the frame's own rounded edge.
    edge.addRoundedRect(frame.adjusted(kRim / 2, kRim / 2, -kRim / 2, -kRim / 2), 4 - kRim / 2,
                        4 - kRim / 2);
    painter.strokePath(edge, QPen(isSelected ? pileAccent() : QColor(233, 230, 223), kRim));
}

// Draws a print from a ready-made picture, already tilted, and makes that picture on first use.
// Returns false, with nothing drawn, under a scaled or rotated painter, where a copy pixel for
// pixel would not fit.
bool PrintSprites::paint(QPainter& painter, const QTransform& place, double degrees,
                         const QString& id, const QImage* image, double width, bool isSelected,
                         bool shadow) {
    if (painter.transform().type() > QTransform::TxTranslate || !painter.device()) return false;
    const double scale = painter.device()->devicePixelRatioF();
    // Width and scale are not part of the key, so a change in either must empty the cache. The
    // size limit also drops everything at once.
    if (width != width_ || scale != scale_ || sprites_.size() > 4096) {
        sprites_.clear();
        width_ = width;
        scale_ = scale;
    }
    // The image's cache key makes a replaced picture miss the old sprite. The angle is not in the
    // key, so an id must always come with the same angle.
    const QString key = id + QLatin1Char('/') +
                        QString::number(image && !image->isNull() ? image->cacheKey() : 0) +
                        QLatin1Char(isSelected ? 's' : '-') + QLatin1Char(shadow ? 'd' : '-');
    auto found = sprites_.find(key);
    if (found == sprites_.end()) {
        const double ratio = TimelinePile::printRatio(pixelsOf(image));
        // The frame with room for the shadow's rings (4 points, 3 down) and the
        // antialiased edge, tilted.
        const QRectF frame(-width / 2 - 6, -width * ratio - 6, width + 12, width * ratio + 13);
        QTransform tilt;
        tilt.rotate(degrees);
        const QRectF bounds = tilt.mapRect(frame);
        // Whole device pixels from the bottom centre, so that the print sits as
        // it would drawn in place, give or take half a pixel.
        const QPointF topLeft(std::floor(bounds.left() * scale) / scale,
                              std::floor(bounds.top() * scale) / scale);
        // Measured from the rounded-down corner, not from the bounds, and with one spare pixel, so
        // the rounding cuts nothing off at the right or bottom.
        QImage sprite(QSize(int(std::ceil((bounds.right() - topLeft.x()) * scale)) + 1,
                            int(std::ceil((bounds.bottom() - topLeft.y()) * scale)) + 1),
                      QImage::Format_ARGB32_Premultiplied);
        sprite.setDevicePixelRatio(scale);
        sprite.fill(Qt::transparent);
        {
            // The inner scope ends this painter before the image is moved into the cache.
            QPainter into(&sprite);
            into.translate(-topLeft);
            into.rotate(degrees);
            paintPrint(into, image, width, isSelected, shadow);
        }
        found = sprites_.insert(key, Sprite{std::move(sprite), topLeft});
    }
    // Only the position is taken from the place, since the sprite already holds the tilt.
    const QPointF at = place.map(QPointF(0, 0)) + found->topLeft;
    // The print's place to whole device pixels, the picture copied unscaled.
    const QPointF device = painter.transform().map(at) * scale;
    // At scale 2, a position of 10.3 is 20.6 device pixels, which rounds to 21 and gives 10.5.
    const QPointF snapped(std::round(device.x()) / scale, std::round(device.y()) / scale);
    painter.save();
    painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
    // The painter adds its translation again when drawing, so it is taken off here.
    painter.drawImage(snapped - painter.transform().map(QPointF(0, 0)), found->image);
    painter.restore();
    return true;
}

// The highest point of the heap, so the smallest y, from the bounding boxes of the tilted frames
// without their shadows. It must use the same step and heights as paintHeap, or the count would
// drift from the prints. An empty pile gives the base line.
double printTops(const PileItem& item, const TimelineLayout& layout, const PrintImage& image) {
    const QStringList shown = TimelinePile::shownIDs(item.ids);
    const double step = TimelinePile::step(int(shown.size()), item.height);
    double top = layout.base;
    for (int k = 0; k < shown.size(); ++k) {
        const QString& id = shown.at(k);
        const QImage* picture = image ? image(id) : nullptr;
        const double height = item.printWidth * TimelinePile::printRatio(pixelsOf(picture));
        const QRectF frame(-item.printWidth / 2, -height, item.printWidth, height);
        top = std::min(top, printPlace(item, layout, id, k, step, height).mapRect(frame).top());
    }
    return top;
}

void paintPileTime(QPainter& painter, const style::Theme& theme, const PileItem& item,
                   const TimelineLayout& layout, const QString& time, bool reduceTransparency) {
    painter.save();
    painter.setOpacity(painter.opacity() * item.opacity);
    // Counts every id of the pile, not just those shown as prints.
    const QString countText =
        viewString(QStringLiteral("library.lens.pile %lld"), {std::int64_t(item.ids.size())});
    const QFont& timeFont = style::Typography::label();
    const QFont& countFont = style::Typography::body();
    const QFontMetricsF timeMetrics(timeFont, painter.device());
    const QFontMetricsF countMetrics(countFont, painter.device());
    const double width =
        std::max(timeMetrics.horizontalAdvance(time), countMetrics.horizontalAdvance(countText));
    // Padding of 10 at each side and 7 above and below, with 2 between the two lines; the
    // baselines below rely on the same numbers.
    const QSizeF box(width + 20, timeMetrics.height() + 2 + countMetrics.height() + 14);
    const double frameLeft = item.x - (item.printWidth + 12) / 2;
    // The box starts 14 points right of an untilted print's edge: for x 300 and print width 100,
    // 244 + 100 + 20 = 364.
    const QRectF rect(QPointF(frameLeft + item.printWidth + 20, layout.base - item.height - 14),
                      box);
    QPainterPath shape;
    shape.addRoundedRect(rect, 10, 10);
    style::GlassPainter::paintOverPhoto(painter, shape, theme, reduceTransparency, false);
    painter.setFont(timeFont);
    painter.setPen(theme.primaryInk());
    painter.drawText(QPointF(rect.left() + 10, rect.top() + 7 + timeMetrics.ascent()), time);
    painter.setFont(countFont);
    painter.setPen(theme.secondaryInk());
    painter.drawText(QPointF(rect.left() + 10,
                             rect.top() + 7 + timeMetrics.height() + 2 + countMetrics.ascent()),
                     countText);
    painter.restore();
}

void paintPile(QPainter& painter, const style::Theme& theme, const PileItem& item,
               const TimelineLayout& layout, const PileLooks& looks, const PrintImage& image,
               const PrintSelected& selected, bool reduceTransparency, PrintSprites* sprites) {
    if (item.opacity <= 0) return;
    painter.save();
    painter.setOpacity(painter.opacity() * item.opacity);
    const QStringList shown = TimelinePile::shownIDs(item.ids);

    if (looks.lit && !shown.isEmpty()) {
        // The heap as one group, its silhouette drawn four times offset in the
        // accent around it: a 1.5-point outline of the whole heap.
        const double scale = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
        const double half = item.printWidth + 24;
        // Runs from 80 above the ceiling to 20 below the base. Whatever reaches beyond this area
        // is cut off in a lit pile.
        const QRectF area(item.x - half, layout.ceiling - 80, 2 * half,
                          layout.base - layout.ceiling + 100);
        QImage heap((area.size() * scale).toSize(), QImage::Format_ARGB32_Premultiplied);
        heap.setDevicePixelRatio(scale);
        heap.fill(Qt::transparent);
        {
            QPainter into(&heap);
            into.translate(-area.topLeft());
            paintHeap(into, item, layout, shown, true, image, selected, sprites);
        }
        // The outline follows the prints themselves, not their soft shadows.
        QImage rim(heap.size(), QImage::Format_ARGB32_Premultiplied);
        rim.setDevicePixelRatio(scale);
        rim.fill(Qt::transparent);
        {
            QPainter tint(&rim);
            tint.translate(-area.topLeft());
            paintHeap(tint, item, layout, shown, true, image, selected, sprites, false);
            // The fill has to start at the image's own corner, so the heap's offset must go first.
            tint.resetTransform();
            // Keeps the alpha of the prints already drawn and replaces their colour, leaving a
            // flat silhouette.
            tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
            tint.fillRect(QRectF(QPointF(0, 0), area.size()), pileAccent());
        }
        for (const QPointF offset :
             {QPointF(kRim, 0), QPointF(-kRim, 0), QPointF(0, kRim), QPointF(0, -kRim)})
            painter.drawImage(area.topLeft() + offset, rim);
        // The heap goes on last and covers the middle of the silhouettes, so only their shifted
        // edges show.
        painter.drawImage(area.topLeft(), heap);
    } else {
        paintHeap(painter, item, layout, shown, false, image, selected, sprites);
    }

    if (!shown.isEmpty()) {
        // Looks through all ids, so a selected print that is not among those shown still colours
        // the count.
        const bool anySelected =
            selected && std::any_of(item.ids.begin(), item.ids.end(),
                                    [&](const QString& id) { return selected(id); });
        const QString count = QString::number(item.ids.size());
        const QFont font = style::Typography::font(12, QFont::DemiBold, true);
        const QFontMetricsF metrics(font, painter.device());
        const double y = printTops(item, layout, image) - 12;
        // Turns a centre 12 points above the heap into a text baseline: with the top at 200,
        // height 16 and ascent 12, it is 188 - 8 + 12 = 192.
        const QPointF at(item.x - metrics.horizontalAdvance(count) / 2,
                         y - metrics.height() / 2 + metrics.ascent());
        painter.setFont(font);
        // A soft shadow of the backdrop colour keeps the count legible over prints.
        painter.setPen(withAlpha(theme.backdropColor(), 0.8 * 0.35));
        for (const QPointF offset : {QPointF(1, 0), QPointF(-1, 0), QPointF(0, 1), QPointF(0, -1)})
            painter.drawText(at + offset, count);
        painter.setPen(looks.lit || anySelected ? pileAccent() : theme.backdropInk());
        painter.drawText(at, count);
    }

    if (looks.showsTime)
        paintPileTime(painter, theme, item, layout, looks.time, reduceTransparency);
    painter.restore();
}

}  // namespace palomir::library
