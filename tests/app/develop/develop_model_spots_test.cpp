// Retouch spot editing over the scripted host: new spots shown, selected and
// inserted through ApplyOperations; live drags as drafts then one commit;
// single finished changes; removals (which also drop the removed spots'
// drafts) and their cases without a document or a version.

#include <QRegularExpression>

#include "develop_edits_fixture.hpp"
#include "palomir/develop/retouch_spots.hpp"
#include "qt_printers.hpp"

namespace palomir::develop::testing {
namespace {

using style::ChangePhase;

// Spots made here differ in id and x alone, so a test can recognise a move by the x of the centre:
// 0.2 for spot-a, 0.6 for spot-b.
v1::RetouchSpot storedSpot(const std::string& id, double x) {
    return ellipseSpot(id, {x, 0.5}, 0.05, v1::RETOUCH_MODE_HEAL, 50);
}

// Keeps the order of the spots, so comparing the result also checks where a new spot was placed.
std::vector<std::string> idsOf(const std::vector<v1::RetouchSpot>& spots) {
    std::vector<std::string> ids;
    for (const v1::RetouchSpot& spot : spots) ids.push_back(spot.id());
    return ids;
}

// The spots a SetDraft carries, by id in the order sent.
std::vector<std::string> draftedSpots(const v1::SetDraftRequest& request) {
    // Other kinds of operation are skipped, so an empty result means that no spot is drafted, not
    // that the request is empty.
    std::vector<std::string> ids;
    for (const v1::Operation& operation : request.operations()) {
        if (operation.has_update_retouch_spot())
            ids.push_back(operation.update_retouch_spot().spot().id());
    }
    return ids;
}

// Works on a document with spot-a and spot-b at revision 3. Drags are followed through the held
// SetDraft calls, finished edits through ApplyOperations, and both are read back from the requests
// recorded by the fake backend.
class SpotsTest : public DevelopEditsTest {
  protected:
    void SetUp() override {
        DevelopEditsTest::SetUp();
        v1::EditDocument document = documentWith({{"exposure", "exposure_ev", 0}});
        *document.add_retouch_spots() = storedSpot("spot-a", 0.2);
        *document.add_retouch_spots() = storedSpot("spot-b", 0.6);
        // Revision 3 is what edits must name as their expected revision; tests that answer a
        // commit move on to 4.
        giveDocument(document, 3);
    }

    std::vector<v1::ApplyOperationsRequest> applied() {
        return requests<v1::ApplyOperationsRequest>(kApply);
    }
    std::vector<v1::SetDraftRequest> drafts() { return requests<v1::SetDraftRequest>(kSetDraft); }

    // Answers every SetDraft held now and those its answers start.
    void answerDrafts() {
        settle();
        // An answer can release the next draft, so held calls are looked for again after each one.
        // The limit of ten keeps a model that drafts without end from hanging the test, and each
        // answer gets its own number, from 100 up.
        for (int i = 0; i < 10 && heldCount(kSetDraft) > 0; ++i)
            answerOldest(kSetDraft, drafted(100 + i));
    }

    // Sets an absolute x and puts y back to 0.5; the steps of a drag therefore do not add up.
    static void moveTo(v1::RetouchSpot& spot, double x) { spot = moved(spot, {x, 0.5}); }
};

// --- New spots ----------------------------------------------------------------------

enum class Place { open, noDocument, noVersion };

// One way of adding a spot, with what must be shown and sent. `points` needs at least one entry,
// since an ellipse takes its centre from the first.
struct AddCase {
    const char* name;
    Place place;
    bool brush;
    std::vector<QPointF> points;
    bool sent;
    // The position expected in the insert, equal to the number of spots already in the document: 2
    // after spot-a and spot-b, 0 without a document.
    std::uint32_t index;
    std::vector<std::string> shownBefore;  // the ids before the new one in `spots`
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name instead of the
// bytes of the struct.
void PrintTo(const AddCase& c, std::ostream* out) { *out << c.name; }

class AddSpotTest : public SpotsTest, public ::testing::WithParamInterface<AddCase> {};

TEST_P(AddSpotTest, ShowsSelectsAndInsertsAtTheEnd) {
    const AddCase& c = GetParam();
    DevelopModel& model = c.place == Place::noVersion ? makeModel() : openMain();
    // Taking the document away after opening leaves the version open, which is why this case still
    // expects a request, while the one without a version expects none.
    if (c.place == Place::noDocument) model.setDocument(std::nullopt);
    model.spotEditing().setSpotMode(v1::RETOUCH_MODE_CLONE);
    model.spotEditing().setSpotFeather(20);
    if (c.brush) {
        model.spotEditing().addBrushSpot(c.points, 0.03);
    } else {
        model.spotEditing().addSpot(c.points[0], 0.03);
    }
    settle();
    // The new spot is selected in each case, even where there is no document to show it in or no
    // version to send it to.
    ASSERT_TRUE(model.spotEditing().selectedSpotID().has_value());
    const std::string id = *model.spotEditing().selectedSpotID();
    // The id is made by the model, so its form is checked: either prefix, then eight lowercase hex
    // digits, as in spot-0a1b2c3d. The prefix is not tied to the kind of spot.
    EXPECT_TRUE(QRegularExpression("^(stroke|spot)-[0-9a-f]{8}$")
                    .match(QString::fromStdString(id))
                    .hasMatch())
        << id;
    std::vector<std::string> shown = c.shownBefore;
    // Without a document there is no list to extend, so the spots shown stay empty although the
    // insert is sent.
    if (c.place == Place::open) shown.push_back(id);
    EXPECT_EQ(idsOf(model.spotEditing().spots()), shown);
    const auto sent = applied();
    ASSERT_EQ(sent.size(), c.sent ? 1u : 0u);
    if (!c.sent) return;
    EXPECT_EQ(sent[0].version_id(), "v");
    EXPECT_EQ(sent[0].actor(), v1::ACTOR_USER);
    // The revision outlives the document: the case that cleared it still sends 3.
    EXPECT_EQ(sent[0].expected_revision(), 3u);
    ASSERT_EQ(sent[0].operations_size(), 1);
    const v1::InsertRetouchSpot& insert = sent[0].operations(0).insert_retouch_spot();
    EXPECT_EQ(insert.index(), c.index);
    EXPECT_EQ(insert.spot().id(), id);
    EXPECT_EQ(insert.spot().mode(), v1::RETOUCH_MODE_CLONE);
    EXPECT_EQ(insert.spot().feather(), 20);
    EXPECT_EQ(insert.spot().has_brush(), c.brush);
    if (c.brush) {
        // The whole trace arrives as one stroke with its points kept, two in the Brush case. The
        // cast matches protobuf's signed size.
        EXPECT_EQ(insert.spot().brush().strokes(0).points_size(),
                  static_cast<int>(c.points.size()));
    }
}

// The lambda turns the case name into the test's suffix, so names must be unique and free of
// spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, AddSpotTest,
    ::testing::Values(
        AddCase{"Ellipse", Place::open, false, {{0.3, 0.3}}, true, 2, {"spot-a", "spot-b"}},
        AddCase{
            "Brush", Place::open, true, {{0.3, 0.3}, {0.35, 0.3}}, true, 2, {"spot-a", "spot-b"}},
        AddCase{"WithoutDocumentAtIndexZero", Place::noDocument, false, {{0.3, 0.3}}, true, 0, {}},
        AddCase{"WithoutVersionNothingSent", Place::noVersion, true, {{0.3, 0.3}}, false, 0, {}}),
    [](const ::testing::TestParamInfo<AddCase>& info) { return std::string(info.param.name); });

// With no points there is no spot at all: nothing is selected, shown or sent, unlike a trace of a
// single point, which does make a spot.
TEST_F(SpotsTest, AnEmptyTraceMakesNothing) {
    DevelopModel& model = openMain();
    model.spotEditing().addBrushSpot({}, 0.03);
    settle();
    EXPECT_FALSE(model.spotEditing().selectedSpotID().has_value());
    EXPECT_EQ(idsOf(model.spotEditing().spots()), (std::vector<std::string>{"spot-a", "spot-b"}));
    EXPECT_EQ(count(kApply), 0u);
}

// --- Changes ------------------------------------------------------------------------

TEST_F(SpotsTest, ADragDraftsEachStepThenCommitsOnce) {
    DevelopModel& model = openMain();
    // The stored spot starts at x 0.2 with opacity 100. This step moves it to 0.3, the next lowers
    // the opacity to 90 and the last to 80.
    model.spotEditing().updateSpot("spot-a", ChangePhase::ongoing,
                                   [](v1::RetouchSpot& s) { moveTo(s, 0.3); });
    answerDrafts();
    // The draft laid over the spot is what the next step starts from.
    model.spotEditing().updateSpot("spot-a", ChangePhase::ongoing,
                                   [](v1::RetouchSpot& s) { s.set_opacity(s.opacity() - 10); });
    answerDrafts();
    // The position from the first step is still there after the second, which touched the opacity
    // alone. Had that step started from the stored spot, x would be back at 0.2.
    EXPECT_EQ(centre(model.spotEditing().spots()[0]), QPointF(0.3, 0.5));
    EXPECT_EQ(model.spotEditing().spots()[0].opacity(), 90);
    // The end of a drag sends its own change as a third draft before the commit, since committing
    // the second draft would lose the step from 90 to 80.
    model.spotEditing().updateSpot("spot-a", ChangePhase::ended,
                                   [](v1::RetouchSpot& s) { s.set_opacity(s.opacity() - 10); });
    answerDrafts();
    const auto sent = drafts();
    ASSERT_EQ(sent.size(), 3u);
    for (const v1::SetDraftRequest& draft : sent)
        EXPECT_EQ(draftedSpots(draft), std::vector<std::string>{"spot-a"});
    EXPECT_EQ(sent[2].operations(0).update_retouch_spot().spot().opacity(), 80);
    // The commit turns the draft into revision 4 without repeating the spot in ApplyOperations.
    // Once it is answered, the local draft is gone.
    answerOldest(kCommitDraft, revised<v1::CommitDraftResponse>(4));
    EXPECT_EQ(count(kCommitDraft), 1u);
    EXPECT_EQ(count(kApply), 0u);
    EXPECT_TRUE(model.liveDrafts().draftSpots().empty());
}

// An `ended` with no `ongoing` before it has no draft to commit, so the change goes into the local
// document and straight out as one operation.
TEST_F(SpotsTest, ASingleFinishedChangeEditsTheDocumentAtOnce) {
    DevelopModel& model = openMain();
    model.spotEditing().updateSpot("spot-b", ChangePhase::ended,
                                   [](v1::RetouchSpot& s) { s.set_enabled(false); });
    model.spotEditing().updateSpot("spot-x", ChangePhase::ended,
                                   [](v1::RetouchSpot& s) { s.set_enabled(false); });
    settle();
    EXPECT_FALSE(model.document()->retouch_spots(1).enabled());
    EXPECT_EQ(count(kSetDraft), 0u);
    const auto sent = applied();
    ASSERT_EQ(sent.size(), 1u) << "an unknown id is ignored";
    ASSERT_EQ(sent[0].operations_size(), 1);
    EXPECT_EQ(sent[0].operations(0).update_retouch_spot().spot().id(), "spot-b");
    EXPECT_FALSE(sent[0].operations(0).update_retouch_spot().spot().enabled());
}

TEST_F(SpotsTest, DiscardingADraftSendsTheDraftWithoutIt) {
    DevelopModel& model = openMain();
    model.spotEditing().updateSpot("spot-a", ChangePhase::ongoing,
                                   [](v1::RetouchSpot& s) { moveTo(s, 0.3); });
    answerDrafts();
    model.spotEditing().discardSpotDraft("spot-a");
    // spot-b was not being dragged, so discarding it sends nothing; the total stays at two drafts,
    // one for the drag and one for the discard of spot-a.
    model.spotEditing().discardSpotDraft("spot-b");
    answerDrafts();
    EXPECT_TRUE(model.liveDrafts().draftSpots().empty());
    const auto sent = drafts();
    ASSERT_EQ(sent.size(), 2u);
    // SetDraft carries the state of the draft as a whole, so a spot is taken back by sending one
    // that no longer names it.
    EXPECT_TRUE(draftedSpots(sent[1]).empty());
    EXPECT_EQ(centre(model.spotEditing().spots()[0]), QPointF(0.2, 0.5));
}

// --- Removals -------------------------------------------------------------------------

struct RemoveCase {
    const char* name;
    Place place;
    // True removes every spot, false removes spot-b, the one the test selects beforehand.
    bool all;
    std::vector<std::string> removed;  // ids of the operations sent
    bool sent;
};

void PrintTo(const RemoveCase& c, std::ostream* out) { *out << c.name; }

class RemoveSpotTest : public SpotsTest, public ::testing::WithParamInterface<RemoveCase> {};

TEST_P(RemoveSpotTest, RemovesLocallyClearsTheSelectionAndCommits) {
    const RemoveCase& c = GetParam();
    DevelopModel& model = c.place == Place::noVersion ? makeModel() : openMain();
    // No opening brings a document here, so it is set by hand. That allows the local removal to be
    // checked although nothing can be sent.
    if (c.place == Place::noVersion) {
        v1::EditDocument document = given_.document();
        model.setDocument(document);
    }
    if (c.place == Place::noDocument) model.setDocument(std::nullopt);
    model.spotEditing().setSelectedSpotID("spot-b");
    if (c.all) {
        model.spotEditing().removeAllSpots();
    } else {
        model.spotEditing().removeSpots("spot-b");
    }
    settle();
    // Removing all without a document finds nothing to remove and leaves the selection alone.
    // Removing one by id clears it even then.
    if (c.place != Place::noDocument || !c.all) {
        EXPECT_FALSE(model.spotEditing().selectedSpotID().has_value());
    }
    if (c.place != Place::noDocument) {
        EXPECT_EQ(idsOf(model.spotEditing().spots()),
                  c.all ? std::vector<std::string>{} : std::vector<std::string>{"spot-a"});
    }
    const auto sent = applied();
    ASSERT_EQ(sent.size(), c.sent ? 1u : 0u);
    if (!c.sent) return;
    // The ids are compared in order, so removing all must send one operation per spot, in document
    // order and within a single request.
    std::vector<std::string> ids;
    for (const v1::Operation& operation : sent[0].operations())
        ids.push_back(operation.remove_retouch_spot().id());
    EXPECT_EQ(ids, c.removed);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RemoveSpotTest,
    ::testing::Values(
        RemoveCase{"One", Place::open, false, {"spot-b"}, true},
        RemoveCase{"All", Place::open, true, {"spot-a", "spot-b"}, true},
        RemoveCase{"OneWithoutDocumentStillSent", Place::noDocument, false, {"spot-b"}, true},
        RemoveCase{"AllWithoutDocumentHasNothingToRemove", Place::noDocument, true, {}, false},
        RemoveCase{"OneWithoutVersion", Place::noVersion, false, {}, false},
        RemoveCase{"AllWithoutVersion", Place::noVersion, true, {}, false}),
    [](const ::testing::TestParamInfo<RemoveCase>& info) { return std::string(info.param.name); });

TEST_F(SpotsTest, RemovingAllWithoutSpotsSendsNothingAndKeepsTheSelection) {
    // Replaces the document from SetUp with one that has no spots. It has to be given before
    // openMain(), which opens the version with it.
    giveDocument(documentWith({{"exposure", "exposure_ev", 0}}), 3);
    DevelopModel& model = openMain();
    // No such spot exists; the id merely shows whether the selection was touched.
    model.spotEditing().setSelectedSpotID("spot-z");
    model.spotEditing().removeAllSpots();
    settle();
    EXPECT_EQ(model.spotEditing().selectedSpotID(), std::optional<std::string>("spot-z"));
    EXPECT_EQ(count(kApply), 0u);
}

// A spot removed in the middle of its drag must not come back in later drafts,
// neither from its own drag's end nor from another spot's drag.
struct RemovedDragCase {
    const char* name;
    bool all;
};

void PrintTo(const RemovedDragCase& c, std::ostream* out) { *out << c.name; }

class RemovedDragTest : public SpotsTest, public ::testing::WithParamInterface<RemovedDragCase> {};

TEST_P(RemovedDragTest, ARemovedSpotIsAbsentFromEveryLaterDraft) {
    DevelopModel& model = openMain();
    model.spotEditing().updateSpot("spot-a", ChangePhase::ongoing,
                                   [](v1::RetouchSpot& s) { moveTo(s, 0.3); });
    answerDrafts();
    // Counts the drafts sent up to the removal, so `sent[before]` is the first one after it.
    const std::size_t before = drafts().size();
    if (GetParam().all) {
        model.spotEditing().removeAllSpots();
    } else {
        model.spotEditing().removeSpots("spot-a");
    }
    answerDrafts();
    EXPECT_FALSE(model.liveDrafts().draftSpots().contains("spot-a"));
    // The end of the drag finds no spot; another spot's drag drafts only itself.
    model.spotEditing().updateSpot("spot-a", ChangePhase::ended,
                                   [](v1::RetouchSpot& s) { moveTo(s, 0.4); });
    model.spotEditing().addSpot({0.7, 0.7}, 0.03);
    // The new spot is selected as soon as it is added, so its id can be read without waiting for
    // an answer.
    const std::string added = *model.spotEditing().selectedSpotID();
    model.spotEditing().updateSpot(added, ChangePhase::ongoing,
                                   [](v1::RetouchSpot& s) { moveTo(s, 0.75); });
    answerDrafts();
    const auto sent = drafts();
    // At least two drafts must follow: one that takes the removed spot out and one for the drag of
    // the added spot. With one draft before the removal, that makes three or more.
    ASSERT_GT(sent.size(), before + 1) << "the removal re-sends the draft";
    EXPECT_TRUE(draftedSpots(sent[before]).empty());
    for (std::size_t i = before; i < sent.size(); ++i) {
        for (const std::string& id : draftedSpots(sent[i]))
            EXPECT_NE(id, "spot-a") << "SetDraft " << i;
    }
    EXPECT_EQ(draftedSpots(sent.back()), std::vector<std::string>{added});
}

INSTANTIATE_TEST_SUITE_P(Cases, RemovedDragTest,
                         ::testing::Values(RemovedDragCase{"RemoveOne", false},
                                           RemovedDragCase{"RemoveAll", true}),
                         [](const ::testing::TestParamInfo<RemovedDragCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace palomir::develop::testing
