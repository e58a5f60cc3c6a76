// The retouch tool's overlay over the scripted host, which holds every
// MapPoints call until the test answers it, in any order: only the newest
// live step and the release reach the spot; a places answer of the wrong
// length or of a refresh overtaken keeps the places shown; a release the
// renderer cannot map commits the newest step drafted; what each kind of
// spot is placed and hit by; the source's slack and clamp; the ring.

#include <QMouseEvent>
#include <cmath>
#include <map>
#include <optional>
#include <vector>

#include "held_map_points.hpp"
#include "palomir/develop/retouch_spots.hpp"
#include "palomir/develop/viewport/tool_layers.hpp"

namespace palomir::develop::testing {
namespace {

using namespace std::chrono_literals;
using OverlayHit = HealOverlay::Hit;

// The radius 0.03 is the one the hit test below turns into overlay points with viewDiameter().
v1::RetouchSpot round(const std::string& id, QPointF at,
                      v1::RetouchMode mode = v1::RETOUCH_MODE_HEAL) {
    return ellipseSpot(id, at, 0.03, mode, 50);
}

v1::RetouchSpot painted(const std::string& id, const std::vector<QPointF>& points,
                        v1::RetouchMode mode = v1::RETOUCH_MODE_HEAL) {
    return brushSpot(id, points, 0.01, mode, 50);
}

// The offset is measured from the spot's centre, in fractions of the photo.
QPointF spotOffsetOf(const v1::RetouchSpot& spot) {
    return QPointF(spot.source_offset().x(), spot.source_offset().y());
}

// Two kinds of held call matter here, told apart by the space they map from: SOURCE calls place
// the spots on the screen, CROPPED_OUTPUT calls carry the steps of a gesture back to the photo. A
// test answers each kind itself, so it decides which answer arrives late.
class HealOverlayTest : public HeldMapPointsTest {
  protected:
    // Opens the photo with these spots in the retouch tool, placed with `places`.
    HealOverlay& openSpots(const std::vector<v1::RetouchSpot>& spots,
                           const Mapping& places = identity) {
        openInViewport();
        v1::EditDocument document;
        // The document goes in before the tool is chosen, so the spots are already there when the
        // overlay first asks for their places.
        document.set_schema_version(1);
        for (const v1::RetouchSpot& spot : spots) *document.add_retouch_spots() = spot;
        model_->setDocument(document);
        model_->setTool(Tool::heal);
        settle();
        overlay_ = view_->findChild<HealOverlay*>();
        EXPECT_NE(overlay_, nullptr);
        EXPECT_TRUE(overlay_ && overlay_->isVisible());
        // An empty document sends no places call, and answerPlaces() would wait in vain for one.
        if (!spots.empty()) answerPlaces(places);
        EXPECT_TRUE(runUntil([&] { return overlay_->placesSettled(); }));
        // Every live draft of a spot from here on, in order.
        QObject::connect(&model_->liveDrafts(), &LiveDrafts::draftChanged, overlay_, [this] {
            // Each signal records all drafts held at that moment. With a single spot dragged,
            // drafts_ is thus the sequence of drafts that spot went through. The overlay is the
            // connection's context, so the connection ends with it.
            for (const auto& [id, spot] : model_->liveDrafts().draftSpots())
                drafts_[id].push_back(spot);
        });
        return *overlay_;
    }

    // Returns copies, so a test can keep a held call and answer it after newer ones have been
    // sent.
    std::vector<HeldMap> heldPlaces() {
        std::vector<HeldMap> out;
        for (const HeldMap& held : heldMaps()) {
            if (held.request.from() == v1::COORDINATE_SPACE_SOURCE) out.push_back(held);
        }
        return out;
    }
    // Waits for at least one places call, then answers all that are held. A length makes the
    // answer carry that many points whatever was asked, which is how a malformed answer is
    // produced.
    void answerPlaces(const Mapping& mapping, std::optional<int> length = std::nullopt) {
        ASSERT_TRUE(runUntil([&] { return !heldPlaces().empty(); }));
        for (const HeldMap& held : heldPlaces()) answer(held, mapping, length);
    }

    // sendEvent delivers before it returns, so the overlay's own state can be checked on the next
    // line. The buttons are those still held after the event: left for a press or a drag, none for
    // a release or a hover.
    void mouse(QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
        QMouseEvent event(type, at, overlay_->mapToGlobal(at), Qt::LeftButton, buttons,
                          Qt::NoModifier);
        QApplication::sendEvent(overlay_, &event);
    }
    // Leaves the button down: the caller has to finish with release(), and can look at the drag or
    // reorder answers before that.
    void drag(QPointF from, const std::vector<QPointF>& path) {
        mouse(QEvent::MouseButtonPress, from, Qt::LeftButton);
        for (const QPointF& p : path) mouse(QEvent::MouseMove, p, Qt::LeftButton);
        palomir::testing::runPending();
    }
    void release(QPointF at) {
        mouse(QEvent::MouseButtonRelease, at, Qt::NoButton);
        palomir::testing::runPending();
    }
    // Also the key by which a step is found again: stepAt() is given the normalised pointer
    // position of the event that sent it.
    QPointF normalised(QPointF point) const {
        return QPointF(point.x() / overlay_->width(), point.y() / overlay_->height());
    }
    // Throws for a spot that has no place, so it is for spots known to be shown.
    QPointF shown(const std::string& id) const { return overlay_->places().at(id).spot; }

    HealOverlay* overlay_ = nullptr;
    std::map<std::string, std::vector<v1::RetouchSpot>> drafts_;
};

TEST_F(HealOverlayTest, OnlyTheNewestLiveStepAndTheReleaseReachTheSpot) {
    // With identity mappings the photo's coordinates equal the overlay's normalised ones, so every
    // expected centre below can be computed from the pointer.
    HealOverlay& overlay =
        openSpots({round("a", QPointF(0.3, 0.5)), round("b", QPointF(0.7, 0.5))});
    const QPointF start = shown("a");
    const QPointF sourceBefore = *overlay.places().at("a").source;
    const QPointF otherBefore = shown("b");
    ASSERT_EQ(overlay.hitAt(start), (HealOverlay::HitTarget{OverlayHit::handle, "a"}));
    // The first step is already 10 points from the press, beyond the limit for a tap, so all three
    // moves count as steps.
    const std::vector<QPointF> path = {start + QPointF(10, 0), start + QPointF(20, 5),
                                       start + QPointF(30, 10)};
    const QPointF end = start + QPointF(40, 20);
    drag(start, path);
    EXPECT_EQ(overlay.steps(), 3u);
    EXPECT_EQ(overlay.dragging(), std::optional<std::string>("a"));
    EXPECT_EQ(model_->spotEditing().selectedSpotID(), std::optional<std::string>("a"))
        << "the drag selects";
    EXPECT_FALSE(overlay.ringCentre()) << "no ring while dragging";
    // The press was exactly on the centre, so the centre now lies exactly under the pointer,
    // although no step has been answered yet.
    EXPECT_EQ(overlay.anchors().at("a").spot, normalised(path[2]))
        << "the spot follows the pointer at once";
    const QPointF by = overlay.places().at("a").source.value() - sourceBefore;
    EXPECT_NEAR(by.x(), 30, 1e-9) << "and its source with it";
    EXPECT_NEAR(by.y(), 10, 1e-9);
    EXPECT_EQ(shown("b"), otherBefore);
    // A new revision would normally ask for the places again. During a drag that has to wait, or
    // the answer would pull the spot away from the pointer.
    model_->setRevision(model_->revision() + 1);
    palomir::testing::runPending();
    EXPECT_TRUE(heldPlaces().empty()) << "no places refresh while dragging";

    // The third step is answered first, then the first (stale by then); the
    // release comes, then the second step (stale) and the release's own.
    answer(stepAt(normalised(path[2])), identity);
    // An answer for a step older than the one already drafted must be dropped, or the spot would
    // jump back from (30, 10) to (10, 0).
    answer(stepAt(normalised(path[0])), identity);
    // The release is a step of its own, the fourth, and ends the drag while two calls are still
    // unanswered.
    release(end);
    EXPECT_EQ(overlay.steps(), 4u);
    EXPECT_FALSE(overlay.dragging());
    // The release's own answer is still out at this point; the late second step must not be taken
    // in its stead.
    answer(stepAt(normalised(path[1])), identity);
    answer(stepAt(normalised(end)), identity);
    // Four steps were answered but two drafts are expected, since the first and second came too
    // late.
    const std::vector<v1::RetouchSpot>& seen = drafts_["a"];
    ASSERT_EQ(seen.size(), 2u) << "the third step's draft and the release's";
    EXPECT_NEAR(centre(seen[0]).x(), normalised(path[2]).x(), 1e-9);
    EXPECT_NEAR(centre(seen[1]).x(), normalised(end).x(), 1e-9);
    EXPECT_NEAR(centre(seen[1]).y(), normalised(end).y(), 1e-9);
    EXPECT_EQ(spotOffsetOf(seen[1]), spotOffsetOf(round("a", QPointF(0.3, 0.5))))
        << "the offset is relative";
    EXPECT_TRUE(runUntil([&] { return count(kCommitDraft) == 1; })) << "one commit";
    // This is the refresh that was held back during the drag.
    EXPECT_FALSE(heldPlaces().empty()) << "the end of the drag places the spots again";
}

// The spot follows the pointer at once, before the renderer answers: that
// repaint takes the spots' places, not the whole photo the renderer is about
// to replace.
TEST_F(HealOverlayTest, ASpotStepRepaintsTheSpotsNotTheWholePhoto) {
    HealOverlay& overlay =
        openSpots({round("a", QPointF(0.3, 0.5)), round("b", QPointF(0.7, 0.5))});
    // Flushes the repaints left over from opening, so that only those of the drag are recorded.
    palomir::testing::runPending();
    const QPointF start = shown("a");
    const QPointF source = *overlay.places().at("a").source;
    const QPointF to = start + QPointF(10, -30);
    // The drawing before the drag, to compare with the one after it.
    const QImage before = PaintedRegions::drawing(overlay);
    PaintedRegions regions(overlay);
    drag(start, {to});
    ASSERT_TRUE(runUntil([&] { return !regions.painted.isEmpty(); }));
    // A copy, so that painting from here on does not change the region under test.
    const QRegion painted = regions.painted;
    // A change in the drawing outside the repainted region would stay stale on the screen, so
    // there may be none.
    EXPECT_EQ(PaintedRegions::inkOutside(before, PaintedRegions::drawing(overlay), painted).size(),
              0u);
    // Old and new places both count: the new ones have to be drawn and the old ones erased, for
    // the handle and for its source.
    for (const QPointF& p : {start, to, source, source + (to - start)})
        EXPECT_TRUE(painted.contains(p.toPoint())) << p.x() << ", " << p.y();
    // Top middle of the photo: the spots sit at half its height, and the drag rises by only 30
    // points.
    const QPointF away(overlay.width() / 2.0, overlay.height() * 0.1);
    EXPECT_FALSE(painted.contains(away.toPoint())) << "far from the spots";
    release(to);
}

TEST_F(HealOverlayTest, APlacesAnswerOfTheWrongLengthOrOvertakenKeepsThePlacesShown) {
    HealOverlay& overlay =
        openSpots({round("a", QPointF(0.3, 0.5)), painted("b", {{0.6, 0.6}, {0.7, 0.65}})});
    // Copied, because the overlay's own map changes with the next accepted answer.
    const std::map<std::string, HealOverlay::Place> before = overlay.anchors();
    ASSERT_EQ(before.size(), 2u);
    // Shifted by 0.01 so that an answer wrongly accepted would show in the anchors; an identity
    // answer would look the same as a dropped one.
    const Mapping shifted = [](QPointF p) { return std::optional<QPointF>(p + QPointF(0.01, 0)); };
    // Spots a, b send 2 + (2 + 2) points.
    for (const int length : {0, 1, 5}) {
        SCOPED_TRACE(length);
        model_->setRevision(model_->revision() + 1);
        palomir::testing::runPending();
        answerPlaces(shifted, length);
        EXPECT_EQ(overlay.anchors(), before);
    }
    // A refresh overtaken by a newer one drops its answer when it comes.
    fake_.keepOnCancel(kMap);
    // This refresh is the one to be overtaken; its call is kept so that it can still be answered
    // after the next one is sent.
    model_->setRevision(model_->revision() + 1);
    palomir::testing::runPending();
    ASSERT_EQ(heldPlaces().size(), 1u);
    const HeldMap older = heldPlaces().front();
    model_->setRevision(model_->revision() + 1);
    palomir::testing::runPending();
    // The answer has the right length, and the newer call is still open. It is refused only
    // because a newer refresh exists.
    answer(older, shifted);
    EXPECT_EQ(overlay.anchors(), before);
    // The newest refresh is accepted, moving a from 0.3 to 0.31.
    answerPlaces(shifted);
    ASSERT_TRUE(runUntil([&] { return overlay.placesSettled(); }));
    EXPECT_NEAR(overlay.anchors().at("a").spot.x(), 0.31, 1e-9)
        << "a whole answer replaces the places";
}

// Covers the end of a drag the renderer cannot map, where the overlay has to fall back on what it
// has already drafted.
class HealOverlayReleaseTest : public HealOverlayTest {
  protected:
    // Drags the source a little, then out of the photo, and releases it
    // there; the first step maps when `mapsFirst`, the others never.
    QPointF dragSourceOut(bool mapsFirst) {
        HealOverlay& overlay = openSpots({round("a", QPointF(0.3, 0.5))});
        const QPointF source = *overlay.places().at("a").source;
        // Makes sure the press takes the source and not the handle, so the drag changes the offset
        // and leaves the centre.
        EXPECT_EQ(overlay.hitAt(source).kind, OverlayHit::source);
        const QPointF inside = source + QPointF(20, 10);
        const QPointF outside = source + QPointF(2000, 10);
        drag(source, {inside});
        // Answered before the pointer goes on, so with mapsFirst the step is drafted before any
        // later one can supersede it.
        answer(stepAt(normalised(inside)), mapsFirst ? identity : unmappable);
        // Sent as a bare move, since drag() would press a second time.
        mouse(QEvent::MouseMove, outside, Qt::LeftButton);
        // Answered before the release, which happens at the same point: only one call is then held
        // for that position, and stepAt() is not ambiguous.
        answer(stepAt(normalised(outside)), unmappable);
        release(outside);
        answer(stepAt(normalised(outside)), unmappable);
        return normalised(inside);
    }
};

TEST_F(HealOverlayReleaseTest, AnUnmappableReleaseCommitsTheNewestMappedStep) {
    const QPointF inside = dragSourceOut(true);
    // Guards the back() below, which needs at least one draft.
    ASSERT_FALSE(drafts_["a"].empty());
    const QPointF offset = spotOffsetOf(drafts_["a"].back());
    // The source was dropped at the mapped point, so the offset is that point less the centre
    // (0.3, 0.5).
    EXPECT_NEAR(offset.x(), inside.x() - 0.3, 1e-9);
    EXPECT_NEAR(offset.y(), inside.y() - 0.5, 1e-9);
    EXPECT_TRUE(runUntil([&] { return count(kCommitDraft) == 1; }))
        << "the photo never keeps a draft the document does not hold";
}

TEST_F(HealOverlayReleaseTest, ADragNoStepOfWhichMapsChangesNothing) {
    dragSourceOut(false);
    // Lets everything pending finish first; a zero count taken earlier would pass even if a commit
    // were still on its way.
    settle();
    EXPECT_TRUE(drafts_["a"].empty());
    EXPECT_EQ(count(kCommitDraft), 0u);
    EXPECT_EQ(count(kApply), 0u);
}

TEST_F(HealOverlayTest, ASourceDraggedNearItsCentreStaysAndOneBeyondThePhotoIsClamped) {
    HealOverlay& overlay = openSpots({round("a", QPointF(0.3, 0.5))});
    const QPointF before = spotOffsetOf(model_->spotEditing().spots()[0]);
    struct Case {
        const char* name;
        QPointF mapped;
        QPointF offset;
    };
    // The offset is the mapped point less the centre (0.3, 0.5), each component held to -1 to 1.
    // For (3.5, -1.8) that is (3.2, -2.3), clamped to (1, -1); for (0.5, 0.25) it is (0.2, -0.25).
    // The first point is only 0.00005 off the centre in each direction and changes nothing. It has
    // to run first, as it expects the original offset.
    const std::vector<Case> cases = {
        {"within the slack of the centre", QPointF(0.30005, 0.49995), before},
        {"beyond the photo", QPointF(3.5, -1.8), QPointF(1, -1)},
        {"on the photo", QPointF(0.5, 0.25), QPointF(0.2, -0.25)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Read anew each time, as the case before may have moved the source.
        const QPointF source = *overlay.places().at("a").source;
        // Where the pointer goes hardly matters, because the answer names the mapped point itself;
        // it only has to be far enough for a drag.
        const QPointF to = source + QPointF(15, 15);
        drag(source, {to});
        release(to);
        const Mapping answerWith = [&](QPointF) { return std::optional<QPointF>(c.mapped); };
        // Both the move and the release are waiting, and both get the same point. Places calls are
        // left for answerPlaces().
        for (const HeldMap& held : heldMaps()) {
            if (held.request.from() == v1::COORDINATE_SPACE_CROPPED_OUTPUT)
                answer(held, answerWith);
        }
        // Empty drafts mean the drag is over in the model, whether it ended in a commit or in no
        // change.
        ASSERT_TRUE(runUntil([&] { return model_->liveDrafts().draftSpots().empty(); }));
        const QPointF offset = spotOffsetOf(model_->spotEditing().spots()[0]);
        EXPECT_NEAR(offset.x(), c.offset.x(), 1e-9);
        EXPECT_NEAR(offset.y(), c.offset.y(), 1e-9);
        EXPECT_EQ(centre(model_->spotEditing().spots()[0]), QPointF(0.3, 0.5)) << "the spot stays";
        // The end of the drag asks for the places again. Without this answer the next case would
        // press where the source used to be.
        answerPlaces(identity);
    }
}

TEST_F(HealOverlayTest, EachKindOfSpotIsPlacedAndHitAsItShows) {
    v1::RetouchSpot bare = round("bare", QPointF(0.2, 0.2));
    // A heal spot with no offset at all, unlike a remove spot, which by its mode has no source.
    bare.clear_source_offset();
    const std::vector<v1::RetouchSpot> spots = {
        round("heal", QPointF(0.2, 0.7)),
        round("remove", QPointF(0.5, 0.7), v1::RETOUCH_MODE_REMOVE),
        bare,
        painted("unplaced path", {{0.8, 0.2}, {0.85, 0.25}}),
        painted("painted", {{0.4, 0.4}, {0.45, 0.42}, {0.5, 0.4}}, v1::RETOUCH_MODE_CLONE),
        round("hidden", QPointF(0.9, 0.9)),
    };
    const Mapping places = [](QPointF p) -> std::optional<QPointF> {
        // The painted spot's path points and the last spot's centre cannot be shown.
        for (const QPointF hidden : {QPointF(0.8, 0.2), QPointF(0.85, 0.25), QPointF(0.9, 0.9)}) {
            // Compared with a small tolerance, since these coordinates may differ in their last
            // digits after the trip through the request.
            if (std::abs(p.x() - hidden.x()) < 1e-9 && std::abs(p.y() - hidden.y()) < 1e-9)
                return std::nullopt;
        }
        return p;
    };
    HealOverlay& overlay = openSpots(spots, places);
    const std::map<std::string, HealOverlay::Place>& anchors = overlay.anchors();
    EXPECT_EQ(anchors.count("hidden"), 0u) << "a centre that cannot be placed is not drawn";
    EXPECT_FALSE(anchors.at("remove").source) << "a remove spot has no source";
    ASSERT_TRUE(anchors.at("bare").source);
    EXPECT_EQ(*anchors.at("bare").source, anchors.at("bare").spot)
        << "no offset: the source on the centre";
    // Only its path points were refused while its centre did map, so the spot stays and loses just
    // its path.
    EXPECT_FALSE(anchors.at("unplaced path").painted()) << "drawn as a round spot";
    ASSERT_TRUE(anchors.at("painted").painted());
    EXPECT_EQ(anchors.at("painted").path.size(), 3u);

    const auto place = [&](const char* id) { return overlay.places().at(id); };
    // The on-screen diameter of the round spots, so d / 2 is the edge of their handle.
    const double d = overlay.viewDiameter(0.03);
    struct Case {
        const char* name;
        QPointF at;
        HealOverlay::HitTarget hit;
    };
    // One point inside the edge of a round handle hits and one point outside misses, tried on the
    // side away from the source so that the source cannot answer instead. A painted spot is taken
    // by its handle and source only, with some room around them, and not by its path. Where handle
    // and source coincide, the handle wins.
    const std::vector<Case> cases = {
        {"a round handle",
         place("heal").spot + QPointF(d / 2 - 1, 0),
         {OverlayHit::handle, "heal"}},
        {"beside it, away from its source",
         place("heal").spot - QPointF(d / 2 + 1, 0),
         {OverlayHit::base, ""}},
        {"a source", *place("heal").source, {OverlayHit::source, "heal"}},
        {"a painted handle",
         place("painted").spot + QPointF(8, 0),
         {OverlayHit::handle, "painted"}},
        {"a painted source",
         *place("painted").source + QPointF(7, 0),
         {OverlayHit::source, "painted"}},
        {"the band takes none", place("painted").path[0], {OverlayHit::base, ""}},
        {"a source on its centre under the handle",
         place("bare").spot,
         {OverlayHit::handle, "bare"}},
        {"where the hidden spot would be",
         QPointF(0.9 * overlay.width(), 0.9 * overlay.height()),
         {OverlayHit::base, ""}},
    };
    for (const Case& c : cases) EXPECT_EQ(overlay.hitAt(c.at), c.hit) << c.name;
    EXPECT_EQ(overlay.cursorAt(place("heal").spot).shape(), Qt::OpenHandCursor);
    EXPECT_EQ(overlay.cursorAt(QPointF(5, 5)).shape(), Qt::BlankCursor)
        << "the ring stands in for the pointer";
    EXPECT_EQ(overlay.helpAt(place("heal").spot),
              QStringLiteral("Drag to move the spot; click to select it."));
    EXPECT_EQ(overlay.helpAt(*place("heal").source),
              QStringLiteral("Drag to choose where the spot takes its content from."));
    model_->spotEditing().setSelectedSpotID("painted");
    // Puts the ring in an empty corner, so the saved picture shows it together with a selected
    // painted spot.
    mouse(QEvent::MouseMove, QPointF(30, 30), Qt::NoButton);
    saveGrounds(QStringLiteral("heal-overlay-kinds"));
}

TEST_F(HealOverlayTest, TapsSelectOnHandlesAndAddElsewhereTheLaterSpotOnTop) {
    HealOverlay& overlay =
        openSpots({round("under", QPointF(0.5, 0.5)), round("over", QPointF(0.5, 0.5))});
    // Both spots share one centre, so only their order in the document decides: the later one is
    // on top.
    const QPointF both = shown("over");
    EXPECT_EQ(overlay.hitAt(both), (HealOverlay::HitTarget{OverlayHit::handle, "over"}));
    mouse(QEvent::MouseButtonPress, both, Qt::LeftButton);
    // Half a point of movement is still a tap.
    mouse(QEvent::MouseMove, both + QPointF(0.5, 0), Qt::LeftButton);
    release(both + QPointF(0.5, 0));
    EXPECT_EQ(model_->spotEditing().selectedSpotID(), std::optional<std::string>("over"));
    EXPECT_EQ(overlay.steps(), 0u) << "a tap moves nothing";
    // No gesture call may even have been sent, so a tap costs the renderer nothing.
    for (const HeldMap& held : heldMaps())
        EXPECT_NE(held.request.from(), v1::COORDINATE_SPACE_CROPPED_OUTPUT);

    // A press beside every handle released within 4 points adds a spot at the release.
    const QPointF beside(100, 100);
    // (3, 2) is about 3.6 points from the press, just under the limit of 4.
    const QPointF let(beside + QPointF(3, 2));
    mouse(QEvent::MouseButtonPress, beside, Qt::LeftButton);
    mouse(QEvent::MouseMove, let, Qt::LeftButton);
    EXPECT_TRUE(overlay.painting().empty()) << "below 4 points it may still be a click";
    EXPECT_EQ(overlay.hover(), let) << "the ring follows the press";
    release(let);
    const HeldMap click = stepAt(normalised(let));
    // A click maps the release point alone.
    ASSERT_EQ(click.request.points_size(), 1);
    answer(click, identity);
    ASSERT_EQ(model_->spotEditing().spots().size(), 3u);
    EXPECT_NEAR(centre(model_->spotEditing().spots()[2]).x(), normalised(let).x(), 1e-9);
    // The size comes from the brush and not from the spots already there.
    EXPECT_NEAR(radius(model_->spotEditing().spots()[2]), overlay.brushRadius(), 1e-9);
    EXPECT_EQ(model_->spotEditing().selectedSpotID(), model_->spotEditing().spots()[2].id())
        << "the model selects the new spot";
}

// The ring has two sources: the pointer while it hovers, and the brush preview when no pointer is
// over the overlay.
TEST_F(HealOverlayTest, TheRingFollowsHoverElsePreviewsInTheMiddleFading) {
    HealOverlay& overlay = openSpots({});
    EXPECT_TRUE(overlay.anchors().empty());
    EXPECT_TRUE(heldMaps().empty()) << "no spots: no point sent";
    EXPECT_FALSE(overlay.ringCentre());
    mouse(QEvent::MouseMove, QPointF(40, 50), Qt::NoButton);
    EXPECT_EQ(overlay.ringCentre(), QPointF(40, 50));
    EXPECT_EQ(overlay.ringOpacity(), 1);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(overlay_, &leave);
    EXPECT_FALSE(overlay.ringCentre());

    const QPointF middle(overlay.width() * 0.5, overlay.height() * 0.5);
    model_->maskEditing().previewBrush(style::ChangePhase::ongoing);
    EXPECT_EQ(overlay.ringCentre(), middle);
    // The clock here is advanced by hand, so the fade stands at its very start until the test
    // moves it.
    EXPECT_EQ(overlay.ringOpacity(), 0) << "it fades in";
    // One second is enough for the whole fade; the pending events then bring the overlay up to
    // date.
    clock_.advance(1s);
    palomir::testing::runPending();
    EXPECT_EQ(overlay.ringOpacity(), 1);
    // The end of the preview only starts the fade out. The ring must keep its centre until the
    // fade is over, or it would vanish at once.
    model_->maskEditing().previewBrush(style::ChangePhase::ended);
    EXPECT_EQ(overlay.ringCentre(), middle) << "it fades out where it was";
    clock_.advance(1s);
    palomir::testing::runPending();
    EXPECT_FALSE(overlay.ringCentre());

    context_->setAccessibility(true, false, false);
    model_->maskEditing().previewBrush(style::ChangePhase::ongoing);
    EXPECT_EQ(overlay.ringOpacity(), 1) << "at once under reduce motion";
    // Gone without the clock moving, as under reduce motion there is no fade to wait for.
    model_->maskEditing().previewBrush(style::ChangePhase::ended);
    EXPECT_FALSE(overlay.ringCentre());
}

}  // namespace
}  // namespace palomir::develop::testing
