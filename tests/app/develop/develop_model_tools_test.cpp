// The develop model's tools over the scripted host: entering and leaving the
// crop tool (the proportion inferred from the shown picture, the commit of a
// changed geometry only), the crop draft, proportion edits, turns with the
// reload after them, and the white-balance pick.

#include <chrono>
#include <optional>
#include <tuple>

#include "develop_edits_fixture.hpp"
#include "qt_printers.hpp"

namespace palomir::develop {

// Readable proportions in failure messages.
static void PrintTo(const CropProportion& p, std::ostream* out) {
    // Width and height exist for ratios alone, so isRatio() is asked first. A 3:2 crop standing
    // upright prints as "3:2 portrait". The function sits in the namespace of CropProportion
    // because GoogleTest looks it up there.
    if (p.kind.isRatio()) {
        *out << p.kind.width() << ":" << p.kind.height();
    } else {
        *out << (p.kind == CropProportion::Kind::free() ? "free" : "original");
    }
    *out << (p.portrait ? " portrait" : " landscape");
}

}  // namespace palomir::develop

namespace palomir::develop::testing {
namespace {

using Kind = CropProportion::Kind;

inline constexpr const char* kPick = "palomir.v1.RenderService/PickWhiteBalance";

// A document cropped to these percent edges, with "exposure" as in the fixture.
v1::EditDocument croppedDocument(double left, double top, double right, double bottom,
                                 double angle = 0) {
    // The edges are percentages measured from the left and top, while the model's rectangle uses
    // fractions and a size: 10, 5, 70, 95 becomes x 0.1, y 0.05, width 0.6, height 0.9.
    return documentWith({{"exposure", "exposure_ev", 0},
                         {"crop_rotate", "crop_left", left},
                         {"crop_rotate", "crop_top", top},
                         {"crop_rotate", "crop_right", right},
                         {"crop_rotate", "crop_bottom", bottom},
                         {"crop_rotate", "angle", angle}});
}

// The output size stands for the shown picture, from which the crop tool infers its proportion.
v1::Frame frameOf(std::uint32_t width, std::uint32_t height) {
    v1::Frame frame;
    frame.set_session_id("main");
    frame.set_scale(1);
    frame.mutable_output_size()->set_width(width);
    frame.mutable_output_size()->set_height(height);
    return frame;
}

// "adjustment.parameter" of each set_parameter, and "turn" for a turn, in order.
std::vector<std::string> operationNames(
    const google::protobuf::RepeatedPtrField<v1::Operation>& operations) {
    std::vector<std::string> names;
    for (const v1::Operation& operation : operations) {
        if (operation.has_set_parameter()) {
            names.push_back(operation.set_parameter().adjustment() + "." +
                            operation.set_parameter().parameter());
        } else if (operation.has_turn_photo()) {
            names.push_back("turn " + std::to_string(operation.turn_photo().quarter_turns()));
        } else {
            // An operation of any other kind still takes a place in the list, so an unexpected one
            // breaks the comparison instead of passing unseen.
            names.push_back("other");
        }
    }
    return names;
}

// What leaving the crop tool commits, in this order. The draft carries crop_rotate.fit as well;
// the commit does not, since it serves the view within the tool.
const std::vector<std::string> kCommitNames = {"crop_rotate.crop_left",  "crop_rotate.crop_top",
                                               "crop_rotate.crop_right", "crop_rotate.crop_bottom",
                                               "crop_rotate.angle",      "perspective.vertical",
                                               "perspective.horizontal", "perspective.aspect"};

// Most tests open a photo through openShowing(), change the crop in the model, then read the
// recorded SetDraft and ApplyOperations requests.
class ToolsTest : public DevelopEditsTest {
  protected:
    void SetUp() override {
        DevelopEditsTest::SetUp();
        // Holding the pick lets a test open another version between the request and its answer.
        fake_.script(kPick, held());
    }

    // Opens "v" over `document`, showing a frame of `width` × `height`.
    DevelopModel& openShowing(const v1::EditDocument& document, std::uint32_t width,
                              std::uint32_t height) {
        // The document is given before opening, so that the session starts with it at revision 3.
        // The frame comes last because it must belong to the open session.
        giveDocument(document, 3);
        DevelopModel& model = openMain();
        deliver(frameOf(width, height));
        return model;
    }
};

// What is open and shown when the crop tool is entered, and the proportion it must then start
// with. `cropped` chooses between a crop of 10, 5, 70, 95 percent and an uncropped photo.
struct EntryCase {
    const char* name;
    bool cropped;
    std::uint32_t width, height;
    Compare compare;
    // Set as the user's own ratio before entering; when empty, none is set.
    std::optional<Kind> custom;
    CropProportion expected;
};

void PrintTo(const EntryCase& c, std::ostream* out) { *out << c.name; }

class CropEntryTest : public ToolsTest, public ::testing::WithParamInterface<EntryCase> {};

TEST_P(CropEntryTest, EnteringTheCropToolInfersTheProportionOfTheShownPicture) {
    const EntryCase& c = GetParam();
    const v1::EditDocument document =
        c.cropped ? croppedDocument(10, 5, 70, 95) : documentWith({{"exposure", "exposure_ev", 0}});
    DevelopModel& model = openShowing(document, c.width, c.height);
    // The ratio and the compare mode are both set before the tool is selected, since the
    // proportion is inferred on entry.
    if (c.custom) model.arrangement().setCustomCropRatio(*c.custom);
    if (c.compare != Compare::off) model.toggleCompare(c.compare);
    ASSERT_EQ(model.renderViewport().compare(), c.compare);
    model.selectTool(Tool::crop);
    settle();
    ASSERT_EQ(model.tool(), Tool::crop);
    ASSERT_TRUE(model.cropEditing().crop());
    EXPECT_EQ(model.cropEditing().crop()->proportion, c.expected);
    // The rectangle comes from the document, not from the frame; the frame has a say in the
    // proportion alone.
    EXPECT_EQ(model.cropEditing().crop()->rect, model.cropEditing().documentCrop().rect);
    EXPECT_EQ(model.renderViewport().compare(), Compare::off)
        << "the crop tool ends every compare mode";
    // The draft shows the whole photo.
    const auto drafts = requests<v1::SetDraftRequest>(kSetDraft);
    ASSERT_FALSE(drafts.empty());
    const std::map<std::string, double> numbers = setNumbers(drafts.back().operations());
    EXPECT_EQ(numbers.at("crop_rotate.crop_left"), 0);
    EXPECT_EQ(numbers.at("crop_rotate.crop_right"), 100);
    // Index 5 is crop_rotate.fit, as the order checked in the next test shows. "free" goes with
    // the edges at 0 and 100.
    EXPECT_EQ(drafts.back().operations(5).set_parameter().value().enumeration(), "free");
}

// 600 / 400 is 1.5 and gives 3:2, but stays free for an uncropped photo. 1600 / 902 is about
// 1.774, some 0.2 percent off 16:9, and still matches; 1000 / 777, about 1.287, matches nothing. A
// custom 1.5:1 wins over the equal 3:2. Under split or side by side the result is free as well,
// with the orientation still taken from the frame.
INSTANTIATE_TEST_SUITE_P(
    Cases, CropEntryTest,
    ::testing::Values(
        EntryCase{
            "WholePhoto", false, 600, 400, Compare::off, {}, CropProportion(Kind::free(), false)},
        EntryCase{"WholePhotoPortraitFrame",
                  false,
                  400,
                  600,
                  Compare::off,
                  {},
                  CropProportion(Kind::free(), true)},
        EntryCase{"ThreeByTwo",
                  true,
                  600,
                  400,
                  Compare::off,
                  {},
                  CropProportion(Kind::ratio(3, 2), false)},
        EntryCase{"TwoByThreeIsThreeByTwoPortrait",
                  true,
                  400,
                  600,
                  Compare::off,
                  {},
                  CropProportion(Kind::ratio(3, 2), true)},
        EntryCase{"WithinHalfAPercentOfSixteenByNine",
                  true,
                  1600,
                  902,
                  Compare::off,
                  {},
                  CropProportion(Kind::ratio(16, 9), false)},
        EntryCase{"MatchingNothing",
                  true,
                  1000,
                  777,
                  Compare::off,
                  {},
                  CropProportion(Kind::free(), false)},
        EntryCase{"TheCustomRatioIsTriedFirst", true, 600, 400, Compare::off, Kind::ratio(1.5, 1),
                  CropProportion(Kind::ratio(1.5, 1), false)},
        EntryCase{"ACustomRatioOfItsOwn", true, 1850, 1000, Compare::off, Kind::ratio(1.85, 1),
                  CropProportion(Kind::ratio(1.85, 1), false)},
        EntryCase{"SplitCompare",
                  true,
                  600,
                  400,
                  Compare::split,
                  {},
                  CropProportion(Kind::free(), false)},
        EntryCase{"SideBySide",
                  true,
                  400,
                  600,
                  Compare::sideBySide,
                  {},
                  CropProportion(Kind::free(), true)}),
    [](const ::testing::TestParamInfo<EntryCase>& info) { return std::string(info.param.name); });

TEST_F(ToolsTest, TheCropDraftAndTheCommitCarryTheirOperationsInOrder) {
    // The angle of 1.5 is there to show that the draft and the commit both carry the stored angle,
    // not a zero.
    DevelopModel& model = openShowing(croppedDocument(10, 5, 70, 95, 1.5), 600, 400);
    model.selectTool(Tool::crop);
    settle();
    const auto drafts = requests<v1::SetDraftRequest>(kSetDraft);
    ASSERT_EQ(drafts.size(), 1u);
    const std::vector<std::string> draftNames = {
        "crop_rotate.crop_left",   "crop_rotate.crop_top",   "crop_rotate.crop_right",
        "crop_rotate.crop_bottom", "crop_rotate.angle",      "crop_rotate.fit",
        "perspective.vertical",    "perspective.horizontal", "perspective.aspect"};
    EXPECT_EQ(operationNames(drafts[0].operations()), draftNames);
    EXPECT_EQ(setNumbers(drafts[0].operations()).at("crop_rotate.angle"), 1.5);

    CropEdit moved = *model.cropEditing().crop();
    // QRectF takes a position and a size, so the right edge is 0.2 + 0.5 = 0.7 and the bottom 0.1
    // + 0.5 = 0.6, committed as 70 and 60 percent.
    moved.rect = QRectF(0.2, 0.1, 0.5, 0.5);
    model.cropEditing().setCrop(moved);
    settle();
    EXPECT_EQ(count(kSetDraft), 1u) << "a change of the rectangle alone needs no draft";
    // Leaving for another tool is what commits; there is no separate confirmation.
    model.selectTool(Tool::edit);
    settle();
    const auto applied = requests<v1::ApplyOperationsRequest>(kApply);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(operationNames(applied[0].operations()), kCommitNames);
    const std::map<std::string, double> numbers = setNumbers(applied[0].operations());
    EXPECT_DOUBLE_EQ(numbers.at("crop_rotate.crop_left"), 20);
    EXPECT_DOUBLE_EQ(numbers.at("crop_rotate.crop_top"), 10);
    EXPECT_DOUBLE_EQ(numbers.at("crop_rotate.crop_right"), 70);
    EXPECT_DOUBLE_EQ(numbers.at("crop_rotate.crop_bottom"), 60);
    EXPECT_DOUBLE_EQ(numbers.at("crop_rotate.angle"), 1.5);
    EXPECT_FALSE(model.cropEditing().crop());
    // The draft that follows the commit shows the cropped picture again.
    answerOldest(kSetDraft, drafted(1));
    const auto after = requests<v1::SetDraftRequest>(kSetDraft);
    ASSERT_EQ(after.size(), 2u);
    // A draft without operations takes back the full view that the crop tool had asked for.
    EXPECT_EQ(after[1].operations_size(), 0);
}

struct LeaveCase {
    const char* name;
    // Edits a copy of the tool's crop, which the test then hands back through setCrop(). It may do
    // nothing at all.
    std::function<void(CropEdit&)> change;
    bool commits;
};

void PrintTo(const LeaveCase& c, std::ostream* out) { *out << c.name; }

class CropLeaveTest : public ToolsTest, public ::testing::WithParamInterface<LeaveCase> {};

TEST_P(CropLeaveTest, LeavingTheCropToolCommitsOnlyAChangedGeometry) {
    DevelopModel& model = openShowing(croppedDocument(10, 5, 70, 95), 600, 400);
    model.selectTool(Tool::crop);
    // The crop exists as soon as the tool is selected, so the copy is taken without waiting for
    // any answer.
    CropEdit edited = *model.cropEditing().crop();
    GetParam().change(edited);
    model.cropEditing().setCrop(edited);
    model.selectTool(Tool::mask);
    settle();
    // The changed crop is compared with the one in the document; merely having called setCrop() is
    // not enough to send anything.
    EXPECT_EQ(count(kApply), GetParam().commits ? 1u : 0u);
    EXPECT_EQ(model.tool(), Tool::mask);
    EXPECT_FALSE(model.cropEditing().crop());
}

// The proportion is not among the committed operations, so changing it alone sends nothing; the
// rectangle, the angle and the perspective each do. The list serves two suites and stands above
// both, because globals in one source file are initialised in order.
const std::vector<LeaveCase> kLeaveCases = {
    LeaveCase{"NothingChanged", [](CropEdit&) {}, false},
    LeaveCase{"OnlyTheProportion",
              [](CropEdit& c) { c.proportion = CropProportion(Kind::ratio(1, 1), false); }, false},
    LeaveCase{"TheRectangle", [](CropEdit& c) { c.rect = QRectF(0.1, 0.1, 0.5, 0.5); }, true},
    LeaveCase{"TheAngle", [](CropEdit& c) { c.angle = 2; }, true},
    LeaveCase{"ThePerspective", [](CropEdit& c) { c.perspective["vertical"] = 10; }, true}};

INSTANTIATE_TEST_SUITE_P(Cases, CropLeaveTest, ::testing::ValuesIn(kLeaveCases),
                         [](const ::testing::TestParamInfo<LeaveCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(ToolsTest, ACropToolEnteredBeforeTheReloadStartsFromTheLandedCrop) {
    DevelopModel& model = openShowing(croppedDocument(10, 5, 70, 95), 600, 400);
    // Scripted after the opening, so the call that gets held is the reload that follows the
    // commit.
    fake_.script(kGetDocument, held());
    model.selectTool(Tool::crop);
    CropEdit edited = *model.cropEditing().crop();
    edited.rect = QRectF(0.2, 0.1, 0.5, 0.5);
    model.cropEditing().setCrop(edited);
    model.selectTool(Tool::edit);
    // The answer settles the edit at revision 4 and starts the reload. Between the two the model
    // has to rely on its own copy of the landed crop.
    answerOldest(kApply, revised<v1::ApplyOperationsResponse>(4));
    ASSERT_EQ(heldCount(kGetDocument), 1u) << "the reload after the commit is on its way";
    EXPECT_EQ(model.work()->waitingChanges, 0);
    EXPECT_EQ(model.cropEditing().documentCrop().rect, edited.rect)
        << "the document holds the landed crop";

    // Entered while the reload is still on its way. Starting from the old crop here would make
    // leaving the tool look like a change and commit the old edges over the new ones.
    model.selectTool(Tool::crop);
    ASSERT_TRUE(model.cropEditing().crop());
    EXPECT_EQ(model.cropEditing().crop()->rect, edited.rect);
    // The backend stored what the commit set.
    v1::EditDocument stored = croppedDocument(10, 5, 70, 95);
    auto& parameters = *(*stored.mutable_adjustments())["crop_rotate"].mutable_parameters();
    for (const auto& [name, value] :
         setNumbers(requests<v1::ApplyOperationsRequest>(kApply).at(0).operations())) {
        // "crop_rotate." is 12 characters long, so crop_rotate.crop_left becomes crop_left. The
        // perspective values belong to another adjustment and are skipped.
        if (name.starts_with("crop_rotate.")) parameters[name.substr(12)] = number(value);
    }
    // Giving the document updates `given_`, which then serves as the answer to the held reload.
    giveDocument(stored, 4);
    answerOldest(kGetDocument, given_);
    EXPECT_EQ(model.cropEditing().documentCrop().rect, edited.rect);
    model.selectTool(Tool::edit);
    settle();
    // One request in total: the first commit. The reload brought the same crop, so there was no
    // difference left to send.
    EXPECT_EQ(count(kApply), 1u) << "leaving the crop unchanged commits nothing";
    EXPECT_EQ(model.cropEditing().documentCrop().rect, edited.rect);
}

// The ways out of the crop tool other than the tool rail.
enum class WayOut { anotherPhoto, anotherScreen, quitting };

using WayOutCase = std::tuple<LeaveCase, WayOut>;

// Pairs each kind of crop change with each way out, so that a route which forgets to commit, or
// commits too much, shows up by name.
class CropWayOutTest : public ToolsTest, public ::testing::WithParamInterface<WayOutCase> {};

TEST_P(CropWayOutTest, EveryWayOutCommitsAChangedGeometryToThePhotoItWasMadeOn) {
    const auto& [change, way] = GetParam();
    DevelopModel& model = openShowing(croppedDocument(10, 5, 70, 95), 600, 400);
    model.selectTool(Tool::crop);
    CropEdit edited = *model.cropEditing().crop();
    change.change(edited);
    model.cropEditing().setCrop(edited);
    // Read back from the model, so the later comparison is with the crop it really holds.
    const CropEdit made = *model.cropEditing().crop();
    bool finished = false;
    switch (way) {
        case WayOut::anotherPhoto:
            model.open("w");
            break;
        case WayOut::anotherScreen:
            model.open(std::nullopt);
            break;
        case WayOut::quitting:
            // Finishing is awaited, so it runs in the scope beside the test and sets `finished`
            // when it is done. The test can then look at the state before the commit is answered.
            scope_.start(awaitDone(model.finishEdits(std::chrono::seconds(5)), &finished));
            break;
    }
    settle();
    EXPECT_EQ(model.tool(), Tool::edit);
    EXPECT_FALSE(model.cropEditing().crop());
    const auto applied = requests<v1::ApplyOperationsRequest>(kApply);
    ASSERT_EQ(applied.size(), change.commits ? 1u : 0u);
    if (way == WayOut::quitting) {
        // With nothing to commit, finishing is done at once; with a commit under way it has to
        // wait until the answer further down.
        EXPECT_EQ(finished, !change.commits) << "quitting waits for the commit's answer";
    }
    if (!change.commits) return;
    EXPECT_EQ(applied[0].version_id(), "v");
    // Opening the next photo must not change what the commit is addressed to: it names "v" and the
    // revision that crop was based on.
    EXPECT_EQ(applied[0].expected_revision(), 3u) << "the revision of the photo it was made on";
    EXPECT_EQ(operationNames(applied[0].operations()), kCommitNames);
    const std::map<std::string, double> numbers = setNumbers(applied[0].operations());
    // The values went from fractions to percentages, so they are compared within a small
    // tolerance; the perspective numbers are sent as they are and must be equal.
    for (const auto& [parameter, value] : made.cropValues()) {
        EXPECT_NEAR(numbers.at("crop_rotate." + parameter), value, 1e-9) << parameter;
    }
    for (const auto& [key, value] : made.perspective) {
        EXPECT_EQ(numbers.at("perspective." + key), value) << key;
    }
    if (way == WayOut::anotherPhoto) {
        // Sent before the next photo's session is asked for, and never to it.
        std::optional<std::size_t> commit, opening;
        const std::vector<FakeBackend::Sent> sent = fake_.sent();
        for (std::size_t i = 0; i < sent.size(); ++i) {
            // The first commit is kept but the last opening, because the opening of "v" is also in
            // the list and comes before both.
            if (sent[i].method == kApply && !commit) commit = i;
            if (sent[i].method == kOpenSession) opening = i;
        }
        ASSERT_TRUE(commit && opening);
        EXPECT_LT(*commit, *opening);
        answerOpen(1, session("other"));
    }
    // Answering the commit must not set off a second one, and it is what lets a waiting quit
    // finish.
    answerOldest(kApply, revised<v1::ApplyOperationsResponse>(4));
    EXPECT_EQ(count(kApply), 1u);
    if (way == WayOut::quitting) {
        EXPECT_TRUE(finished);
    }
}

std::string wayOutName(const ::testing::TestParamInfo<WayOutCase>& info) {
    // Indexed by the value of WayOut, so the names must stay in the order of the enum. A full name
    // reads TheAngle_Quitting.
    static const char* const ways[] = {"AnotherPhoto", "AnotherScreen", "Quitting"};
    return std::string(std::get<0>(info.param).name) + "_" + ways[int(std::get<1>(info.param))];
}

// Five changes and three ways out make fifteen tests.
INSTANTIATE_TEST_SUITE_P(Cases, CropWayOutTest,
                         ::testing::Combine(::testing::ValuesIn(kLeaveCases),
                                            ::testing::Values(WayOut::anotherPhoto,
                                                              WayOut::anotherScreen,
                                                              WayOut::quitting)),
                         wayOutName);

TEST_F(ToolsTest, TheCropOfARemovedPhotoIsDroppedNotCommitted) {
    DevelopModel& model = openShowing(croppedDocument(10, 5, 70, 95), 600, 400);
    model.selectTool(Tool::crop);
    CropEdit turned = *model.cropEditing().crop();
    // A changed angle would be committed on the other ways out, so the missing request below is
    // due to the removal.
    turned.angle = 4;
    model.cropEditing().setCrop(turned);
    v1::Event removed;
    removed.mutable_versions_changed()->add_removed("v");
    // The removal reaches the model as an event, not as a call, and closes the version along with
    // its crop.
    publish(removed);
    settle();
    EXPECT_FALSE(model.versionID());
    EXPECT_FALSE(model.cropEditing().crop());
    EXPECT_EQ(count(kApply), 0u);
}

TEST_F(ToolsTest, QuittingWaitsForEveryQueuedEditButNoLongerThanItsBound) {
    using namespace std::chrono_literals;
    DevelopModel& model = openShowing(croppedDocument(10, 5, 70, 95), 600, 400);
    bool idle = false;
    scope_.start(awaitDone(model.finishEdits(5s), &idle));
    settle();
    EXPECT_TRUE(idle) << "nothing to wait for";

    // A turned crop left behind for another photo is still waited for.
    model.selectTool(Tool::crop);
    CropEdit turned = *model.cropEditing().crop();
    turned.angle = 3.25;
    model.cropEditing().setCrop(turned);
    // Opening "w" commits the crop of "v" and leaves that request unanswered.
    model.open("w");
    v1::OpenSessionResponse other = session("other");
    *other.mutable_document() = croppedDocument(0, 0, 100, 100);
    answerOpen(1, other);
    bool finished = false;
    scope_.start(awaitDone(model.finishEdits(5s), &finished));
    settle();
    // Four of the five seconds pass, so the wait is still open when the answer arrives and ends it
    // before the bound.
    clock_.advance(4s);
    settle();
    EXPECT_FALSE(finished);
    answerOldest(kApply, revised<v1::ApplyOperationsResponse>(4));
    EXPECT_TRUE(finished) << "the answer ends the wait";

    // A backend that never answers holds the end no longer than the bound.
    model.selectTool(Tool::crop);
    turned = *model.cropEditing().crop();
    turned.angle = -1.5;
    model.cropEditing().setCrop(turned);
    bool bounded = false;
    // Started while the crop tool is still open: finishing has to leave the tool first and then
    // wait for the commit this produces.
    scope_.start(awaitDone(model.finishEdits(5s), &bounded));
    settle();
    const auto applied = requests<v1::ApplyOperationsRequest>(kApply);
    ASSERT_EQ(applied.size(), 2u) << "quitting leaves the crop tool, committing the crop";
    EXPECT_EQ(applied[1].version_id(), "w");
    EXPECT_EQ(setNumbers(applied[1].operations()).at("crop_rotate.angle"), -1.5);
    // 4900 ms and then 100 ms add up to the bound of 5 s, so the wait must still be open just
    // before it and over exactly on it.
    clock_.advance(4900ms);
    settle();
    EXPECT_FALSE(bounded);
    clock_.advance(100ms);
    settle();
    EXPECT_TRUE(bounded);
    // The commit to "w" was not answered. The wait gave up on it, but it still counts as
    // unfinished.
    EXPECT_EQ(model.unfinishedEdits(), 1);
}

// Before, split and side by side are tried in turn. Entering the crop tool ends each of them, so
// the cases use the mask and heal tools.
TEST_F(ToolsTest, SelectingAToolNeedsADocumentAndEndsOnlyTheBeforeCompare) {
    DevelopModel& model = makeModel();
    model.selectTool(Tool::crop);
    EXPECT_EQ(model.tool(), Tool::edit) << "no photo open";
    openAnswered("v", session("main"));
    struct Case {
        Compare before;
        Tool to;
        Compare after;
    };
    for (const Case& c :
         std::vector<Case>{{Compare::before, Tool::heal, Compare::off},
                           {Compare::split, Tool::mask, Compare::split},
                           {Compare::sideBySide, Tool::heal, Compare::sideBySide}}) {
        // Each case starts in the edit tool, so that selecting the next tool is a real change.
        model.selectTool(Tool::edit);
        model.toggleCompare(c.before);
        ASSERT_EQ(model.renderViewport().compare(), c.before);
        model.selectTool(c.to);
        EXPECT_EQ(model.renderViewport().compare(), c.after);
        // Toggling the mode that is still on switches it off, so no case hands its compare mode to
        // the next.
        model.toggleCompare(model.renderViewport().compare());
    }
}

TEST_F(ToolsTest, ProportionsTheCustomRatioAndTheResetReshapeTheCrop) {
    DevelopModel& model = openShowing(croppedDocument(0, 0, 100, 100), 600, 400);
    model.selectTool(Tool::crop);
    ASSERT_TRUE(model.cropEditing().crop());

    // A ratio with a side of 0 has no meaning, so the call changes nothing and no custom ratio is
    // stored.
    model.cropEditing().setCustomCropRatio(0, 3);
    EXPECT_FALSE(model.arrangement().customCropRatio()) << "a side of 0 is ignored";
    model.cropEditing().setCustomCropRatio(2, 3);
    // The ratio is stored with its longer side first and the orientation apart: 2 by 3 becomes 3:2
    // with `portrait` set.
    EXPECT_EQ(model.arrangement().customCropRatio(), Kind::ratio(3, 2));
    EXPECT_EQ(model.cropEditing().crop()->proportion, CropProportion(Kind::ratio(3, 2), true));
    const CropEdit::PixelAspect portrait =
        model.cropEditing().crop()->pixelAspect(model.frameAspectRatio());
    // The rectangle is in fractions of the frame, so the frame's own ratio is needed to get the
    // ratio in pixels. On a frame of 1.5, a rectangle 4/9 as wide as it is high, in fractions, has
    // 4/9 × 1.5 = 2/3.
    EXPECT_NEAR(portrait.ratio, 2.0 / 3.0, 1e-9);
    EXPECT_NEAR(model.cropEditing().crop()->rect.center().x(), 0.5, 1e-9)
        << "refitted about the centre";

    // Turning swaps the orientation and keeps the kind, so the pixel ratio goes from 2/3 to its
    // inverse, 1.5.
    model.cropEditing().turnCropProportion();
    EXPECT_EQ(model.cropEditing().crop()->proportion, CropProportion(Kind::ratio(3, 2), false));
    EXPECT_NEAR(model.cropEditing().crop()->pixelAspect(model.frameAspectRatio()).ratio, 1.5, 1e-9);

    model.cropEditing().setCropProportion(Kind::ratio(1, 1));
    EXPECT_NEAR(model.cropEditing().crop()->pixelAspect(model.frameAspectRatio()).ratio, 1.0, 1e-9);

    // Gives the angle, the perspective and the guides something to lose, so that the reset is seen
    // to clear each of them.
    CropEdit tilted = *model.cropEditing().crop();
    tilted.angle = 2;
    tilted.perspective["vertical"] = 12;
    model.cropEditing().setCrop(tilted);
    model.cropGuides().setGuides({CropGuide{}});
    model.cropEditing().resetCrop();
    // The reset brings back the whole photo even though the proportion is still 1:1; the rectangle
    // is not fitted to it again.
    EXPECT_EQ(model.cropEditing().crop()->rect, QRectF(0, 0, 1, 1));
    EXPECT_EQ(model.cropEditing().crop()->angle, 0);
    // Resetting leaves all three perspective keys at 0 instead of removing them.
    EXPECT_EQ(model.cropEditing().crop()->perspective,
              (std::map<std::string, double>{{"vertical", 0}, {"horizontal", 0}, {"aspect", 0}}));
    EXPECT_EQ(model.cropEditing().crop()->proportion.kind, Kind::ratio(1, 1))
        << "the proportion stays";
    EXPECT_TRUE(model.cropGuides().guides().empty());
}

// `right` chooses the direction, sent as a quarter turn of 1 or -1.
struct TurnCase {
    const char* name;
    bool inCropTool;
    bool right;
};

void PrintTo(const TurnCase& c, std::ostream* out) { *out << c.name; }

class TurnTest : public ToolsTest, public ::testing::WithParamInterface<TurnCase> {};

TEST_P(TurnTest, TurnsCommitABeingEditedCropFirstAndReloadItTurned) {
    const TurnCase& c = GetParam();
    std::vector<std::string> expected;
    // The crop being edited is sent ahead of the turn and in the same request, so its edges still
    // refer to the photo as it stood before.
    if (c.inCropTool) expected = kCommitNames;
    expected.push_back(c.right ? "turn 1" : "turn -1");
    DevelopModel& model = openShowing(croppedDocument(10, 5, 70, 95), 600, 400);
    if (c.inCropTool) {
        model.selectTool(Tool::crop);
        ASSERT_EQ(model.cropEditing().crop()->proportion, CropProportion(Kind::ratio(3, 2), false));
    }
    model.cropEditing().turnPhoto(c.right);
    // True from the turn until the turned document has arrived, and only if a crop was being
    // edited; it marks the tool's rectangle as out of date.
    EXPECT_EQ(model.cropEditing().reloadsCrop(), c.inCropTool);
    settle();
    const auto applied = requests<v1::ApplyOperationsRequest>(kApply);
    ASSERT_EQ(applied.size(), 1u);
    EXPECT_EQ(operationNames(applied[0].operations()), expected);
    // The backend turned the photo: the crop now stands upright.
    giveDocument(croppedDocument(5, 10, 95, 70), 4);
    answerOldest(kApply, revised<v1::ApplyOperationsResponse>(4));
    ASSERT_TRUE(runUntil([&] {
        settle();
        // The top edge was 0.05 before the turn, so the wait cannot end on the old document after
        // the revision has already moved to 4.
        return model.revision() == 4 && model.cropEditing().documentCrop().rect.top() == 0.1;
    }));
    EXPECT_FALSE(model.cropEditing().reloadsCrop());
    if (c.inCropTool) {
        ASSERT_TRUE(model.cropEditing().crop());
        EXPECT_EQ(model.cropEditing().crop()->rect, model.cropEditing().documentCrop().rect);
        // No new frame was delivered, so the portrait orientation comes from the turn and not from
        // the shown picture.
        EXPECT_EQ(model.cropEditing().crop()->proportion, CropProportion(Kind::ratio(3, 2), true));
    } else {
        EXPECT_FALSE(model.cropEditing().crop());
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TurnTest,
                         ::testing::Values(TurnCase{"RightInTheCropTool", true, true},
                                           TurnCase{"LeftInTheCropTool", true, false},
                                           TurnCase{"RightOutsideIt", false, true}),
                         [](const ::testing::TestParamInfo<TurnCase>& info) {
                             return std::string(info.param.name);
                         });

// The parameter says whether another version is opened before the pick is answered.
class PickTest : public ToolsTest, public ::testing::WithParamInterface<bool> {};

TEST_P(PickTest, TheEyedropperPicksOnceAndDropsAnAnswerForAnotherVersion) {
    {
        const bool opensAnother = GetParam();
        DevelopModel& model = openShowing(documentWith({{"exposure", "exposure_ev", 0}}), 600, 400);
        // Starts in the crop tool to show that the eyedropper leaves it. The crop was not changed,
        // so this adds no commit to the requests counted below.
        model.selectTool(Tool::crop);
        model.whiteBalancePick().togglePicksWhiteBalance();
        EXPECT_EQ(model.tool(), Tool::edit) << "the eyedropper works in the edit tool";
        EXPECT_TRUE(model.whiteBalancePick().picksWhiteBalance());
        model.whiteBalancePick().pickWhiteBalance(0.25, 0.75);
        // Picking is switched off when the request is made, not when it is answered, so a second
        // tap during the wait does not pick again.
        EXPECT_FALSE(model.whiteBalancePick().picksWhiteBalance()) << "one tap picks once";
        settle();
        const auto picks = requests<v1::PickWhiteBalanceRequest>(kPick);
        ASSERT_EQ(picks.size(), 1u);
        EXPECT_EQ(picks[0].session_id(), "main");
        // The point is a fraction of the picture as shown, after the crop, and goes out unchanged.
        EXPECT_EQ(picks[0].space(), v1::COORDINATE_SPACE_CROPPED_OUTPUT);
        EXPECT_EQ(picks[0].point().x(), 0.25);
        EXPECT_EQ(picks[0].point().y(), 0.75);
        EXPECT_EQ(picks[0].radius(), 4u);
        if (opensAnother) {
            // The pick for "main" is still held, so its answer arrives when "w" is already open.
            model.open("w");
            answerOpen(1, session("other"));
        }
        v1::PickWhiteBalanceResponse picked;
        picked.set_temperature_k(5600);
        picked.set_tint(12);
        answerOldest(kPick, picked);
        settle();
        const auto applied = requests<v1::ApplyOperationsRequest>(kApply);
        if (opensAnother) {
            // The measured white balance belongs to the photo that was left. Applying it now would
            // change the wrong one.
            EXPECT_TRUE(applied.empty());
        } else {
            ASSERT_EQ(applied.size(), 1u);
            EXPECT_EQ(applied[0].version_id(), "v");
            // The mode is set to "custom" ahead of the two numbers, and the three go out in one
            // request, so the picked values arrive together with the mode that names them.
            EXPECT_EQ(operationNames(applied[0].operations()),
                      (std::vector<std::string>{"white_balance.mode", "white_balance.temperature_k",
                                                "white_balance.tint"}));
            EXPECT_EQ(applied[0].operations(0).set_parameter().value().enumeration(), "custom");
            EXPECT_EQ(setNumbers(applied[0].operations()).at("white_balance.temperature_k"), 5600);
            EXPECT_EQ(setNumbers(applied[0].operations()).at("white_balance.tint"), 12);
        }
    }
}

// A bool has no name of its own, so the suffix is spelled out for each value.
INSTANTIATE_TEST_SUITE_P(Cases, PickTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "AnotherVersionOpened"
                                                           : "SameVersion");
                         });

}  // namespace
}  // namespace palomir::develop::testing
