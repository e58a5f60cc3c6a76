// One step of dragging a tone-curve point and one of dragging a grading
// wheel's puck in the inspector over the real library, on the 17.9 MP Bayer
// mosaic of the Elephants picture in a 1512 × 945 window beside the develop
// viewport, each from the pointer move to the painted viewport frame that
// carries the move's draft, against the bare SetDraft of the same values
// through the typed client (palomir_call) on a session of the same viewport,
// to its frame, in the same run. Each side has its own backend, since the
// frame stream has one reader. "median_ms" and "p99_ms" of 30 steps; the
// inspector's side also reports the GUI thread's processor time per step
// ("gui_cpu_median_ms"), which a busy machine disturbs less than the wall time.
//
// The aim: a drag step adds at most 5 ms to the bare one.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QScrollArea>
#include <QTest>
#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "develop_bench_support.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/design/curve_editor.hpp"
#include "palomir/design/grading_wheel.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/inspector/adjustment_block.hpp"
#include "palomir/develop/inspector/curves_panel.hpp"
#include "palomir/develop/inspector/grading_panel.hpp"
#include "palomir/develop/inspector/inspector.hpp"
#include "palomir/develop/viewport/develop_viewport.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {
namespace {

namespace v1 = palomir::v1;

constexpr int kSteps = 30;
constexpr int kWindowWidth = 1512;
constexpr int kWindowHeight = 945;

using bench::BareSession;
using bench::ElephantsLibrary;
using bench::runUntil;

// What the inspector's side sent at each step, so that the bare side sends
// the same values to the same viewport.
struct Recorded {
    std::optional<v1::Viewport> viewport;
    std::vector<std::vector<v1::SetParameter>> steps;
};
Recorded& recorded(const std::string& name) {
    static std::map<std::string, Recorded> all;
    return all[name];
}

void report(benchmark::State& state, std::vector<double> times) {
    if (times.empty()) return;
    std::sort(times.begin(), times.end());
    state.counters["median_ms"] = times[times.size() / 2];
    state.counters["p99_ms"] =
        times[std::min(times.size() - 1, std::size_t(double(times.size()) * 0.99))];
}

void moveWithButton(QWidget* target, QPoint to) {
    QMouseEvent event(QEvent::MouseMove, QPointF(to), target->mapToGlobal(QPointF(to)),
                      Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// The inspector with the viewport, the photo open and one adjustment shown;
// `target` finds the control to drag in its block, `keys` the parameters
// each step drafts.
void inspectorDragStep(benchmark::State& state, const std::string& name,
                       const std::string& adjustment,
                       const std::function<QWidget*(AdjustmentBlock*, QPoint&, QPoint&)>& target,
                       const std::vector<std::string>& keys) {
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
    Recorded& record = recorded(name);
    record.viewport = model->renderViewport().sentViewport();
    record.steps.clear();
    for (const InspectorLayout::Group& group : model->catalogue().layout().groups())
        for (const v1::Adjustment& a : group.adjustments)
            if (a.id() == adjustment)
                model->arrangement().setGroupOpen(static_cast<int>(group.group), true);
    model->arrangement().setAdjustmentUnfolded(QString::fromStdString(adjustment), true);
    QApplication::processEvents();
    AdjustmentBlock* block = inspector->block(QString::fromStdString(adjustment));
    QPoint start, step;
    QWidget* control = block ? target(block, start, step) : nullptr;
    if (!control) {
        state.SkipWithError("the inspector shows no such control");
        return;
    }
    inspector->adjustmentList()->ensureWidgetVisible(control);
    QApplication::processEvents();
    QTest::mousePress(control, Qt::LeftButton, {}, start);
    // One step untimed, so the draft's render graph is warm.
    moveWithButton(control, start + step);
    runUntil([&] {
        return model->renderViewport().shownDraftRequest() >=
                   model->renderViewport().draftRequest() ||
               model->failure().has_value();
    });
    std::vector<double> times;
    std::vector<double> cpu;
    int index = 2;
    for (auto _ : state) {
        QElapsedTimer elapsed;
        elapsed.start();
        const double cpuStart = bench::threadCpuMilliseconds();
        // Back and forth, so the values stay inside the control.
        const int offset = (index % 16 < 8) ? index % 8 : 8 - index % 8;
        moveWithButton(control, start + step * (1 + offset));
        ++index;
        const int request = model->renderViewport().draftRequest();
        runUntil([&] {
            return model->renderViewport().shownDraftRequest() >= request ||
                   model->failure().has_value();
        });
        // The window paints what changed, as the event loop would next: the
        // new frame and the control. A whole repaint of the viewport would
        // also repaint every inspector card over it, which no step does.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        const double seconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
        cpu.push_back(bench::threadCpuMilliseconds() - cpuStart);
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000);
        std::vector<v1::SetParameter> sent;
        for (const std::string& key : keys) {
            v1::SetParameter change;
            change.set_adjustment(adjustment);
            change.set_parameter(key);
            if (const std::optional<v1::ParameterValue> value = model->value(adjustment, key))
                *change.mutable_value() = *value;
            sent.push_back(change);
        }
        record.steps.push_back(std::move(sent));
        if (model->failure()) {
            state.SkipWithError(model->failure()->message.c_str());
            break;
        }
    }
    QTest::mouseRelease(control, Qt::LeftButton, {}, start + step);
    runUntil([&] { return model->work()->waitingChanges == 0; });
    model->open(std::nullopt);
    QApplication::processEvents(QEventLoop::AllEvents, 50);
    report(state, times);
    bench::reportMedian(state, "gui_cpu_median_ms", std::move(cpu));
}

void bareSetDraft(benchmark::State& state, const std::string& name) {
    const Recorded& record = recorded(name);
    if (record.steps.empty()) {
        state.SkipWithError("run the inspector's side first");
        return;
    }
    ElephantsLibrary library;
    const std::optional<std::string> version = library.start(state);
    if (!version) return;
    BareSession session(library.host());
    if (!session.open(state, *version, record.viewport.value_or(v1::Viewport()))) return;
    const auto draftStep = [&](const std::vector<v1::SetParameter>& changes) {
        v1::SetDraftRequest draft;
        for (const v1::SetParameter& change : changes)
            *draft.add_operations()->mutable_set_parameter() = change;
        return session.draft(state, std::move(draft));
    };
    if (!draftStep(record.steps.front())) return;
    std::vector<double> times;
    std::size_t index = 0;
    for (auto _ : state) {
        QElapsedTimer elapsed;
        elapsed.start();
        const std::optional<std::uint64_t> number =
            draftStep(record.steps[index++ % record.steps.size()]);
        const double seconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000);
        if (!number) break;
    }
    report(state, times);
}

void BM_CurvePointDragStep(benchmark::State& state) {
    inspectorDragStep(state, "curve", "rgb_curves",
                      [](AdjustmentBlock* block, QPoint& start, QPoint& step) -> QWidget* {
                          auto* panel = qobject_cast<CurvesPanel*>(block->panel());
                          if (!panel || !panel->editor()) return nullptr;
                          start = panel->editor()->viewPoint(0.5, 0.5).toPoint();
                          step = QPoint(0, -2);
                          return panel->editor();
                      },
                      {"red"});
}
BENCHMARK(BM_CurvePointDragStep)
    ->Iterations(kSteps)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_BareCurveSetDraft(benchmark::State& state) { bareSetDraft(state, "curve"); }
BENCHMARK(BM_BareCurveSetDraft)->Iterations(kSteps)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_GradingWheelDragStep(benchmark::State& state) {
    inspectorDragStep(state, "wheel", "color_grading",
                      [](AdjustmentBlock* block, QPoint& start, QPoint& step) -> QWidget* {
                          auto* panel = qobject_cast<GradingPanel*>(block->panel());
                          design::GradingWheel* wheel = panel ? panel->wheel("midtones") : nullptr;
                          if (!wheel) return nullptr;
                          start = wheel->wheelRect().center().toPoint();
                          step = QPoint(2, -2);
                          return wheel;
                      },
                      {"midtones_hue", "midtones_saturation", "midtones_luminance"});
}
BENCHMARK(BM_GradingWheelDragStep)
    ->Iterations(kSteps)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_BareGradingSetDraft(benchmark::State& state) { bareSetDraft(state, "wheel"); }
BENCHMARK(BM_BareGradingSetDraft)
    ->Iterations(kSteps)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace palomir::develop
