// One step of the map view over 100 000 located photos, in an offscreen
// window of the lens band's size at display scale 2, from the input event to
// the end of the repaint: a pan step (a trackpad scroll) and a zoom step (a
// wheel notch) with the marker set's cluster cache cold (a new set for each
// step, as after new lens data) and warm (the quarter zoom cached). The
// markers are painted as photo-stack-sized cards with their shadow. Beside
// it in the same run: the marker set's clustering alone at the same zooms,
// the world map's picture drawn alone at the view's size, a zoom frame's
// resampling of it alone and a frame's marker pictures drawn alone; and
// notch after notch of a zoom gesture, over quarter steps the marker set has
// not cached.
// Each reports the median and the 99th percentile in milliseconds over enough
// steps (400 a case) that the percentile is not simply the slowest step; the
// aim is 16 ms for a pan step and for a zoom step. The gesture also breaks its
// slow steps down into their parts (see reportSlow).
//
// The photos are not imported: 100 000 markers spread as a catalog's are
// (two in three around a few hundred places) go straight to the view.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <memory>
#include <random>
#include <thread>
#include <vector>

#include "palomir/client/clock.hpp"
#include "palomir/map/map_canvas.hpp"
#include "palomir/map/map_marker_set.hpp"
#include "palomir/map/map_picture.hpp"
#include "palomir/map/map_resampling.hpp"
#include "palomir/map/map_style.hpp"
#include "palomir/map/map_view.hpp"
#include "palomir/map/world_map.hpp"
#include "palomir/style/banded_draw.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/theme.hpp"
#include "palomir/style/view_context.hpp"

namespace {

using namespace palomir;
using map::GeoPoint;
using map::MapCamera;
using map::MapMarker;

constexpr int kMarkers = 100000;
// Steps a case: the 99th percentile then lies four steps below the slowest.
constexpr int kSteps = 400;
constexpr QSize kView(1512, 562);

const std::shared_ptr<const map::WorldMap>& world() {
    static const std::shared_ptr<const map::WorldMap> read =
        map::WorldMap::read(QStringLiteral(PALOMIR_WORLD_MAP_FILE));
    return read;
}

const std::vector<MapMarker>& markers() {
    static const std::vector<MapMarker> made = [] {
        std::mt19937_64 random(147);
        std::uniform_real_distribution<double> latitude(-55, 70);
        std::uniform_real_distribution<double> longitude(-180, 180);
        std::normal_distribution<double> near(0, 0.05);
        std::vector<GeoPoint> places;
        places.reserve(400);
        for (int i = 0; i < 400; ++i) places.emplace_back(latitude(random), longitude(random));
        std::vector<MapMarker> list;
        list.reserve(kMarkers);
        for (int i = 0; i < kMarkers; ++i) {
            GeoPoint at(latitude(random), longitude(random));
            if (i % 3 != 0) {
                const GeoPoint& place = places[random() % places.size()];
                at = GeoPoint(place.latitude + near(random), place.longitude + near(random));
            }
            list.emplace_back(
                QStringLiteral("%1-0000-4000-8000-000000000000").arg(i, 8, 16, QLatin1Char('0')),
                at);
        }
        return list;
    }();
    return made;
}

// A card, a shadow, a pointer and a dot, as a photo stack draws them.
class Card final : public map::MapMarkerView {
  public:
    explicit Card(const map::MapCluster& cluster) : count_(cluster.markers.size()) {}
    void setCluster(const map::MapCluster& cluster) override { count_ = cluster.markers.size(); }
    // As a photo stack: painted once per look, then drawn from its picture.
    std::optional<std::size_t> look() override { return count_; }
    void paint(QPainter& painter, QSizeF) override {
        const QRectF card(6, 8, 54, 54);
        const QPainterPath shape = style::continuousRoundedRect(card, 8);
        style::paintShadow(painter, shape, QColor(0, 0, 0, 115), 7, QPointF(0, 4));
        painter.fillPath(shape, QColor(51, 51, 49));
        style::strokeInside(painter, shape, QColor(233, 230, 223), 2);
        if (count_ > 1) painter.fillRect(QRectF(44, -3, 26, 20), QColor(0, 0, 0, 200));
        painter.fillRect(QRectF(28, 62, 10, 6), QColor(233, 230, 223));
    }

  private:
    std::size_t count_;
};

class Stage {
  public:
    Stage() {
        window_ = std::make_unique<QWidget>();
        context_ = style::ViewContext::install(window_.get());
        context_->setGroundAndBackdrop(style::Ground::night, style::Backdrop::matching);
        window_->resize(kView);
        const std::shared_ptr<const map::WorldMap>& map = world();
        view_ = new map::MapView(
            clock_,
            map::MapView::Binding{[this] { return camera_; },
                                  [this](const MapCamera& c) { camera_ = c; }},
            [map](const map::MapCanvas::Drawing& d) {
                return map ? map::MapCanvas::screenPicture(*map, d.style, d.camera, d.size, d.scale)
                           : QImage();
            },
            window_.get());
        view_->setGeometry(window_->rect());
        view_->setWorldMap(map);
        view_->setMapStyle(map::MapStyle(style::ViewContext::themeOf(window_.get())));
        view_->setClearFrame(QRectF(234, 56, kView.width() - 538, 420));
        view_->setGroup(
            [](const map::MapCluster& cluster) { return std::make_unique<Card>(cluster); });
        view_->setMarkers(std::make_shared<map::MapMarkerSet>(markers()));
        window_->show();
        QApplication::processEvents();
        view_->repaint();
    }

    // A trackpad scroll of 12 points sideways, back and forth.
    double pan() {
        direction_ = -direction_;
        return send(QPoint(), QPoint(12 * direction_, 3), Qt::ScrollUpdate);
    }

    // Three wheel notches in, then out again (about half a zoom step each
    // way), with a new marker set first when `cold`; warm, both zooms' quarter
    // steps are cached after the first two steps.
    double zoom(bool cold) {
        zoomDirection_ = -zoomDirection_;
        if (cold) view_->setMarkers(std::make_shared<map::MapMarkerSet>(markers()));
        return send(QPoint(0, 120 * 3 * zoomDirection_), QPoint(), Qt::NoScrollPhase);
    }

    // One wheel notch of a zoom gesture: 24 notches in (about four zoom
    // steps, past more quarter steps than the marker set caches), then 24
    // out, and so on. Between notches the event loop runs for `gap`, as
    // between the notches of a wheel turned briskly.
    double gestureNotch(std::chrono::milliseconds gap) {
        if (notches_ % 24 == 0 && notches_ > 0) gestureDirection_ = -gestureDirection_;
        ++notches_;
        const double ms = send(QPoint(0, 120 * gestureDirection_), QPoint(), Qt::NoScrollPhase);
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < gap.count()) {
            QApplication::processEvents(QEventLoop::AllEvents, 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return ms;
    }

    // The zooms the zoom steps pass, in turn.
    double nextZoom() {
        zoomDirection_ = -zoomDirection_;
        return zoomDirection_ > 0 ? 4.5 : 4.0;
    }

    void setCamera(const MapCamera& camera) {
        camera_ = camera;
        view_->cameraChanged();
    }

  private:
    double send(QPoint angle, QPoint pixels, Qt::ScrollPhase phase) {
        const QPointF at(kView.width() / 2.0, 260);
        QElapsedTimer timer;
        timespec cpu0{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu0);
        timer.start();
        QWheelEvent wheel(at, view_->mapToGlobal(at), pixels, angle, Qt::NoButton, Qt::NoModifier,
                          phase, false);
        QApplication::sendEvent(view_, &wheel);
        const double event = double(timer.nsecsElapsed()) / 1e6;
        // Each part of the step in turn, as the paint would meet them: the
        // clusters (waited for when their preparation runs), the rest of the
        // layout (places, marker views, place names), then the paint.
        const std::shared_ptr<map::MapMarkerSet>& set = view_->markers();
        const double zoom = camera_.zoom();
        last_.preparation = set ? set->preparation(zoom) : map::MapMarkerSet::Stage::dropped;
        last_.cached = set && set->groups().count(std::floor(zoom * 4) / 4) > 0;
        if (set) set->clusters(zoom, map::MapView::spacing(view_->groupSize()));
        const double clustered = double(timer.nsecsElapsed()) / 1e6;
        last_.rendering = view_->canvas().drawing();
        view_->placed();
        const double laidOut = double(timer.nsecsElapsed()) / 1e6;
        view_->repaint();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        last_.event = event;
        last_.clusters = clustered - event;
        last_.layout = laidOut - clustered;
        last_.paint = ms - laidOut;
        last_.total = ms;
        timespec cpu1{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu1);
        last_.cpu = (cpu1.tv_sec - cpu0.tv_sec) * 1e3 + (cpu1.tv_nsec - cpu0.tv_nsec) / 1e6;
        // The canvas's renders land between steps, as between frames.
        QApplication::processEvents();
        return ms;
    }

  public:
    // The parts of the last step, in milliseconds: the difference between
    // the total and the processor time is what the GUI thread spent waiting
    // or unscheduled.
    struct Parts {
        double event = 0, clusters = 0, layout = 0, paint = 0, total = 0;
        map::MapMarkerSet::Stage preparation = map::MapMarkerSet::Stage::dropped;
        bool cached = false;
        double cpu = 0;          // the GUI thread's own processor time
        bool rendering = false;  // a canvas render under way meanwhile
    };
    const Parts& lastParts() const { return last_; }

  private:
    Parts last_;

    client::VirtualClock clock_;
    MapCamera camera_ = MapCamera(map::MapPoint(GeoPoint(45, 10)), 4);
    std::unique_ptr<QWidget> window_;
    style::ViewContext* context_ = nullptr;
    map::MapView* view_ = nullptr;
    int direction_ = 1;
    int zoomDirection_ = -1;
    int gestureDirection_ = 1;
    int notches_ = 0;
};

void report(benchmark::State& state, std::vector<double> times) {
    if (times.empty()) return;
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    const auto p99 =
        static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(times.size()))) - 1;
    state.counters["p99_ms"] = times[std::min(p99, times.size() - 1)];
}

// The slow steps of a run (above 12 ms) part by part, as counters: how many;
// the mean of each part and of the GUI thread's processor time over them; how
// many waited for their clusters' preparation or found none, how many met a
// canvas render under way and how many were among the first leg's notches.
// With PALOMIR_MAP_STEPS set, each slow step on its own line as well.
void reportSlow(benchmark::State& state, const std::vector<Stage::Parts>& steps) {
    constexpr double kSlow = 12;
    const bool each = qEnvironmentVariableIsSet("PALOMIR_MAP_STEPS");
    Stage::Parts sum;
    int slow = 0, waited = 0, uncached = 0, rendering = 0, firstLeg = 0;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Stage::Parts& p = steps[i];
        if (p.total <= kSlow) continue;
        ++slow;
        sum.event += p.event;
        sum.clusters += p.clusters;
        sum.layout += p.layout;
        sum.paint += p.paint;
        sum.cpu += p.cpu;
        rendering += p.rendering ? 1 : 0;
        // The gesture's first 24 notches meet every zoom's names and marker
        // looks for the first time; later legs find most of their pictures kept.
        firstLeg += i < 24 ? 1 : 0;
        if (p.preparation == map::MapMarkerSet::Stage::running) ++waited;
        if (!p.cached && p.preparation != map::MapMarkerSet::Stage::finished) ++uncached;
        if (each)
            std::fprintf(
                stderr,
                "step %zu: %.1f ms (GUI thread %.1f%s) = event %.1f + clusters %.1f (%s) + "
                "layout %.1f + paint %.1f\n",
                i, p.total, p.cpu, p.rendering ? ", rendering" : "", p.event, p.clusters,
                p.cached                                              ? "cached"
                : p.preparation == map::MapMarkerSet::Stage::finished ? "prepared"
                : p.preparation == map::MapMarkerSet::Stage::running  ? "running"
                : p.preparation == map::MapMarkerSet::Stage::waiting  ? "waiting"
                                                                      : "none",
                p.layout, p.paint);
    }
    state.counters["slow_steps"] = slow;
    if (slow == 0) return;
    state.counters["slow_event_ms"] = sum.event / slow;
    state.counters["slow_clusters_ms"] = sum.clusters / slow;
    state.counters["slow_layout_ms"] = sum.layout / slow;
    state.counters["slow_paint_ms"] = sum.paint / slow;
    state.counters["slow_waited"] = waited;
    state.counters["slow_uncached"] = uncached;
    state.counters["slow_gui_cpu_ms"] = sum.cpu / slow;
    state.counters["slow_rendering"] = rendering;
    state.counters["slow_first_leg"] = firstLeg;
}

void BM_MapViewPanStep(benchmark::State& state) {
    Stage stage;
    stage.setCamera(MapCamera(map::MapPoint(GeoPoint(state.range(0) == 4 ? 45 : 30, 10)),
                              double(state.range(0))));
    std::vector<double> times;
    for (auto _ : state) {
        const double ms = stage.pan();
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    report(state, std::move(times));
}

void BM_MapViewZoomStep(benchmark::State& state) {
    Stage stage;
    const bool cold = state.range(0) != 0;
    std::vector<double> times;
    for (auto _ : state) {
        const double ms = stage.zoom(cold);
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    report(state, std::move(times));
}

// Notch after notch of a zoom gesture over one marker set, 10 ms apart: the
// quarter steps it reaches are clustered as it goes (none cached at first,
// and the cache is emptied on the way).
void BM_MapViewZoomGesture(benchmark::State& state) {
    Stage stage;
    std::vector<double> times;
    std::vector<Stage::Parts> parts;
    for (auto _ : state) {
        const double ms = stage.gestureNotch(std::chrono::milliseconds(10));
        times.push_back(ms);
        parts.push_back(stage.lastParts());
        state.SetIterationTime(ms / 1000);
    }
    // The steps after the first leg alone: their names and marker looks are
    // mostly kept from it.
    if (times.size() > 24) {
        std::vector<double> later(times.begin() + 24, times.end());
        std::sort(later.begin(), later.end());
        const auto p99 =
            static_cast<std::size_t>(std::ceil(0.99 * static_cast<double>(later.size()))) - 1;
        state.counters["p99_after_first_leg_ms"] = later[std::min(p99, later.size() - 1)];
    }
    report(state, std::move(times));
    reportSlow(state, parts);
}

// The clusters alone at the zooms the steps pass: a new set each time (cold)
// or one set whose cache holds them (warm).
void BM_ClusteringAlone(benchmark::State& state) {
    const bool cold = state.range(0) != 0;
    Stage stage;  // the same process state as the view's runs
    auto set = std::make_shared<map::MapMarkerSet>(markers());
    std::vector<double> times;
    for (auto _ : state) {
        const double zoom = stage.nextZoom();
        if (cold) set = std::make_shared<map::MapMarkerSet>(markers());
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(set->clusters(zoom, 1.3 * 76));
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    report(state, std::move(times));
}

// The world map's picture at the view's size and scale, drawn alone.
void BM_PictureAlone(benchmark::State& state) {
    if (!world()) {
        state.SkipWithError("no world map file");
        return;
    }
    const map::MapStyle mapStyle(
        style::Theme(style::Ground::night, style::Backdrop::matching, false));
    std::vector<double> times;
    double x = 0.52;
    for (auto _ : state) {
        x += 0.0005;
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(map::MapCanvas::picture(
            *world(), mapStyle, MapCamera(map::MapPoint(x, 0.36), 4), QSizeF(kView), 2));
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    report(state, std::move(times));
}

// The marker pictures of a frame alone: 150 cards' pictures at scale 2,
// each drawn as the view draws it (its lit part, one blend on whole device
// pixels) into the view's pixels.
void BM_MarkerPicturesAlone(benchmark::State& state) {
    constexpr double ratio = 2, margin = map::MapMarkerView::kOverhang;
    const map::MapCluster cluster;
    Card card(cluster);
    QImage picture((QSizeF(66 + 2 * margin, 70 + 2 * margin) * ratio).toSize(),
                   QImage::Format_ARGB32_Premultiplied);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter inside(&picture);
    inside.setRenderHint(QPainter::Antialiasing);
    inside.translate(margin, margin);
    card.paint(inside, QSizeF(66, 70));
    inside.end();
    // The lit part, as the view finds it: the card with its shadow.
    QRect lit;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            if (qAlpha(picture.pixel(x, y)) != 0) lit |= QRect(x, y, 1, 1);
    QImage view(kView * ratio, QImage::Format_ARGB32_Premultiplied);
    view.setDevicePixelRatio(ratio);
    view.fill(QColor(20, 30, 50));
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        QPainter painter(&view);
        for (int i = 0; i < 150; ++i) {
            const QPointF at((i * 67) % (kView.width() - 80), (i * 41) % (kView.height() - 80));
            style::drawImageInBands(
                painter, QRectF(at + QPointF(lit.topLeft()) / ratio, QSizeF(lit.size()) / ratio),
                picture, QRectF(lit));
        }
        painter.end();
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    report(state, std::move(times));
}

// A zoom frame's resampling alone: the world map's picture at one zoom
// resampled over the water into the view's pixels for a zoom a little
// further in or out, shared with the global thread pool as a frame shares it.
void BM_ResampleAlone(benchmark::State& state) {
    if (!world()) {
        state.SkipWithError("no world map file");
        return;
    }
    const map::MapStyle mapStyle(
        style::Theme(style::Ground::night, style::Backdrop::matching, false));
    const MapCamera drawnAt(map::MapPoint(0.52, 0.36), 4);
    // In the pixel order the canvas keeps its pictures in.
    const QImage picture = map::MapCanvas::picture(*world(), mapStyle, drawnAt, QSizeF(kView), 2)
                               .convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const map::MapCanvas::Drawing drawn(drawnAt, QSizeF(kView), 2, mapStyle);
    const QColor water =
        style::Theme(style::Ground::night, style::Backdrop::matching, false).backdropColor();
    QImage room;
    std::vector<double> times;
    bool in = false;
    for (auto _ : state) {
        in = !in;
        const MapCamera camera(drawnAt.center(), in ? 4.3 : 3.7);
        QElapsedTimer timer;
        timer.start();
        benchmark::DoNotOptimize(map::MapResampling::resample(
            map::MapCanvas::pixelSize(QSizeF(kView), 2), 2, picture,
            map::MapPicture::placement(drawn, camera, QSizeF(kView)), water, room));
        const double ms = double(timer.nsecsElapsed()) / 1e6;
        times.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    report(state, std::move(times));
}

BENCHMARK(BM_MapViewPanStep)
    ->Arg(2)
    ->Arg(4)
    ->Arg(8)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kSteps);
BENCHMARK(BM_MapViewZoomStep)
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kSteps);
BENCHMARK(BM_MapViewZoomGesture)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kSteps);
BENCHMARK(BM_ClusteringAlone)
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->MinTime(1.0);
BENCHMARK(BM_PictureAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_MarkerPicturesAlone)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kSteps);
BENCHMARK(BM_ResampleAlone)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(kSteps);

}  // namespace
