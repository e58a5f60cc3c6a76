// The crop editing on its own over plain document edits: entering loads the
// document's crop with the proportion of the picture shown, a commit writes
// only a changed geometry into the shown document and the edit queue, a
// turn commits the crop being edited with it and reloads the crop turned
// once the document is read back, and the draft shows the whole photo only
// while cropping.

#include "palomir/develop/crop_editing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "palomir/client/memory_preference_store.hpp"
#include "palomir/develop/develop_arrangement.hpp"
#include "qt_printers.hpp"

namespace palomir::develop {
namespace {

namespace v1 = palomir::v1;
using Kind = CropProportion::Kind;

// "3:2 portrait", "free landscape": readable proportions in failure messages.
std::string editedProportion(const CropProportion& proportion) {
    // The numbers are cut to whole ones, which suits ratios such as 3:2. Any kind that is neither
    // a ratio nor free prints as "original", and the orientation is added for every kind, so two
    // free proportions still differ when only one is portrait.
    std::string text = proportion.kind.isRatio()
                           ? std::to_string(int(proportion.kind.width())) + ":" +
                                 std::to_string(int(proportion.kind.height()))
                           : (proportion.kind == Kind::free() ? "free" : "original");
    return text + (proportion.portrait ? " portrait" : " landscape");
}

// A document with "crop_rotate" at these percent edges and angle, and a
// "perspective" without correction.
v1::EditDocument documentCroppedTo(double left, double top, double right, double bottom,
                                   double angle = 0) {
    v1::EditDocument document;
    // Indexing the protobuf map creates the missing entry, so the adjustment exists before its
    // fields are set.
    auto& crop = (*document.mutable_adjustments())["crop_rotate"];
    crop.set_enabled(true);
    const std::map<std::string, double> edges = {{"crop_left", left},
                                                 {"crop_top", top},
                                                 {"crop_right", right},
                                                 {"crop_bottom", bottom},
                                                 {"angle", angle}};
    for (const auto& [key, number] : edges) (*crop.mutable_parameters())[key].set_number(number);
    auto& perspective = (*document.mutable_adjustments())["perspective"];
    perspective.set_enabled(true);
    for (const char* key : {"vertical", "horizontal", "aspect"})
        (*perspective.mutable_parameters())[key].set_number(0);
    return document;
}

// "adjustment.parameter=number" of each set_parameter, "turn n" for a turn.
std::vector<std::string> editedOperations(const std::vector<v1::Operation>& operations) {
    std::vector<std::string> names;
    for (const v1::Operation& operation : operations) {
        // A turn must be handled first: reading set_parameter() from it would yield protobuf's
        // empty default and a meaningless ".=0" entry.
        if (operation.has_turn_photo()) {
            names.push_back("turn " + std::to_string(operation.turn_photo().quarter_turns()));
            continue;
        }
        const v1::SetParameter& set = operation.set_parameter();
        // Enumerations keep their text, while numbers are rounded to the nearest whole. Small
        // floating-point errors in percentages therefore don't fail a comparison, but neither
        // would a real difference such as 2 against 2.4.
        const std::string value = set.value().has_enumeration()
                                      ? set.value().enumeration()
                                      : std::to_string(std::lround(set.value().number()));
        names.push_back(set.adjustment() + "." + set.parameter() + "=" + value);
    }
    return names;
}

// Stands in for the owner of the document. CropEditing reaches it only through callbacks that read
// or change the members below, so a test steers the tool by setting members and checks it by
// reading the counters and commits.
class CropEditingTest : public ::testing::Test {
  protected:
    // The document kept here, its changes counted and its commits listed.
    DocumentEdits recordedEdits() {
        DocumentEdits edits;
        // The written return type matters: without it the lambda would return a copy of the
        // optional instead of a reference to document_.
        edits.document = [this]() -> const std::optional<v1::EditDocument>& { return document_; };
        edits.show = [this](v1::EditDocument document) {
            document_ = std::move(document);
            ++shown_;
        };
        // A commit is only recorded and never applied to document_. A test that needs the document
        // as read back after a commit has to assign it itself.
        edits.commit = [this](std::vector<v1::Operation> operations) {
            commits_.push_back(std::move(operations));
        };
        edits.sendDraft = [this] { ++draftsSent_; };
        edits.commitDrafts = [] {};
        return edits;
    }

    CropEditing::Photo shownPhoto() {
        CropEditing::Photo photo;
        photo.edits = recordedEdits();
        // These lambdas read the members at each call, so a test can change cropping_ or aspect_
        // long after editing_ was built.
        photo.cropping = [this] { return cropping_; };
        photo.aspectRatio = [this] { return aspect_; };
        photo.guidesReset = [this] { ++guidesReset_; };
        return photo;
    }

    // Enters the crop tool over `document`, shown before at `shownAspect`.
    void enter(v1::EditDocument document, double shownAspect) {
        // The document and the flag are set before loadCrop, so the callbacks already describe the
        // new state while it runs. Assigning document_ directly also leaves shown_ untouched,
        // which lets tests count only what the crop editing shows.
        document_ = std::move(document);
        cropping_ = true;
        editing_.loadCrop(shownAspect);
    }

    // Declaration order matters here: arrangement_ is built on preferences_, and editing_ comes
    // last because it takes arrangement_ and callbacks into the other members. They are thus
    // constructed before it and destroyed after it.
    client::MemoryPreferenceStore preferences_;
    DevelopArrangement arrangement_{preferences_};
    std::optional<v1::EditDocument> document_;
    bool cropping_ = false;
    double aspect_ = 1.5;
    int shown_ = 0;
    int draftsSent_ = 0;
    int guidesReset_ = 0;
    std::vector<std::vector<v1::Operation>> commits_;
    CropEditing editing_{arrangement_, shownPhoto()};
};

// One document to enter the crop tool with. photoAspect is what the aspect ratio callback answers,
// while shownAspect is handed to loadCrop. They differ once the picture shown is cropped, and
// shownAspect is 0 in the comparing case.
struct LoadCase {
    const char* name;
    v1::EditDocument document;
    double photoAspect;
    double shownAspect;
    // When empty, the arrangement's custom ratio is left as it starts.
    std::optional<Kind> custom;
    CropProportion expected;
};

class CropEditingLoadTest : public CropEditingTest,
                            public ::testing::WithParamInterface<LoadCase> {};

TEST_P(CropEditingLoadTest, LoadsTheDocumentsCropWithTheProportionOfThePictureShown) {
    const LoadCase& c = GetParam();
    aspect_ = c.photoAspect;
    // The custom ratio has to be set before entering, since the load is what matches the picture
    // against it.
    if (c.custom) arrangement_.setCustomCropRatio(*c.custom);
    enter(c.document, c.shownAspect);
    // Stops the test here if nothing was loaded, because the next lines dereference the optional.
    ASSERT_TRUE(editing_.crop());
    EXPECT_EQ(editedProportion(editing_.crop()->proportion), editedProportion(c.expected));
    EXPECT_EQ(editing_.crop()->rect, editing_.documentCrop().rect);
    EXPECT_EQ(draftsSent_, 1) << "a crop loaded where none was changes the warp shown";
    EXPECT_TRUE(commits_.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CropEditingLoadTest,
    ::testing::Values(LoadCase{"WholePhoto",
                               documentCroppedTo(0, 0, 100, 100),
                               1.5,
                               1.5,
                               {},
                               CropProportion(Kind::free(), false)},
                      LoadCase{"WholePortraitPhoto",
                               documentCroppedTo(0, 0, 100, 100),
                               0.75,
                               0.75,
                               {},
                               CropProportion(Kind::free(), true)},
                      LoadCase{"CroppedToAnOfferedRatio",
                               documentCroppedTo(10, 5, 70, 95),
                               1.5,
                               1.5,
                               {},
                               CropProportion(Kind::ratio(3, 2), false)},
                      LoadCase{"CroppedToTheCustomRatio", documentCroppedTo(10, 5, 70, 95), 1.5,
                               11.0 / 6, Kind::ratio(11, 6),
                               CropProportion(Kind::ratio(11, 6), false)},
                      LoadCase{"CroppedWhileComparing",
                               documentCroppedTo(10, 5, 70, 95),
                               1.5,
                               0,
                               {},
                               CropProportion(Kind::free(), false)},
                      LoadCase{"WithoutADocument",
                               v1::EditDocument(),
                               1.5,
                               1.5,
                               {},
                               CropProportion(Kind::free(), false)}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return std::string(info.param.name); });

TEST_F(CropEditingTest, CommitsOnlyAChangedGeometryAndShowsItInTheDocumentAtOnce) {
    editing_.commitCrop();
    EXPECT_TRUE(commits_.empty()) << "without a crop being edited nothing is committed";

    enter(documentCroppedTo(10, 5, 70, 95), 1.5);
    // Works on a copy of the loaded crop, so that only the proportion differs from what the
    // document holds.
    CropEdit proportioned = *editing_.crop();
    proportioned.proportion = CropProportion(Kind::ratio(1, 1), false);
    editing_.setCrop(proportioned);
    editing_.commitCrop();
    EXPECT_TRUE(commits_.empty()) << "the proportion alone is not stored";
    EXPECT_EQ(shown_, 0);

    CropEdit moved = *editing_.crop();
    // Edges whose percentages read back as the same shares.
    moved.rect = QRectF(0.25, 0.25, 0.5, 0.5);
    moved.angle = 3;
    editing_.setCrop(moved);
    editing_.commitCrop();
    ASSERT_EQ(commits_.size(), 1u);
    // The rectangle holds a position and a size, the operations hold edges: right is 0.25 + 0.5 =
    // 0.75, written as 75. The perspective values go along although they did not change.
    EXPECT_EQ(editedOperations(commits_[0]),
              (std::vector<std::string>{"crop_rotate.crop_left=25", "crop_rotate.crop_top=25",
                                        "crop_rotate.crop_right=75", "crop_rotate.crop_bottom=75",
                                        "crop_rotate.angle=3", "perspective.vertical=0",
                                        "perspective.horizontal=0", "perspective.aspect=0"}));
    EXPECT_EQ(shown_, 1);
    EXPECT_EQ(editing_.documentCrop().rect, moved.rect) << "the document holds the crop at once";
    EXPECT_EQ(editing_.documentCrop().angle, 3);
    // This relies on the show callback having replaced document_. Had it kept the old edges, the
    // same geometry would count as changed and be committed again.
    editing_.commitCrop();
    EXPECT_EQ(commits_.size(), 1u) << "the document holds this geometry now";
}

TEST_F(CropEditingTest, ATurnInTheCropToolCommitsTheCropWithItAndReloadsItTurned) {
    enter(documentCroppedTo(10, 5, 70, 95), 1.5);
    ASSERT_EQ(editedProportion(editing_.crop()->proportion), "3:2 landscape");
    // No turn is pending yet, so this call must leave the crop alone. The edges 10 and 70 give a
    // width of 0.6, and 5 and 95 a height of 0.9.
    editing_.reloadCrop();
    EXPECT_EQ(editing_.crop()->rect, QRectF(0.1, 0.05, 0.6, 0.9))
        << "no reload without a turn asking for it";

    // The crop still equals the document's here, so commitCrop would write nothing, but a turn
    // sends the crop's geometry regardless, in the same commit and ahead of the turn itself.
    editing_.turnPhoto(true);
    EXPECT_TRUE(editing_.reloadsCrop());
    EXPECT_EQ(guidesReset_, 1);
    ASSERT_EQ(commits_.size(), 1u);
    const std::vector<std::string> turned = editedOperations(commits_[0]);
    ASSERT_EQ(turned.size(), 9u) << "the crop's eight operations, then the turn";
    EXPECT_EQ(turned.front(), "crop_rotate.crop_left=10");
    EXPECT_EQ(turned.back(), "turn 1");

    // The document read back after the turn holds the crop upright.
    document_ = documentCroppedTo(5, 10, 95, 70);
    // The edges assigned above are the old ones turned a quarter clockwise: left is 100 - 95 = 5,
    // top is the old left 10, right is 100 - 5 = 95 and bottom is the old right 70. This reload
    // also uses up the request, so one turn leads to one reload.
    editing_.reloadCrop();
    EXPECT_FALSE(editing_.reloadsCrop());
    ASSERT_TRUE(editing_.crop());
    EXPECT_EQ(editing_.crop()->rect, editing_.documentCrop().rect);
    EXPECT_EQ(editedProportion(editing_.crop()->proportion), "3:2 portrait");
}

TEST_F(CropEditingTest, ATurnOutsideTheCropToolTurnsThePhotoAlone) {
    // The document is assigned without enter(), so cropping_ stays false and no crop is loaded.
    document_ = documentCroppedTo(10, 5, 70, 95);
    editing_.turnPhoto(false);
    EXPECT_FALSE(editing_.reloadsCrop());
    ASSERT_EQ(commits_.size(), 1u);
    EXPECT_EQ(editedOperations(commits_[0]), (std::vector<std::string>{"turn -1"}));
    document_ = documentCroppedTo(5, 10, 95, 70);
    editing_.reloadCrop();
    EXPECT_FALSE(editing_.crop()) << "nothing is loaded outside the crop tool";
}

TEST_F(CropEditingTest, TheDraftShowsTheWholePhotoStraightenedOnlyWhileCropping) {
    EXPECT_TRUE(editing_.draftOperations().empty());
    enter(documentCroppedTo(10, 5, 70, 95, 2), 1.5);
    // The edges are widened to 0 and 100 while the angle of 2 is kept. Unlike a commit, the draft
    // also sets fit to free. The vectors are compared in order, so the sequence of operations
    // counts too.
    EXPECT_EQ(editedOperations(editing_.draftOperations()),
              (std::vector<std::string>{
                  "crop_rotate.crop_left=0", "crop_rotate.crop_top=0", "crop_rotate.crop_right=100",
                  "crop_rotate.crop_bottom=100", "crop_rotate.angle=2", "crop_rotate.fit=free",
                  "perspective.vertical=0", "perspective.horizontal=0", "perspective.aspect=0"}));
    // Entering has already sent a draft, so the following checks count from here.
    const int sent = draftsSent_;
    CropEdit moved = *editing_.crop();
    moved.rect = QRectF(0.2, 0.2, 0.5, 0.5);
    editing_.setCrop(moved);
    EXPECT_EQ(draftsSent_, sent) << "the rectangle alone leaves the shown photo as it is";
    // The moved rectangle is already set, so the angle is the only difference in this second call.
    moved.angle = 4;
    editing_.setCrop(moved);
    EXPECT_EQ(draftsSent_, sent + 1) << "a new angle warps the shown photo";
    // Only the flag changes and editing_ is not told, so the draft operations must ask the
    // cropping callback at each call rather than go by the crop set before.
    cropping_ = false;
    EXPECT_TRUE(editing_.draftOperations().empty());
}

}  // namespace
}  // namespace palomir::develop
