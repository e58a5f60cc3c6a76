#include <QColorSpace>
#include <QPainter>
#include <QPainterPathStroker>
#include <QTransform>
#include <cmath>

#include "palomir/map/map_canvas.hpp"

namespace palomir::map {
namespace {

constexpr double tileSize = 256;
constexpr double coastWidth = 0.6;
constexpr double riverWidth = 0.6;
constexpr double fineRiverWidth = 0.8;
constexpr int finestDetail = 2;

QColor colorOf(const MapStyle::Tone& tone) {
    return QColor::fromRgbF(static_cast<float>(tone.red), static_cast<float>(tone.green),
                            static_cast<float>(tone.blue), static_cast<float>(tone.alpha));
}

// A translucent line drawn as the fill of its whole outline: the raster
// engine's thin-line path blends every segment on its own, which would leave
// darker dots where pieces meet or overlap.
void strokeWhole(QPainter& painter, const QPainterPath& path, double width, Qt::PenCapStyle cap,
                 const QColor& color) {
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(cap);
    stroker.setJoinStyle(Qt::RoundJoin);
    painter.fillPath(stroker.createStroke(path), color);
}

bool finite(double value) { return std::isfinite(value); }

}  // namespace

int MapCanvas::detailLevel(double zoom) {
    if (zoom < 2.6) return 0;
    if (zoom < 4.6) return 1;
    return finestDetail;
}

QSize MapCanvas::pixelSize(QSizeF size, double scale) {
    const double width = std::round(size.width() * scale);
    const double height = std::round(size.height() * scale);
    // Beyond any raster QImage can hold; such a request gets no picture.
    constexpr double largest = 1 << 20;
    if (!(width >= 1 && height >= 1 && width <= largest && height <= largest)) return {};
    return {static_cast<int>(width), static_cast<int>(height)};
}

MapCanvas::Copies MapCanvas::worldCopies(double centerX, double width, double zoom) {
    const double worldSize = tileSize * std::exp2(zoom);
    const double reach = width / 2 / worldSize;
    return {static_cast<std::int64_t>(std::floor(centerX - reach)),
            static_cast<std::int64_t>(std::floor(centerX + reach))};
}

QImage MapCanvas::picture(const WorldMap& map, const MapStyle& style, const MapCamera& camera,
                          QSizeF size, double scale) {
    const MapPoint center = camera.center();
    const double zoom = camera.zoom();
    if (!(finite(size.width()) && finite(size.height()) && finite(scale) && finite(center.x) &&
          finite(center.y) && finite(zoom)))
        return {};
    const QSize pixels = pixelSize(size, scale);
    if (pixels.isEmpty()) return {};
    QImage image(pixels, QImage::Format_RGBA8888_Premultiplied);
    if (image.isNull()) return {};
    image.setColorSpace(QColorSpace::SRgb);
    image.fill(Qt::transparent);

    const double w = size.width();
    const double h = size.height();
    const int detail = detailLevel(zoom);
    const double riversWidth = detail == finestDetail ? fineRiverWidth : riverWidth;
    const double worldSize = tileSize * std::exp2(zoom);
    const QRectF view(0, 0, w, h);
    const QColor land = colorOf(style.land);
    const QColor coast = colorOf(style.coast);
    const QColor rivers = colorOf(style.rivers);
    const QImage& grain = grainTile();
    const QPainterPath* landPath = map.path(WorldMap::Layer::land, detail);
    const QPainterPath* lakesPath = map.path(WorldMap::Layer::lakes, detail);
    const QPainterPath* riversPath = map.path(WorldMap::Layer::rivers, detail);

    // Points in, pixels out; y already grows downward.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);

    const Copies copies = worldCopies(center.x, w, zoom);
    for (std::int64_t copy = copies.first; copy <= copies.last; ++copy) {
        if (!landPath) break;
        // A plane point p lands at ((p.x + copy - c.x) S + w/2, (p.y - c.y) S + h/2).
        const QTransform toView(worldSize, 0, 0, worldSize,
                                (static_cast<double>(copy) - center.x) * worldSize + w / 2,
                                -center.y * worldSize + h / 2);
        // Mapping copies the shared path; nothing here touches the map's own
        // paths beyond reading their points.
        QPainterPath outline = toView.map(*landPath);
        if (!outline.boundingRect().intersects(view)) continue;
        if (lakesPath) outline.addPath(toView.map(*lakesPath));
        outline.setFillRule(Qt::OddEvenFill);

        painter.save();
        painter.setClipPath(outline);
        painter.fillRect(view, land);
        if (style.grain > 0 && !grain.isNull()) {
            painter.setCompositionMode(style.grainLightens ? QPainter::CompositionMode_Screen
                                                           : QPainter::CompositionMode_Multiply);
            painter.setOpacity(style.grain);
            painter.setBrushOrigin(0, 0);
            painter.fillRect(view, QBrush(grain));
        }
        painter.restore();

        strokeWhole(painter, outline, coastWidth, Qt::FlatCap, coast);
        if (riversPath)
            strokeWhole(painter, toView.map(*riversPath), riversWidth, Qt::RoundCap, rivers);
    }
    painter.end();
    return image;
}

}  // namespace palomir::map
