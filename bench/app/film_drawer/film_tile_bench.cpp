// One animation frame of the film drawer's tiles at display scale 2 in an
// offscreen window: a tile halfway through its wipe, a waiting tile's glow
// halfway through its pulse, and a drawer grid of 24 tiles whose wipes all
// run, each against the same tiles painted without their effects (the plain
// preview, no mask, no grey base, no glow) in the same run. Aim: at most
// 2 ms a tile, the control-repaint aim. Report the medians (the repetitions'
// aggregates).

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QPainter>
#include <QWidget>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "palomir/client/clock.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/drawers/film_drawer.hpp"
#include "palomir/develop/drawers/film_tile.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/style/view_context.hpp"

namespace {

using namespace palomir;
using namespace std::chrono_literals;
namespace v1 = palomir::v1;

constexpr int k_drawerTiles = 24;

QImage picture(QColor color) {
    // A preview as the sheet makes them: 272 px long edge, a little texture.
    QImage image(272, 181, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            line[x] = qRgb((color.red() + x) % 256, (color.green() + y) % 256, color.blue());
        }
    }
    return image;
}

v1::EnumerationValue film(int i) {
    v1::EnumerationValue value;
    value.set_id("film" + std::to_string(i));
    value.set_label_key("Film " + std::to_string(i));
    return value;
}

// The tiles painted as the control: the same geometry, the plain preview.
class PlainTiles : public QWidget {
  public:
    PlainTiles(develop::FilmGrid& grid, QWidget* parent) : QWidget(parent), grid_(grid) {}

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        for (develop::FilmTile* tile : grid_.tiles()) {
            if (!tile) continue;
            painter.save();
            painter.translate(tile->pos());
            tile->paintTile(painter, devicePixelRatioF(), false);
            painter.restore();
        }
    }

  private:
    develop::FilmGrid& grid_;
};

// A night window with a grid of `count` tiles on a virtual clock; every tile
// is given `values`, then the clock runs `after`.
struct Scene {
    Scene(int count, const develop::FilmTile::Values& values, std::chrono::milliseconds after) {
        style::ViewContext::install(&root)->setGroundAndBackdrop(style::Ground::night,
                                                                 style::Backdrop::matching);
        root.setAutoFillBackground(true);
        root.resize(320, 1500);
        std::vector<v1::EnumerationValue> films;
        films.reserve(std::size_t(count));
        for (int i = 0; i < count; ++i) films.push_back(film(i));
        grid = new develop::FilmGrid(
            films, 1.5,
            [this](const v1::EnumerationValue& value) {
                return new develop::FilmTile(value, ticker, {}, {});
            },
            &root);
        grid->move(10, 10);
        grid->realize(grid->rect());
        plain = new PlainTiles(*grid, &root);
        plain->setGeometry(grid->geometry());
        plain->hide();
        root.show();
        QApplication::processEvents();
        const develop::FilmTile::Values empty{std::nullopt, values.base, false, false, false, 1.5};
        for (develop::FilmTile* tile : grid->tiles()) tile->setValues(empty);
        for (develop::FilmTile* tile : grid->tiles()) tile->setValues(values);
        clock.advance(after);
        QApplication::processEvents();
    }

    client::VirtualClock clock;
    style::FrameTicker ticker{clock};
    QWidget root;
    develop::FilmGrid* grid = nullptr;
    PlainTiles* plain = nullptr;
};

develop::FilmTile::Values wiping() {
    develop::FilmTile::Values values;
    values.base = picture(QColor(40, 160, 40));
    values.tile = picture(QColor(200, 40, 40));
    return values;
}

develop::FilmTile::Values waiting() {
    develop::FilmTile::Values values;
    values.base = picture(QColor(40, 160, 40));
    values.waits = true;
    return values;
}

// Arg 0: halfway through the wipe; arg 1: the glow halfway through its pulse.
void BM_FilmTileFrame(benchmark::State& state) {
    const bool glow = state.range(0) == 1;
    Scene scene(1, glow ? waiting() : wiping(), glow ? 700ms : 200ms);
    develop::FilmTile* tile = scene.grid->tiles().front();
    if (!glow && !tile->isDeveloping()) state.SkipWithError("the wipe is not running");
    if (glow && tile->glowOpacity() <= 0) state.SkipWithError("the glow does not show");
    // The glow is drawn by the grid behind the tile, the wipe by the tile.
    for (auto _ : state) scene.grid->repaint();
}
BENCHMARK(BM_FilmTileFrame)
    ->Arg(0)
    ->Arg(1)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

void BM_FilmTileFramePlain(benchmark::State& state) {
    Scene scene(1, wiping(), 200ms);
    scene.grid->hide();
    scene.plain->show();
    QApplication::processEvents();
    for (auto _ : state) scene.plain->repaint();
}
BENCHMARK(BM_FilmTileFramePlain)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

void BM_FilmDrawerFrameWhileWipesRun(benchmark::State& state) {
    Scene scene(k_drawerTiles, wiping(), 200ms);
    for (auto _ : state) scene.grid->repaint();
    state.counters["tiles"] = k_drawerTiles;
}
BENCHMARK(BM_FilmDrawerFrameWhileWipesRun)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

void BM_FilmDrawerFramePlain(benchmark::State& state) {
    Scene scene(k_drawerTiles, wiping(), 200ms);
    scene.grid->hide();
    scene.plain->show();
    QApplication::processEvents();
    for (auto _ : state) scene.plain->repaint();
    state.counters["tiles"] = k_drawerTiles;
}
BENCHMARK(BM_FilmDrawerFramePlain)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
