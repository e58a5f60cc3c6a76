// Merge records: written whole or not at all, read back in frame order.

#include "palomir/catalog/merges.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "palomir/catalog/removal.hpp"
#include "palomir/catalog/versions.hpp"
#include "photos_fixture.hpp"
#include "resource_fixture.hpp"

namespace palomir::catalog {
namespace {

using testing::detail_text;
using testing::text_of;
using Frame = MergeRecord::Frame;

// Adds three photos to serve as frames and one to serve as their merged result, without recording
// a merge. Frames are kept as versions and the result as an asset, because `record_merge` takes
// them that way.
class MergesTest : public testing::PhotosTest {
  protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i) {
            NewPhoto photo = new_photo("frame_" + std::to_string(i) + ".arw");
            // The last frame gets no content hash, so the tests also cover a frame whose hash
            // reads back as an empty text.
            if (i != 2) {
                photo.file.content_hash =
                    Hash128{.high = 0, .low = static_cast<std::uint64_t>(i + 1)};
            }
            frames_.push_back(add(photo).version);
        }
        merged_ = add(new_photo("merged.dng")).asset;
    }

    // The text form of the hash that `SetUp` gives frame `i`: the low half is i + 1, so frame 0
    // ends in 1. It holds for `i` from 0 to 8; from 9 on, two digits would be added and the text
    // would be too long.
    static std::string hash_of(int i) {
        return "xxh3-128:0000000000000000000000000000000" + std::to_string(i + 1);
    }

    // Counts both tables together, so a merge without its frames or frames without their merge
    // would show in one number.
    std::int64_t rows() {
        return count("SELECT (SELECT count(*) FROM merges) + (SELECT count(*) FROM merge_frames)");
    }

    std::vector<VersionId> frames_;
    Identifier<AssetTable> merged_;
};

TEST_F(MergesTest, RecordsTheFramesInOrder) {
    // Reasons belong to frames by position in the list passed along, not by position in `frames_`:
    // the second one goes to `frames_[0]`. 0.125 is exact in binary, so it can be compared with
    // plain equality below.
    const MergeOutcome outcome{.left_out = {"", "it moved too much", ""}, .moved = 0.125};
    // Not the order in which the photos were added, so a reader that sorted by version would fail.
    const std::vector<VersionId> frames = {frames_[2], frames_[0], frames_[1]};
    const Status recorded =
        record_merge(catalog_, merged_, "{\"kind\":\"exposure\"}", frames, outcome);
    ASSERT_TRUE(recorded.ok()) << describe_error(recorded.error());
    Result<std::optional<MergeRecord>> record = merge_of(catalog_, merged_);
    ASSERT_TRUE(record.ok());
    ASSERT_TRUE(record->has_value());
    EXPECT_EQ((*record)->settings, "{\"kind\":\"exposure\"}");
    EXPECT_EQ((*record)->moved, 0.125);
    // 20 characters are a UTC time in whole seconds, such as 2026-03-14T09:26:53Z; the time itself
    // depends on the clock.
    EXPECT_EQ((*record)->merged_at.size(), 20u);
    EXPECT_EQ((*record)->frames, (std::vector<Frame>{{frames_[2], "", ""},
                                                     {frames_[0], hash_of(0), "it moved too much"},
                                                     {frames_[1], hash_of(1), ""}}));
    // Only a real reason is stored.
    EXPECT_EQ(count("SELECT count(*) FROM merge_frames WHERE left_out IS NULL"), 2);
}

TEST_F(MergesTest, NoReasonsStoreNone) {
    // An outcome without any reasons fits any number of frames, whereas a list of reasons must
    // have one entry for each frame.
    ASSERT_TRUE(
        record_merge(catalog_, merged_, "{}", std::vector{frames_[0], frames_[1]}, {}).ok());
    EXPECT_EQ(count("SELECT count(*) FROM merge_frames WHERE left_out IS NULL"), 2);
}

TEST_F(MergesTest, RefusesWhatIsNoMerge) {
    // This merge is the ground for the "merged already" case, and its settings show at the end
    // that no refused call replaced it.
    ASSERT_TRUE(
        record_merge(catalog_, merged_, "{\"first\":1}", std::vector{frames_[0], frames_[1]}, {})
            .ok());
    const Identifier<AssetTable> other = add(new_photo("other.dng")).asset;
    struct Case {
        std::string_view what;
        Identifier<AssetTable> asset;
        std::vector<VersionId> frames;
        MergeOutcome outcome;
        ErrorCode code;
        // What these two hold depends on `code`: the argument and the reason for an invalid
        // argument, the entity and its id for something not found.
        std::string_view argument_or_entity;
        std::string_view reason_or_id;
    };
    // Each case is wrong in one way only, so the order of the checks is not tested here. In the
    // last one the first frame does exist, so a merge written row by row could get partway before
    // it fails.
    const Case cases[] = {
        {"one frame",
         other,
         {frames_[0]},
         {},
         ErrorCode::invalid_argument,
         "frames",
         "1 frames; a merge has two or more"},
        {"no frame",
         other,
         {},
         {},
         ErrorCode::invalid_argument,
         "frames",
         "0 frames; a merge has two or more"},
        {"reasons that do not match",
         other,
         frames_,
         {.left_out = {"a", "b"}},
         ErrorCode::invalid_argument,
         "outcome",
         "2 frames left out or not, for 3 frames"},
        {"merged already",
         merged_,
         frames_,
         {},
         ErrorCode::invalid_argument,
         "merged",
         "the photo is recorded as merged already"},
        {"no such photo",
         Identifier<AssetTable>(999),
         frames_,
         {},
         ErrorCode::not_found,
         "asset",
         "999"},
        {"no such frame",
         other,
         {frames_[0], VersionId(777)},
         {},
         ErrorCode::not_found,
         "version",
         "777"},
    };
    // One merge and its two frames are stored by now, so this is 3.
    const std::int64_t before = rows();
    for (const Case& c : cases) {
        const Status recorded = record_merge(catalog_, c.asset, "{}", c.frames, c.outcome);
        ASSERT_FALSE(recorded.ok()) << c.what;
        EXPECT_EQ(recorded.error().code(), c.code) << c.what;
        if (c.code == ErrorCode::invalid_argument) {
            EXPECT_EQ(detail_text(recorded.error(), "argument"), c.argument_or_entity);
            EXPECT_EQ(detail_text(recorded.error(), "reason"), c.reason_or_id);
        } else {
            EXPECT_EQ(detail_text(recorded.error(), "entity"), c.argument_or_entity);
            EXPECT_EQ(detail_text(recorded.error(), "id"), c.reason_or_id);
        }
        // Checked after each case, so that rows left by a refused merge are blamed on the right
        // one.
        EXPECT_EQ(rows(), before) << c.what;
    }
    Result<std::optional<MergeRecord>> first = merge_of(catalog_, merged_);
    ASSERT_TRUE(first.ok() && first->has_value());
    EXPECT_EQ((*first)->settings, "{\"first\":1}");
}

TEST_F(MergesTest, FramesKeepTheirHashesWhenTheirPhotosGo) {
    ASSERT_TRUE(
        record_merge(catalog_, merged_, "{}", std::vector{frames_[0], frames_[1]}, {}).ok());
    // Both frames go, but the merge stays, since the merged photo is still there.
    ASSERT_TRUE(remove_version(catalog_, frames_[0]).ok());
    ASSERT_TRUE(remove_version(catalog_, frames_[1]).ok());
    Result<std::optional<MergeRecord>> record = merge_of(catalog_, merged_);
    ASSERT_TRUE(record.ok() && record->has_value());
    // The link to the version is emptied while the hash stays, so the record must hold its own
    // copy of the hash. The order of the frames is kept too.
    EXPECT_EQ((*record)->frames,
              (std::vector<Frame>{{std::nullopt, hash_of(0), ""}, {std::nullopt, hash_of(1), ""}}));
    // The merged photo's record goes with it.
    Result<std::vector<Version>> versions = versions_of(catalog_, merged_);
    ASSERT_TRUE(versions.ok());
    // The merged photo has no copies here, so its first version is also its last. Removing it must
    // take away the merge row and both frame rows.
    ASSERT_TRUE(remove_version(catalog_, versions->front().id).ok());
    EXPECT_EQ(rows(), 0);
}

TEST_F(MergesTest, AnOrdinaryPhotoHasNoRecord) {
    // `SetUp` adds this photo without recording a merge. Having no record is a normal answer: the
    // result is ok and the optional inside it is empty.
    Result<std::optional<MergeRecord>> record = merge_of(catalog_, merged_);
    ASSERT_TRUE(record.ok());
    EXPECT_FALSE(record->has_value());
}

}  // namespace
}  // namespace palomir::catalog
