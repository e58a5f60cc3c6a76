// One step of dragging the inspector's exposure slider over the real library,
// on the 17.9 MP Bayer mosaic of the Elephants picture in a 1512 × 945
// window beside the develop viewport:
//
// - BM_InspectorExposureStep: a pointer move on the slider to the painted
//   viewport frame that carries the move's draft; "median_ms" of 20 steps.
// - BM_BareExposureSetDraft: SetDraft of the same set_parameter operation
//   through the typed client on a session of the same viewport, to its frame;
//   "median_ms" of 20 steps, in the same run. Each side has its own backend,
//   since the frame stream has one reader.
//
// The aim: the inspector's step adds at most 20 ms to the bare one.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QTest>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "develop_bench_support.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/design/parameter_slider.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/inspector/adjustment_block.hpp"
#include "palomir/develop/inspector/inspector.hpp"
#include "palomir/develop/parts/parameter_controls.hpp"
#include "palomir/develop/viewport/develop_viewport.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {
namespace {

namespace v1 = palomir::v1;

constexpr int kSteps = 20;
constexpr int kWindowWidth = 1512;
constexpr int kWindowHeight = 945;

using bench::BareSession;
using bench::ElephantsLibrary;
using bench::reportMedian;
using bench::runUntil;
using bench::wait;

// The viewport the inspector's side drew, so that the bare side draws the same.
std::optional<v1::Viewport>& fittedViewport() {
    static std::optional<v1::Viewport> viewport;
    return viewport;
}

void dragTo(QWidget* target, QPoint to) {
    QMouseEvent event(QEvent::MouseMove, QPointF(to), target->mapToGlobal(QPointF(to)),
                      Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

void BM_InspectorExposureStep(benchmark::State& state) {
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
    viewport->setFree(QRectF(0, 0, kWindowWidth - Inspector::kWidth - 16, kWindowHeight));
    auto* inspector = new Inspector(*model, clock, &window);
    inspector->setGeometry(kWindowWidth - Inspector::kWidth - 8, 8, Inspector::kWidth,
                           kWindowHeight - 16);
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
    fittedViewport() = model->renderViewport().sentViewport();
    model->arrangement().setGroupOpen(v1::UI_GROUP_LIGHT, true);
    model->arrangement().setAdjustmentUnfolded("exposure", true);
    QApplication::processEvents();
    AdjustmentBlock* block = inspector->block("exposure");
    auto* controls = block ? qobject_cast<ParameterControls*>(block->panel()) : nullptr;
    design::ParameterSlider* slider = controls ? controls->slider("exposure_ev") : nullptr;
    if (!slider) {
        state.SkipWithError("the inspector shows no exposure slider");
        return;
    }
    const QPoint start = slider->trackRect().center().toPoint();
    QTest::mousePress(slider, Qt::LeftButton, {}, start);
    // One step untimed, so the draft's render graph is warm.
    dragTo(slider, start + QPoint(4, 0));
    runUntil([&] {
        return model->renderViewport().shownDraftRequest() >=
                   model->renderViewport().draftRequest() ||
               model->failure().has_value();
    });
    std::vector<double> times;
    int step = 1;
    for (auto _ : state) {
        QElapsedTimer elapsed;
        elapsed.start();
        dragTo(slider, start + QPoint(4 + 2 * step++, 0));
        const int request = model->renderViewport().draftRequest();
        runUntil([&] {
            return model->renderViewport().shownDraftRequest() >= request ||
                   model->failure().has_value();
        });
        viewport->repaint();
        const double seconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000);
        if (model->failure()) {
            state.SkipWithError(model->failure()->message.c_str());
            break;
        }
    }
    QTest::mouseRelease(slider, Qt::LeftButton, {}, start + QPoint(4 + 2 * step, 0));
    runUntil([&] { return model->work()->waitingChanges == 0; });
    model->open(std::nullopt);
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    reportMedian(state, times);
}
BENCHMARK(BM_InspectorExposureStep)
    ->Iterations(kSteps)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_BareExposureSetDraft(benchmark::State& state) {
    ElephantsLibrary library;
    const std::optional<std::string> version = library.start(state);
    if (!version) return;
    BareSession session(library.host());
    if (!session.open(state, *version, fittedViewport().value_or(v1::Viewport()))) return;
    auto draftStep = [&](double stops) {
        v1::SetDraftRequest draft;
        v1::SetParameter* change = draft.add_operations()->mutable_set_parameter();
        change->set_adjustment("exposure");
        change->set_parameter("exposure_ev");
        change->mutable_value()->set_number(stops);
        return session.draft(state, std::move(draft));
    };
    if (!draftStep(0.02)) return;
    std::vector<double> times;
    int step = 1;
    for (auto _ : state) {
        QElapsedTimer elapsed;
        elapsed.start();
        const std::optional<std::uint64_t> number = draftStep(0.02 + 0.01 * step++);
        const double seconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000);
        if (!number) break;
    }
    reportMedian(state, times);
}
BENCHMARK(BM_BareExposureSetDraft)
    ->Iterations(kSteps)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace palomir::develop
