// One step of a slider drag in the develop model, from
// setParameter(…, ongoing) to the main frame that shows that step's draft, on
// the 17.9 MP Bayer mosaic of the Elephants picture fitted to 2560 px (a
// square free area of 2560 × 2560 at backing 1),
// against the bare step: SetDraft with the same operation through the typed
// client, to the first frame of the session carrying its draft number, in the
// same run. Each side has its own backend and catalog, since the frame stream
// has one reader; the bare side sends the viewport the model sent. Counter
// "median_ms" is the median of the steps.
//
// The "Masked" pairs drag 60 values on a document of 8 or 32 luminance-range
// masks (the argument): the middle mask's exposure setting, and the global
// exposure, against the same 60 bare SetDraft calls (for the mask: the whole
// mask, as the model drafts it). The global drags' argument 0, the same 60
// steps on the document without masks, is what their masked steps are read
// against: the same exposures, rendered as many times in a run as long.
// Their counter "gui_cpu_ms" is the median processor time of the GUI thread in
// a step: the model's own work and the frame's handling on the model's side,
// the calls and the frame's reading alone on the bare side.
// The bare sides also give "render_ms", the median of the frames' own render
// (main and analysis, as the host timed it), "host_ms", the median of a
// step's time beyond its render (the calls, the draft's planning, the frame's
// way back), and "nodes", what the last frame computed: a masked step read
// against the engine's alone.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench_masks.hpp"
#include "develop_bench_support.hpp"
#include "palomir/client/backend.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/task.hpp"
#include "palomir/develop/develop_model.hpp"

namespace palomir::develop {
namespace {

namespace v1 = palomir::v1;

constexpr int kSteps = 20;
constexpr double kWidth = 2560;
constexpr double kHeight = 2560;

using bench::BareSession;
using bench::ElephantsLibrary;
using bench::ensureApplication;
using bench::reportMedian;
using bench::runUntil;
using bench::threadCpuMilliseconds;
using bench::wait;

// The step's exposure: every step differs from the one before.
double stepValue(int step) { return 0.05 * (step + 1) * (step % 2 == 0 ? 1 : -1); }

// What the model asked the renderer for, so that the bare side draws the same.
std::optional<v1::Viewport>& fittedViewport() {
    static std::optional<v1::Viewport> viewport;
    return viewport;
}

// The model's viewport, or what it sends for the window when its side did not
// run: the whole photo fitted, linear Display P3 at standard white, both
// histograms.
v1::Viewport bareViewport() {
    if (fittedViewport()) return *fittedViewport();
    v1::Viewport fitted;
    fitted.mutable_size()->set_width(static_cast<std::uint32_t>(kWidth));
    fitted.mutable_size()->set_height(static_cast<std::uint32_t>(kHeight));
    fitted.mutable_color_target()->set_primaries(v1::OUTPUT_PRIMARIES_DISPLAY_P3);
    fitted.mutable_color_target()->set_transfer(v1::TRANSFER_FUNCTION_LINEAR);
    fitted.mutable_color_target()->set_peak(1);
    fitted.set_histogram(true);
    fitted.set_curve_histogram(true);
    return fitted;
}

// The render's and the host's share of the bare side's steps.
struct BareSteps {
    std::vector<double> times;
    std::vector<double> renders;
    std::vector<double> host;

    void add(const BareSession& session, double milliseconds) {
        times.push_back(milliseconds);
        renders.push_back(session.shownRenderMilliseconds());
        host.push_back(milliseconds - session.shownRenderMilliseconds());
    }
    void report(benchmark::State& state, const BareSession& session) const {
        reportMedian(state, times);
        reportMedian(state, "render_ms", renders);
        reportMedian(state, "host_ms", host);
        state.counters["nodes"] = session.shownNodes();
    }
};

void BM_DevelopDragStepToFrame(benchmark::State& state) {
    ensureApplication();
    ElephantsLibrary library;
    const std::optional<std::string> version = library.start(state);
    if (!version) return;
    client::MemoryPreferenceStore preferences;
    client::SystemClock clock;
    DevelopModel model(library.host(), *library.backend().events(), preferences, clock);
    model.layOut(QRectF(0, 0, kWidth, kHeight), QRectF(0, 0, kWidth, kHeight), 1);
    model.open(*version);
    runUntil([&] {
        return (model.renderViewport().frame().has_value() &&
                !model.renderViewport().awaitsFrame()) ||
               model.failure().has_value();
    });
    if (model.failure()) {
        state.SkipWithError(model.failure()->message.c_str());
        return;
    }
    fittedViewport() = model.renderViewport().sentViewport();
    // One step untimed, so the draft's render graph is warm on both sides.
    model.setParameter("exposure", "exposure_ev", stepValue(kSteps), style::ChangePhase::ongoing);
    const int warm = model.renderViewport().draftRequest();
    runUntil([&] {
        return model.renderViewport().shownDraftRequest() >= warm || model.failure().has_value();
    });
    std::vector<double> times;
    int step = 0;
    for (auto _ : state) {
        QElapsedTimer elapsed;
        elapsed.start();
        model.setParameter("exposure", "exposure_ev", stepValue(step++),
                           style::ChangePhase::ongoing);
        const int request = model.renderViewport().draftRequest();
        runUntil([&] {
            return model.renderViewport().shownDraftRequest() >= request ||
                   model.failure().has_value();
        });
        const double seconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000);
        if (model.failure()) {
            state.SkipWithError(model.failure()->message.c_str());
            break;
        }
    }
    model.setParameter("exposure", "exposure_ev", 0, style::ChangePhase::ended);
    runUntil([&] { return model.work()->waitingChanges == 0; });
    model.open(std::nullopt);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    reportMedian(state, times);
}
BENCHMARK(BM_DevelopDragStepToFrame)
    ->Iterations(kSteps)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_BareSetDraftToFrame(benchmark::State& state) {
    ensureApplication();
    ElephantsLibrary library;
    const std::optional<std::string> version = library.start(state);
    if (!version) return;
    BareSession session(library.host());
    if (!session.open(state, *version, bareViewport())) return;
    auto draftStep = [&](double value) {
        v1::SetDraftRequest draft;
        v1::SetParameter* parameter = draft.add_operations()->mutable_set_parameter();
        parameter->set_adjustment("exposure");
        parameter->set_parameter("exposure_ev");
        parameter->mutable_value()->set_number(value);
        return session.draft(state, std::move(draft));
    };
    if (!draftStep(stepValue(kSteps))) return;
    BareSteps steps;
    int step = 0;
    for (auto _ : state) {
        QElapsedTimer elapsed;
        elapsed.start();
        const std::optional<std::uint64_t> number = draftStep(stepValue(step++));
        const double seconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        steps.add(session, seconds * 1000);
        if (!number) break;
    }
    steps.report(state, session);
}
BENCHMARK(BM_BareSetDraftToFrame)
    ->Iterations(kSteps)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

constexpr int kMaskedSteps = 60;

std::string maskID(int index) { return "mask-" + std::to_string(10000000 + index); }

v1::LocalAdjustment benchMask(int index, double exposure) {
    v1::LocalAdjustment mask = bench::exposureMask(maskID(index), exposure);
    v1::SelectionPart* part = mask.mutable_selection()->mutable_parts(0);
    part->mutable_luminance_range()->set_low(10.0 + index);
    part->mutable_luminance_range()->set_high(90);
    part->mutable_luminance_range()->set_falloff(20);
    return mask;
}

// Gives the version `masks` masks in one revision; false on a failure.
bool insertMasks(const std::shared_ptr<client::PalomirHost>& host, const std::string& version,
                 int masks, std::string* error) {
    v1::GetDocumentRequest get;
    get.set_version_id(version);
    const auto document = wait(client::EditServiceClient(host).getDocument(get));
    if (!document.ok()) {
        *error = document.error().message;
        return false;
    }
    v1::ApplyOperationsRequest apply;
    apply.set_version_id(version);
    apply.set_actor(v1::ACTOR_USER);
    apply.set_expected_revision(document.value().revision());
    for (int i = 0; i < masks; ++i) {
        v1::InsertLocalAdjustment* insert =
            apply.add_operations()->mutable_insert_local_adjustment();
        insert->set_index(static_cast<std::uint32_t>(i));
        *insert->mutable_local_adjustment() = benchMask(i, 0.1);
    }
    const auto applied = wait(client::EditServiceClient(host).applyOperations(apply));
    if (!applied.ok()) *error = applied.error().message;
    return applied.ok();
}

void modelMaskedDrag(benchmark::State& state, bool onMask) {
    ensureApplication();
    const int masks = static_cast<int>(state.range(0));
    ElephantsLibrary library;
    const std::optional<std::string> version = library.start(state);
    if (!version) return;
    std::string error;
    if (masks > 0 && !insertMasks(library.host(), *version, masks, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    client::MemoryPreferenceStore preferences;
    client::SystemClock clock;
    DevelopModel model(library.host(), *library.backend().events(), preferences, clock);
    model.layOut(QRectF(0, 0, kWidth, kHeight), QRectF(0, 0, kWidth, kHeight), 1);
    model.open(*version);
    runUntil([&] {
        return (model.renderViewport().frame().has_value() &&
                !model.renderViewport().awaitsFrame()) ||
               model.failure().has_value();
    });
    if (model.failure()) {
        state.SkipWithError(model.failure()->message.c_str());
        return;
    }
    fittedViewport() = model.renderViewport().sentViewport();
    const std::string mask = maskID(masks / 2);
    auto step = [&](double value) {
        if (onMask) {
            model.maskEditing().setMaskParameter(mask, "exposure", value,
                                                 style::ChangePhase::ongoing);
        } else {
            model.setParameter("exposure", "exposure_ev", value, style::ChangePhase::ongoing);
        }
        const int request = model.renderViewport().draftRequest();
        runUntil([&] {
            return model.renderViewport().shownDraftRequest() >= request ||
                   model.failure().has_value();
        });
    };
    step(stepValue(kMaskedSteps));
    std::vector<double> times;
    std::vector<double> gui;
    int done = 0;
    for (auto _ : state) {
        QElapsedTimer elapsed;
        const double cpu = threadCpuMilliseconds();
        elapsed.start();
        step(stepValue(done++));
        const double seconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        times.push_back(seconds * 1000);
        gui.push_back(threadCpuMilliseconds() - cpu);
        if (model.failure()) {
            state.SkipWithError(model.failure()->message.c_str());
            break;
        }
    }
    if (onMask) {
        model.maskEditing().discardMaskDraft(mask);
    } else {
        model.setParameter("exposure", "exposure_ev", 0, style::ChangePhase::ended);
    }
    runUntil([&] { return model.work()->waitingChanges == 0; });
    model.open(std::nullopt);
    QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    reportMedian(state, times);
    reportMedian(state, "gui_cpu_ms", gui);
}

void bareMaskedDrag(benchmark::State& state, bool onMask) {
    ensureApplication();
    const int masks = static_cast<int>(state.range(0));
    ElephantsLibrary library;
    const std::optional<std::string> version = library.start(state);
    if (!version) return;
    std::string error;
    if (masks > 0 && !insertMasks(library.host(), *version, masks, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    BareSession session(library.host());
    if (!session.open(state, *version, bareViewport())) return;
    auto draftStep = [&](double value) -> bool {
        v1::SetDraftRequest draft;
        if (onMask) {
            *draft.add_operations()->mutable_update_local_adjustment()->mutable_local_adjustment() =
                benchMask(masks / 2, value);
        } else {
            v1::SetParameter* parameter = draft.add_operations()->mutable_set_parameter();
            parameter->set_adjustment("exposure");
            parameter->set_parameter("exposure_ev");
            parameter->mutable_value()->set_number(value);
        }
        return session.draft(state, std::move(draft)).has_value();
    };
    if (!draftStep(stepValue(kMaskedSteps))) return;
    BareSteps steps;
    std::vector<double> gui;
    int done = 0;
    for (auto _ : state) {
        QElapsedTimer elapsed;
        const double cpu = threadCpuMilliseconds();
        elapsed.start();
        const bool taken = draftStep(stepValue(done++));
        const double seconds = static_cast<double>(elapsed.nsecsElapsed()) / 1e9;
        state.SetIterationTime(seconds);
        steps.add(session, seconds * 1000);
        gui.push_back(threadCpuMilliseconds() - cpu);
        if (!taken) break;
    }
    steps.report(state, session);
    reportMedian(state, "gui_cpu_ms", gui);
}

void BM_MaskedDevelopMaskDrag(benchmark::State& state) { modelMaskedDrag(state, true); }
void BM_MaskedBareMaskSetDraft(benchmark::State& state) { bareMaskedDrag(state, true); }
void BM_MaskedDevelopGlobalDrag(benchmark::State& state) { modelMaskedDrag(state, false); }
void BM_MaskedBareGlobalSetDraft(benchmark::State& state) { bareMaskedDrag(state, false); }
BENCHMARK(BM_MaskedDevelopMaskDrag)
    ->Arg(32)
    ->Iterations(kMaskedSteps)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskedBareMaskSetDraft)
    ->Arg(32)
    ->Iterations(kMaskedSteps)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskedDevelopGlobalDrag)
    ->Arg(0)
    ->Arg(8)
    ->Arg(32)
    ->Iterations(kMaskedSteps)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MaskedBareGlobalSetDraft)
    ->Arg(0)
    ->Arg(8)
    ->Arg(32)
    ->Iterations(kMaskedSteps)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace palomir::develop
