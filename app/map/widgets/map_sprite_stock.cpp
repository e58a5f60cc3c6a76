/*
 * Keeps transparent images of one pixel size ready, so that taking one seldom has to allocate and
 * clear it. A pool task makes them and leaves them in a mutex-guarded box; the other methods
 * collect from there before they count or hand out. Images given back wait uncleared until taken
 * again.
 */
#include "palomir/map/map_sprite_stock.hpp"

#include <QThreadPool>
#include <utility>

#include "palomir/map/background_thread.hpp"

namespace palomir::map {

namespace {

QImage cleared(QSize pixels) {
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

}  // namespace

void MapSpriteStock::takeMade() {
    std::vector<QImage> images;
    {
        std::lock_guard lock(made_->mutex);
        images.swap(made_->images);
    }
    // Counted down before the size check, so images of a former size free their places too; the
    // minimum keeps the unsigned count from wrapping.
    underWay_ -= std::min(underWay_, images.size());
    for (QImage& image : images)
        if (image.size() == pixels_) clear_.push_back(std::move(image));
}

QImage MapSpriteStock::take(QSize pixels, double ratio) {
    takeMade();
    QImage image;
    // Clear images go first, since a used one must still be wiped here.
    if (pixels == pixels_ && !clear_.empty()) {
        image = std::move(clear_.back());
        clear_.pop_back();
    } else if (pixels == pixels_ && !used_.empty()) {
        image = std::move(used_.back());
        used_.pop_back();
        image.fill(Qt::transparent);
    } else {
        image = cleared(pixels);
    }
    image.setDevicePixelRatio(ratio);
    return image;
}

void MapSpriteStock::give(QImage image) {
    // One still shared would be copied when written to: nothing is saved.
    if (image.size() != pixels_ || !image.isDetached() ||
        image.format() != QImage::Format_ARGB32_Premultiplied ||
        clear_.size() + used_.size() + underWay_ >= kStocked)
        return;
    used_.push_back(std::move(image));
}

void MapSpriteStock::fill(QSize pixels) {
    takeMade();
    if (pixels != pixels_) {
        pixels_ = pixels;
        clear_.clear();
        used_.clear();
    }
    // Images under way count as held, so repeated calls don't queue the same ones twice: with 1
    // clear, 1 used and 2 under way, kStocked - 4 are ordered.
    const std::size_t held = clear_.size() + used_.size() + underWay_;
    if (pixels.isEmpty() || held >= kStocked) return;
    const std::size_t count = kStocked - held;
    underWay_ += count;
    QThreadPool::globalInstance()->start([made = made_, pixels, count] {
        detail::markBackgroundThread();
        std::vector<QImage> images;
        images.reserve(count);
        for (std::size_t i = 0; i < count; ++i) images.push_back(cleared(pixels));
        // Locked only once the images are made, so takeMade() never waits for the clearing.
        std::lock_guard lock(made->mutex);
        for (QImage& image : images) made->images.push_back(std::move(image));
    });
}

std::size_t MapSpriteStock::stocked() {
    takeMade();
    return clear_.size() + used_.size();
}

}  // namespace palomir::map
