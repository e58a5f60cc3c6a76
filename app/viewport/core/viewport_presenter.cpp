#include "palomir/viewport/viewport_presenter.hpp"

#include <QRegion>
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "palomir/viewport/frame_conversion.hpp"
#include "palomir/viewport/viewport_geometry.hpp"

namespace palomir::viewport {

namespace {

// Picture columns on either side of a clip's edge that filtering may read,
// beyond those that a drawable pixel's rounding of the clip may take in.
constexpr int kColumnMargin = 2;

// The columns [first, last) of a `width`-pixel picture that the frame's clip
// lets show: all of them without a clip or a destination.
std::pair<int, int> shownColumns(const ViewportFrame& frame, int width) {
    if (!frame.clip || !frame.destination || !(frame.destination->width() > 0)) return {0, width};
    const QRectF& d = *frame.destination;
    const double left = std::max(frame.clip->left(), d.left());
    const double right = std::min(frame.clip->right(), d.right());
    if (!(right > left)) return {0, 0};
    const double scale = width / d.width();
    // A clip edge rounded to a drawable pixel moves by at most a point, that
    // is `scale` columns.
    const int margin = kColumnMargin + static_cast<int>(std::ceil(scale));
    const int first = static_cast<int>(std::floor((left - d.left()) * scale)) - margin;
    const int last = static_cast<int>(std::ceil((right - d.left()) * scale)) + margin;
    return {std::clamp(first, 0, width), std::clamp(last, 0, width)};
}

// The quad's corners are floats: a picture placed on whole pixels comes back
// a few millionths of a pixel off, and a painter given a target that much
// larger or smaller than the picture resamples every pixel instead of copying
// them, and a view repaints a row of pixels more around it. An edge within a
// 64th of a pixel of a whole pixel is taken as lying on it.
QRectF pixelAligned(const QRectF& target) {
    constexpr double kSlack = 1.0 / 64;
    const auto snapped = [](double edge) {
        const double whole = std::round(edge);
        return std::abs(edge - whole) < kSlack ? whole : edge;
    };
    return QRectF(QPointF(snapped(target.left()), snapped(target.top())),
                  QPointF(snapped(target.right()), snapped(target.bottom())));
}

bool sameOptionalRect(const std::optional<QRectF>& a, const std::optional<QRectF>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || exactlyEqual(*a, *b);
}

}  // namespace

client::Result<void, ViewportError> ViewportPresenter::update(
    const std::vector<ViewportFrame>& frames, QSizeF canvas) {
    // Every surface to read is read first, so that a failure converts nothing.
    std::vector<std::optional<QImage>> wrapped(frames.size());
    std::vector<Layer*> kept(frames.size(), nullptr);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const ViewportFrame& frame = frames[i];
        const auto found = std::find_if(layers_.begin(), layers_.end(), [&](const Layer& layer) {
            return layer.frame.surfaceRecord() == frame.surfaceRecord() &&
                   layer.frame.number == frame.number;
        });
        if (found != layers_.end()) {
            kept[i] = &*found;
            // A clip that shows columns not converted yet reads the surface again.
            const auto [first, last] = shownColumns(frame, found->picture.width());
            if (first >= found->firstColumn && last <= found->lastColumn) continue;
        }
        if (frame.surfaceRecord() == nullptr) return ViewportError::frameTextureUnavailable();
        auto picture = wrapSurface(*frame.surfaceRecord());
        if (!picture.ok()) return picture.error();
        wrapped[i] = std::move(picture).value();
    }
    std::vector<Layer> next;
    next.reserve(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (!kept[i]) continue;
        // The last frame that keeps a layer takes its picture over, so that
        // growing its columns writes in place; one before it shares it.
        const bool takes = std::find(kept.begin() + static_cast<std::ptrdiff_t>(i) + 1, kept.end(),
                                     kept[i]) == kept.end();
        Layer layer{frames[i],
                    takes ? std::move(kept[i]->picture) : kept[i]->picture,
                    kept[i]->firstColumn,
                    kept[i]->lastColumn,
                    kept[i]->opaque,
                    std::nullopt,
                    QRegion()};
        if (wrapped[i]) {
            // The converted columns grow to take in what the clip shows now.
            const auto [first, last] = shownColumns(frames[i], layer.picture.width());
            if (first < layer.firstColumn)
                layer.opaque &=
                    convertColumnsForDisplay(*wrapped[i], layer.picture, first, layer.firstColumn);
            if (last > layer.lastColumn)
                layer.opaque &=
                    convertColumnsForDisplay(*wrapped[i], layer.picture, layer.lastColumn, last);
            layer.firstColumn = std::min(first, layer.firstColumn);
            layer.lastColumn = std::max(last, layer.lastColumn);
        }
        next.push_back(std::move(layer));
    }
    // The pictures of dropped layers become the targets of the new conversions.
    struct Spare {
        QImage picture;
        // What it held: the frame and the columns converted.
        std::optional<ViewportFrame> frame;
        int firstColumn = 0;
        int lastColumn = 0;
        bool opaque = false;
    };
    std::vector<Spare> spare;
    for (Layer& layer : layers_)
        if (std::find(kept.begin(), kept.end(), &layer) == kept.end())
            spare.push_back(Spare{std::move(layer.picture), layer.frame, layer.firstColumn,
                                  layer.lastColumn, layer.opaque});
    for (std::size_t i = 0; i < frames.size(); ++i) {
        if (kept[i]) continue;
        const QImage& source = *wrapped[i];
        const auto fits = [&](const Spare& candidate) {
            return candidate.picture.size() == source.size() &&
                   candidate.picture.format() == QImage::Format_ARGB32_Premultiplied &&
                   candidate.picture.isDetached();
        };
        // Named, not bound: clang 14's tools cannot capture structured bindings.
        const std::pair<int, int> columns = shownColumns(frames[i], source.width());
        const int first = columns.first;
        const int last = columns.second;
        const bool floats = source.format() == QImage::Format_RGBA16FPx4 ||
                            source.format() == QImage::Format_RGBA32FPx4;
        // The picture of the frame that stood in the same place with the
        // same columns, best: written over, it tells what changed.
        const auto inPlace = [&](const Spare& candidate) {
            return floats && fits(candidate) && candidate.frame &&
                   sameOptionalRect(candidate.frame->destination, frames[i].destination) &&
                   sameOptionalRect(candidate.frame->clip, frames[i].clip) &&
                   candidate.firstColumn == first && candidate.lastColumn == last;
        };
        auto chosen = std::find_if(spare.begin(), spare.end(), inPlace);
        const bool overPrevious = chosen != spare.end();
        if (!overPrevious) chosen = std::find_if(spare.begin(), spare.end(), fits);
        QImage target;
        std::optional<Shown> replaced;
        // The surface the picture was converted from, while it is read: a
        // surface in use keeps its pixels, so where the new one's bytes equal
        // it the picture needs no conversion. Only over an opaque picture
        // (its pixels left as they are are known opaque) and another surface.
        std::optional<ViewportFrame> previous;
        std::optional<QImage> previousPicture;
        if (chosen != spare.end()) {
            target = std::exchange(chosen->picture, QImage());
            previous = std::exchange(chosen->frame, std::nullopt);
            if (overPrevious) {
                replaced = Shown{previous->surfaceRecord(), previous->number};
                if (chosen->opaque && previous->surfaceRecord() != frames[i].surfaceRecord()) {
                    auto read = wrapSurface(*previous->surfaceRecord());
                    if (read.ok()) previousPicture = std::move(read).value();
                }
            }
        }
        Layer layer{frames[i], QImage(), first, last, false, std::nullopt, QRegion()};
        QRegion changed;
        QRegion* tracking = replaced ? &changed : nullptr;
        const QImage* convertedFrom = previousPicture ? &*previousPicture : nullptr;
        if (first == 0 && last == source.width()) {
            if (target.isNull())
                target = QImage(source.size(), QImage::Format_ARGB32_Premultiplied);
            layer.picture = std::move(target);
            layer.opaque = convertColumnsForDisplay(source, layer.picture, first, last, tracking,
                                                    convertedFrom);
        } else {
            if (target.isNull()) {
                // Columns never converted stay clear rather than hold stray memory.
                target = QImage(source.size(), QImage::Format_ARGB32_Premultiplied);
                target.fill(Qt::transparent);
            }
            layer.picture = std::move(target);
            layer.opaque = convertColumnsForDisplay(source, layer.picture, first, last, tracking,
                                                    convertedFrom);
            // A picture of another format comes whole.
            if (layer.picture.size() == source.size() && !floats) {
                layer.firstColumn = 0;
                layer.lastColumn = source.width();
            }
        }
        if (replaced) {
            layer.replaced = replaced;
            layer.changed = std::move(changed);
        }
        next.insert(next.begin() + static_cast<std::ptrdiff_t>(i), std::move(layer));
        ++conversions_;
    }
    layers_ = std::move(next);
    canvas_ = canvas;
    return {};
}

std::optional<ViewportPresenter::Placement> ViewportPresenter::place(const Layer& layer,
                                                                     QSize drawable) const {
    QRect scissor(QPoint(0, 0), drawable);
    if (layer.frame.clip) {
        const auto mapped = scissorRect(*layer.frame.clip, canvas_, drawable);
        if (!mapped) return std::nullopt;
        scissor = *mapped;
    }
    const Quad quad = frameQuad(layer.frame.destination, layer.picture.size(), canvas_, drawable);
    const QRectF target = pixelAligned(drawableRect(quad, drawable));
    if (target.isEmpty()) return std::nullopt;
    return Placement{scissor, target};
}

void ViewportPresenter::present(QPainter& painter, QSize drawable) const {
    for (const Layer& layer : layers_) {
        const std::optional<Placement> placed = place(layer, drawable);
        if (!placed) continue;
        const QRectF& target = placed->target;
        painter.save();
        painter.setClipRect(placed->scissor, Qt::IntersectClip);
        const double turn = layer.frame.turn.value_or(0);
        if (turn != 0) {
            // Turned inside its own place, as the picture rendered at the
            // new angle will fill it; a stand-in for a moment, so drawn
            // without filtering.
            painter.setClipRect(target, Qt::IntersectClip);
            painter.translate(target.center());
            painter.rotate(turn);
            painter.translate(-target.center());
            painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
            painter.drawImage(target, layer.picture, QRectF(layer.picture.rect()));
            painter.restore();
            continue;
        }
        // Enlarged pictures keep hard pixel edges, unless rendered coarser
        // than shown; reduced ones are filtered.
        const bool reduced =
            target.width() < layer.picture.width() || target.height() < layer.picture.height();
        painter.setRenderHint(QPainter::SmoothPixmapTransform, reduced || layer.frame.filtered);
        if (layer.opaque) {
            // The same bits read as RGB, which the painter copies instead of
            // blending; nothing is copied to make the view.
            const QImage plain(layer.picture.constBits(), layer.picture.width(),
                               layer.picture.height(), layer.picture.bytesPerLine(),
                               QImage::Format_RGB32);
            painter.drawImage(target, plain, QRectF(plain.rect()));
        } else {
            painter.drawImage(target, layer.picture, QRectF(layer.picture.rect()));
        }
        painter.restore();
    }
}

std::vector<QRect> ViewportPresenter::paintedRects(QSize drawable) const {
    std::vector<QRect> out;
    out.reserve(layers_.size());
    for (const Layer& layer : layers_) {
        const std::optional<Placement> placed = place(layer, drawable);
        out.push_back(placed ? placed->target.toAlignedRect().intersected(placed->scissor)
                             : QRect());
    }
    return out;
}

std::optional<QRegion> ViewportPresenter::changedPixels(std::size_t index, QSize drawable) const {
    if (index >= layers_.size()) return std::nullopt;
    const Layer& layer = layers_[index];
    if (!layer.replaced || layer.frame.turn.value_or(0) != 0) return std::nullopt;
    const std::optional<Placement> placed = place(layer, drawable);
    if (!placed) return QRegion();
    // Only a picture copied pixel for pixel onto whole pixels: a filtered one
    // spreads a change into its neighbours.
    const QRectF& target = placed->target;
    if (target.size() != QSizeF(layer.picture.size()) ||
        target.left() != std::floor(target.left()) || target.top() != std::floor(target.top()))
        return std::nullopt;
    return layer.changed.translated(static_cast<int>(target.left()), static_cast<int>(target.top()))
        .intersected(placed->scissor);
}

std::optional<QRect> ViewportPresenter::coveredRect(QSize drawable) const {
    QRegion opaque;
    std::optional<QRect> largest;
    const auto area = [](const QRect& r) { return static_cast<qint64>(r.width()) * r.height(); };
    for (const Layer& layer : layers_) {
        // A turned picture leaves the corners of its place open.
        if (!layer.opaque || layer.frame.turn.value_or(0) != 0) continue;
        const std::optional<Placement> placed = place(layer, drawable);
        if (!placed) continue;
        // Only whole pixels of the picture: an edge that falls inside a pixel
        // lets what lies beneath show through it.
        const QRectF& t = placed->target;
        const QRect whole(
            QPoint(static_cast<int>(std::ceil(t.left())), static_cast<int>(std::ceil(t.top()))),
            QPoint(static_cast<int>(std::floor(t.right())) - 1,
                   static_cast<int>(std::floor(t.bottom())) - 1));
        const QRect covered = whole.intersected(placed->scissor);
        if (covered.isEmpty()) continue;
        opaque += covered;
        if (!largest || area(covered) > area(*largest)) largest = covered;
    }
    if (opaque.rectCount() == 1) return opaque.boundingRect();
    return largest;
}

}  // namespace palomir::viewport
