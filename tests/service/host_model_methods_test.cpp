// What the host does once a model was installed: every open session is
// rendered again, and the thumbnails that stood in for the model are
// announced again so that clients ask for them anew.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "host_calls.hpp"
#include "palomir/catalog/preview_thumbnails.hpp"
#include "palomir/catalog/thumbnails.hpp"
#include "palomir/io/thumbnail.hpp"
#include "palomir/service/host_state.hpp"
#include "palomir/v1/render_service.pb.h"
#include "thumbnails_fixture.hpp"

namespace palomir::service {
namespace {

using ModelInstalledTest = testing::ThumbnailHostTest;

// Frames the application's handler received, counted.
class FrameCount {
  public:
    void add() {
        std::lock_guard lock(mutex_);
        ++frames_;
        changed_.notify_all();
    }
    // Whether `count` frames arrived within a minute.
    bool wait_for(int count) {
        std::unique_lock lock(mutex_);
        // Counts frames since construction, so frames that came before the call count too. A
        // timeout gives false instead of hanging the test.
        return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return frames_ >= count; });
    }
    int now() {
        std::lock_guard lock(mutex_);
        return frames_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int frames_ = 0;
};

TEST_F(ModelInstalledTest, RendersOpenSessionsAgainAndAnnouncesPartialThumbnails) {
    // Shared with the handler, which stays in the fixture's host after the test body returns, so
    // the counter must not live on this stack frame.
    auto frames = std::make_shared<FrameCount>();
    host_->set_frame_handler([frames](const std::string&, Surface*, Surface*) { frames->add(); });
    v1::OpenSessionRequest open_session;
    open_session.set_version_id(jpeg_.text());
    open_session.set_view(v1::SESSION_VIEW_EDITED);
    const auto session = testing::call_for<v1::OpenSessionResponse>(
        *host_, "palomir.v1.RenderService/OpenSession", open_session.SerializeAsString());
    ASSERT_TRUE(session.ok()) << describe_error(session.error());
    v1::SetViewportRequest viewport;
    viewport.set_session_id(session.value().session_id());
    viewport.mutable_viewport()->mutable_size()->set_width(300);
    viewport.mutable_viewport()->mutable_size()->set_height(200);
    ASSERT_TRUE(testing::call_for<v1::SetViewportResponse>(
                    *host_, "palomir.v1.RenderService/SetViewport", viewport.SerializeAsString())
                    .ok());
    ASSERT_TRUE(frames->wait_for(1));
    settle_renders();
    // The baseline is read only after the renders have settled; a frame still on its way from the
    // first drawing could otherwise pass for the redraw awaited below.
    const int drawn = frames->now();
    // With no announcement so far, the one checked at the end must come from the steps below.
    EXPECT_TRUE(events_.now().empty());

    // Capturing by reference works because on_host_queue blocks until the task has returned. The
    // return type is spelled out since the branches return both errors and Status values.
    const Status stored = testing::on_host_queue(*host_, [&]() -> Status {
        catalog::ThumbnailCache& cache = *service().thumbnail_cache().value();
        // One opaque pixel is enough: four bytes of RGBA for 1 x 1. What matters to the test is
        // the partial_render origin given below, which marks the thumbnail as one to announce
        // again.
        const io::Thumbnail picture{.width = 1, .height = 1, .rgba = {10, 20, 30, 255}};
        Result<catalog::ThumbnailImage> image = catalog::detail::preview_thumbnail(
            picture, catalog::ThumbnailLevel::level_1, key_of(jpeg_),
            catalog::ThumbnailOrigin::partial_render);
        if (!image.ok()) return image.error();
        if (Status put = cache.store(jpeg_, image.value(), image.value().bytes); !put.ok()) {
            return put;
        }
        // Called directly, without installing a model. It comes after the store because the
        // partial thumbnail has to be in the cache to be found and announced.
        host_->state().model_installed();
        return Status();
    });
    ASSERT_TRUE(stored.ok()) << describe_error(stored.error());
    // If one frame was drawn before, this waits for a total of two. EXPECT lets the thumbnail
    // checks run even when the redraw is missing.
    EXPECT_TRUE(frames->wait_for(drawn + 1)) << "the open session was not drawn again";
    const std::vector<v1::ThumbnailReady> ready = events_.wait_for(1);
    ASSERT_EQ(ready.size(), 1u);
    EXPECT_EQ(ready[0].version_id(), jpeg_.text());
}

}  // namespace
}  // namespace palomir::service
