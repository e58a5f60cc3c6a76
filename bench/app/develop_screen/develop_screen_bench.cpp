// Opening a photo in the develop screen of a 1512 × 945 window to the first
// painted frame of its viewport, on the 17.9 MP Bayer mosaic of the
// Elephants picture over the real library:
//
// - BM_DevelopScreenOpenToFirstPaint: the develop view (viewport, tool rail,
//   inspector, filmstrip card) shown, then the version opened, to the
//   viewport's first paint of a frame; "median_ms" of 10 openings.
// - BM_BareSessionOpenToFirstFrame: OpenSession, then SetViewport with the
//   viewport the screen sent, to the session's first frame, through the
//   typed clients; "median_ms" of 10, in the same run. Each side has its own
//   backend, since the frame stream has one reader.
//
// The aim: the screen adds at most 50 ms to the bare session. Closing between
// iterations is not timed.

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
#include "palomir/develop/screen/develop_view.hpp"
#include "palomir/develop/viewport/develop_viewport.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/style/view_context.hpp"
#include "palomir/viewport/viewport_view.hpp"

namespace palomir::develop {
namespace {

namespace v1 = palomir::v1;

constexpr int kIterations = 10;
constexpr int kWindowWidth = 1512;
constexpr int kWindowHeight = 945;

using bench::ElephantsLibrary;
using bench::reportMedian;
using bench::runUntil;
using bench::wait;

// The viewport the screen's side sent, so that the bare side asks for the same.
std::optional<v1::Viewport>& fittedViewport() {
    static std::optional<v1::Viewport> viewport;
    return viewport;
}

void BM_DevelopScreenOpenToFirstPaint(benchmark::State& state) {
    ElephantsLibrary library;
    const std::optional<std::string> version = library.start(state);
    if (!version) return;
    client::MemoryPreferenceStore preferences;
    client::SystemClock clock;
    style::FrameTicker ticker(clock);
    auto model = std::make_unique<DevelopModel>(library.host(), *library.backend().events(),
                                                preferences, clock);
    runUntil([&] { return !model->catalogue().layout().adjustments().empty(); });

    QWidget window;
    style::ViewContext::install(&window);
    window.resize(kWindowWidth, kWindowHeight);
    auto* view = new DevelopView(*model, clock, &ticker, nullptr, nullptr, 54, &window);
    view->setGeometry(0, 0, kWindowWidth, kWindowHeight);
    window.show();
    QApplication::processEvents();
    const viewport::ViewportView* picture = view->viewport()->picture();
    std::vector<double> times;
    for (auto _ : state) {
        const std::uint64_t paintsBefore = picture->paints();
        QElapsedTimer elapsed;
        elapsed.start();
        model->open(*version);
        runUntil([&] {
            return (model->renderViewport().frame().has_value() &&
                    picture->paints() > paintsBefore) ||
                   model->failure().has_value();
        });
        const double seconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000);
        if (model->failure()) {
            state.SkipWithError(model->failure()->message.c_str());
            break;
        }
        fittedViewport() = model->renderViewport().sentViewport();
        model->open(std::nullopt);
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    delete view;
    model.reset();
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    reportMedian(state, times);
}
BENCHMARK(BM_DevelopScreenOpenToFirstPaint)
    ->Iterations(kIterations)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_BareSessionOpenToFirstFrame(benchmark::State& state) {
    bench::timeBareSessionOpenings(state, fittedViewport().value_or(v1::Viewport()));
}
BENCHMARK(BM_BareSessionOpenToFirstFrame)
    ->Iterations(kIterations)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace palomir::develop
