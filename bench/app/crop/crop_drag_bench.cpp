// One step of dragging the crop frame over the real library, on the 17.9 MP
// Bayer mosaic of the Elephants picture in the crop tool of a 1512 × 945
// develop viewport, offscreen:
//
// - BM_CropBodyDragStep and BM_CropCornerDragStep: a pointer move on the
//   crop layer, by the frame's body and by its top-left handle, to the end of
//   the repaint of the frame that shows it. A change of the rectangle alone
//   sends nothing to the renderer while cropping, so the step ends there.
// - BM_BareCropSetDraft: SetDraft of the same crop values through the typed
//   client on a session of the same viewport, to its frame, in the same run.
//
// Each reports "median_ms" and "p99_ms" of its steps. The aim: a drag step
// adds at most 5 ms to the bare call.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "develop_bench_support.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/develop/crop/crop_gesture_math.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/viewport/develop_viewport.hpp"
#include "palomir/develop/viewport/tool_layers.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {
namespace {

namespace v1 = palomir::v1;

constexpr int kSteps = 60;
constexpr int kWindowWidth = 1512;
constexpr int kWindowHeight = 945;

using bench::BareSession;
using bench::ElephantsLibrary;
using bench::runUntil;

std::optional<v1::Viewport>& fittedViewport() {
    static std::optional<v1::Viewport> viewport;
    return viewport;
}

void send(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

void report(benchmark::State& state, std::vector<double> milliseconds) {
    if (milliseconds.empty()) return;
    std::sort(milliseconds.begin(), milliseconds.end());
    state.counters["median_ms"] = milliseconds[milliseconds.size() / 2];
    const std::size_t p99 = std::min(
        milliseconds.size() - 1, std::size_t(std::ceil(0.99 * double(milliseconds.size()))) - 1);
    state.counters["p99_ms"] = milliseconds[p99];
}

// Drags the frame in the crop tool: by the body (`corner` false) or by the top-left handle.
void dragStep(benchmark::State& state, bool corner) {
    ElephantsLibrary library;
    const std::optional<std::string> version = library.start(state);
    if (!version) return;
    client::MemoryPreferenceStore preferences;
    client::SystemClock clock;
    auto model = std::make_unique<DevelopModel>(library.host(), *library.backend().events(),
                                                preferences, clock);
    runUntil([&] { return !model->catalogue().layout().adjustments().empty(); });

    QWidget window;
    style::ViewContext::install(&window);
    window.resize(kWindowWidth, kWindowHeight);
    auto* viewport = new DevelopViewport(*model, clock, &window);
    viewport->setGeometry(0, 0, kWindowWidth, kWindowHeight);
    viewport->setFree(QRectF(0, 0, kWindowWidth, kWindowHeight));
    window.show();
    model->open(*version);
    runUntil([&] {
        return (model->renderViewport().frame().has_value() &&
                !model->renderViewport().awaitsFrame()) ||
               model->failure().has_value();
    });
    if (model->failure()) {
        state.SkipWithError(model->failure()->message.c_str());
        return;
    }
    model->selectTool(Tool::crop);
    runUntil([&] {
        return (model->renderViewport().shownDraftRequest() >=
                    model->renderViewport().draftRequest() &&
                !model->renderViewport().awaitsFrame()) ||
               model->failure().has_value();
    });
    fittedViewport() = model->renderViewport().sentViewport();
    auto* area = viewport->findChild<CropTurnArea*>();
    auto* overlay = viewport->findChild<CropOverlay*>();
    if (!area || !overlay || !model->cropEditing().crop()) {
        state.SkipWithError("the crop tool shows no crop layer");
        return;
    }
    CropEdit inner = *model->cropEditing().crop();
    inner.rect = QRectF(0.2, 0.2, 0.6, 0.6);
    model->cropEditing().setCrop(inner);
    QApplication::processEvents();
    const QRectF photo = model->renderViewport().visibleGeometry();
    const QPointF start =
        photo.topLeft() + (corner ? QPointF(0.2 * photo.width(), 0.2 * photo.height())
                                  : photo.center() - photo.topLeft());
    const QPointF local = start - QPointF(area->pos());
    send(area, QEvent::MouseButtonPress, local, Qt::LeftButton);
    send(area, QEvent::MouseMove, local + QPointF(3, 2), Qt::LeftButton);
    std::vector<double> times;
    int step = 1;
    for (auto _ : state) {
        // Back and forth, so every step changes the crop.
        const double offset = 3 + 2 * (step % 20) * ((step / 20) % 2 == 0 ? 1 : -1);
        ++step;
        QElapsedTimer elapsed;
        elapsed.start();
        send(area, QEvent::MouseMove, local + QPointF(offset, offset * 0.6), Qt::LeftButton);
        overlay->repaint();
        const double seconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000);
    }
    send(area, QEvent::MouseButtonRelease, local, Qt::NoButton);
    model->open(std::nullopt);
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    report(state, times);
}

void BM_CropBodyDragStep(benchmark::State& state) { dragStep(state, false); }
BENCHMARK(BM_CropBodyDragStep)->Iterations(kSteps)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CropCornerDragStep(benchmark::State& state) { dragStep(state, true); }
BENCHMARK(BM_CropCornerDragStep)
    ->Iterations(kSteps)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_BareCropSetDraft(benchmark::State& state) {
    ElephantsLibrary library;
    const std::optional<std::string> version = library.start(state);
    if (!version) return;
    BareSession session(library.host());
    if (!session.open(state, *version, fittedViewport().value_or(v1::Viewport()))) return;
    const auto draftStep = [&](double shift) {
        CropEdit crop;
        crop.rect = QRectF(0.2 + shift, 0.2 + shift * 0.6, 0.6, 0.6);
        v1::SetDraftRequest draft;
        for (v1::Operation& operation : CropEditing::cropOperations(crop))
            *draft.add_operations() = std::move(operation);
        return session.draft(state, std::move(draft));
    };
    if (!draftStep(0.001)) return;
    std::vector<double> times;
    int step = 1;
    for (auto _ : state) {
        QElapsedTimer elapsed;
        elapsed.start();
        const std::optional<std::uint64_t> number = draftStep(0.002 * (step++ % 20 + 1));
        const double seconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000);
        if (!number) break;
    }
    report(state, times);
}
BENCHMARK(BM_BareCropSetDraft)->Iterations(kSteps)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace palomir::develop
