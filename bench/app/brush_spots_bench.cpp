// Brush strokes and spot drags of the develop model over the real library, on
// the 17.9 MP Bayer mosaic of the Elephants picture fitted to 2560 × 1600:
//
// - BM_BrushStrokeAt1kHz: a brush painter fed 2 000 positions at about one a
//   millisecond. Counters: "requests" (MapPoints requests of the stroke, one
//   per mapped batch), "finish_to_ended_ms" (from `finish` to the ended
//   report), "one_request_ms" (mapping the same 2 000 points in one request,
//   in the same run). The ended report should come within about one such
//   request after the last batch.
// - BM_SpotDragStep / BM_BareSpotSetDraft: one step of dragging an ellipse
//   spot (updateSpot, ongoing) to the frame that shows that step's draft,
//   against SetDraft of the same update_retouch_spot operation through the
//   typed client to its frame; "median_ms" of 60 steps each. Each side has its
//   own backend, since the frame stream has one reader.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "develop_bench_support.hpp"
#include "palomir/client/backend.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/task.hpp"
#include "palomir/develop/brush_painter.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/retouch_spots.hpp"

namespace palomir::develop {
namespace {

namespace v1 = palomir::v1;

constexpr int kPositions = 2000;
constexpr int kSteps = 60;
constexpr double kWidth = 2560;
constexpr double kHeight = 1600;

using bench::BareSession;
using bench::ElephantsLibrary;
using bench::ensureApplication;
using bench::reportMedian;
using bench::runUntil;
using bench::wait;

// A model with the Elephants version open and its first frame shown; the
// version id, or a skip.
bool openModel(benchmark::State& state, ElephantsLibrary& library,
               std::unique_ptr<DevelopModel>& model, client::MemoryPreferenceStore& preferences,
               client::SystemClock& clock) {
    const std::optional<std::string> version = library.start(state);
    if (!version) return false;
    model = std::make_unique<DevelopModel>(library.host(), *library.backend().events(), preferences,
                                           clock);
    model->layOut(QRectF(0, 0, kWidth, kHeight), QRectF(0, 0, kWidth, kHeight), 1);
    model->open(*version);
    runUntil([&] {
        return (model->renderViewport().frame().has_value() &&
                !model->renderViewport().awaitsFrame()) ||
               model->failure().has_value();
    });
    if (model->failure()) {
        state.SkipWithError(model->failure()->message.c_str());
        return false;
    }
    return true;
}

client::Task<> mapInto(client::Task<std::vector<std::optional<QPointF>>> task,
                       std::optional<std::vector<std::optional<QPointF>>>* out) {
    std::vector<std::optional<QPointF>> mapped = co_await std::move(task);
    out->emplace(std::move(mapped));
}

QPointF strokePosition(int i) {
    const double t = static_cast<double>(i) / kPositions;
    return QPointF(0.2 + 0.6 * t, 0.5 + 0.2 * std::sin(t * 6.283));
}

void BM_BrushStrokeAt1kHz(benchmark::State& state) {
    ensureApplication();
    ElephantsLibrary library;
    client::MemoryPreferenceStore preferences;
    client::SystemClock clock;
    std::unique_ptr<DevelopModel> model;
    if (!openModel(state, library, model, preferences, clock)) return;
    client::TaskScope scope;
    double requests = 0, finishToEnded = 0, oneRequest = 0;
    for (auto _ : state) {
        BrushPainter painter;
        int batches = 0;
        std::size_t lastMapped = 0;
        QObject::connect(&painter, &BrushPainter::publishedChanged, [&] {
            if (painter.mappedOutputs() != lastMapped) ++batches;
            lastMapped = painter.mappedOutputs();
        });
        bool ended = false;
        const BrushPainter::ChangeHandler handler = [&](const std::vector<QPointF>&,
                                                        style::ChangePhase phase) {
            if (phase == style::ChangePhase::ended) ended = true;
        };
        QElapsedTimer feeding;
        feeding.start();
        for (int i = 0; i < kPositions; ++i) {
            painter.add(strokePosition(i), 1, *model, handler);
            // About one position a millisecond, the event loop running between.
            const qint64 due = static_cast<qint64>(i + 1) * 1000000;
            while (feeding.nsecsElapsed() < due)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        QElapsedTimer finishing;
        finishing.start();
        painter.finish(*model, handler);
        runUntil([&] { return ended; });
        const double seconds = static_cast<double>(finishing.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        finishToEnded = seconds * 1000;
        requests = batches;

        std::vector<QPointF> all;
        all.reserve(kPositions);
        for (int i = 0; i < kPositions; ++i) all.push_back(strokePosition(i));
        std::optional<std::vector<std::optional<QPointF>>> mapped;
        QElapsedTimer single;
        single.start();
        scope.start(
            mapInto(model->pointMapping().mapPoints(all, v1::COORDINATE_SPACE_CROPPED_OUTPUT,
                                                    v1::COORDINATE_SPACE_SOURCE),
                    &mapped));
        runUntil([&] { return mapped.has_value(); });
        oneRequest = static_cast<double>(single.nsecsElapsed()) / 1e6;
    }
    state.counters["requests"] = requests;
    state.counters["finish_to_ended_ms"] = finishToEnded;
    state.counters["one_request_ms"] = oneRequest;
    model->open(std::nullopt);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}
BENCHMARK(BM_BrushStrokeAt1kHz)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

double dragX(int step) { return 0.4 + 0.002 * (step + 1); }

// The model side's spot and viewport, so that the bare side draws the same.
std::optional<v1::Viewport>& fittedViewport() {
    static std::optional<v1::Viewport> viewport;
    return viewport;
}

v1::RetouchSpot& draggedSpot() {
    static v1::RetouchSpot spot;
    return spot;
}

void BM_SpotDragStep(benchmark::State& state) {
    ensureApplication();
    ElephantsLibrary library;
    client::MemoryPreferenceStore preferences;
    client::SystemClock clock;
    std::unique_ptr<DevelopModel> model;
    if (!openModel(state, library, model, preferences, clock)) return;
    model->spotEditing().addSpot(QPointF(0.4, 0.5), 0.03);
    const std::string id = model->spotEditing().selectedSpotID().value_or("");
    runUntil([&] {
        return model->work()->waitingChanges == 0 && !model->renderViewport().awaitsFrame();
    });
    draggedSpot() = model->spotEditing().spots().empty() ? v1::RetouchSpot()
                                                         : model->spotEditing().spots().back();
    fittedViewport() = model->renderViewport().sentViewport();
    // One step untimed, so the draft's render graph is warm.
    model->spotEditing().updateSpot(id, style::ChangePhase::ongoing, [](v1::RetouchSpot& s) {
        s = moved(s, {0.39, 0.5});
    });
    const int warm = model->renderViewport().draftRequest();
    runUntil([&] {
        return model->renderViewport().shownDraftRequest() >= warm || model->failure().has_value();
    });
    std::vector<double> times;
    int step = 0;
    for (auto _ : state) {
        const double x = dragX(step++);
        QElapsedTimer elapsed;
        elapsed.start();
        model->spotEditing().updateSpot(id, style::ChangePhase::ongoing, [x](v1::RetouchSpot& s) {
            s = moved(s, {x, 0.5});
        });
        const int request = model->renderViewport().draftRequest();
        runUntil([&] {
            return model->renderViewport().shownDraftRequest() >= request ||
                   model->failure().has_value();
        });
        const double seconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000);
        if (model->failure()) {
            state.SkipWithError(model->failure()->message.c_str());
            break;
        }
    }
    model->spotEditing().updateSpot(id, style::ChangePhase::ended, {});
    runUntil([&] { return model->work()->waitingChanges == 0; });
    model->open(std::nullopt);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    reportMedian(state, times);
}
BENCHMARK(BM_SpotDragStep)->Iterations(kSteps)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_BareSpotSetDraft(benchmark::State& state) {
    ensureApplication();
    ElephantsLibrary library;
    const std::optional<std::string> opened_version = library.start(state);
    if (!opened_version) return;
    const std::string& version = *opened_version;
    // The spot the model side dragged, inserted through the edit service.
    v1::RetouchSpot spot = draggedSpot();
    v1::GetDocumentRequest get;
    get.set_version_id(version);
    const auto document = wait(client::EditServiceClient(library.host()).getDocument(get));
    if (!document.ok()) {
        state.SkipWithError(document.error().message.c_str());
        return;
    }
    v1::ApplyOperationsRequest insert;
    insert.set_version_id(version);
    insert.set_actor(v1::ACTOR_USER);
    insert.set_expected_revision(document.value().revision());
    v1::InsertRetouchSpot* inserted = insert.add_operations()->mutable_insert_retouch_spot();
    inserted->set_index(0);
    *inserted->mutable_spot() = spot;
    const auto applied = wait(client::EditServiceClient(library.host()).applyOperations(insert));
    if (!applied.ok()) {
        state.SkipWithError(applied.error().message.c_str());
        return;
    }
    const v1::Viewport fitted = fittedViewport().value_or(v1::Viewport());

    BareSession session(library.host());
    if (!session.open(state, version, fitted)) return;
    auto draftStep = [&](double x) {
        v1::SetDraftRequest draft;
        *draft.add_operations()->mutable_update_retouch_spot()->mutable_spot() =
            moved(spot, {x, 0.5});
        return session.draft(state, std::move(draft));
    };
    if (!draftStep(0.39)) return;
    std::vector<double> times;
    int step = 0;
    for (auto _ : state) {
        QElapsedTimer elapsed;
        elapsed.start();
        const std::optional<std::uint64_t> number = draftStep(dragX(step++));
        const double seconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000);
        if (!number) break;
    }
    reportMedian(state, times);
}
BENCHMARK(BM_BareSpotSetDraft)->Iterations(kSteps)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace palomir::develop
