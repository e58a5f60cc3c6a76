// Map pictures of the generated world map for a 1512 x 945 point view at
// display scales 1 and 2 and zooms 2 and 5, against filling the same land path
// (same detail, same copies of the world) without lakes, grain or lines in the
// same run: what the lakes' clip, the grain and the coast and river lines add.
// Pictures render off the GUI thread; a render per pan or zoom step of the
// view is the aim, the old picture being moved meanwhile.
//
// Label placement for the same view at zooms 1 to 11 runs on the GUI thread at
// every layout of a panning map: aim at most 2 ms each, well inside a pan
// step's 16 ms.

#include <benchmark/benchmark.h>

#include <QColorSpace>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QTransform>
#include <cmath>
#include <palomir/map/map_canvas.hpp>
#include <palomir/map/map_style.hpp>
#include <palomir/map/world_map.hpp>
#include <palomir/style/theme.hpp>

namespace {

using palomir::map::GeoPoint;
using palomir::map::MapCamera;
using palomir::map::MapCanvas;
using palomir::map::MapLanguage;
using palomir::map::MapPoint;
using palomir::map::MapStyle;
using palomir::map::WorldMap;

const std::shared_ptr<const WorldMap>& worldMap() {
    static const auto map = WorldMap::read(QStringLiteral(PALOMIR_WORLD_MAP_FILE));
    return map;
}

const QSizeF viewSize(1512, 945);

// Europe, where land, lakes and rivers are dense.
MapCamera europe(double zoom) { return MapCamera(MapPoint(GeoPoint(50, 10)), zoom); }

void MapPicture(benchmark::State& state) {
    const auto& map = worldMap();
    if (!map) {
        state.SkipWithError("no world map file: " PALOMIR_WORLD_MAP_FILE);
        return;
    }
    const double scale = static_cast<double>(state.range(0));
    const MapCamera camera = europe(static_cast<double>(state.range(1)));
    const MapStyle style(palomir::style::Theme(palomir::style::Ground::night,
                                               palomir::style::Backdrop::matching, false));
    for (auto _ : state) {
        QImage picture = MapCanvas::picture(*map, style, camera, viewSize, scale);
        benchmark::DoNotOptimize(picture.constBits());
    }
}
BENCHMARK(MapPicture)
    ->ArgNames({"scale", "zoom"})
    ->Args({1, 2})
    ->Args({1, 5})
    ->Args({2, 2})
    ->Args({2, 5})
    ->Unit(benchmark::kMillisecond);

// The baseline: the land path of the same detail, mapped and filled once per
// copy of the world into the same kind of picture.
void MapLandFillOnly(benchmark::State& state) {
    const auto& map = worldMap();
    if (!map) {
        state.SkipWithError("no world map file: " PALOMIR_WORLD_MAP_FILE);
        return;
    }
    const double scale = static_cast<double>(state.range(0));
    const MapCamera camera = europe(static_cast<double>(state.range(1)));
    const QPainterPath& land =
        *map->path(WorldMap::Layer::land, MapCanvas::detailLevel(camera.zoom()));
    const QSize pixels = MapCanvas::pixelSize(viewSize, scale);
    const double worldSize = camera.worldSize();
    const auto copies = MapCanvas::worldCopies(camera.center().x, viewSize.width(), camera.zoom());
    for (auto _ : state) {
        QImage picture(pixels, QImage::Format_RGBA8888_Premultiplied);
        picture.setColorSpace(QColorSpace::SRgb);
        picture.fill(Qt::transparent);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(scale, scale);
        for (std::int64_t copy = copies.first; copy <= copies.last; ++copy) {
            const QTransform toView(
                worldSize, 0, 0, worldSize,
                (static_cast<double>(copy) - camera.center().x) * worldSize + viewSize.width() / 2,
                -camera.center().y * worldSize + viewSize.height() / 2);
            painter.fillPath(toView.map(land), QColor(43, 43, 41));
        }
        painter.end();
        benchmark::DoNotOptimize(picture.constBits());
    }
}
BENCHMARK(MapLandFillOnly)
    ->ArgNames({"scale", "zoom"})
    ->Args({1, 2})
    ->Args({1, 5})
    ->Args({2, 2})
    ->Args({2, 5})
    ->Unit(benchmark::kMillisecond);

void MapLabels(benchmark::State& state) {
    const auto& map = worldMap();
    if (!map) {
        state.SkipWithError("no world map file: " PALOMIR_WORLD_MAP_FILE);
        return;
    }
    const MapCamera camera = europe(static_cast<double>(state.range(0)));
    const QRectF bounds(QPointF(), viewSize);
    std::size_t count = 0;
    for (auto _ : state) {
        auto labels = map->labels({}, MapLanguage::english, 40, camera.center(), camera.zoom(),
                                  viewSize, bounds);
        count = labels.size();
        benchmark::DoNotOptimize(labels.data());
    }
    state.counters["labels"] = static_cast<double>(count);
}
BENCHMARK(MapLabels)->ArgName("zoom")->DenseRange(1, 11)->Unit(benchmark::kMicrosecond);

}  // namespace
