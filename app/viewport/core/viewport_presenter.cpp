#include "palomir/viewport/viewport_presenter.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include "palomir/viewport/frame_conversion.hpp"
#include "palomir/viewport/viewport_geometry.hpp"

namespace palomir::viewport {

client::Result<void, ViewportError> ViewportPresenter::update(
    const std::vector<ViewportFrame>& frames, QSizeF canvas) {
    // Every new surface is read first, so that a failure converts nothing.
    std::vector<std::optional<QImage>> wrapped(frames.size());
    std::vector<const Layer*> kept(frames.size(), nullptr);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const ViewportFrame& frame = frames[i];
        const auto found = std::find_if(layers_.begin(), layers_.end(), [&](const Layer& layer) {
            return layer.frame.surfaceRecord() == frame.surfaceRecord() &&
                   layer.frame.number == frame.number;
        });
        if (found != layers_.end()) {
            kept[i] = &*found;
            continue;
        }
        if (frame.surfaceRecord() == nullptr) return ViewportError::frameTextureUnavailable();
        auto picture = wrapSurface(*frame.surfaceRecord());
        if (!picture.ok()) return picture.error();
        wrapped[i] = std::move(picture).value();
    }
    std::vector<Layer> next;
    next.reserve(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i)
        if (kept[i]) next.push_back(Layer{frames[i], kept[i]->picture});
    // The pictures of dropped layers become the targets of the new conversions.
    std::vector<QImage> spare;
    for (Layer& layer : layers_)
        if (std::find(kept.begin(), kept.end(), &layer) == kept.end())
            spare.push_back(std::move(layer.picture));
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (kept[i]) continue;
        QImage target;
        const auto fits = std::find_if(spare.begin(), spare.end(), [&](const QImage& image) {
            return image.size() == wrapped[i]->size();
        });
        if (fits != spare.end()) target = std::exchange(*fits, QImage());
        next.insert(next.begin() + static_cast<std::ptrdiff_t>(i),
                    Layer{frames[i], convertForDisplay(*wrapped[i], std::move(target))});
        ++conversions_;
    }
    layers_ = std::move(next);
    canvas_ = canvas;
    return {};
}

void ViewportPresenter::present(QPainter& painter, QSize drawable) const {
    for (const Layer& layer : layers_) {
        QRect scissor(QPoint(0, 0), drawable);
        if (layer.frame.clip) {
            const auto mapped = scissorRect(*layer.frame.clip, canvas_, drawable);
            if (!mapped) continue;
            scissor = *mapped;
        }
        const Quad quad =
            frameQuad(layer.frame.destination, layer.picture.size(), canvas_, drawable);
        const QRectF target = drawableRect(quad, drawable);
        if (target.isEmpty()) continue;
        painter.save();
        painter.setClipRect(scissor, Qt::IntersectClip);
        // Enlarged pictures keep hard pixel edges; reduced ones are filtered.
        const bool reduced =
            target.width() < layer.picture.width() || target.height() < layer.picture.height();
        painter.setRenderHint(QPainter::SmoothPixmapTransform, reduced);
        painter.drawImage(target, layer.picture, QRectF(layer.picture.rect()));
        painter.restore();
    }
}

}  // namespace palomir::viewport
