/*
 * Checks merge previews: their size and colour, the order of the argument checks and of the
 * answers, and how they end when cancelled or when the host stops. Each test adds its frames first
 * and starts the host second, because the host takes over the catalog. preview() waits for its
 * answer, while start_preview() returns a future for tests that act in the meantime. Two tests
 * call the merge service directly on the host's queue, to pass a stop token or to stop the service
 * first.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "merge_fixture.hpp"
#include "palomir/io/picture_decoder.hpp"
#include "palomir/service/merge_service.hpp"
#include "palomir/v1/merge_service.pb.h"
#include "palomir/v1/render_service.pb.h"
#include "palomir/v1/system_service.pb.h"

namespace palomir::service::detail {
namespace {

using testing::detail_text;
using testing::FrameFacts;

class MergePreviewTest : public testing::MergeHostTest {
  protected:
    // Two identical frames of `width` × `height` pixels, with or without the
    // size among their facts.
    void add_pair(std::uint32_t width, std::uint32_t height, bool sized) {
        // Both frames use the same scene, brightness and size, so their pixels are equal and a
        // noise merge should change nothing visible.
        for (int index = 0; index < 2; ++index) {
            FrameFacts facts;
            // Without this the catalog has no size for the frame, although the DNG itself has one.
            if (sized) {
                facts.width = width;
                facts.height = height;
            }
            ids_.push_back(
                add_frame(fmt::format("frame_{}.dng", index), facts, 1.0F, width, height));
        }
    }

    // A long edge of 0 asks for the default, which is 1024 pixels in the size test below.
    v1::PreviewMergeRequest request(std::uint32_t long_edge = 0) const {
        v1::PreviewMergeRequest request;
        for (const std::string& id : ids_) request.add_version_ids(id);
        *request.mutable_settings() = settings_of(v1::MERGE_KIND_NOISE);
        request.set_long_edge(long_edge);
        return request;
    }

    Result<v1::PreviewMergeResponse> preview(const v1::PreviewMergeRequest& request) {
        return merge_call<v1::PreviewMergeResponse>("PreviewMerge", request);
    }

    // Starts a preview call without waiting; its answer comes through the future.
    std::future<Result<std::string>> start_preview(const v1::PreviewMergeRequest& request,
                                                   CallId* call = nullptr) {
        // The callback outlives this function, so it shares ownership of the promise instead of
        // referring to a local one.
        auto answered = std::make_shared<std::promise<Result<std::string>>>();
        std::future<Result<std::string>> future = answered->get_future();
        const CallId started = host_->call(
            "palomir.v1.MergeService/PreviewMerge", request.SerializeAsString(),
            [answered](CallId, const Result<std::string>& result) { answered->set_value(result); });
        // Only a test that cancels needs the id. The answer may already have arrived by the time
        // it is stored.
        if (call != nullptr) *call = started;
        return future;
    }

    std::vector<std::string> ids_;
};

TEST_F(MergePreviewTest, AnswersAJpegOfTheAskedLongEdgeNeverEnlarged) {
    add_pair(1280, 960, true);
    start_host();
    struct Case {
        std::uint32_t long_edge;
        std::uint32_t width;
        std::uint32_t height;
    };
    // The frames are 1280 × 960. The default of 1024 scales both sides by 0.8 to 1024 × 768, 2048
    // is beyond the frame and leaves its size as it is, and 320 divides both sides by four.
    for (const Case& item : {Case{0, 1024, 768}, Case{2048, 1280, 960}, Case{320, 320, 240}}) {
        SCOPED_TRACE(item.long_edge);
        const Result<v1::PreviewMergeResponse> answered = preview(request(item.long_edge));
        ASSERT_TRUE(answered.ok()) << describe_error(answered.error());
        EXPECT_EQ(answered->size().width(), item.width);
        EXPECT_EQ(answered->size().height(), item.height);
        EXPECT_TRUE(answered->left_out().empty());
        const std::string& image = answered->image();
        ASSERT_GT(image.size(), 3U);
        // FF D8 is the marker that opens a JPEG file.
        EXPECT_EQ(static_cast<unsigned char>(image[0]), 0xFF);
        EXPECT_EQ(static_cast<unsigned char>(image[1]), 0xD8);
    }
    // Nothing of a preview stays but its scratch folder.
    EXPECT_FALSE(std::filesystem::exists(thumbnails_ / "merge-previews" / "preview.dng"));

    // One pixel above the limit. The loop above has already shown that 2048 itself is accepted.
    const Result<v1::PreviewMergeResponse> too_large = preview(request(2049));
    ASSERT_FALSE(too_large.ok());
    EXPECT_EQ(detail_text(too_large.error(), "argument"), "long_edge");
    EXPECT_EQ(detail_text(too_large.error(), "reason"), "2049 pixels; a preview is at most 2048");
}

// The mean red, green and blue of a picture file, decoded into the working
// space.
std::array<double, 3> mean_colour(const std::string& file) {
    const Result<io::Image> image = io::decode_with_image_io(
        std::as_bytes(std::span(file.data(), file.size())), io::SampleType::float32);
    // This check doesn't end the function, so a picture that can't be decoded yields zeros below
    // instead of a read of missing samples.
    EXPECT_TRUE(image.ok()) << describe_error(image.error());
    std::array<double, 3> sums{};
    if (!image.ok()) return sums;
    const auto* values = reinterpret_cast<const float*>(image->samples.data());
    // Widening the first factor makes the product a size_t, so it can't overflow 32 bits.
    const std::size_t pixels = std::size_t{image->properties.width} * image->properties.height;
    for (std::size_t p = 0; p < pixels; ++p) {
        // Samples are interleaved four to a pixel, and the fourth is skipped. Blue of pixel 2 is
        // value 4 * 2 + 2 = 10.
        for (std::size_t c = 0; c < 3; ++c) sums[c] += values[4 * p + c];
    }
    for (double& sum : sums) sum /= static_cast<double>(pixels);
    return sums;
}

// A noise merge of identical frames previews as the frame renders: the
// merged light is read back with its colour, white and level.
TEST_F(MergePreviewTest, APreviewOfIdenticalFramesHasTheFramesColours) {
    add_pair(320, 240, true);
    start_host();
    const Result<v1::PreviewMergeResponse> answered = preview(request(160));
    ASSERT_TRUE(answered.ok()) << describe_error(answered.error());
    v1::RenderRequest render;
    // Either frame would do, as they are identical. The long edge matches the preview's, so both
    // means are taken at the same scale.
    render.mutable_picture()->set_version_id(ids_[0]);
    render.mutable_picture()->set_long_edge(160);
    const Result<v1::RenderResponse> frame =
        call<v1::RenderResponse>("palomir.v1.RenderService/Render", render);
    ASSERT_TRUE(frame.ok()) << describe_error(frame.error());
    const std::array<double, 3> merged = mean_colour(answered->image());
    const std::array<double, 3> alone = mean_colour(frame->image());
    for (std::size_t c = 0; c < 3; ++c) {
        // The tolerance is 2 % of the frame's own mean, but at least 0.001. A mean of 0.2 allows
        // 0.004, while a mean of 0.01 allows 0.001 instead of 0.0002, which keeps dark channels
        // from failing on rounding.
        EXPECT_NEAR(merged[c], alone[c], 0.02 * std::max(alone[c], 0.05)) << "channel " << c;
    }
}

TEST_F(MergePreviewTest, FramesWithoutFactsMergeAtAQuarter) {
    add_pair(320, 240, false);
    start_host();
    const Result<v1::PreviewMergeResponse> answered = preview(request());
    ASSERT_TRUE(answered.ok()) << describe_error(answered.error());
    // 320 / 4 = 80 and 240 / 4 = 60. The default long edge of 1024 would have left the frames at
    // full size had their size been recorded.
    EXPECT_EQ(answered->size().width(), 80U);
    EXPECT_EQ(answered->size().height(), 60U);
}

TEST_F(MergePreviewTest, ChecksComeBeforeAnyWork) {
    add_pair(160, 120, true);
    start_host();
    // This request has two faults, a single frame and no settings. The error names version_ids, so
    // the count is checked before the kind.
    v1::PreviewMergeRequest one = request();
    one.mutable_version_ids()->RemoveLast();
    one.clear_settings();
    const Result<v1::PreviewMergeResponse> counted = preview(one);
    ASSERT_FALSE(counted.ok());
    EXPECT_EQ(detail_text(counted.error(), "argument"), "version_ids");

    v1::PreviewMergeRequest unset = request();
    unset.clear_settings();
    const Result<v1::PreviewMergeResponse> no_kind = preview(unset);
    ASSERT_FALSE(no_kind.ok());
    EXPECT_EQ(detail_text(no_kind.error(), "reason"), "no merge kind is chosen");

    // A version that does not exist fails the preview, naming it.
    v1::PreviewMergeRequest missing = request();
    // The count and the kind are valid here, so the request gets as far as looking up its
    // versions.
    missing.set_version_ids(1, "999");
    const Result<v1::PreviewMergeResponse> gone = preview(missing);
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().code(), ErrorCode::not_found);
    EXPECT_EQ(detail_text(gone.error(), "version_id"), "999");
}

TEST_F(MergePreviewTest, TwoPreviewsAnswerInTheOrderAsked) {
    add_pair(320, 240, true);
    start_host();
    std::mutex mutex;
    std::vector<int> order;
    // Sized once before the calls, because the callbacks refer to its elements until both answers
    // are in.
    std::vector<std::promise<Result<std::string>>> answers(2);
    for (int index = 0; index < 2; ++index) {
        // The larger preview is asked for first, so a smaller one that overtook it would show in
        // the order.
        host_->call("palomir.v1.MergeService/PreviewMerge",
                    request(index == 0 ? 200 : 100).SerializeAsString(),
                    [&, index](CallId, const Result<std::string>& result) {
                        {
                            std::lock_guard lock(mutex);
                            // Recorded before the promise is set. Once both futures are ready both
                            // entries are there, and the test can read them without the lock.
                            order.push_back(index);
                        }
                        answers[static_cast<std::size_t>(index)].set_value(result);
                    });
    }
    // Waiting for both answers also keeps the locals alive for as long as the callbacks use them.
    for (auto& answer : answers) EXPECT_TRUE(answer.get_future().get().ok());
    EXPECT_EQ(order, (std::vector<int>{0, 1}));
}

TEST_F(MergePreviewTest, ClearingTheThumbnailsLeavesARunningPreviewAlone) {
    add_pair(1280, 960, true);
    start_host();
    // Not waited for, so that the clearing below can arrive while the preview is still being made.
    // The large frames give it time.
    std::future<Result<std::string>> answer = start_preview(request());
    v1::ClearStorageRequest clear;
    clear.add_kinds(v1::STORAGE_KIND_THUMBNAILS);
    ASSERT_TRUE(
        call<v1::ClearStorageResponse>("palomir.v1.SystemService/ClearStorage", clear).ok());
    const Result<std::string> answered = answer.get();
    ASSERT_TRUE(answered.ok()) << describe_error(answered.error());
    // The merge folders are no thumbnails: clearing leaves them.
    ASSERT_TRUE(std::filesystem::exists(thumbnails_ / "merge-previews"));
    // Cleared again with the preview answered, which shows that the folder isn't kept merely
    // because a preview is using it.
    ASSERT_TRUE(
        call<v1::ClearStorageResponse>("palomir.v1.SystemService/ClearStorage", clear).ok());
    EXPECT_TRUE(std::filesystem::exists(thumbnails_ / "merge-previews"));
}

TEST_F(MergePreviewTest, AStoppedPreviewAnswersCancelled) {
    add_pair(320, 240, true);
    start_host();
    // Stopped before its work begins: the merge sees the stop at once.
    std::promise<Result<std::string>> replied;
    std::stop_source cancelled;
    cancelled.request_stop();
    // The service is called on the host's own queue, as it is inside the host.
    const Status accepted = testing::on_host_queue(*host_, [&] {
        return host_->state().merge_service.preview_merge(
            request(),
            [&replied](Result<std::string> result) { replied.set_value(std::move(result)); },
            cancelled.get_token());
    });
    // Being accepted is separate from the result: the call returns ok and the cancellation comes
    // through the reply.
    ASSERT_TRUE(accepted.ok());
    const Result<std::string> answer = replied.get_future().get();
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error().code(), ErrorCode::cancelled);

    // A call cancelled while it merges ends at once; the late answer is dropped.
    CallId call = 0;
    std::future<Result<std::string>> open = start_preview(request(), &call);
    // This goes through the host by call id, not through a stop token handed to the service as
    // above.
    host_->cancel(call);
    const Result<std::string> ended = open.get();
    ASSERT_FALSE(ended.ok());
    EXPECT_EQ(ended.error().code(), ErrorCode::cancelled);
    // The service still makes the next preview.
    EXPECT_TRUE(preview(request()).ok());
}

TEST_F(MergePreviewTest, RefusedWhileTheHostStops) {
    add_pair(160, 120, true);
    start_host();
    // Stopping and asking happen in one task on the queue, so nothing can run between them. A
    // refusal is told by the returned status alone, and the reply fails the test if it is ever
    // called.
    const Status refused = testing::on_host_queue(*host_, [&] {
        host_->state().merge_service.stop();
        return host_->state().merge_service.preview_merge(
            request(),
            [](const Result<std::string>&) { ADD_FAILURE() << "a refused preview replies"; }, {});
    });
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code(), ErrorCode::cancelled);
    EXPECT_EQ(refused.error().message(), "the host is stopping");
}

TEST_F(MergePreviewTest, AHostStoppedWithPreviewsPendingCompletesThem) {
    add_pair(1280, 960, true);
    start_host();
    // Two large previews, so that work is likely to be pending when the host goes.
    std::future<Result<std::string>> first = start_preview(request());
    std::future<Result<std::string>> second = start_preview(request());
    host_.reset();
    // A wait of zero seconds demands that the answers are in by the time the host's destructor
    // returns, not at some later moment.
    ASSERT_EQ(first.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    ASSERT_EQ(second.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    // A callback dropped without an answer would also make the future ready, but get would then
    // throw and fail the test. The preview may have finished in time, so success is accepted, and
    // the only error allowed is cancelled.
    const Result<std::string> late = second.get();
    if (!late.ok()) {
        EXPECT_EQ(late.error().code(), ErrorCode::cancelled);
    }
}

}  // namespace
}  // namespace palomir::service::detail
