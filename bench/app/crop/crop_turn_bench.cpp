// One step of turning the photo in the crop tool over the real library, on
// the 17.9 MP Bayer mosaic of the Elephants picture in a 2560 × 1440 develop
// viewport (the photo fitted 2560 px wide), offscreen:
//
// - BM_CropTurnStep: a pointer move of half a degree about the photo's
//   centre on the turn area, to the end of the repaint of the picture that
//   shows the photo at the step's angle: the turned picture the viewport
//   already holds, or a frame rendered at that angle, whichever comes first.
// - BM_CropTurnStepToItsFrame: the same steps, each to the repaint of the
//   frame rendered at its angle: a step of a viewport that shows nothing of
//   a turn until its frame comes.
// - BM_BareCropTurnSetDraft: SetDraft of the crop tool's draft at the same
//   angles through the typed client on a session of the same viewport, to
//   its frame: the render a step would wait for.
//
// Each reports "median_ms" and "p99_ms" of its steps. The aim: a turn step
// within 50 ms, whatever the render of a step costs.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "develop_bench_support.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/viewport/develop_viewport.hpp"
#include "palomir/develop/viewport/tool_layers.hpp"
#include "palomir/style/view_context.hpp"
#include "palomir/viewport/viewport_view.hpp"

namespace palomir::develop {
namespace {

namespace v1 = palomir::v1;

constexpr int kSteps = 40;
constexpr int kWidth = 2560;
constexpr int kHeight = 1440;
// Each step turns the pointer this far about the photo's centre.
constexpr double kStepDegrees = 0.5;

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

// The step's pointer direction from the photo's centre: back and forth over
// ten degrees above it, so every step turns the crop.
double stepDirection(int step) {
    const int phase = step % 40;
    return -90 + kStepDegrees * (phase < 20 ? phase : 40 - phase);
}

void turnSteps(benchmark::State& state, bool toItsFrame) {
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
    window.resize(kWidth, kHeight);
    auto* viewport = new DevelopViewport(*model, clock, &window);
    viewport->setGeometry(0, 0, kWidth, kHeight);
    viewport->setFree(QRectF(0, 0, kWidth, kHeight));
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
    auto* picture = viewport->findChild<viewport::ViewportView*>();
    if (!area || !picture || !model->cropEditing().crop()) {
        state.SkipWithError("the crop tool shows no turn area");
        return;
    }
    // A frame in the middle, so that the turn area lies over the photo.
    CropEdit inner = *model->cropEditing().crop();
    inner.rect = QRectF(0.35, 0.35, 0.3, 0.3);
    model->cropEditing().setCrop(inner);
    QApplication::processEvents();
    const QRectF photo = model->renderViewport().visibleGeometry();
    const double radius = photo.height() * 0.42;
    const auto onCircle = [&](double degrees) {
        const double a = degrees * std::numbers::pi / 180;
        return photo.center() + radius * QPointF(std::cos(a), std::sin(a)) - QPointF(area->pos());
    };
    send(area, QEvent::MouseButtonPress, onCircle(stepDirection(0)), Qt::LeftButton);
    send(area, QEvent::MouseMove, onCircle(stepDirection(0) + 0.2), Qt::LeftButton);
    runUntil([&] {
        return model->renderViewport().shownDraftRequest() >=
               model->renderViewport().draftRequest();
    });
    std::vector<double> times;
    int step = 1;
    for (auto _ : state) {
        QElapsedTimer elapsed;
        elapsed.start();
        send(area, QEvent::MouseMove, onCircle(stepDirection(step++)), Qt::LeftButton);
        const int request = model->renderViewport().draftRequest();
        const double angle = model->cropEditing().crop()->angle;
        runUntil([&] {
            if (model->renderViewport().shownDraftRequest() >= request) return true;
            const std::optional<double> shown = viewport->shownCropAngle();
            return !toItsFrame && shown && std::abs(*shown - angle) < 1e-9;
        });
        picture->repaint();
        const double seconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000);
    }
    send(area, QEvent::MouseButtonRelease, onCircle(stepDirection(step)), Qt::NoButton);
    model->open(std::nullopt);
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    report(state, times);
}

void BM_CropTurnStep(benchmark::State& state) { turnSteps(state, false); }
BENCHMARK(BM_CropTurnStep)->Iterations(kSteps)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_CropTurnStepToItsFrame(benchmark::State& state) { turnSteps(state, true); }
BENCHMARK(BM_CropTurnStepToItsFrame)
    ->Iterations(kSteps)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_BareCropTurnSetDraft(benchmark::State& state) {
    ElephantsLibrary library;
    const std::optional<std::string> version = library.start(state);
    if (!version) return;
    BareSession session(library.host());
    if (!session.open(state, *version, fittedViewport().value_or(v1::Viewport()))) return;
    const auto draftStep = [&](double angle) {
        v1::SetDraftRequest draft;
        const auto set = [&](const char* adjustment, const char* parameter, double number) {
            v1::SetParameter* change = draft.add_operations()->mutable_set_parameter();
            change->set_adjustment(adjustment);
            change->set_parameter(parameter);
            change->mutable_value()->set_number(number);
        };
        set("crop_rotate", "crop_left", 0);
        set("crop_rotate", "crop_top", 0);
        set("crop_rotate", "crop_right", 100);
        set("crop_rotate", "crop_bottom", 100);
        set("crop_rotate", "angle", angle);
        v1::SetParameter* fit = draft.add_operations()->mutable_set_parameter();
        fit->set_adjustment("crop_rotate");
        fit->set_parameter("fit");
        fit->mutable_value()->set_enumeration("free");
        return session.draft(state, std::move(draft));
    };
    if (!draftStep(0.2)) return;
    std::vector<double> times;
    int step = 1;
    for (auto _ : state) {
        QElapsedTimer elapsed;
        elapsed.start();
        const std::optional<std::uint64_t> number = draftStep(stepDirection(step++) + 90);
        const double seconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000);
        if (!number) break;
    }
    report(state, times);
}
BENCHMARK(BM_BareCropTurnSetDraft)
    ->Iterations(kSteps)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace palomir::develop
