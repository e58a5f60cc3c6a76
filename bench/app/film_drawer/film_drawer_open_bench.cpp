// Opening the film drawer over a photo open in the develop screen of a
// 1512 × 945 window, to the moment every film's tile has its picture, on the
// 17.9 MP Bayer mosaic of the Elephants picture over the real library:
//
// - BM_FilmDrawerOpenToAllTiles: the drawer opened (the develop model's
//   command), to the preview sheet holding a picture for every film of the
//   catalogue and the drawer painted after it; "median_ms" of the openings,
//   "first_tile_ms" to the first picture, "tiles" the films.
// - BM_BareTileRenders: the same tile requests (the base picture first, then
//   every film, at the drawer's long edge) sent one after another through the
//   typed client and decoded, to the last answer; "median_ms".
// - BM_BareSessionOpenToFirstFrame: OpenSession and SetViewport at the
//   develop screen's viewport to the session's first frame, the cost of
//   showing the photo at all; "median_ms". The baseline both sides are read
//   against, in the same run.
//
// Each side has its own backend. The aim: every tile within 1 s of the
// drawer's opening. Closing between iterations is not timed.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "develop_bench_support.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/drawers/film_drawer.hpp"
#include "palomir/develop/film_sheet.hpp"
#include "palomir/develop/inspector_layout.hpp"
#include "palomir/develop/screen/develop_view.hpp"
#include "palomir/develop/viewport/develop_viewport.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/style/view_context.hpp"
#include "palomir/viewport/viewport_view.hpp"

namespace palomir::develop {
namespace {

namespace v1 = palomir::v1;

constexpr int kIterations = 5;
constexpr int kWindowWidth = 1512;
constexpr int kWindowHeight = 945;

using bench::ElephantsLibrary;
using bench::reportMedian;
using bench::runUntil;
using bench::wait;

// What the screen's side learnt, so that the bare sides ask for the same.
struct Learnt {
    std::optional<v1::Viewport> viewport;
    std::vector<std::string> films;
    std::uint32_t longEdge = 272;
};
Learnt& learnt() {
    static Learnt values;
    return values;
}

std::vector<std::string> filmIDs(const DevelopModel& model) {
    std::vector<std::string> ids;
    const v1::Adjustment* film =
        model.catalogue().layout().adjustment(DevelopModel::kFilmAdjustment);
    if (!film) return ids;
    for (const FilmSection& section : FilmSection::sections(*film)) {
        for (const v1::EnumerationValue& value : section.films) ids.push_back(value.id());
    }
    return ids;
}

void BM_FilmDrawerOpenToAllTiles(benchmark::State& state) {
    ElephantsLibrary library;
    const std::optional<std::string> version = library.start(state);
    if (!version) return;
    client::MemoryPreferenceStore preferences;
    client::SystemClock clock;
    style::FrameTicker ticker(clock);
    auto model = std::make_unique<DevelopModel>(library.host(), *library.backend().events(),
                                                preferences, clock);
    runUntil([&] { return !model->catalogue().layout().adjustments().empty(); });
    const std::vector<std::string> films = filmIDs(*model);
    if (films.empty()) {
        state.SkipWithError("the catalogue lists no films");
        return;
    }

    QWidget window;
    style::ViewContext::install(&window);
    window.resize(kWindowWidth, kWindowHeight);
    auto* view = new DevelopView(*model, clock, &ticker, nullptr, nullptr, 54, &window);
    view->setGeometry(0, 0, kWindowWidth, kWindowHeight);
    window.show();
    QApplication::processEvents();
    const viewport::ViewportView* picture = view->viewport()->picture();
    const std::uint64_t paintsBefore = picture->paints();
    model->open(*version);
    runUntil([&] {
        return (model->renderViewport().frame().has_value() && picture->paints() > paintsBefore) ||
               model->failure().has_value();
    });
    if (model->failure()) {
        state.SkipWithError(model->failure()->message.c_str());
        return;
    }
    learnt().viewport = model->renderViewport().sentViewport();
    learnt().films = films;
    learnt().longEdge = filmPreviewLongEdge(model->frameAspectRatio());

    std::vector<double> times;
    std::vector<double> firsts;
    for (auto _ : state) {
        QElapsedTimer elapsed;
        elapsed.start();
        model->toggleFilmDrawer();
        std::optional<double> first;
        const auto drawer = [&]() -> FilmDrawer* {
            return qobject_cast<FilmDrawer*>(view->drawer());
        };
        runUntil([&] {
            FilmDrawer* open = drawer();
            FilmSheet* sheet = open ? open->sheet() : nullptr;
            if (!sheet) return false;
            if (!first && !sheet->tiles().empty()) first = double(elapsed.nsecsElapsed()) / 1e6;
            return sheet->tiles().size() + sheet->failed().size() >= films.size();
        });
        // The drawer painted with them.
        if (FilmDrawer* open = drawer()) open->repaint();
        const double seconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
        FilmDrawer* open = drawer();
        if (open && open->sheet() && !open->sheet()->failed().empty()) {
            state.SkipWithError("a film's tile failed to render");
            break;
        }
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000);
        firsts.push_back(first.value_or(seconds * 1000));
        state.PauseTiming();
        model->toggleFilmDrawer();
        QApplication::processEvents(QEventLoop::AllEvents, 50);
        state.ResumeTiming();
    }
    state.counters["tiles"] = double(films.size());
    delete view;
    model.reset();
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    reportMedian(state, times);
    reportMedian(state, "first_tile_ms", firsts);
}
BENCHMARK(BM_FilmDrawerOpenToAllTiles)
    ->Iterations(kIterations)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_BareTileRenders(benchmark::State& state) {
    if (learnt().films.empty()) {
        state.SkipWithError("the drawer's side did not run");
        return;
    }
    ElephantsLibrary library;
    const std::optional<std::string> version = library.start(state);
    if (!version) return;
    // The photo shown first, as in the develop screen.
    bench::BareSession session(library.host());
    if (!session.open(state, *version, learnt().viewport.value_or(v1::Viewport()))) return;
    const client::RenderServiceClient render(library.host());
    std::vector<std::string> order{std::string(DevelopModel::kNoFilm)};
    for (const std::string& film : learnt().films) {
        if (film != DevelopModel::kNoFilm) order.push_back(film);
    }
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer elapsed;
        elapsed.start();
        for (const std::string& film : order) {
            const auto answer =
                wait(render.render(FilmSheet::tileRequest(*version, learnt().longEdge, film)));
            if (!answer.ok()) {
                state.SkipWithError(answer.error().message.c_str());
                return;
            }
            benchmark::DoNotOptimize(FilmSheet::decodeTile(answer.value().image()));
        }
        const double seconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000);
    }
    state.counters["tiles"] = double(order.size());
    reportMedian(state, times);
}
BENCHMARK(BM_BareTileRenders)
    ->Iterations(kIterations)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_BareSessionOpenToFirstFrame(benchmark::State& state) {
    bench::timeBareSessionOpenings(state, learnt().viewport.value_or(v1::Viewport()));
}
BENCHMARK(BM_BareSessionOpenToFirstFrame)
    ->Iterations(kIterations)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace palomir::develop
