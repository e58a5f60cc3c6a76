#include "palomir/style/glass_painter.hpp"

#include <QPainterPathStroker>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <list>
#include <mutex>
#include <optional>
#include <vector>

#include "palomir/style/banded_draw.hpp"
#include "palomir/style/detail/box_radii.hpp"
#include "palomir/style/detail/direct_paint.hpp"

namespace palomir::style {
namespace {

// One box pass of width 2r+1 along rows (or columns) of premultiplied pixels,
// with edges held at zero (transparent beyond the image). Running sums, one
// line at a time through a buffer, so each pass is linear in the pixels.
void boxPass(QImage& image, int r, bool horizontal) {
    if (r <= 0) return;
    const int w = image.width(), h = image.height();
    const int lines = horizontal ? h : w, length = horizontal ? w : h;
    uchar* bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    const qsizetype step = horizontal ? 4 : stride;
    std::vector<std::uint32_t> line(static_cast<std::size_t>(length));
    const int window = 2 * r + 1;
    // Fixed-point reciprocal of the window, rounding to nearest.
    const std::uint64_t scale = (std::uint64_t(1) << 32) / std::uint64_t(window);
    const auto mean = [scale](std::uint32_t sum) {
        return std::uint32_t((sum * scale + (std::uint64_t(1) << 31)) >> 32);
    };
    for (int l = 0; l < lines; ++l) {
        uchar* first = horizontal ? bits + l * stride : bits + qsizetype(l) * 4;
        for (int i = 0; i < length; ++i) std::memcpy(&line[std::size_t(i)], first + i * step, 4);
        // The four channels of a pixel, summed separately in local registers.
        std::uint32_t s0 = 0, s1 = 0, s2 = 0, s3 = 0;
        const auto add = [&](std::uint32_t p) {
            s0 += p & 0xFF;
            s1 += (p >> 8) & 0xFF;
            s2 += (p >> 16) & 0xFF;
            s3 += p >> 24;
        };
        const auto remove = [&](std::uint32_t p) {
            s0 -= p & 0xFF;
            s1 -= (p >> 8) & 0xFF;
            s2 -= (p >> 16) & 0xFF;
            s3 -= p >> 24;
        };
        for (int i = 0; i <= std::min(r, length - 1); ++i) add(line[std::size_t(i)]);
        for (int i = 0; i < length; ++i) {
            const std::uint32_t value =
                mean(s0) | (mean(s1) << 8) | (mean(s2) << 16) | (mean(s3) << 24);
            std::memcpy(first + i * step, &value, 4);
            const int leaving = i - r, entering = i + r + 1;
            if (leaving >= 0) remove(line[std::size_t(leaving)]);
            if (entering < length) add(line[std::size_t(entering)]);
        }
    }
}

std::uint64_t splitMix64(std::uint64_t& state) {
    state += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(float(alpha));
    return color;
}

}  // namespace

QPainterPath continuousRoundedRect(const QRectF& rect, double radius) {
    QPainterPath path;
    const double r = std::clamp(radius, 0.0, std::min(rect.width(), rect.height()) / 2);
    path.addRoundedRect(rect, r, r);
    return path;
}

QPainterPath capsule(const QRectF& rect) {
    return continuousRoundedRect(rect, std::min(rect.width(), rect.height()) / 2);
}

QImage blurImage(QImage image, double radius) {
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (radius <= 0 || image.isNull()) return image;
    // A wide blur keeps no detail finer than a few pixels: it runs on a half
    // size picture and is scaled back up, a quarter of the work.
    if (radius > 12 && image.width() >= 16 && image.height() >= 16) {
        const QSize size = image.size();
        const double ratio = image.devicePixelRatio();
        QImage half = image.scaled(size / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        half = blurImage(std::move(half), radius / 2);
        QImage result = half.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        result.setDevicePixelRatio(ratio);
        return result;
    }
    std::array<int, 3> radii = detail::boxRadii(radius / 2);
    // Hairline blurs (under a pixel) would round to nothing: one narrow pass.
    if (radii == std::array<int, 3>{0, 0, 0} && radius >= 0.5) radii = {1, 0, 0};
    for (int r : radii) {
        boxPass(image, r, true);
        boxPass(image, r, false);
    }
    return image;
}

const std::array<std::uint8_t, GrainTexture::kSide * GrainTexture::kSide>& GrainTexture::bytes() {
    static const auto table = [] {
        std::array<std::uint8_t, kSide * kSide> result{};
        std::uint64_t state = 0x5EED;
        for (auto& byte : result) {
            const std::uint64_t a = splitMix64(state) % 86, b = splitMix64(state) % 86,
                                c = splitMix64(state) % 86;
            byte = std::uint8_t(a + b + c);
        }
        return result;
    }();
    return table;
}

const QImage& GrainTexture::image() {
    static const QImage tile = [] {
        QImage result(kSide, kSide, QImage::Format_Grayscale8);
        for (int y = 0; y < kSide; ++y)
            std::copy_n(bytes().data() + y * kSide, kSide, result.scanLine(y));
        result.setDevicePixelRatio(2);
        return result;
    }();
    return tile;
}

namespace {

// A finished shadow at device resolution, cut out where its shape lies, kept
// for the next paint of the same shape: surfaces repaint far more often than
// they change size or theme.
struct ShadowEntry {
    QPainterPath shape;  // moved to the origin
    QRgb color;
    double radius;
    QPointF offset;
    double ratio;
    QImage image;
    QPointF origin;  // of the image, relative to the shape's bounding box
    QRect hole;      // image pixels known to be transparent, skipped when drawing
};

// Pixels of the shadow image inside the shape, all transparent, so that a
// paint draws only the ring around the shape.
QRect transparentHole(const QImage& image, const QPainterPath& shape, QPointF imageOrigin,
                      double device) {
    const QRectF inside = detail::insideRect(shape);
    if (inside.isEmpty()) return {};
    const QRectF pixels((inside.topLeft() - imageOrigin) * device, inside.size() * device);
    const QRect hole(
        QPoint(int(std::ceil(pixels.left())) + 1, int(std::ceil(pixels.top())) + 1),
        QPoint(int(std::floor(pixels.right())) - 2, int(std::floor(pixels.bottom())) - 2));
    if (hole.width() < 8 || hole.height() < 8 || !image.rect().contains(hole)) return {};
    for (int y = hole.top(); y <= hole.bottom(); ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = hole.left(); x <= hole.right(); ++x)
            if (line[x] != 0) return {};
    }
    return hole;
}

QImage makeShadow(const QPainterPath& shape, const QColor& color, double radius, QPointF offset,
                  double device, QPointF& origin, QRect& hole) {
    // A soft shadow needs no more than a few pixels per unit of its blur: it is
    // blurred at a lower resolution and scaled up.
    const double ratio = std::min(device, std::max(0.25, 4.0 / std::max(radius, 1.0)));
    const double pad = 2 * radius + 1;
    const QRectF bounds = shape.boundingRect().adjusted(-pad, -pad, pad, pad);
    QImage layer((bounds.size() * ratio).toSize(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(ratio, ratio);
        p.translate(-bounds.topLeft());
        p.fillPath(shape, color);
    }
    layer = blurImage(std::move(layer), radius * ratio);
    // At device resolution, moved by the offset, with the shape cut out so
    // that translucent fills above it keep their tint.
    const QRectF whole = bounds.translated(offset).united(shape.boundingRect());
    QImage result((whole.size() * device).toSize() + QSize(1, 1),
                  QImage::Format_ARGB32_Premultiplied);
    result.fill(Qt::transparent);
    {
        QPainter p(&result);
        p.scale(device, device);
        p.translate(-whole.topLeft());
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        p.drawImage(QRectF(bounds.topLeft() + offset, QSizeF(layer.size()) / ratio), layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.setCompositionMode(QPainter::CompositionMode_Clear);
        p.fillPath(shape, Qt::black);
    }
    hole = transparentHole(result, shape, whole.topLeft(), device);
    result.setDevicePixelRatio(device);
    origin = whole.topLeft() - shape.boundingRect().topLeft();
    return result;
}

}  // namespace

namespace {

// The last finished shadows, most recent first, for any thread under the mutex.
struct KeptShadows {
    static constexpr std::size_t kKept = 8;
    std::mutex mutex;
    std::list<ShadowEntry> list;
};

KeptShadows& keptShadows() {
    static KeptShadows kept;
    return kept;
}

// The kept entry for a shape moved to the origin; the end when none. Under the mutex.
std::list<ShadowEntry>::iterator findShadow(const QPainterPath& local, QRgb color, double radius,
                                            QPointF offset, double ratio) {
    std::list<ShadowEntry>& list = keptShadows().list;
    return std::find_if(list.begin(), list.end(), [&](const ShadowEntry& entry) {
        return entry.color == color && entry.radius == radius && entry.offset == offset &&
               entry.ratio == ratio && entry.shape == local;
    });
}

}  // namespace

bool isShadowKept(const QPainterPath& shape, const QColor& color, double radius, QPointF offset,
                  double ratio) {
    const QPainterPath local = shape.translated(-shape.boundingRect().topLeft());
    std::lock_guard lock(keptShadows().mutex);
    return findShadow(local, color.rgba(), radius, offset, ratio) != keptShadows().list.end();
}

void paintShadow(QPainter& painter, const QPainterPath& shape, const QColor& color, double radius,
                 QPointF offset, ShadowKeeping keeping) {
    if (color.alpha() == 0 || shape.isEmpty()) return;
    const double device = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QPointF corner = shape.boundingRect().topLeft();
    const QPainterPath local = shape.translated(-corner);
    QImage image;
    QPointF origin;
    QRect hole;
    KeptShadows& kept = keptShadows();
    if (keeping == ShadowKeeping::kept) {
        std::lock_guard lock(kept.mutex);
        const auto found = findShadow(local, color.rgba(), radius, offset, device);
        if (found != kept.list.end()) {
            kept.list.splice(kept.list.begin(), kept.list, found);
            image = found->image;
            origin = found->origin;
            hole = found->hole;
        }
    }
    if (image.isNull()) {
        image = makeShadow(local, color, radius, offset, device, origin, hole);
        if (keeping == ShadowKeeping::kept) {
            std::lock_guard lock(kept.mutex);
            kept.list.push_front(
                ShadowEntry{local, color.rgba(), radius, offset, device, image, origin, hole});
            if (kept.list.size() > KeptShadows::kKept) kept.list.pop_back();
        }
    }
    const QPointF at = corner + origin;
    // In bands where nothing is clipped (the bands' clips would meet a clip of
    // the painter's own and change its edges): from the GUI thread a whole
    // draw is handed to Qt's pool and waited for, which costs a marker's
    // picture more than the blend.
    const bool banded = !painter.hasClipping();
    if (hole.isEmpty()) {
        if (banded)
            drawImageInBands(painter, at, image);
        else
            painter.drawImage(at, image);
        return;
    }
    // Only the ring around the transparent inside: above, below, left, right.
    const int w = image.width(), h = image.height();
    const QRect parts[] = {
        QRect(0, 0, w, hole.top()), QRect(0, hole.bottom() + 1, w, h - hole.bottom() - 1),
        QRect(0, hole.top(), hole.left(), hole.height()),
        QRect(hole.right() + 1, hole.top(), w - hole.right() - 1, hole.height())};
    const double ratio = image.devicePixelRatio();
    for (const QRect& part : parts) {
        if (part.isEmpty()) continue;
        const QPointF from = at + QPointF(part.topLeft()) / ratio;
        if (banded)
            drawImageInBands(painter, QRectF(from, QSizeF(part.size()) / ratio), image,
                             QRectF(part));
        else
            painter.drawImage(from, image, part);
    }
}

namespace {

void engineGrain(QPainter& painter, const QPainterPath& shape, const Theme& theme) {
    painter.save();
    painter.setClipPath(shape, Qt::IntersectClip);
    painter.setCompositionMode(theme.grainBlendMode());
    painter.setOpacity(painter.opacity() * theme.grainOpacity());
    // A texture brush of the tile (its pixel ratio makes it 80 × 80 points),
    // anchored at the painter's origin; no pixmap, so any thread may paint.
    painter.setBrushOrigin(0, 0);
    painter.fillRect(shape.boundingRect(), QBrush(GrainTexture::image()));
    painter.restore();
}

// Runs `paint` once for each part of the ring around the direct area's
// inside, clipped to it, so the engine draws only where the loops did not.
template <typename Paint>
void paintRing(QPainter& painter, const detail::DirectArea& area, Paint paint) {
    for (const QRectF& part : area.ring()) {
        if (part.isEmpty()) continue;
        painter.save();
        painter.setClipRect(part);
        paint();
        painter.restore();
    }
}

// What the kept coverage masks of a shape hold.
enum CoverageKind { kFillCoverage, kClipCoverage, kAliasedClipCoverage, kRimCoverage };

std::optional<detail::CoverageMask> fillCoverage(const QPainterPath& shape,
                                                 const detail::DirectArea& area) {
    return detail::keptCoverage(shape, area.toDevice, kFillCoverage,
                                [&](QPainter& p) { p.fillPath(shape, Qt::white); });
}

}  // namespace

void paintGrain(QPainter& painter, const QPainterPath& shape, const Theme& theme) {
    // Straight onto an image, the wholly covered inside is blended by a plain
    // loop and only the ring around it by the engine; the pixels are the same.
    const auto direct = detail::directArea(painter, shape, 0);
    // The loop lays the tile's pixels one to one onto the image's.
    if (direct && direct->toDevice.m11() == GrainTexture::image().devicePixelRatio()) {
        const QPoint origin = direct->toDevice.map(QPointF(0, 0)).toPoint();
        if (detail::blendGrainInside(*direct, GrainTexture::image(), origin, theme.grainBlendMode(),
                                     theme.grainOpacity())) {
            // A shape painted again has its clip's coverage (which follows
            // the painter's antialiasing) kept: its ring goes through a loop too.
            const bool smooth = painter.testRenderHint(QPainter::Antialiasing);
            const int kind = smooth ? kClipCoverage : kAliasedClipCoverage;
            const auto clip = detail::keptCoverage(shape, direct->toDevice, kind, [&](QPainter& p) {
                p.setRenderHint(QPainter::Antialiasing, smooth);
                p.setClipPath(shape, Qt::IntersectClip);
                p.fillRect(shape.boundingRect(), Qt::white);
            });
            if (!clip || !detail::blendGrainRing(*direct, *clip, GrainTexture::image(), origin,
                                                 theme.grainBlendMode(), theme.grainOpacity()))
                paintRing(painter, *direct, [&] { engineGrain(painter, shape, theme); });
            return;
        }
    }
    engineGrain(painter, shape, theme);
}

void strokeInside(QPainter& painter, const QPainterPath& shape, const QBrush& brush, double width) {
    // Stroking twice the width on the outline and keeping the inside half.
    painter.save();
    painter.setClipPath(shape, Qt::IntersectClip);
    QPen pen(brush, 2 * width, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    painter.strokePath(shape, pen);
    painter.restore();
}

void GlassPainter::paintCard(QPainter& painter, const QPainterPath& shape, const Theme& theme,
                             bool reduceTransparency, bool edge, bool shadow) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor card = theme.cardFill();
    if (reduceTransparency && shadow) paintCardShadow(painter, shape);
    // Opaque under reduce transparency; else the glass's tint, then its fill.
    const QColor tint = withAlpha(card, 0.35), glass = withAlpha(card, theme.glassOpacity());
    const auto fill = [&] {
        if (reduceTransparency) {
            painter.fillPath(shape, card);
        } else {
            painter.fillPath(shape, tint);
            painter.fillPath(shape, glass);
        }
    };
    const auto direct = detail::directArea(painter, shape, 0);
    if (direct && (reduceTransparency ? detail::fillInside(*direct, {card})
                                      : detail::fillInside(*direct, {tint, glass}))) {
        const auto coverage = fillCoverage(shape, *direct);
        const bool ringDone =
            coverage &&
            (reduceTransparency
                 ? detail::fillRing(*direct, {{&*coverage, card}})
                 : detail::fillRing(*direct, {{&*coverage, tint}, {&*coverage, glass}}));
        if (!ringDone) paintRing(painter, *direct, fill);
    } else {
        fill();
    }
    paintGrain(painter, shape, theme);
    if (edge) strokeInside(painter, shape, theme.glassSheen(shape.boundingRect()));
    painter.restore();
}

void GlassPainter::paintCardShadow(QPainter& painter, const QPainterPath& shape) {
    paintShadow(painter, shape, blackAt(0.3), 18, {0, 8});
}

void GlassPainter::paintCardEdge(QPainter& painter, const QPainterPath& shape, const Theme& theme) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    strokeInside(painter, shape, theme.glassSheen(shape.boundingRect()));
    painter.restore();
}

void GlassPainter::paintOverPhoto(QPainter& painter, const QPainterPath& shape, const Theme& theme,
                                  bool reduceTransparency, bool rim) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    const bool day = theme.ground() == Ground::day;
    paintShadow(painter, shape, blackAt(day ? 0.18 : 0.3), 14, {0, 6});
    if (rim) paintShadow(painter, shape, withAlpha(Theme::accent(), 0.22), 8, {0, 0});
    const QColor base = reduceTransparency
                            ? (day ? theme.cardFill() : nightOverPhoto())
                            : (day ? withAlpha(theme.cardFill(), 0.6) : blackAt(0.45));
    const auto fillAndRim = [&] {
        painter.fillPath(shape, base);
        if (rim) strokeInside(painter, shape, theme.accentRim());
    };
    // Straight onto an image, the inside away from the rim is filled by a
    // plain loop and only the ring around it by the engine.
    const auto direct = detail::directArea(painter, shape, rim ? 1 : 0);
    if (direct && detail::fillInside(*direct, {base})) {
        // A shape painted again has its coverage kept: its ring goes through
        // a loop too, the fill's and then the rim's.
        const auto coverage = fillCoverage(shape, *direct);
        std::optional<detail::CoverageMask> rimCoverage;
        if (rim)
            rimCoverage =
                detail::keptCoverage(shape, direct->toDevice, kRimCoverage,
                                     [&](QPainter& p) { strokeInside(p, shape, Qt::white); });
        bool ringDone = false;
        if (coverage && !rim) ringDone = detail::fillRing(*direct, {{&*coverage, base}});
        if (coverage && rimCoverage)
            ringDone =
                detail::fillRing(*direct, {{&*coverage, base}, {&*rimCoverage, theme.accentRim()}});
        if (!ringDone) paintRing(painter, *direct, fillAndRim);
    } else {
        fillAndRim();
    }
    painter.restore();
}

void paintAccentEdge(QPainter& painter, const QImage& content, QPointF at, const Theme& theme,
                     bool isOn) {
    if (theme.marksOnLightGround()) {
        const double ratio = content.devicePixelRatio();
        const int pad = int(std::ceil(2 * ratio)) + 1;
        QImage shadow(content.size() + QSize(2 * pad, 2 * pad),
                      QImage::Format_ARGB32_Premultiplied);
        shadow.fill(Qt::transparent);
        {
            QPainter p(&shadow);
            QImage plain = content;
            plain.setDevicePixelRatio(1);
            p.drawImage(pad, pad, plain);
            p.setCompositionMode(QPainter::CompositionMode_SourceIn);
            p.fillRect(shadow.rect(),
                       isOn ? withAlpha(colorFromHex(0x2E2600), 0.75) : QColor(Qt::transparent));
        }
        shadow = blurImage(std::move(shadow), 0.5 * ratio);
        shadow.setDevicePixelRatio(ratio);
        const QPointF origin = at - QPointF(pad / ratio, pad / ratio);
        painter.drawImage(origin, shadow);
        painter.drawImage(origin, shadow);
    }
    painter.drawImage(at, content);
}

}  // namespace palomir::style
