#include <QImage>
#include <QPaintDevice>
#include <QTransform>
#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

#include "palomir/style/detail/layer_blur.hpp"
#include "palomir/style/rim_painter.hpp"

namespace palomir::style {
namespace {

// Qt hands a smooth draw of many rows to its thread pool. A glow layer is too
// small for that to pay: waking the pool, and on a busy machine waiting for
// it, costs more than the blend. Bands of this many device rows stay on the
// painting thread.
constexpr int kBandRows = 64;

// Whether whole points land on whole device pixels, so that clip rectangles
// in points tile the device exactly.
bool pixelAligned(const QTransform& t) {
    const auto whole = [](double v) { return v == std::round(v); };
    return t.type() <= QTransform::TxScale && t.m11() == t.m22() && t.m11() >= 1 &&
           whole(t.m11()) && whole(t.dx()) && whole(t.dy());
}

// The first and last non-transparent pixel of each row of `lit` (first > last
// where a row is clear).
std::vector<std::pair<int, int>> litColumns(const QImage& layer, const QRect& lit) {
    std::vector<std::pair<int, int>> rows;
    rows.reserve(std::size_t(lit.height()));
    for (int y = lit.top(); y <= lit.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(layer.constScanLine(y));
        int first = lit.left(), last = lit.right();
        while (first <= last && line[first] == 0) ++first;
        while (last >= first && line[last] == 0) --last;
        rows.emplace_back(first, last);
    }
    return rows;
}

}  // namespace

void paintBlurredLayer(QPainter& painter, const QRectF& bounds, double radius, double opacity,
                       const std::function<void(QPainter&)>& draw) {
    if (opacity <= 0 || bounds.isEmpty()) return;
    // A blur of several points hides detail finer than a point, so such
    // layers are drawn at one pixel per point and scaled up smoothly.
    const double deviceRatio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const double ratio = radius >= 3 ? std::min(deviceRatio, 1.0) : deviceRatio;
    const double pad = 2 * radius;
    const QRectF area = bounds.adjusted(-pad, -pad, pad, pad);
    QImage layer(QSize(int(std::ceil(area.width() * ratio)), int(std::ceil(area.height() * ratio))),
                 QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
        QPainter p(&layer);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(ratio, ratio);
        p.translate(-area.topLeft());
        draw(p);
    }
    const QRect blurred = detail::blurLayer(layer, radius * ratio);
    if (blurred.isEmpty()) return;
    layer.setDevicePixelRatio(ratio);
    painter.save();
    painter.setOpacity(painter.opacity() * opacity);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QTransform device = painter.deviceTransform();
    if (!pixelAligned(device)) {
        // Smooth scaling by a fraction samples a part of the layer a little
        // differently from the whole, so the whole is drawn.
        painter.drawImage(area.topLeft(), layer);
        painter.restore();
        return;
    }
    // Only the lit part of the layer is drawn, with a margin of two clear
    // pixels so that smooth scaling samples the same neighbours it would in
    // the whole layer.
    const QRect source = blurred.adjusted(-2, -2, 2, 2) & layer.rect();
    const QRectF target(area.topLeft() + QPointF(source.topLeft()) / ratio,
                        QSizeF(source.size()) / ratio);
    if (device.mapRect(target).height() <= kBandRows) {
        painter.drawImage(target, layer, QRectF(source));
        painter.restore();
        return;
    }
    // In bands, each clipped to the columns its pixels can sample anything
    // lit from (the rows and columns two pixels around): the glow of a comet
    // covers a small part of its layer.
    const std::vector<std::pair<int, int>> columns = litColumns(layer, blurred);
    const int bandPoints = std::max(1, kBandRows / int(device.m11()));
    for (int top = int(std::floor(target.top())); top < target.bottom(); top += bandPoints) {
        const int first = std::max(blurred.top(), int(std::floor((top - area.top()) * ratio)) - 2);
        const int last =
            std::min(blurred.bottom(), int(std::ceil((top + bandPoints - area.top()) * ratio)) + 2);
        int x0 = INT_MAX, x1 = INT_MIN;
        for (int y = first; y <= last; ++y) {
            const auto [from, to] = columns[std::size_t(y - blurred.top())];
            if (from > to) continue;
            x0 = std::min(x0, from);
            x1 = std::max(x1, to);
        }
        if (x0 > x1) continue;
        const int left = int(std::floor(area.left() + (x0 - 2) / ratio));
        const int right = int(std::ceil(area.left() + (x1 + 3) / ratio));
        painter.save();
        painter.setClipRect(QRect(left, top, right - left, bandPoints), Qt::IntersectClip);
        painter.drawImage(target, layer, QRectF(source));
        painter.restore();
    }
    painter.restore();
}

}  // namespace palomir::style
