// One spot drag step of the retouch tool's overlay over the real library,
// on the 17.9 MP Bayer mosaic of the Elephants picture with 20 spots on it,
// in the retouch tool of a 2560 × 1440 develop viewport, offscreen, from the
// pointer move to the frame that shows the step, the overlay repainted:
//
// - BM_HealSpotDragStep: the first spot's handle dragged; the step maps the
//   pointer through the renderer and drafts the moved spot.
// - BM_BareHealSpotStep: the same steps' bare MapPoints and SetDraft through
//   the typed client on a session of the same viewport over a version
//   holding the same 20 spots, to the frame that carries the draft, in the
//   same run: the overlay's side records the spots it started from, and per
//   step the point it mapped and the spot it drafted, and the bare side sends
//   just those, so that both ask the renderer for the same pictures in the
//   same order.
//
// Each reports "median_ms" and "p99_ms"; the overlay's step also reports the
// GUI thread's processor time per step ("gui_cpu_median_ms"), the overlay's
// own part ("overlay_median_ms": handling the move and drawing itself
// without the photo) and the time until the step's draft is sent
// ("to_draft_median_ms"). The aim: a step adds at most 5 ms to its bare calls.

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "palomir/develop/retouch/heal_overlay.hpp"
#include "tools/tool_on_photo.hpp"

namespace palomir::develop {
namespace {

namespace v1 = palomir::v1;

constexpr int kSteps = 60;
constexpr int kSpots = 20;
constexpr double kRadius = 0.01;

using bench::BareSession;
using bench::ElephantsLibrary;
using bench::reportMedian;
using bench::reportSteps;
using bench::runUntil;
using bench::sendMouse;
using bench::ToolOnPhoto;

// What the overlay's side did, for the bare side to do the same.
struct Recorded {
    std::optional<v1::Viewport> viewport;
    // The spots in the document before the drag, and the spot as the untimed
    // step before the timed ones drafted it.
    std::vector<v1::RetouchSpot> spots;
    std::optional<v1::RetouchSpot> warmUp;
    // Per step, in order: the pointer's place in the photo (normalised
    // display points) and the spot the step drafted.
    std::vector<std::pair<QPointF, v1::RetouchSpot>> steps;
};
Recorded& recorded() {
    static Recorded record;
    return record;
}

// The spots' places: a 5 × 4 grid over the photo, in source coordinates.
QPointF spotPlace(int i) {
    const int row = i / 5;
    return QPointF(0.12 + 0.16 * (i % 5), 0.15 + 0.2 * row);
}

// The retouch tool with the spots placed on the photo.
class HealTool {
  public:
    bool start(benchmark::State& state) {
        if (!photo_.start(state, Tool::heal)) return false;
        overlay_ = photo_.viewport().findChild<HealOverlay*>();
        if (!overlay_ || !overlay_->isVisible()) {
            state.SkipWithError("the retouch tool shows no overlay");
            return false;
        }
        DevelopModel& model = photo_.model();
        const std::uint32_t revision = model.revision();
        for (int i = 0; i < kSpots; ++i) model.spotEditing().addSpot(spotPlace(i), kRadius);
        runUntil([&] { return model.revision() >= revision + kSpots || model.failure(); });
        if (!photo_.settled()) return false;
        runUntil([&] { return overlay_->placesSettled(); });
        if (overlay_->anchors().size() != std::size_t(kSpots)) {
            state.SkipWithError("the spots were not placed");
            return false;
        }
        // The bare side asks for the same picture.
        recorded() = Recorded{
            model.renderViewport().sentViewport(), model.spotEditing().spots(), std::nullopt, {}};
        return true;
    }

    // One step; its point and drafted spot are recorded.
    double step(QPointF at, std::vector<double>* cpu = nullptr) {
        const double ms = photo_.step(*overlay_, at, cpu);
        const auto& drafts = photo_.model().liveDrafts().draftSpots();
        if (drafts.size() == 1)
            recorded().steps.emplace_back(
                QPointF(at.x() / overlay_->width(), at.y() / overlay_->height()),
                drafts.begin()->second);
        return ms;
    }
    // The untimed step before the timed ones: the bare side drafts its spot
    // untimed too.
    void warmUp(QPointF at) {
        step(at);
        photo_.settled();
        Recorded& record = recorded();
        if (record.steps.empty()) return;
        record.warmUp = record.steps.back().second;
        record.steps.clear();
    }

    ToolOnPhoto& photo() { return photo_; }
    HealOverlay& overlay() { return *overlay_; }

  private:
    ToolOnPhoto photo_;
    HealOverlay* overlay_ = nullptr;
};

void BM_HealSpotDragStep(benchmark::State& state) {
    HealTool tool;
    if (!tool.start(state)) return;
    HealOverlay& overlay = tool.overlay();
    ToolOnPhoto& photo = tool.photo();
    const std::string id = photo.model().spotEditing().spots().front().id();
    const QPointF start = overlay.places().at(id).spot;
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
    photo.settled();
    state.counters["spots"] = double(photo.model().spotEditing().spots().size());
    photo.close();
    reportMedian(state, "to_draft_median_ms", photo.draftTimes);
    reportSteps(state, times, cpu, photo.layerTimes);
}
BENCHMARK(BM_HealSpotDragStep)->Iterations(kSteps)->UseManualTime()->Unit(benchmark::kMillisecond);

// The bare side: the recorded spots put into the version, a session at the
// same viewport, and per recorded step one MapPoints of its point and one
// SetDraft of its spot.
void BM_BareHealSpotStep(benchmark::State& state) {
    const Recorded& record = recorded();
    if (record.spots.empty() || !record.warmUp || record.steps.empty()) {
        state.SkipWithError("run the overlay's side first");
        return;
    }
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
    for (std::size_t i = 0; i < record.spots.size(); ++i) {
        v1::Operation* operation = insert.add_operations();
        operation->mutable_insert_retouch_spot()->set_index(std::uint32_t(i));
        *operation->mutable_insert_retouch_spot()->mutable_spot() = record.spots[i];
    }
    const auto inserted = bench::wait(edits.applyOperations(insert));
    if (!inserted.ok()) {
        state.SkipWithError(inserted.error().message.c_str());
        return;
    }
    BareSession session(library.host());
    if (!session.open(state, *version, record.viewport.value_or(v1::Viewport()))) return;
    const client::RenderServiceClient render(library.host());
    const auto draftOf = [](const v1::RetouchSpot& spot) {
        v1::SetDraftRequest draft;
        *draft.add_operations()->mutable_update_retouch_spot()->mutable_spot() = spot;
        return draft;
    };
    // Untimed, as the overlay's side drafted before its timed steps.
    if (!session.draft(state, draftOf(*record.warmUp))) return;
    std::vector<double> times;
    std::vector<double> mapTimes;
    std::size_t index = 0;
    for (auto _ : state) {
        const auto& [at, spot] = record.steps[index++ % record.steps.size()];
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
        const std::optional<std::uint64_t> number = session.draft(state, draftOf(spot));
        const double ms = static_cast<double>(elapsed.nsecsElapsed()) / 1e6;
        state.SetIterationTime(ms / 1000);
        times.push_back(ms);
        if (!number) break;
    }
    reportMedian(state, "to_draft_median_ms", std::move(mapTimes));
    reportSteps(state, times);
}
BENCHMARK(BM_BareHealSpotStep)->Iterations(kSteps)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace palomir::develop
