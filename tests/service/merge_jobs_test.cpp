/*
 * Checks how a merged photo gets its file name and its result's reason, then runs whole merge jobs
 * through an in-process host. The naming and reason tests call MergeService directly and need no
 * host. The job tests follow a fixed order: add_frames fills ids_ while the fixture's own catalog
 * is open, start_host hands that catalog to the host, and then run_merge starts a job and waits
 * for its end. It returns the job and its item separately, because a job can succeed while its
 * item fails.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "merge_fixture.hpp"
#include "palomir/service/merge_service.hpp"
#include "palomir/v1/job_service.pb.h"
#include "palomir/v1/merge_service.pb.h"
#include "temp_dir.hpp"

namespace palomir::service::detail {
namespace {

using testing::FrameFacts;

// The thousand candidates are the plain name and the numbers 2 to 1000.
TEST(MergeFileNames, TakeTheFirstFreeOfAThousandCandidates) {
    const palomir::testing::TempDir dir;
    const std::filesystem::path first = dir.path() / "IMG_0001.CR3";
    EXPECT_EQ(MergeService::free_merge_path(first, merge::MergeKind::exposure),
              dir.path() / "IMG_0001-HDR.dng");
    // The unnamed stream closes at the end of the statement, so the file is on disk before the
    // next name is asked for.
    std::ofstream(dir.path() / "IMG_0001-HDR.dng") << "taken";
    EXPECT_EQ(MergeService::free_merge_path(first, merge::MergeKind::exposure),
              dir.path() / "IMG_0001-HDR-2.dng");
    // Only the last extension goes.
    EXPECT_EQ(MergeService::free_merge_path(dir.path() / "a.b.jpg", merge::MergeKind::panorama),
              dir.path() / "a.b-Pano.dng");
    // With the plain name taken above, these 999 files use up the remaining candidates. The answer
    // is then an empty optional, not a name ending in -1001.
    for (int number = 2; number <= 1000; ++number) {
        std::ofstream(dir.path() / fmt::format("IMG_0001-HDR-{}.dng", number)) << "taken";
    }
    EXPECT_EQ(MergeService::free_merge_path(first, merge::MergeKind::exposure), std::nullopt);
}

TEST(MergeFileNames, EachKindNamesItsFiles) {
    // The part stands between the first frame's stem and the extension, as HDR does in
    // IMG_0001-HDR.dng. The job tests below spell out such paths, so changing a part breaks them
    // too.
    const std::pair<merge::MergeKind, std::string_view> parts[] = {
        {merge::MergeKind::noise, "Noise"},         {merge::MergeKind::exposure, "HDR"},
        {merge::MergeKind::light_trails, "Trails"}, {merge::MergeKind::night_sky, "Sky"},
        {merge::MergeKind::focus, "Focus"},         {merge::MergeKind::panorama, "Pano"},
    };
    for (const auto& [kind, part] : parts) EXPECT_EQ(MergeService::file_name_part(kind), part);
}

TEST(MergeItemReason, PartialWhenAFrameWasLeftOutOrATenthMoved) {
    struct Case {
        double moved;
        bool left_out;
        std::string_view reason;
    };
    // The limit is inclusive: 0.1 is partial and 0.099 gives an empty reason. The row with 0.0
    // moved shows that a left out frame is enough by itself.
    for (const Case& item : {Case{0.1, false, "partial"}, Case{0.099, false, ""},
                             Case{0.0, true, "partial"}, Case{0.5, false, "partial"}}) {
        SCOPED_TRACE(item.moved);
        merge::MergedPhoto merged;
        merged.moved = item.moved;
        if (item.left_out) merged.left_out.push_back({.index = 1, .reason = "blurred"});
        EXPECT_EQ(MergeService::item_reason(merged), item.reason);
    }
}

class MergeJobTest : public testing::MergeHostTest {
  protected:
    // Call this before start_host, which closes the catalog the frames are added to. Names keep
    // four digits up to a count of 9. The recorded size equals the size of the file written, and
    // the capture and exposure times stay unset.
    void add_frames(int count, std::uint32_t width = 160, std::uint32_t height = 120) {
        for (int index = 0; index < count; ++index) {
            ids_.push_back(add_frame(fmt::format("IMG_000{}.dng", index + 1),
                                     FrameFacts{.capture_time = std::nullopt,
                                                .exposure_time = std::nullopt,
                                                .width = width,
                                                .height = height,
                                                .orientation = std::nullopt},
                                     1.0F, width, height));
        }
    }

    // Lists the frames in the order they were added. The first one matters most: the merged file
    // takes its folder and stem, and the job's item carries its id.
    v1::StartMergeRequest request(v1::MergeKind kind = v1::MERGE_KIND_EXPOSURE) const {
        v1::StartMergeRequest request;
        for (const std::string& id : ids_) request.add_version_ids(id);
        *request.mutable_settings() = settings_of(kind);
        return request;
    }

    // Runs the merge job to its end: the job and its one item.
    std::pair<v1::Job, v1::ItemResult> run_merge(const v1::StartMergeRequest& request) {
        const Result<v1::StartMergeResponse> started =
            merge_call<v1::StartMergeResponse>("StartMerge", request);
        // A fatal assertion can't be used in a function that returns a value, so a failed start
        // returns an empty job and item, and the caller's own checks fail on those.
        EXPECT_TRUE(started.ok()) << describe_error(started.error());
        if (!started.ok()) return {};
        auto [job, items] = testing::finished_job(*host_, started->job_id());
        EXPECT_EQ(job.type(), "merge");
        EXPECT_EQ(items.size(), 1U);
        return {job, items.empty() ? v1::ItemResult() : items.front()};
    }

    // Whether the host still holds a note of writing the file (consumed).
    bool on_host_queue_take(const std::filesystem::path& path) {
        return host_->state().catalog_service.own_writes()->take(path);
    }

    std::vector<std::string> ids_;
};

TEST_F(MergeJobTest, WritesBesideTheFirstFrameAddsThePhotoAndRecordsTheMerge) {
    add_frames(3);
    // Scratch an earlier process left goes when the host starts.
    std::filesystem::create_directories(thumbnails_ / "merge-scratch" / "7-123");
    // Written before start_host, since the start of the host is what clears the folder.
    std::ofstream(thumbnails_ / "merge-scratch" / "7-123" / "frame") << "left";
    start_host();
    EXPECT_FALSE(std::filesystem::exists(thumbnails_ / "merge-scratch"));
    const auto [job, item] = run_merge(request());
    EXPECT_EQ(job.state(), v1::JOB_STATE_SUCCEEDED);
    ASSERT_EQ(item.outcome(), v1::ITEM_OUTCOME_SUCCEEDED) << item.error().message();
    EXPECT_EQ(item.item(), ids_[0]);
    EXPECT_TRUE(std::filesystem::exists(pictures_ / "IMG_0001-HDR.dng"));
    // The job's scratch is gone.
    EXPECT_TRUE(!std::filesystem::exists(thumbnails_ / "merge-scratch") ||
                std::filesystem::is_empty(thumbnails_ / "merge-scratch"));

    v1::GetMergeRequest get;
    // The item's output is the version id of the new photo, so a good answer here shows that the
    // photo is in the catalog with its merge recorded.
    get.set_version_id(item.output());
    const Result<v1::GetMergeResponse> merged = merge_call<v1::GetMergeResponse>("GetMerge", get);
    ASSERT_TRUE(merged.ok()) << describe_error(merged.error());
    EXPECT_EQ(merged->settings().kind(), v1::MERGE_KIND_EXPOSURE);
    EXPECT_TRUE(merged->settings().tripod());
    ASSERT_EQ(merged->frames_size(), 3);
    // Frames come back in the order of the request, and an empty left_out means that the frame was
    // used.
    for (int index = 0; index < 3; ++index) {
        EXPECT_EQ(merged->frames(index).version_id(), ids_[static_cast<std::size_t>(index)]);
        EXPECT_TRUE(merged->frames(index).content_hash().starts_with("xxh3-128:"));
        EXPECT_TRUE(merged->frames(index).left_out().empty());
    }
    EXPECT_FALSE(merged->merged_at().empty());

    // The same frames again take the next name.
    const auto [again_job, again] = run_merge(request());
    EXPECT_EQ(again.outcome(), v1::ITEM_OUTCOME_SUCCEEDED) << again.error().message();
    EXPECT_TRUE(std::filesystem::exists(pictures_ / "IMG_0001-HDR-2.dng"));
}

TEST_F(MergeJobTest, AFailedItemLeavesTheJobSucceeded) {
    add_frames(2);
    start_host();
    // A second version that does not exist fails the item, naming it.
    v1::StartMergeRequest missing = request();
    // Only the second id is replaced, so the first frame, which names the item and the file, is
    // still valid.
    missing.set_version_ids(1, "999");
    const auto [job, item] = run_merge(missing);
    // The job's state says that it ran to its end, not that a photo was made. Callers have to read
    // the item's outcome for that.
    EXPECT_EQ(job.state(), v1::JOB_STATE_SUCCEEDED);
    EXPECT_EQ(item.outcome(), v1::ITEM_OUTCOME_FAILED);
    EXPECT_EQ(item.error().code(), v1::ERROR_CODE_NOT_FOUND);
    EXPECT_EQ(item.error().details().at("version_id").string_value(), "999");
    EXPECT_FALSE(std::filesystem::exists(pictures_ / "IMG_0001-HDR.dng"));

    // A thousand taken names fail the item before anything merges.
    std::ofstream(pictures_ / "IMG_0001-Noise.dng") << "taken";
    // Together with the plain name above, this takes all the candidates of the noise kind.
    for (int number = 2; number <= 1000; ++number) {
        std::ofstream(pictures_ / fmt::format("IMG_0001-Noise-{}.dng", number)) << "taken";
    }
    const auto [named_job, named] = run_merge(request(v1::MERGE_KIND_NOISE));
    EXPECT_EQ(named_job.state(), v1::JOB_STATE_SUCCEEDED);
    EXPECT_EQ(named.outcome(), v1::ITEM_OUTCOME_FAILED);
    EXPECT_EQ(named.error().code(), v1::ERROR_CODE_FILE_WRITE_FAILED);
    EXPECT_EQ(named.error().message(), "no free file name was found for the merged photo");
    // The path detail is the folder, as there is no single file name to report.
    EXPECT_EQ(named.error().details().at("path").string_value(), pictures_.string());
}

TEST_F(MergeJobTest, ACancelledMergeCancelsItsItemAndForgetsItsFile) {
    // Each frame has 3.84 million pixels, 200 times the default 160 × 120, so that the merge lasts
    // long enough to be caught while it runs.
    add_frames(3, 2400, 1600);
    start_host();
    const Result<v1::StartMergeResponse> started =
        merge_call<v1::StartMergeResponse>("StartMerge", request(v1::MERGE_KIND_NOISE));
    ASSERT_TRUE(started.ok()) << describe_error(started.error());
    // Cancelled once the merge reports progress, while it merges.
    for (int attempt = 0; attempt < 3000; ++attempt) {
        v1::GetJobRequest get;
        get.set_job_id(started->job_id());
        const Result<v1::GetJobResponse> job =
            call<v1::GetJobResponse>("palomir.v1.JobService/GetJob", get);
        ASSERT_TRUE(job.ok());
        // The comparison relies on the finished states being numbered from SUCCEEDED upwards.
        // Without it, a job that ended early would be polled until the attempts run out.
        if (job->job().state() >= v1::JOB_STATE_SUCCEEDED ||
            (job->job().state() == v1::JOB_STATE_RUNNING && job->job().item_progress() > 0.0)) {
            break;
        }
        // 3000 waits of 5 ms limit the polling to about 15 seconds, plus the time of the calls.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    v1::CancelJobRequest cancel;
    cancel.set_job_id(started->job_id());
    ASSERT_TRUE(call<v1::CancelJobResponse>("palomir.v1.JobService/CancelJob", cancel).ok());
    auto [job, items] = testing::finished_job(*host_, started->job_id());
    EXPECT_EQ(job.state(), v1::JOB_STATE_CANCELLED);
    ASSERT_EQ(items.size(), 1U);
    EXPECT_EQ(items[0].outcome(), v1::ITEM_OUTCOME_CANCELLED);
    // A cancelled item carries no error, unlike a failed one.
    EXPECT_FALSE(items[0].has_error());
    EXPECT_FALSE(std::filesystem::exists(pictures_ / "IMG_0001-Noise.dng"));
    // False means that no note of writing this path is left in the host, just as no file is left
    // on disk.
    EXPECT_FALSE(on_host_queue_take(pictures_ / "IMG_0001-Noise.dng"));
}

}  // namespace
}  // namespace palomir::service::detail
