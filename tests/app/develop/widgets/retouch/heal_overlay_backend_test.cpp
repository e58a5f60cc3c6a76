// The retouch tool's overlay in the develop viewport over the real library
// with the synthetic Bayer photo: a press released within 4 points adds a
// round spot where it was released, a longer one paints a spot from the press
// point, heal and clone spots get a source and remove spots none; dragging a
// spot moves its source and path on the screen and in the backend's
// document; dragging a source sets the offset, clamped, and leaves it when
// dropped on the centre; a tap on a handle selects without adding.

#include <QApplication>
#include <QMouseEvent>
#include <cmath>
#include <optional>
#include <vector>

#include "heal_skip.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/develop/retouch_spots.hpp"
#include "palomir/develop/viewport/tool_layers.hpp"
#include "viewport_backend_fixture.hpp"

namespace palomir::develop::testing {
namespace {

using palomir::testing::runUntil;
using Hit = HealOverlay::Hit;

// An unset offset message reads as (0, 0), so a spot without a source compares equal to QPointF().
QPointF offsetOf(const v1::RetouchSpot& spot) {
    return QPointF(spot.source_offset().x(), spot.source_offset().y());
}

// Every edit is awaited in two stages: first the model's revision rises, then the overlay has
// placed the spots on the new frame. A test that reads places() before both are done can see the
// places of the frame before.
class HealOverlayOverTheBackend : public ViewportOverTheBackend {
  protected:
    // The overlay is looked up only after the tool is selected and pending events have run. Its
    // geometry must equal the visible photo's rectangle, because normalised() and at() convert by
    // the overlay's own size alone. A null overlay ends the chain before it is dereferenced.
    bool enterHeal() {
        if (!start()) return false;
        model->selectTool(Tool::heal);
        if (!settled()) return false;
        palomir::testing::runPending();
        overlay = view->findChild<HealOverlay*>();
        return overlay && overlay->isVisible() &&
               overlay->geometry() == model->renderViewport().visibleGeometry().toAlignedRect() &&
               placed();
    }
    // Every edit done, a frame of it shown and the spots placed on it.
    bool placed() {
        return settled() && runUntil([&] { return overlay->placesSettled(); }, kGenerous);
    }
    // The revision must be read before the gesture. Read after it, the number may already include
    // the commit, and the wait would run into its time limit.
    bool committedAfter(std::uint32_t revision) {
        return runUntil([&] { return model->revision() > revision; }, kGenerous) && placed();
    }

    // The spots as the backend's own document holds them.
    std::vector<v1::RetouchSpot> storedSpots() {
        // Asks the service itself and not the model, so an edit that stayed local shows up as a
        // missing or unchanged spot. A failed call records a test failure and gives an empty list,
        // which is why callers assert the size before they index.
        v1::GetDocumentRequest request;
        request.set_version_id(versionID);
        const auto answer = wait(client::EditServiceClient(real.host()).getDocument(request));
        EXPECT_TRUE(answer.ok());
        if (!answer.ok()) return {};
        const auto& spots = answer.value().document().retouch_spots();
        return std::vector<v1::RetouchSpot>(spots.begin(), spots.end());
    }

    void send(QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        mouse(*overlay, type, at, buttons);
    }
    // A drag on the overlay whose every step's draft is waited for when asked.
    void drag(QPointF from, const std::vector<QPointF>& path, bool waitsForDrafts) {
        dragOn(*overlay, from, path, waitsForDrafts);
    }
    // There is no origin to subtract, so this converts displacements as well as points: on an
    // overlay 800 by 500, the shift (-40, 50) becomes (-0.05, 0.1).
    QPointF normalised(QPointF at) const {
        return QPointF(at.x() / overlay->width(), at.y() / overlay->height());
    }
    // The inverse of normalised(): fractions of the photo to overlay points.
    QPointF at(double x, double y) const {
        return QPointF(x * overlay->width(), y * overlay->height());
    }
    // Adds a spot with a press at `from` released after `path` in `mode`;
    // the new spot, committed and placed.
    std::optional<v1::RetouchSpot> make(v1::RetouchMode mode, QPointF from,
                                        const std::vector<QPointF>& path) {
        model->spotEditing().setSpotMode(mode);
        // Count and revision are both taken before the press, as the baseline for the checks after
        // it.
        const std::size_t before = model->spotEditing().spots().size();
        const std::uint32_t revision = model->revision();
        drag(from, path, false);
        // The count tells an added spot from another edit: a press that landed on an existing
        // handle could also raise the revision, by moving that spot.
        if (!committedAfter(revision) || model->spotEditing().spots().size() != before + 1)
            return std::nullopt;
        // A new spot is appended, so it is the last one.
        return model->spotEditing().spots().back();
    }
    void shot(const QString& name) { saveGrounds(QStringLiteral("heal-overlay-") + name); }

    HealOverlay* overlay = nullptr;
};

// All cases add to one document, so each press has to miss the handles and sources of the spots
// made before it; otherwise it would grab one of them and make() would give nothing.
TEST_F(HealOverlayOverTheBackend, ClicksAddRoundSpotsAndStrokesPaintThemWithASourceUnlessRemoving) {
    ENTER_HEAL_OR_SKIP();
    struct Case {
        const char* name;
        v1::RetouchMode mode;
        QPointF from;
        std::vector<QPointF> by;
        bool painted;
    };
    // The steps are in overlay points from the press. The heal click ends at (3, 2), about 3.6
    // points away and so under the 4; the clone stroke's first step (3, 3) is about 4.2 away and
    // already paints. An empty list releases right at the press.
    const std::vector<Case> cases = {
        {"a heal click", v1::RETOUCH_MODE_HEAL, {0.2, 0.25}, {{2, 1}, {3, 2}}, false},
        {"a clone click", v1::RETOUCH_MODE_CLONE, {0.4, 0.25}, {{-2, 3}}, false},
        {"a remove click", v1::RETOUCH_MODE_REMOVE, {0.6, 0.25}, {}, false},
        {"a heal stroke", v1::RETOUCH_MODE_HEAL, {0.15, 0.6}, {{4, 0}, {20, 6}, {40, 10}}, true},
        {"a clone stroke", v1::RETOUCH_MODE_CLONE, {0.4, 0.6}, {{3, 3}, {20, 20}}, true},
        {"a remove stroke", v1::RETOUCH_MODE_REMOVE, {0.65, 0.6}, {{0, 4}, {10, 30}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QPointF from = at(c.from.x(), c.from.y());
        std::vector<QPointF> path;
        for (const QPointF& by : c.by) path.push_back(from + by);
        const QPointF released = path.empty() ? from : path.back();
        const std::optional<v1::RetouchSpot> spot = make(c.mode, from, path);
        ASSERT_TRUE(spot);
        // The stroke being painted is a preview, and it must be gone once the committed spot is
        // shown in its place.
        EXPECT_TRUE(overlay->painting().empty());
        EXPECT_EQ(spot->mode(), c.mode);
        EXPECT_EQ(model->spotEditing().selectedSpotID(), spot->id()) << "the new spot is selected";
        // The backend keeps a remove spot's offset as zero.
        EXPECT_EQ(offsetOf(*spot) != QPointF(), c.mode != v1::RETOUCH_MODE_REMOVE);
        EXPECT_NEAR(radius(*spot), overlay->brushRadius(), 1e-9);
        if (c.painted) {
            ASSERT_TRUE(spot->has_brush());
            ASSERT_GE(spot->brush().strokes(0).points_size(), 2)
                << "the press point and the one past 4 points";
            const v1::BrushPoint& first = spot->brush().strokes(0).points(0);
            SCOPED_TRACE("the stroke starts at the press");
            expectNear(QPointF(first.x(), first.y()), normalised(from));
        } else {
            ASSERT_TRUE(spot->has_ellipse());
            SCOPED_TRACE("the spot lies where the press was released");
            expectNear(centre(*spot), normalised(released));
        }
        const HealOverlay::Place place = overlay->places().at(spot->id());
        EXPECT_EQ(place.painted(), c.painted);
        EXPECT_EQ(place.source.has_value(), c.mode != v1::RETOUCH_MODE_REMOVE);
        // One overlay point of tolerance, as this place has been mapped to the photo and back. A
        // painted spot is left out because its handle does not sit at the release.
        if (!c.painted) expectNear(place.spot, released, 1);
    }
    ASSERT_EQ(storedSpots().size(), cases.size()) << "every spot reached the backend";
    // A move with no button held is a hover, which is what puts the ring under the pointer for the
    // picture.
    send(QEvent::MouseMove, at(0.5, 0.45), Qt::NoButton);
    EXPECT_EQ(overlay->ringCentre(), at(0.5, 0.45));
    shot(QStringLiteral("spots"));
    // Index 3 is the heal stroke, the first painted spot in the table.
    model->spotEditing().setSelectedSpotID(model->spotEditing().spots()[3].id());
    shot(QStringLiteral("spots-painted-selected"));
}

TEST_F(HealOverlayOverTheBackend, DraggingASpotMovesItsSourceAndPathOnScreenAndInTheDocument) {
    ENTER_HEAL_OR_SKIP();
    const QPointF from = at(0.3, 0.4);
    // The first step is 5 points long, past the limit of 4, so this makes a painted spot whose
    // path can be followed through the drag.
    const std::optional<v1::RetouchSpot> spot =
        make(v1::RETOUCH_MODE_HEAL, from,
             {from + QPointF(5, 0), from + QPointF(30, 10), from + QPointF(60, 0)});
    ASSERT_TRUE(spot);
    const std::string id = spot->id();
    // The new spot starts out selected. Clearing that lets the check further down show that the
    // drag itself selects.
    model->spotEditing().setSelectedSpotID(std::nullopt);
    const HealOverlay::Place before = overlay->places().at(id);
    ASSERT_TRUE(before.source && before.painted());
    // The press has to land on the handle, or the gesture would paint a second spot.
    ASSERT_EQ(overlay->hitAt(before.spot), (HealOverlay::HitTarget{Hit::handle, id}));

    const QPointF by(-40, 50);
    const std::uint32_t revision = model->revision();
    // The events are sent one by one here to keep the button down while the state in the middle of
    // the drag is examined.
    send(QEvent::MouseButtonPress, before.spot, Qt::LeftButton);
    send(QEvent::MouseMove, before.spot + by, Qt::LeftButton);
    // Read straight after the move with no wait: the overlay shifts handle, source and path by the
    // pointer's movement itself, hence the tight tolerance.
    const HealOverlay::Place during = overlay->places().at(id);
    expectNear(during.spot, before.spot + by, 1e-6);
    expectNear(*during.source, *before.source + by, 1e-6);
    for (std::size_t i = 0; i < before.path.size(); ++i)
        expectNear(during.path[i], before.path[i] + by, 1e-6);
    EXPECT_EQ(model->spotEditing().selectedSpotID(), id);
    ASSERT_TRUE(
        runUntil([&] { return model->liveDrafts().draftSpots().count(id) == 1; }, kGenerous))
        << "a live draft";
    shot(QStringLiteral("spot-dragged"));
    send(QEvent::MouseButtonRelease, before.spot + by, Qt::NoButton);
    // The wait accepts any higher revision; the exact comparison after it then rules out one
    // commit for each step.
    ASSERT_TRUE(committedAfter(revision));
    EXPECT_EQ(model->revision(), revision + 1) << "one commit";

    const std::vector<v1::RetouchSpot> stored = storedSpots();
    ASSERT_EQ(stored.size(), 1u);
    const QPointF shift = normalised(by);
    expectNear(centre(stored[0]), centre(*spot) + shift);
    // The offset is relative to the centre, so moving the source along means leaving this value
    // alone.
    EXPECT_EQ(offsetOf(stored[0]), offsetOf(*spot)) << "the source moves along";
    const v1::BrushPoint& firstBefore = spot->brush().strokes(0).points(0);
    const v1::BrushPoint& firstAfter = stored[0].brush().strokes(0).points(0);
    expectNear(QPointF(firstAfter.x(), firstAfter.y()),
               QPointF(firstBefore.x(), firstBefore.y()) + shift);
    // These places come from the renderer's mapping of the committed spot and no longer from the
    // pointer, so they are allowed 1.5 points.
    const HealOverlay::Place after = overlay->places().at(id);
    expectNear(after.spot, before.spot + by, 1.5);
    expectNear(*after.source, *before.source + by, 1.5);
}

TEST_F(HealOverlayOverTheBackend, DraggingASourceSetsTheOffsetClampedAndLeavesItOnTheCentre) {
    ENTER_HEAL_OR_SKIP();
    model->spotEditing().setSpotSize(12);
    const std::optional<v1::RetouchSpot> spot = make(v1::RETOUCH_MODE_CLONE, at(0.5, 0.5), {});
    ASSERT_TRUE(spot);
    const std::string id = spot->id();
    const QPointF c = centre(*spot);
    struct Case {
        const char* name;
        // Where the source is dropped, in the overlay's points, from the spot's place.
        std::function<QPointF(const HealOverlay::Place&)> to;
        // Receives the offset the backend stored and the one the spot had before this case's drag.
        std::function<void(QPointF offset, QPointF before)> check;
    };
    // The cases share one spot and run in order, each starting from the offset the last one left.
    // The third therefore starts from the clamped (1, -1) and must keep it.
    const std::vector<Case> cases = {
        {"on the photo", [&](const HealOverlay::Place& p) { return p.spot + QPointF(-90, 60); },
         [&](QPointF offset, QPointF) { expectNear(offset, normalised(QPointF(-90, 60))); }},
        {"far beyond the photo",
         [&](const HealOverlay::Place& p) {
             // Six overlay sizes away would be an offset near (6, -6), far outside the range of -1
             // to 1.
             return p.spot + QPointF(6 * overlay->width(), -6 * overlay->height());
         },
         [&](QPointF offset, QPointF) {
             EXPECT_EQ(offset, QPointF(1, -1)) << "each component clamped";
         }},
        {"on the centre", [&](const HealOverlay::Place& p) { return p.spot; },
         [&](QPointF offset, QPointF before) {
             EXPECT_EQ(offset, before) << "within the slack: unchanged";
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const HealOverlay::Place place = overlay->places().at(id);
        ASSERT_TRUE(place.source);
        const QPointF before = offsetOf(model->spotEditing().spots()[0]);
        const QPointF to = k.to(place);
        // After the clamped case the source lies a whole photo size from the centre, so this press
        // starts outside the overlay's rectangle.
        drag(*place.source, {to}, false);
        // Waits for the drafts to clear and not for a higher revision, since the drop on the
        // centre changes nothing that would have to be committed.
        ASSERT_TRUE(runUntil([&] { return model->liveDrafts().draftSpots().empty(); }, kGenerous) &&
                    placed());
        const std::vector<v1::RetouchSpot> stored = storedSpots();
        ASSERT_EQ(stored.size(), 1u);
        k.check(offsetOf(stored[0]), before);
        expectNear(centre(stored[0]), c);
    }
}

TEST_F(HealOverlayOverTheBackend, ATapOnAHandleSelectsItsSpotAndAddsNone) {
    ENTER_HEAL_OR_SKIP();
    const std::optional<v1::RetouchSpot> first = make(v1::RETOUCH_MODE_HEAL, at(0.3, 0.3), {});
    // Made second so that the selection is on another spot when the first one is tapped.
    const std::optional<v1::RetouchSpot> second = make(v1::RETOUCH_MODE_REMOVE, at(0.7, 0.6), {});
    ASSERT_TRUE(first && second);
    EXPECT_EQ(model->spotEditing().selectedSpotID(), second->id());
    const QPointF handle = overlay->places().at(first->id()).spot;
    const std::uint32_t revision = model->revision();
    send(QEvent::MouseButtonPress, handle, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, handle, Qt::NoButton);
    // No commit is expected, so waiting with committedAfter() would only time out.
    ASSERT_TRUE(placed());
    EXPECT_EQ(model->spotEditing().selectedSpotID(), first->id());
    EXPECT_EQ(model->spotEditing().spots().size(), 2u);
    EXPECT_EQ(model->revision(), revision) << "nothing edited";
    shot(QStringLiteral("round-selected"));
}

}  // namespace
}  // namespace palomir::develop::testing
