// The crop frame angles on their own over a plain crop editing: a frame of a
// draft the session took shows the angle that draft was sent at, until a
// frame of an unknown draft comes; the pending turn is what the crop adds
// to it, nothing in a compare mode; and outside the crop tool, without the
// drafts taken or after a photo closes, no angle is known.

#include "palomir/develop/crop_frame_angles.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "palomir/client/memory_preference_store.hpp"
#include "palomir/develop/crop_editing.hpp"
#include "palomir/develop/develop_arrangement.hpp"

namespace palomir::develop {
namespace {

namespace v1 = palomir::v1;

class CropFrameAnglesTest : public ::testing::Test {
  protected:
    CropFrameAnglesTest() {
        editing_.setCrop(CropEdit());
        cropping_ = true;
    }

    // Turns the crop being edited to `angle` and notes the draft sent for it
    // as request `request`.
    void sendTurnedDraft(int request, double angle) {
        CropEdit turned = *editing_.crop();
        turned.angle = angle;
        editing_.setCrop(turned);
        angles_.noteDraft(request);
    }

    // A photo in the crop tool whose document holds no crop; nothing is committed.
    CropEditing::Photo croppingPhoto() {
        CropEditing::Photo photo;
        photo.edits.document = [this]() -> const std::optional<v1::EditDocument>& {
            return document_;
        };
        photo.edits.show = [](const v1::EditDocument&) {};
        photo.edits.commit = [](const std::vector<v1::Operation>&) {};
        photo.edits.sendDraft = [] {};
        photo.edits.commitDrafts = [] {};
        photo.cropping = [this] { return cropping_; };
        photo.aspectRatio = [] { return 1.5; };
        photo.guidesReset = [] {};
        return photo;
    }

    CropFrameAngles::Photo anglesPhoto() {
        return CropFrameAngles::Photo{.cropping = [this] { return cropping_; },
                                      .comparing = [this] { return comparing_; }};
    }

    client::MemoryPreferenceStore preferences_;
    DevelopArrangement arrangement_{preferences_};
    std::optional<v1::EditDocument> document_;
    bool cropping_ = false;
    bool comparing_ = false;
    CropEditing editing_{arrangement_, croppingPhoto()};
    CropFrameAngles angles_{editing_, anglesPhoto()};
    CropFrameAngles::TakenDrafts taken_;
};

TEST_F(CropFrameAnglesTest, AFrameShowsTheAngleOfTheTakenDraftItWasRenderedFrom) {
    sendTurnedDraft(1, 2);
    sendTurnedDraft(2, 5);
    taken_ = {{1, 11}, {2, 12}};
    EXPECT_EQ(angles_.frameCropAngle(), std::nullopt) << "no frame yet";
    EXPECT_EQ(angles_.pendingTurn(), 0);

    angles_.noteFrame(11, &taken_);
    EXPECT_EQ(angles_.frameCropAngle(), std::optional<double>(2));
    EXPECT_EQ(angles_.pendingTurn(), 3) << "the crop is turned 3 degrees past the frame";
    comparing_ = true;
    EXPECT_EQ(angles_.pendingTurn(), 0) << "a compare mode shows nothing turned";
    comparing_ = false;

    angles_.noteFrame(12, &taken_);
    EXPECT_EQ(angles_.frameCropAngle(), std::optional<double>(5));
    EXPECT_EQ(angles_.pendingTurn(), 0);
    angles_.noteFrame(11, &taken_);
    EXPECT_EQ(angles_.frameCropAngle(), std::nullopt)
        << "the angles of drafts older than a shown one are dropped";

    angles_.noteFrame(12, &taken_);
    taken_.clear();
    angles_.noteFrame(12, &taken_);
    EXPECT_EQ(angles_.frameCropAngle(), std::optional<double>(5))
        << "another frame of the same draft shares its angle";
    angles_.noteFrame(13, &taken_);
    EXPECT_EQ(angles_.frameCropAngle(), std::nullopt)
        << "a frame of a draft not known yet has no known angle";
}

TEST_F(CropFrameAnglesTest, OutsideTheCropToolOrWithoutTakenDraftsNoAngleIsKnown) {
    sendTurnedDraft(1, 2);
    taken_ = {{1, 11}};
    angles_.noteFrame(11, nullptr);
    EXPECT_EQ(angles_.frameCropAngle(), std::nullopt) << "without the drafts the session took";
    angles_.noteFrame(11, &taken_);
    EXPECT_EQ(angles_.frameCropAngle(), std::nullopt)
        << "the frame without the drafts dropped every angle noted before it";

    sendTurnedDraft(2, 4);
    taken_ = {{2, 12}};
    angles_.noteFrame(12, &taken_);
    ASSERT_EQ(angles_.frameCropAngle(), std::optional<double>(4));
    angles_.forget();
    EXPECT_EQ(angles_.frameCropAngle(), std::nullopt) << "another photo opened";

    cropping_ = false;
    angles_.noteDraft(3);
    taken_ = {{3, 13}};
    cropping_ = true;
    angles_.noteFrame(13, &taken_);
    EXPECT_EQ(angles_.frameCropAngle(), std::nullopt)
        << "a draft sent outside the crop tool notes no angle";
    sendTurnedDraft(4, 6);
    taken_ = {{4, 14}};
    angles_.noteFrame(14, &taken_);
    ASSERT_EQ(angles_.frameCropAngle(), std::optional<double>(6));
    cropping_ = false;
    EXPECT_EQ(angles_.pendingTurn(), 0);
    angles_.noteFrame(14, &taken_);
    EXPECT_EQ(angles_.frameCropAngle(), std::nullopt) << "a frame outside the crop tool";
}

}  // namespace
}  // namespace palomir::develop
