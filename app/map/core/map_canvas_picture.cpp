#include <QColorSpace>
#include <QPainter>
#include <QPolygonF>
#include <QTransform>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

#include "palomir/map/frame_pause.hpp"
#include "palomir/map/map_canvas.hpp"

namespace palomir::map {
namespace {

constexpr double kCanvasTileSize = 256;
constexpr double kCoastWidth = 0.6;
constexpr double kRiverWidth = 0.6;
constexpr double kFineRiverWidth = 0.8;
constexpr int kFinestDetail = 2;

QColor colorOf(const MapStyle::Tone& tone) {
    return QColor::fromRgbF(static_cast<float>(tone.red), static_cast<float>(tone.green),
                            static_cast<float>(tone.blue), static_cast<float>(tone.alpha));
}

// How far beyond the view a shape is kept: more than half the widest line and
// the antialiased pixel around it.
constexpr double kViewMargin = 2;

// Clips a ring to a rectangle (Sutherland-Hodgman, one edge at a time). Inside
// the rectangle the result winds as the ring does, so even-odd fills of
// several clipped rings cover what the rings cover there.
std::vector<QPointF> clippedRing(std::vector<QPointF> ring, const QRectF& area) {
    std::vector<QPointF> out;
    for (int edge = 0; edge < 4 && ring.size() >= 3; ++edge) {
        auto inside = [&](const QPointF& p) {
            switch (edge) {
                case 0:
                    return p.x() >= area.left();
                case 1:
                    return p.x() <= area.right();
                case 2:
                    return p.y() >= area.top();
                default:
                    return p.y() <= area.bottom();
            }
        };
        auto crossing = [&](const QPointF& a, const QPointF& b) {
            double t = 0;
            switch (edge) {
                case 0:
                    t = (area.left() - a.x()) / (b.x() - a.x());
                    break;
                case 1:
                    t = (area.right() - a.x()) / (b.x() - a.x());
                    break;
                case 2:
                    t = (area.top() - a.y()) / (b.y() - a.y());
                    break;
                default:
                    t = (area.bottom() - a.y()) / (b.y() - a.y());
                    break;
            }
            return a + (b - a) * t;
        };
        out.clear();
        QPointF previous = ring.back();
        bool previousInside = inside(previous);
        for (const QPointF& point : ring) {
            const bool pointInside = inside(point);
            if (pointInside != previousInside) out.push_back(crossing(previous, point));
            if (pointInside) out.push_back(point);
            previous = point;
            previousInside = pointInside;
        }
        ring.swap(out);
    }
    return ring;
}

// Lines to stroke: polylines, closed ones (whole rings) joined at their start too.
struct Line {
    QPolygonF points;
    bool closed = false;
    QRectF bounds;
};
using Lines = std::vector<Line>;

QRectF extentOf(const QPointF* points, std::size_t count);

void addLine(Lines& lines, const QPointF* points, std::size_t count, bool closed) {
    if (count < 2) return;
    lines.push_back(
        Line{QPolygonF(QList<QPointF>(points, points + count)), closed, extentOf(points, count)});
}

void addPolyline(QPainterPath& path, const QPointF* points, std::size_t count, bool closed) {
    if (count < 2) return;
    path.moveTo(points[0]);
    for (std::size_t i = 1; i < count; ++i) path.lineTo(points[i]);
    if (closed) path.closeSubpath();
}

// Rings to fill (even-odd), in view points, each with its extent.
struct Ring {
    std::vector<QPointF> points;
    QRectF bounds;
};
using Rings = std::vector<Ring>;

QRectF extentOf(const QPointF* points, std::size_t count) {
    double left = points[0].x(), right = left, top = points[0].y(), bottom = top;
    for (std::size_t i = 1; i < count; ++i) {
        left = std::min(left, points[i].x());
        right = std::max(right, points[i].x());
        top = std::min(top, points[i].y());
        bottom = std::max(bottom, points[i].y());
    }
    return QRectF(QPointF(left, top), QPointF(right, bottom));
}

void addRing(Rings& rings, std::vector<QPointF> points) {
    if (points.size() < 3) return;
    const QRectF bounds = extentOf(points.data(), points.size());
    rings.push_back(Ring{std::move(points), bounds});
}

bool reaches(const QRectF& bounds, const QRectF& area) {
    return bounds.right() >= area.left() && bounds.left() <= area.right() &&
           bounds.bottom() >= area.top() && bounds.top() <= area.bottom();
}

bool within(const QRectF& bounds, const QRectF& area) {
    return bounds.left() >= area.left() && bounds.right() <= area.right() &&
           bounds.top() >= area.top() && bounds.bottom() <= area.bottom();
}

// The runs of a polyline whose segments reach the area, as open lines.
void addVisibleRuns(Lines& lines, const QPointF* points, std::size_t count, const QRectF& area) {
    std::size_t runStart = 0;
    bool inRun = false;
    for (std::size_t i = 0; i + 1 < count; ++i) {
        const QRectF segment = QRectF(points[i], points[i + 1]).normalized();
        const bool reaches = segment.right() >= area.left() && segment.left() <= area.right() &&
                             segment.bottom() >= area.top() && segment.top() <= area.bottom();
        if (reaches && !inRun) {
            runStart = i;
            inRun = true;
        } else if (!reaches && inRun) {
            addLine(lines, &points[runStart], i - runStart + 1, false);
            inRun = false;
        }
    }
    if (inRun) addLine(lines, &points[runStart], count - runStart, false);
}

// What of a layer's path can show in `area`, in view points: for rings, the
// rings clipped to the area; for every layer, the lines that reach it. Rings
// and lines wholly inside are kept whole; the map's own path is only read.
void visiblePart(const QPainterPath& source, const QTransform& toView, const QRectF& area,
                 Rings* fill, Lines& lines) {
    std::vector<QPointF> points;
    auto finish = [&] {
        if (points.size() < 2) return;
        double left = points[0].x(), right = left, top = points[0].y(), bottom = top;
        for (const QPointF& p : points) {
            left = std::min(left, p.x());
            right = std::max(right, p.x());
            top = std::min(top, p.y());
            bottom = std::max(bottom, p.y());
        }
        if (right < area.left() || left > area.right() || bottom < area.top() ||
            top > area.bottom())
            return;
        const bool whole = left >= area.left() && right <= area.right() && top >= area.top() &&
                           bottom <= area.bottom();
        if (fill) {
            if (whole) {
                addRing(*fill, points);
            } else {
                addRing(*fill, clippedRing(points, area));
            }
        }
        if (whole) {
            addLine(lines, points.data(), points.size(), fill != nullptr);
        } else {
            addVisibleRuns(lines, points.data(), points.size(), area);
        }
    };
    const int count = source.elementCount();
    for (int i = 0; i < count; ++i) {
        const QPainterPath::Element element = source.elementAt(i);
        if (element.isMoveTo()) {
            finish();
            points.clear();
        }
        points.push_back(toView.map(QPointF(element.x, element.y)));
    }
    finish();
}

// The rasteriser's work for one shape grows faster than the shape: a
// coastline across the view is walked again for each of the rasteriser's own
// bands of rows. So the picture is drawn in bands of pixel rows, each given
// only the geometry that reaches it. Band edges lie on pixel rows, so the
// antialiased pieces of a shape meet there without a seam.
constexpr int kBandPixels = 64;

// How long in all a render steps aside for frames and the work ahead of them.
constexpr std::chrono::milliseconds kRenderPatience(150);

// The rows of band `band` in view points, across `area`.
QRectF bandRows(int band, int pixelHeight, double scale, const QRectF& area) {
    const int top = band * kBandPixels;
    const int bottom = std::min(top + kBandPixels, pixelHeight);
    return QRectF(QPointF(area.left(), top / scale), QPointF(area.right(), bottom / scale));
}

// The pieces of `lines` that can show in `rows`: lines wholly near it as they
// are, others as the runs whose segments come within the margin. A closed
// line is opened at a point outside, so none of its joins near the rows
// turns into two ends.
Lines linesNear(const Lines& lines, const QRectF& rows) {
    const QRectF near = rows.adjusted(0, -kViewMargin, 0, kViewMargin);
    Lines out;
    std::vector<QPointF> opened;
    for (const Line& line : lines) {
        if (!reaches(line.bounds, near)) continue;
        if (within(line.bounds, near)) {
            out.push_back(line);
            continue;
        }
        if (!line.closed) {
            addVisibleRuns(out, line.points.constData(), line.points.size(), near);
            continue;
        }
        const qsizetype count = line.points.size();
        qsizetype start = 0;
        while (start < count && near.contains(line.points[start])) ++start;
        opened.clear();
        for (qsizetype i = 0; i <= count; ++i) opened.push_back(line.points[(start + i) % count]);
        addVisibleRuns(out, opened.data(), opened.size(), near);
    }
    return out;
}

// Translucent lines: a layer's lines are drawn into a mask at full strength
// and the mask is laid over the picture once at the tone's alpha, so pieces
// that meet or overlap are not blended twice (no darker dots where they
// join). Opaque pieces may then be drawn one by one, which keeps the
// rasteriser's work per call small.
void strokeWhole(QPainter& painter, QImage& mask, double scale, const QRectF& area,
                 const Lines& lines, double width, Qt::PenCapStyle cap, const MapStyle::Tone& tone,
                 detail::FramePause::Patience& patience) {
    if (lines.empty() || !(tone.alpha > 0)) return;
    mask.fill(Qt::transparent);
    {
        QPainter masking(&mask);
        masking.setRenderHint(QPainter::Antialiasing);
        MapStyle::Tone opaque = tone;
        opaque.alpha = 1;
        masking.setPen(QPen(colorOf(opaque), width, Qt::SolidLine, cap, Qt::RoundJoin));
        masking.setBrush(Qt::NoBrush);
        const int bands = (mask.height() + kBandPixels - 1) / kBandPixels;
        for (int band = 0; band < bands; ++band) {
            patience.stepAside();
            const Lines near = linesNear(lines, bandRows(band, mask.height(), scale, area));
            if (near.empty()) continue;
            masking.resetTransform();
            masking.setClipRect(QRect(0, band * kBandPixels, mask.width(), kBandPixels));
            masking.scale(scale, scale);
            for (const Line& line : near) {
                if (line.closed) {
                    masking.drawPolygon(line.points);
                } else {
                    masking.drawPolyline(line.points);
                }
            }
        }
    }
    painter.save();
    painter.resetTransform();
    painter.setOpacity(tone.alpha);
    painter.drawImage(0, 0, mask);
    painter.restore();
}

// The land's tone with the grain laid on it, as one tile the land is filled
// with: a pixel then blends once, not once for the tone and once for the
// grain. None without grain.
QImage grainedLand(const QColor& land, const QImage& grain, const MapStyle& style) {
    if (!(style.grain > 0) || grain.isNull()) return {};
    QImage tile(grain.size(), QImage::Format_ARGB32_Premultiplied);
    if (tile.isNull()) return tile;
    tile.fill(Qt::transparent);
    QPainter painter(&tile);
    painter.fillRect(tile.rect(), land);
    painter.setCompositionMode(style.grainLightens ? QPainter::CompositionMode_Screen
                                                   : QPainter::CompositionMode_Multiply);
    painter.setOpacity(style.grain);
    painter.drawImage(0, 0, grain);
    return tile;
}

// The land (rings filled even-odd) in its tone, with the grain over it.
void fillLand(QPainter& painter, const Rings& rings, int pixelHeight, double scale,
              const QRectF& area, const QRectF& view, const QBrush& land,
              detail::FramePause::Patience& patience) {
    const int bands = (pixelHeight + kBandPixels - 1) / kBandPixels;
    for (int band = 0; band < bands; ++band) {
        patience.stepAside();
        const QRectF rows = bandRows(band, pixelHeight, scale, area);
        QPainterPath piece;
        piece.setFillRule(Qt::OddEvenFill);
        for (const Ring& ring : rings) {
            if (!reaches(ring.bounds, rows)) continue;
            if (within(ring.bounds, rows)) {
                addPolyline(piece, ring.points.data(), ring.points.size(), true);
            } else {
                const std::vector<QPointF> clipped = clippedRing(ring.points, rows);
                addPolyline(piece, clipped.data(), clipped.size(), true);
            }
        }
        if (piece.isEmpty()) continue;
        painter.save();
        painter.setClipPath(piece);
        painter.setBrushOrigin(0, 0);
        painter.fillRect(rows.intersected(view), land);
        painter.restore();
    }
}

bool finite(double value) { return std::isfinite(value); }

}  // namespace

int MapCanvas::detailLevel(double zoom) {
    if (zoom < 2.6) return 0;
    if (zoom < 4.6) return 1;
    return kFinestDetail;
}

QSize MapCanvas::pixelSize(QSizeF size, double scale) {
    const double width = std::round(size.width() * scale);
    const double height = std::round(size.height() * scale);
    // Beyond any raster QImage can hold; such a request gets no picture.
    constexpr double largest = 1 << 20;
    if (!(width >= 1 && height >= 1 && width <= largest && height <= largest)) return {};
    return {static_cast<int>(width), static_cast<int>(height)};
}

MapCanvas::Copies MapCanvas::worldCopies(double centerX, double width, double zoom, double west,
                                         double east) {
    const double worldSize = kCanvasTileSize * std::exp2(zoom);
    const double reach = width / 2 / worldSize;
    return {static_cast<std::int64_t>(std::ceil(centerX - reach - east)),
            static_cast<std::int64_t>(std::floor(centerX + reach - west))};
}

QImage MapCanvas::picture(const WorldMap& map, const MapStyle& style, const MapCamera& camera,
                          QSizeF size, double scale) {
    QImage image = screenPicture(map, style, camera, size, scale);
    if (!image.isNull()) image.convertTo(QImage::Format_RGBA8888_Premultiplied);
    return image;
}

QImage MapCanvas::screenPicture(const WorldMap& map, const MapStyle& style, const MapCamera& camera,
                                QSizeF size, double scale) {
    const MapPoint center = camera.center();
    const double zoom = camera.zoom();
    if (!(finite(size.width()) && finite(size.height()) && finite(scale) && finite(center.x) &&
          finite(center.y) && finite(zoom)))
        return {};
    const QSize pixels = pixelSize(size, scale);
    if (pixels.isEmpty()) return {};
    // Drawn in the rasteriser's own pixel order, which it blends without
    // turning each pixel round.
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) return {};
    image.setColorSpace(QColorSpace::SRgb);
    image.fill(Qt::transparent);
    // Where each layer's lines gather before they are laid over the picture.
    QImage mask(pixels, QImage::Format_ARGB32_Premultiplied);
    if (mask.isNull()) return {};

    const double w = size.width();
    const double h = size.height();
    const int detail = detailLevel(zoom);
    const double riversWidth = detail == kFinestDetail ? kFineRiverWidth : kRiverWidth;
    const double worldSize = kCanvasTileSize * std::exp2(zoom);
    const QRectF view(0, 0, w, h);
    const QColor land = colorOf(style.land);
    const QImage grained = grainedLand(land, grainTile(), style);
    const QBrush landBrush = grained.isNull() ? QBrush(land) : QBrush(grained);
    const QPainterPath* landPath = map.path(WorldMap::Layer::land, detail);
    const QPainterPath* lakesPath = map.path(WorldMap::Layer::lakes, detail);
    const QPainterPath* riversPath = map.path(WorldMap::Layer::rivers, detail);

    // Points in, pixels out; y already grows downward.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.scale(scale, scale);

    const QRectF area = view.adjusted(-kViewMargin, -kViewMargin, kViewMargin, kViewMargin);
    // The file's rings may reach past the plane's eastern edge (Antarctica's,
    // closed over the pole, starts east of 0), so the copies are counted from
    // the land's own extent, read here rather than from the shared path's
    // cached bounds, which are not safe to fill from several threads.
    double west = 0;
    double east = 1;
    if (landPath) {
        for (int i = 0, count = landPath->elementCount(); i < count; ++i) {
            const double x = landPath->elementAt(i).x;
            west = std::min(west, x);
            east = std::max(east, x);
        }
    }
    const Copies copies = worldCopies(center.x, w, zoom, west, east);
    // Frames painted meanwhile, and the work ahead of them, go first, for a
    // while: a picture is still made while frames keep coming.
    detail::FramePause::Patience patience(kRenderPatience);
    for (std::int64_t copy = copies.first; copy <= copies.last; ++copy) {
        if (!landPath) break;
        // A plane point p lands at ((p.x + copy - c.x) S + w/2, (p.y - c.y) S + h/2).
        const QTransform toView(worldSize, 0, 0, worldSize,
                                (static_cast<double>(copy) - center.x) * worldSize + w / 2,
                                -center.y * worldSize + h / 2);
        // Only what can show is mapped on: a zoomed-in view sees a sliver of
        // paths that span the world.
        Rings outline;
        Lines shores;
        // Between the pieces of a render, frames being painted go first.
        patience.stepAside();
        visiblePart(*landPath, toView, area, &outline, shores);
        if (outline.empty()) continue;  // no land of this copy reaches the view
        if (lakesPath) visiblePart(*lakesPath, toView, area, &outline, shores);

        fillLand(painter, outline, pixels.height(), scale, area, view, landBrush, patience);
        strokeWhole(painter, mask, scale, area, shores, kCoastWidth, Qt::FlatCap, style.coast,
                    patience);
        if (riversPath) {
            Lines riverLines;
            visiblePart(*riversPath, toView, area, nullptr, riverLines);
            strokeWhole(painter, mask, scale, area, riverLines, riversWidth, Qt::RoundCap,
                        style.rivers, patience);
        }
    }
    painter.end();
    return image;
}

}  // namespace palomir::map
