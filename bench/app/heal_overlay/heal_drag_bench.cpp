// One spot drag step of the retouch tool's overlay over the real library,
// on the 17.9 MP Bayer mosaic of the Elephants picture with 20 spots on it,
// in the retouch tool of a 2560 × 1440 develop viewport, offscreen, from the
// pointer move to the frame that shows the step, the overlay repainted:
//
// - BM_HealSpotDragStep: the first spot's handle dragged; the step maps the
//   pointer through the renderer and drafts the moved spot.
// - BM_BareHealSpotStep: the same step's bare MapPoints and SetDraft through
//   the typed client on a session of the same viewport over a version
//   holding the same 20 spots, to the frame that carries the draft, in the
//   same run.
//
// Each reports "median_ms" and "p99_ms"; the overlay's step also reports the
// GUI thread's processor time per step ("gui_cpu_median_ms"), the overlay's
// own part ("overlay_median_ms": handling the move and drawing itself
// without the photo) and the time until the step's draft is sent
// ("to_draft_median_ms"). The aim: a step adds at most 5 ms to its bare calls.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleFactory>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "develop_bench_support.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/develop_viewport.hpp"
#include "palomir/develop/heal_overlay.hpp"
#include "palomir/develop/retouch_spots.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop {
namespace {

namespace v1 = palomir::v1;

constexpr int k_steps = 60;
constexpr int k_spots = 20;
constexpr int k_width = 2560;
constexpr int k_height = 1440;
constexpr double k_radius = 0.01;

using bench::BareSession;
using bench::ElephantsLibrary;
using bench::runUntil;

std::optional<v1::Viewport>& fittedViewport() {
    static std::optional<v1::Viewport> viewport;
    return viewport;
}

// The spots' places: a 5 × 4 grid over the photo, in source coordinates.
QPointF spotPlace(int i) { return QPointF(0.12 + 0.16 * (i % 5), 0.15 + 0.2 * (i / 5)); }

void send(QWidget* target, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
    QMouseEvent event(type, at, target->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

void report(benchmark::State& state, std::vector<double> milliseconds, std::vector<double> cpu = {},
            std::vector<double> overlay = {}) {
    if (!cpu.empty()) bench::reportMedian(state, "gui_cpu_median_ms", std::move(cpu));
    if (!overlay.empty()) bench::reportMedian(state, "overlay_median_ms", std::move(overlay));
    if (milliseconds.empty()) return;
    std::sort(milliseconds.begin(), milliseconds.end());
    state.counters["median_ms"] = milliseconds[milliseconds.size() / 2];
    const std::size_t p99 = std::min(
        milliseconds.size() - 1, std::size_t(std::ceil(0.99 * double(milliseconds.size()))) - 1);
    state.counters["p99_ms"] = milliseconds[p99];
}

// The retouch tool over the Elephants mosaic in a 2560 × 1440 viewport.
class HealTool {
  public:
    bool start(benchmark::State& state) {
        version_ = library_.start(state);
        if (!version_) return false;
        model_ = std::make_unique<DevelopModel>(library_.host(), *library_.backend().events(),
                                                preferences_, clock_);
        runUntil([&] { return !model_->layout().adjustments().empty(); });
        style::ViewContext::install(&window_);
        window_.resize(k_width, k_height);
        viewport_ = new DevelopViewport(*model_, clock_, &window_);
        viewport_->setGeometry(0, 0, k_width, k_height);
        viewport_->setFree(QRectF(0, 0, k_width, k_height));
        window_.show();
        model_->open(*version_);
        if (!settled() || model_->failure()) {
            state.SkipWithError(model_->failure() ? model_->failure()->message.c_str()
                                                  : "no frame");
            return false;
        }
        model_->selectTool(Tool::heal);
        overlay_ = viewport_->findChild<HealOverlay*>();
        if (!overlay_ || !overlay_->isVisible()) {
            state.SkipWithError("the retouch tool shows no overlay");
            return false;
        }
        const std::uint32_t revision = model_->revision();
        for (int i = 0; i < k_spots; ++i) model_->addSpot(spotPlace(i), k_radius);
        runUntil([&] { return model_->revision() >= revision + k_spots || model_->failure(); });
        if (!settled()) return false;
        runUntil([&] { return overlay_->placesSettled(); });
        if (overlay_->anchors().size() != std::size_t(k_spots)) {
            state.SkipWithError("the spots were not placed");
            return false;
        }
        fittedViewport() = model_->sentViewport();
        return true;
    }
    // The newest draft's frame is shown and nothing more is awaited.
    bool settled() {
        runUntil([&] {
            return (model_->frame() && !model_->awaitsFrame() &&
                    model_->shownDraftRequest() >= model_->draftRequest() &&
                    (!model_->work() || model_->work()->waitingChanges == 0)) ||
                   model_->failure().has_value();
        });
        return !model_->failure();
    }
    // One step: the move, the draft it makes, its frame and the repaint; the
    // GUI thread's own processor time in it goes to `cpu`.
    double step(QPointF at, std::vector<double>* cpu = nullptr) {
        const int drafted = model_->draftRequest();
        const double cpuBefore = bench::threadCpuMilliseconds();
        QElapsedTimer elapsed;
        elapsed.start();
        QElapsedTimer own;
        own.start();
        send(overlay_, QEvent::MouseMove, at, Qt::LeftButton);
        double overlayMs = static_cast<double>(own.nsecsElapsed()) / 1e6;
        runUntil([&] { return model_->draftRequest() > drafted || model_->failure().has_value(); });
        draftTimes.push_back(static_cast<double>(elapsed.nsecsElapsed()) / 1e6);
        runUntil([&] {
            return (model_->draftRequest() > drafted &&
                    model_->shownDraftRequest() >= model_->draftRequest()) ||
                   model_->failure().has_value();
        });
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        const double ms = static_cast<double>(elapsed.nsecsElapsed()) / 1e6;
        if (cpu) cpu->push_back(bench::threadCpuMilliseconds() - cpuBefore);
        // The overlay's own drawing, without the photo under it, outside the step's time.
        if (ownPicture_.size() != overlay_->size())
            ownPicture_ = QImage(overlay_->size(), QImage::Format_ARGB32_Premultiplied);
        ownPicture_.fill(Qt::transparent);
        own.restart();
        overlay_->render(&ownPicture_, QPoint(), QRegion(), QWidget::DrawChildren);
        overlayMs += static_cast<double>(own.nsecsElapsed()) / 1e6;
        overlayTimes.push_back(overlayMs);
        return ms;
    }
    void close() {
        model_->open(std::nullopt);
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }

    HealOverlay& overlay() { return *overlay_; }
    DevelopModel& model() { return *model_; }
    std::vector<double> overlayTimes;
    std::vector<double> draftTimes;

  private:
    ElephantsLibrary library_;
    std::optional<std::string> version_;
    client::MemoryPreferenceStore preferences_;
    client::SystemClock clock_;
    std::unique_ptr<DevelopModel> model_;
    QWidget window_;
    DevelopViewport* viewport_ = nullptr;
    HealOverlay* overlay_ = nullptr;
    QImage ownPicture_;
};

void BM_HealSpotDragStep(benchmark::State& state) {
    HealTool tool;
    if (!tool.start(state)) return;
    HealOverlay& overlay = tool.overlay();
    const std::string id = tool.model().spots().front().id();
    const QPointF start = overlay.places().at(id).spot;
    send(&overlay, QEvent::MouseButtonPress, start, Qt::LeftButton);
    tool.step(start + QPointF(3, 2));
    std::vector<double> times;
    std::vector<double> cpu;
    int step = 1;
    for (auto _ : state) {
        const double offset = 3 + 2 * (step % 20) * ((step / 20) % 2 == 0 ? 1 : -1);
        ++step;
        const double ms = tool.step(start + QPointF(offset, offset * 0.6), &cpu);
        state.SetIterationTime(ms / 1000);
        times.push_back(ms);
    }
    send(&overlay, QEvent::MouseButtonRelease, start, Qt::NoButton);
    tool.settled();
    state.counters["spots"] = double(tool.model().spots().size());
    tool.close();
    bench::reportMedian(state, "to_draft_median_ms", tool.draftTimes);
    report(state, times, cpu, tool.overlayTimes);
}
BENCHMARK(BM_HealSpotDragStep)->Iterations(k_steps)->UseManualTime()->Unit(benchmark::kMillisecond);

// The bare side: the same 20 spots put into the version, a session at the
// same viewport, and per step one MapPoints and one SetDraft of the moved spot.
void BM_BareHealSpotStep(benchmark::State& state) {
    ElephantsLibrary library;
    const std::optional<std::string> version = library.start(state);
    if (!version) return;
    const client::EditServiceClient edits(library.host());
    v1::GetDocumentRequest get;
    get.set_version_id(*version);
    const auto document = bench::wait(edits.getDocument(get));
    if (!document.ok()) {
        state.SkipWithError(document.error().message.c_str());
        return;
    }
    v1::ApplyOperationsRequest insert;
    insert.set_version_id(*version);
    insert.set_actor(v1::ACTOR_USER);
    insert.set_expected_revision(document.value().revision());
    std::vector<v1::RetouchSpot> spots;
    for (int i = 0; i < k_spots; ++i) {
        spots.push_back(
            ellipseSpot(newSpotID(), spotPlace(i), k_radius, v1::RETOUCH_MODE_HEAL, 50));
        v1::Operation* operation = insert.add_operations();
        operation->mutable_insert_retouch_spot()->set_index(std::uint32_t(i));
        *operation->mutable_insert_retouch_spot()->mutable_spot() = spots.back();
    }
    const auto inserted = bench::wait(edits.applyOperations(insert));
    if (!inserted.ok()) {
        state.SkipWithError(inserted.error().message.c_str());
        return;
    }
    BareSession session(library.host());
    if (!session.open(state, *version, fittedViewport().value_or(v1::Viewport()))) return;
    const client::RenderServiceClient render(library.host());
    std::vector<double> times;
    std::vector<double> mapTimes;
    int step = 1;
    for (auto _ : state) {
        const double offset = 0.001 * (step++ % 20 + 1);
        QElapsedTimer elapsed;
        elapsed.start();
        v1::MapPointsRequest map;
        map.set_session_id(session.sessionID());
        map.set_from(v1::COORDINATE_SPACE_CROPPED_OUTPUT);
        map.set_to(v1::COORDINATE_SPACE_SOURCE);
        v1::NormalizedPoint* asked = map.add_points();
        asked->set_x(spotPlace(0).x() + offset);
        asked->set_y(spotPlace(0).y() + offset);
        const auto mapped = bench::wait(render.mapPoints(map));
        mapTimes.push_back(static_cast<double>(elapsed.nsecsElapsed()) / 1e6);
        if (!mapped.ok() || mapped.value().points_size() != 1) {
            state.SkipWithError("MapPoints failed");
            break;
        }
        const v1::NormalizedPoint to = mapped.value().points(0).point();
        v1::SetDraftRequest draft;
        *draft.add_operations()->mutable_update_retouch_spot()->mutable_spot() =
            moved(spots.front(), QPointF(to.x(), to.y()));
        const std::optional<std::uint64_t> number = session.draft(state, std::move(draft));
        const double ms = static_cast<double>(elapsed.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1000);
        times.push_back(ms);
        if (!number) break;
    }
    bench::reportMedian(state, "to_draft_median_ms", std::move(mapTimes));
    report(state, times);
}
BENCHMARK(BM_BareHealSpotStep)->Iterations(k_steps)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace palomir::develop

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qunsetenv("QT_QPA_PLATFORMTHEME");
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(
        Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
    QApplication application(argc, argv);
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
