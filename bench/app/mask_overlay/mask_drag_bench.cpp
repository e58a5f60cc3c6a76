// One drag step of the mask overlay over the real library, on the 17.9 MP
// Bayer mosaic of the Elephants picture in the mask tool of a 2560 × 1440
// develop viewport, offscreen, from the pointer move to the frame that shows
// the step, the overlay repainted:
//
// - BM_MaskLinearHandleStep: the start handle of a linear gradient; the step
//   maps the pointer through the renderer and drafts the mask.
// - BM_MaskPaintStep/0 and /50: one more point of a brush stroke that already
//   holds 2000, feather 0 (trails drawn sharp) and 50 (trails blurred); the
//   painter maps the point and the whole stroke is drafted.
// - BM_MaskTrailsPicture/0 and /50: the overlay's trail picture alone for a
//   2000-point stroke over the 2560 × 1440 overlay, without and with blur.
// - BM_BareMaskLinearStep and BM_BareMaskPaintStep/0 and /50: the same
//   steps' bare MapPoints and SetDraft through the typed client on a session
//   of the same viewport, to the frame that carries the draft, in the same
//   run: the overlay's side records the mask it started from, and per step
//   the point it mapped and the mask it drafted, and the bare side sends
//   just those, so that both ask the renderer for the same pictures in the
//   same order (a path of its own would let the render cache serve the bare
//   side steps the overlay's side renders anew).
//
// Each reports "median_ms" and "p99_ms"; the overlay's steps also report the
// GUI thread's processor time per step ("gui_cpu_median_ms") and the
// overlay's own part ("overlay_median_ms": handling the move and drawing
// itself without the photo) and the time until the step's draft is sent
// ("to_draft_median_ms": the mapping through the renderer) and from the
// arrival of the frame that shows it to the step's end ("frame_to_shown_median_ms":
// taking the frame in, converting and painting it, which the bare side does
// not). The aim: a step adds at most 5 ms to its bare calls.

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "palomir/develop/masks/brush_rings.hpp"
#include "palomir/develop/masks/mask_overlay.hpp"
#include "tools/tool_on_photo.hpp"

namespace palomir::develop {
namespace {

namespace v1 = palomir::v1;

constexpr int kSteps = 60;
constexpr int kStroke = 2000;
constexpr int kWidth = 2560;
constexpr int kHeight = 1440;

using bench::BareSession;
using bench::ElephantsLibrary;
using bench::reportSteps;
using bench::runUntil;
using bench::sendMouse;
using bench::ToolOnPhoto;

// What the overlay's side did, for the bare side to do the same.
struct Recorded {
    std::optional<v1::Viewport> viewport;
    // The mask in the document before the drag, and as the untimed step
    // before the timed ones drafted it.
    std::optional<v1::LocalAdjustment> mask;
    std::optional<v1::LocalAdjustment> warmUp;
    // Per step, in order: the pointer's place in the photo (normalised
    // display points) and the mask the step drafted.
    std::vector<std::pair<QPointF, v1::LocalAdjustment>> steps;
};
Recorded& recorded(const std::string& name) {
    static std::map<std::string, Recorded> all;
    return all[name];
}

// A zigzag of points 3 points apart across the overlay, in its points.
QPointF strokePoint(int i, QSizeF size) {
    const double x = 40 + std::fmod(3.0 * i, size.width() - 80);
    const double row = std::floor(3.0 * i / (size.width() - 80));
    return QPointF(x, 40 + std::fmod(40 * row, size.height() - 80) + 10 * std::sin(i * 0.05));
}

// The mask tool over the Elephants mosaic in a 2560 × 1440 viewport.
class MaskTool {
  public:
    bool start(benchmark::State& state) {
        if (!photo_.start(state, Tool::mask)) return false;
        overlay_ = photo_.viewport().findChild<MaskOverlay*>();
        if (!overlay_) {
            state.SkipWithError("the mask tool shows no overlay");
            return false;
        }
        return true;
    }
    bool addMask(PartKind kind, const std::string& name) {
        DevelopModel& model = photo_.model();
        const std::uint32_t revision = model.revision();
        model.maskEditing().addMask(kind);
        runUntil([&] { return model.revision() > revision || model.failure(); });
        if (!settled()) return false;
        runUntil([&] { return overlay_->anchorsSettled(); });
        if (!model.maskEditing().selectedMask()) return false;
        // The bare side asks for the same picture: this viewport, mask overlay included.
        record_ = &recorded(name);
        *record_ = Recorded{model.renderViewport().sentViewport(),
                            model.maskEditing().selectedMask(),
                            std::nullopt,
                            {}};
        return true;
    }
    bool settled() { return photo_.settled(); }
    double step(QPointF at, std::vector<double>* cpu = nullptr) {
        const double ms = photo_.step(*overlay_, at, cpu);
        const std::optional<v1::LocalAdjustment> drafted =
            photo_.model().maskEditing().selectedMask();
        if (record_ && drafted)
            record_->steps.emplace_back(
                QPointF(at.x() / overlay_->width(), at.y() / overlay_->height()), *drafted);
        return ms;
    }
    // The untimed step before the timed ones: the bare side drafts its mask
    // untimed too.
    void warmUp(QPointF at) {
        step(at);
        settled();
        if (!record_ || record_->steps.empty()) return;
        record_->warmUp = record_->steps.back().second;
        record_->steps.clear();
    }
    void close() { photo_.close(); }

    DevelopModel& model() { return photo_.model(); }
    MaskOverlay& overlay() { return *overlay_; }
    std::vector<double>& overlayTimes() { return photo_.layerTimes; }
    std::vector<double>& draftTimes() { return photo_.draftTimes; }
    std::vector<double>& shownTimes() { return photo_.shownTimes; }

  private:
    ToolOnPhoto photo_;
    MaskOverlay* overlay_ = nullptr;
    Recorded* record_ = nullptr;
};

void BM_MaskLinearHandleStep(benchmark::State& state) {
    MaskTool tool;
    if (!tool.start(state) || !tool.addMask(PartKind::linearGradient, "linear")) return;
    MaskOverlay& overlay = tool.overlay();
    if (overlay.anchors().size() != 2) {
        state.SkipWithError("the gradient has no handles");
        return;
    }
    const QPointF start = overlay.points()[0];
    sendMouse(&overlay, QEvent::MouseButtonPress, start, Qt::LeftButton);
    tool.warmUp(start + QPointF(3, 2));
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
    sendMouse(&overlay, QEvent::MouseButtonRelease, start, Qt::NoButton);
    state.counters["overlay_w"] = overlay.width();
    state.counters["overlay_h"] = overlay.height();
    tool.close();
    bench::reportMedian(state, "to_draft_median_ms", tool.draftTimes());
    bench::reportMedian(state, "frame_to_shown_median_ms", tool.shownTimes());
    reportSteps(state, times, cpu, tool.overlayTimes());
}
BENCHMARK(BM_MaskLinearHandleStep)
    ->Iterations(kSteps)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_MaskPaintStep(benchmark::State& state) {
    MaskTool tool;
    if (!tool.start(state) ||
        !tool.addMask(PartKind::brush, "paint/" + std::to_string(state.range(0))))
        return;
    BrushSettings brush = tool.model().maskEditing().brush();
    brush.size = 20;
    brush.feather = static_cast<double>(state.range(0));
    tool.model().maskEditing().setBrush(brush);
    MaskOverlay& overlay = tool.overlay();
    const QSizeF size = overlay.size();
    sendMouse(&overlay, QEvent::MouseButtonPress, strokePoint(0, size), Qt::LeftButton);
    for (int i = 1; i < kStroke; ++i)
        sendMouse(&overlay, QEvent::MouseMove, strokePoint(i, size), Qt::LeftButton);
    tool.settled();
    tool.warmUp(strokePoint(kStroke, size));
    std::vector<double> times;
    std::vector<double> cpu;
    int i = kStroke + 1;
    double trailPoints = 0;
    for (auto _ : state) {
        const double ms = tool.step(strokePoint(i++, size), &cpu);
        state.SetIterationTime(ms / 1000);
        times.push_back(ms);
        for (const auto& trail : overlay.trailsView().strokes)
            trailPoints += static_cast<double>(trail.size());
    }
    // How much of the stroke the overlay still draws itself, on average.
    state.counters["trail_points"] = trailPoints / kSteps;
    sendMouse(&overlay, QEvent::MouseButtonRelease, strokePoint(i - 1, size), Qt::NoButton);
    tool.settled();
    tool.close();
    bench::reportMedian(state, "to_draft_median_ms", tool.draftTimes());
    bench::reportMedian(state, "frame_to_shown_median_ms", tool.shownTimes());
    reportSteps(state, times, cpu, tool.overlayTimes());
}
BENCHMARK(BM_MaskPaintStep)
    ->Arg(0)
    ->Arg(50)
    ->Iterations(kSteps)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_MaskTrailsPicture(benchmark::State& state) {
    BrushTrailsView trails;
    trails.radius = 20;
    trails.feather = static_cast<double>(state.range(0));
    trails.appearance = BrushTrailsView::Appearance::selection(0.5);
    std::vector<QPointF> stroke;
    stroke.reserve(kStroke);
    for (int i = 0; i < kStroke; ++i) stroke.push_back(strokePoint(i, QSizeF(kWidth, kHeight)));
    trails.strokes = {stroke};
    QImage target(QSize(kWidth, kHeight), QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::gray);
    std::vector<double> times;
    for (auto _ : state) {
        QElapsedTimer elapsed;
        elapsed.start();
        QPainter painter(&target);
        trails.paint(painter, QSizeF(kWidth, kHeight), 1);
        painter.end();
        const double ms = static_cast<double>(elapsed.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1000);
        times.push_back(ms);
    }
    reportSteps(state, times);
}
BENCHMARK(BM_MaskTrailsPicture)
    ->Arg(0)
    ->Arg(50)
    ->Iterations(kSteps)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The bare side: the recorded mask put into the version, a session at the
// same viewport, and per recorded step one MapPoints of its point and one
// SetDraft of its mask.
void bareStep(benchmark::State& state, const std::string& name) {
    const Recorded& record = recorded(name);
    if (!record.mask || !record.warmUp || record.steps.empty()) {
        state.SkipWithError("run the overlay's side first");
        return;
    }
    ElephantsLibrary library;
    const std::optional<std::string> version = library.start(state);
    if (!version) return;
    v1::ApplyOperationsRequest insert;
    insert.set_version_id(*version);
    insert.set_actor(v1::ACTOR_USER);
    insert.mutable_operations()->Add()->mutable_insert_local_adjustment()->set_index(0);
    *insert.mutable_operations(0)->mutable_insert_local_adjustment()->mutable_local_adjustment() =
        *record.mask;
    v1::GetDocumentRequest get;
    get.set_version_id(*version);
    const auto document = bench::wait(client::EditServiceClient(library.host()).getDocument(get));
    if (!document.ok()) {
        state.SkipWithError(document.error().message.c_str());
        return;
    }
    insert.set_expected_revision(document.value().revision());
    const auto inserted =
        bench::wait(client::EditServiceClient(library.host()).applyOperations(insert));
    if (!inserted.ok()) {
        state.SkipWithError(inserted.error().message.c_str());
        return;
    }
    BareSession session(library.host());
    if (!session.open(state, *version, record.viewport.value_or(v1::Viewport()))) return;
    const client::RenderServiceClient render(library.host());
    const auto draftOf = [](const v1::LocalAdjustment& mask) {
        v1::SetDraftRequest draft;
        *draft.add_operations()->mutable_update_local_adjustment()->mutable_local_adjustment() =
            mask;
        return draft;
    };
    // Untimed, as the overlay's side drafted before its timed steps.
    if (!session.draft(state, draftOf(*record.warmUp))) return;
    std::vector<double> times;
    std::vector<double> mapTimes;
    std::size_t index = 0;
    for (auto _ : state) {
        const auto& [at, mask] = record.steps[index++ % record.steps.size()];
        QElapsedTimer elapsed;
        elapsed.start();
        v1::MapPointsRequest map;
        map.set_session_id(session.sessionID());
        map.set_from(v1::COORDINATE_SPACE_CROPPED_OUTPUT);
        map.set_to(v1::COORDINATE_SPACE_SOURCE);
        v1::NormalizedPoint* asked = map.add_points();
        asked->set_x(at.x());
        asked->set_y(at.y());
        const auto mapped = bench::wait(render.mapPoints(map));
        mapTimes.push_back(static_cast<double>(elapsed.nsecsElapsed()) / 1e6);
        if (!mapped.ok() || mapped.value().points_size() != 1) {
            state.SkipWithError("MapPoints failed");
            break;
        }
        const std::optional<std::uint64_t> number = session.draft(state, draftOf(mask));
        const double ms = static_cast<double>(elapsed.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1000);
        times.push_back(ms);
        if (!number) break;
    }
    bench::reportMedian(state, "to_draft_median_ms", std::move(mapTimes));
    reportSteps(state, times);
}

void BM_BareMaskLinearStep(benchmark::State& state) { bareStep(state, "linear"); }
BENCHMARK(BM_BareMaskLinearStep)
    ->Iterations(kSteps)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void BM_BareMaskPaintStep(benchmark::State& state) {
    bareStep(state, "paint/" + std::to_string(state.range(0)));
}
BENCHMARK(BM_BareMaskPaintStep)
    ->Arg(0)
    ->Arg(50)
    ->Iterations(kSteps)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace palomir::develop
