#include "palomir/map/map_labels.hpp"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <latch>
#include <utility>
#include <vector>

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

MapLabelSprites::Sprite MapLabelSprites::make(const Key& key, const QPainterPath& text,
                                              QSizeF box) {
    const QSize pixels(int(std::ceil((box.width() + 2 * kPad) * key.ratio)),
                       int(std::ceil((box.height() + 2 * kPad) * key.ratio)));
    Sprite sprite;
    sprite.image = QImage(pixels.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    sprite.image.setDevicePixelRatio(key.ratio);
    sprite.image.fill(Qt::transparent);
    sprite.origin = QPointF(kPad, kPad);
    sprite.box = box;
    QPainter painter(&sprite.image);
    painter.setRenderHint(QPainter::Antialiasing);
    // The sprite keeps its halo: the shared shadows stay for the markers.
    style::paintShadow(painter, text, QColor::fromRgba(key.halo), kHaloRadius, QPointF(0, 0),
                       style::ShadowKeeping::once);
    painter.fillPath(text, QColor::fromRgba(key.ink));
    return sprite;
}

void MapLabelSprites::makeMissing(const std::vector<Key>& wanted) {
    const auto missingOf = [&] {
        std::vector<Key> missing;
        for (const Key& key : wanted)
            if (!sprites_.contains(key) &&
                std::find(missing.begin(), missing.end(), key) == missing.end())
                missing.push_back(key);
        return missing;
    };
    std::vector<Key> missing = missingOf();
    if (missing.empty()) return;
    if (sprites_.size() + qsizetype(missing.size()) > kKept) {
        sprites_.clear();
        missing = missingOf();
    }
    // Fonts belong to this thread: each name is measured and shaped here.
    struct Shaped {
        QPainterPath text;
        QSizeF box;
    };
    std::vector<Shaped> shaped;
    shaped.reserve(missing.size());
    for (const Key& key : missing) {
        const QFont font = MapLabelSprites::font(key.prominent);
        const QFontMetricsF metrics(font);
        Shaped one{QPainterPath(), QSizeF(metrics.horizontalAdvance(key.name), metrics.height())};
        one.text.addText(QPointF(kPad, kPad + metrics.ascent()), font, key.name);
        shaped.push_back(std::move(one));
    }
    std::vector<Sprite> made(missing.size());
    const auto makeRange = [&](std::size_t first, std::size_t last) {
        for (std::size_t i = first; i < last; ++i)
            made[i] = make(missing[i], shaped[i].text, shaped[i].box);
    };
    // A name's fills each span more rows than Qt's raster engine blends on
    // the calling thread: from the GUI thread it hands every one of them to
    // the global thread pool and waits, many times a name. Inside a thread of
    // that pool it blends them itself, so the pictures are filled there, in a
    // few jobs for all of a frame's new names, waited for once. A job that
    // finds no free thread runs here instead. Same pixels either way.
    const std::size_t jobs = std::min<std::size_t>(kJobs, (missing.size() + 1) / 2);
    std::latch done(static_cast<std::ptrdiff_t>(jobs));
    std::vector<std::pair<std::size_t, std::size_t>> here;
    for (std::size_t j = 0; j < jobs; ++j) {
        const std::size_t first = missing.size() * j / jobs;
        const std::size_t last = missing.size() * (j + 1) / jobs;
        const bool started = QThreadPool::globalInstance()->tryStart([&, first, last] {
            makeRange(first, last);
            done.count_down();
        });
        if (!started) {
            here.emplace_back(first, last);
            done.count_down();
        }
    }
    for (const auto& [first, last] : here) makeRange(first, last);
    done.wait();
    for (std::size_t i = 0; i < missing.size(); ++i)
        sprites_.insert(missing[i], std::move(made[i]));
}

void MapLabelSprites::paint(QPainter& painter, std::span<const MapLabel> labels,
                            const style::Theme& theme) {
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QColor dot = withOpacity(theme.ink(), 0.7);
    const QRgb halo = withOpacity(theme.backdropColor(), kHaloOpacity).rgba();
    const QRgb prominentInk = withOpacity(theme.ink(), 0.85).rgba();
    const QRgb plainInk = withOpacity(theme.ink(), 0.7).rgba();
    std::vector<Key> keys;
    keys.reserve(labels.size());
    for (const MapLabel& label : labels)
        keys.push_back(Key{label.name, label.prominent, label.prominent ? prominentInk : plainInk,
                           halo, ratio});
    makeMissing(keys);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        const MapLabel& label = labels[i];
        const Sprite& made = sprites_.constFind(keys[i]).value();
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
