#include "palomir/map/map_labels.hpp"

#include <QFontMetricsF>
#include <QPainterPath>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "palomir/map/background_thread.hpp"
#include "palomir/map/frame_pause.hpp"
#include "palomir/map/shared_work.hpp"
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

MapLabelSprites::Shaped MapLabelSprites::shape(const Key& key) {
    const QFont font = MapLabelSprites::font(key.prominent);
    const QFontMetricsF metrics(font);
    Shaped shaped{QPainterPath(), QSizeF(metrics.horizontalAdvance(key.name), metrics.height())};
    shaped.text.addText(QPointF(kPad, kPad + metrics.ascent()), font, key.name);
    return shaped;
}

void MapLabelSprites::takePrepared() {
    std::vector<std::pair<Key, Sprite>> made;
    {
        std::lock_guard lock(prepared_->mutex);
        made.swap(prepared_->made);
    }
    for (auto& [key, sprite] : made) {
        underWay_.remove(key);
        // Made ahead, it waits for no frame: it is dropped rather than
        // making room.
        if (!sprites_.contains(key) && sprites_.size() < kKept)
            sprites_.emplace(key, std::move(sprite));
    }
}

void MapLabelSprites::prepare(std::span<const MapLabel> labels, const style::Theme& theme,
                              double ratio) {
    takePrepared();
    std::vector<Key> names;
    for (Key& key : keysOf(labels, theme, ratio))
        if (!sprites_.contains(key) && !underWay_.contains(key) &&
            std::find(names.begin(), names.end(), key) == names.end())
            names.push_back(std::move(key));
    // Room stays for a frame's own new names, which would otherwise drop
    // every kept picture to make room.
    if (names.empty() ||
        sprites_.size() + underWay_.size() + qsizetype(names.size()) > kKept - kFrameRoom)
        return;
    // Fonts belong to this thread: the names are shaped here, their
    // pictures made on the pool, as a frame's own are.
    std::vector<Shaped> shaped;
    shaped.reserve(names.size());
    for (const Key& key : names) {
        shaped.push_back(shape(key));
        underWay_.insert(key);
    }
    QThreadPool::globalInstance()->start(
        [prepared = prepared_, names = std::move(names), shaped = std::move(shaped)] {
            detail::markBackgroundThread();
            // Names the coming frames will show: the render steps aside for them.
            const detail::FramePause::Hold ahead;
            std::vector<std::pair<Key, Sprite>> made;
            made.reserve(names.size());
            for (std::size_t i = 0; i < names.size(); ++i)
                made.emplace_back(names[i], make(names[i], shaped[i].text, shaped[i].box));
            std::lock_guard lock(prepared->mutex);
            for (auto& one : made) prepared->made.push_back(std::move(one));
        });
}

std::vector<MapLabelSprites::Key> MapLabelSprites::keysOf(std::span<const MapLabel> labels,
                                                          const style::Theme& theme, double ratio) {
    const QRgb halo = withOpacity(theme.backdropColor(), kHaloOpacity).rgba();
    const QRgb prominentInk = withOpacity(theme.ink(), 0.85).rgba();
    const QRgb plainInk = withOpacity(theme.ink(), 0.7).rgba();
    std::vector<Key> keys;
    keys.reserve(labels.size());
    for (const MapLabel& label : labels)
        keys.push_back(Key{label.name, label.prominent, label.prominent ? prominentInk : plainInk,
                           halo, ratio});
    return keys;
}

void MapLabelSprites::makeMissing(const std::vector<Key>& wanted) {
    takePrepared();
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
    madeForFrames_ += int(missing.size());
    // Fonts belong to this thread: each name is measured and shaped here.
    std::vector<Shaped> shaped;
    shaped.reserve(missing.size());
    for (const Key& key : missing) shaped.push_back(shape(key));
    // A name's fills each span more rows than Qt's raster engine blends on
    // the calling thread: from the GUI thread it hands every one of them to
    // the global thread pool and waits, many times a name. The pictures are
    // filled in a few parts shared with that pool (see shareOut), which owns
    // what it reads. Same pixels either way.
    const auto names = std::make_shared<const std::vector<Key>>(std::move(missing));
    const auto texts = std::make_shared<const std::vector<Shaped>>(std::move(shaped));
    const std::size_t count = names->size();
    const std::size_t jobs = std::min<std::size_t>(kJobs, (count + 1) / 2);
    // A part made here again while a pool thread still makes it shapes its
    // names anew: the two never share a path.
    const QThread* caller = QThread::currentThread();
    const std::vector<std::vector<Sprite>> made = detail::shareOut<std::vector<Sprite>>(
        int(jobs), [names, texts, count, jobs, caller](int job) {
            std::vector<Sprite> part;
            for (std::size_t i = count * std::size_t(job) / jobs;
                 i < count * std::size_t(job + 1) / jobs; ++i) {
                const Key& key = (*names)[i];
                const Shaped& shaped =
                    QThread::currentThread() == caller ? shape(key) : (*texts)[i];
                part.push_back(make(key, shaped.text, shaped.box));
            }
            return part;
        });
    std::size_t i = 0;
    for (const std::vector<Sprite>& part : made)
        for (const Sprite& sprite : part) sprites_.insert((*names)[i++], sprite);
}

void MapLabelSprites::paint(QPainter& painter, std::span<const MapLabel> labels,
                            const style::Theme& theme) {
    const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QColor dot = withOpacity(theme.ink(), 0.7);
    const std::vector<Key> keys = keysOf(labels, theme, ratio);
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
