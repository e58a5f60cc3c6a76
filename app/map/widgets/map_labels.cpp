#include "palomir/map/map_labels.hpp"

#include <QFontMetricsF>
#include <QPainterPath>
#include <cmath>

#include "palomir/style/banded_draw.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/theme.hpp"
#include "palomir/style/typography.hpp"

namespace palomir::map {
namespace {

// Room around a name's box for its halo.
constexpr double kPad = 6;

QColor withOpacity(QColor color, double opacity) {
    color.setAlphaF(float(color.alphaF() * opacity));
    return color;
}

}  // namespace

QFont MapLabelSprites::font(bool prominent) {
    return prominent ? style::Typography::font(12, QFont::Medium)
                     : style::Typography::font(11, QFont::Normal);
}

QRectF MapLabelSprites::nameRect(const MapLabel& label) {
    const QFontMetricsF metrics(font(label.prominent));
    return nameRect(label, QSizeF(metrics.horizontalAdvance(label.name), metrics.height()));
}

QRectF MapLabelSprites::nameRect(const MapLabel& label, QSizeF size) {
    const QPointF at = label.position;
    const double left =
        label.leading ? at.x() - kShift - kSpacing - size.width() : at.x() + kShift + kSpacing;
    return QRectF(left, at.y() - size.height() / 2, size.width(), size.height());
}

QRectF MapLabelSprites::dotRect(const MapLabel& label) {
    return QRectF(label.position.x() - kDot / 2, label.position.y() - kDot / 2, kDot, kDot);
}

const MapLabelSprites::Sprite& MapLabelSprites::sprite(const Key& key) {
    const auto found = sprites_.constFind(key);
    if (found != sprites_.constEnd()) return found.value();
    if (sprites_.size() >= kKept) sprites_.clear();
    const QFont font = MapLabelSprites::font(key.prominent);
    const QFontMetricsF metrics(font);
    const double width = metrics.horizontalAdvance(key.name);
    const double height = metrics.height();
    const QSize pixels(int(std::ceil((width + 2 * kPad) * key.ratio)),
                       int(std::ceil((height + 2 * kPad) * key.ratio)));
    Sprite sprite;
    sprite.image = QImage(pixels.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    sprite.image.setDevicePixelRatio(key.ratio);
    sprite.image.fill(Qt::transparent);
    sprite.origin = QPointF(kPad, kPad);
    sprite.box = QSizeF(width, height);
    {
        QPainter painter(&sprite.image);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath text;
        text.addText(QPointF(kPad, kPad + metrics.ascent()), font, key.name);
        style::paintShadow(painter, text, QColor::fromRgba(key.halo), kHaloRadius, QPointF(0, 0));
        painter.fillPath(text, QColor::fromRgba(key.ink));
    }
    return sprites_.insert(key, std::move(sprite)).value();
}

void MapLabelSprites::paint(QPainter& painter, std::span<const MapLabel> labels,
                            const style::Theme& theme) {
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QColor dot = withOpacity(theme.ink(), 0.7);
    const QRgb halo = withOpacity(theme.backdropColor(), kHaloOpacity).rgba();
    const QRgb prominentInk = withOpacity(theme.ink(), 0.85).rgba();
    const QRgb plainInk = withOpacity(theme.ink(), 0.7).rgba();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (const MapLabel& label : labels) {
        const Sprite& made = sprite(Key{label.name, label.prominent,
                                        label.prominent ? prominentInk : plainInk, halo, ratio});
        // Measured once with its picture: shaping the name again each frame
        // costs more than drawing it.
        const QRectF name = nameRect(label, made.box);
        // A name rarely lands on whole device pixels, so its picture is
        // sampled; drawn in one piece, its rows would be handed to Qt's
        // threads, and waking them costs more than the blend.
        style::drawImageInBands(painter, name.topLeft() - made.origin, made.image);
        painter.setPen(Qt::NoPen);
        painter.setBrush(dot);
        painter.drawEllipse(dotRect(label));
    }
    painter.restore();
}

}  // namespace palomir::map
