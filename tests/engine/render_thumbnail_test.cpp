/*
 * Checks how the engine turns a rendered picture into an 8-bit RGBA thumbnail, from the conversion
 * of one float texture up to whole renders through the engine. The fixture builds an engine,
 * writes a 600 x 400 ramp picture and opens a document on it, which the render tests then pass
 * back with a long edge and a choice of baked stages. Errors are compared by code and details, so
 * a refused, a failed and a cancelled request are told apart.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <thread>
#include <vector>

#include "engine_fixture.hpp"
#include "palomir/engine/engine_impl.hpp"
#include "palomir/engine/thumbnail_render.hpp"
#include "palomir/engine/wait_for.hpp"
#include "plan_fixture.hpp"
#include "signal.hpp"
#include "temp_dir.hpp"

namespace palomir::engine {
namespace {

namespace fs = std::filesystem;

TEST(ThumbnailOf, ClampsAndRoundsEveryChannel) {
    Result<gpu::Device> device = gpu::create_device();
    ASSERT_TRUE(device.ok());
    Result<gpu::Texture> texture = device->create_texture({.width = 2,
                                                           .height = 1,
                                                           .format = gpu::PixelFormat::rgba32_float,
                                                           .storage = gpu::StorageMode::shared,
                                                           .usage = gpu::TextureUsage::shader_read,
                                                           .name = "thumbnail test"});
    ASSERT_TRUE(texture.ok());
    const std::vector<float> floats{0.5f, 1.7f, -0.2f, std::numeric_limits<float>::quiet_NaN(),
                                    1.0f, 0.0f, 0.25f, 0.0019607842f};
    texture->write_pixels(std::as_bytes(std::span(floats)));
    const Result<io::Thumbnail> thumbnail = detail::thumbnail_of(texture.value());
    ASSERT_TRUE(thumbnail.ok());
    EXPECT_EQ(thumbnail->width, 2U);
    EXPECT_EQ(thumbnail->height, 1U);
    EXPECT_EQ(thumbnail->rgba, (std::vector<std::uint8_t>{128, 255, 0, 0, 255, 0, 64, 0}));
}

// The leading colons are needed: inside this namespace a plain testing would find
// palomir::engine::testing, where Signal and reason_of live, before the GoogleTest namespace.
class RenderThumbnail : public ::testing::Test {
  protected:
    // The picture must be on disk before initial_document reads it. A fatal failure here keeps the
    // test body from running, so tests may dereference document_ unchecked.
    void SetUp() override {
        rig_ = palomir::testing::make_engine();
        ASSERT_NE(rig_.engine, nullptr);
        palomir::testing::write_ramp_png(photo_, 600, 400);
        Result<document::EditDocument> made = rig_.engine->initial_document(photo_);
        ASSERT_TRUE(made.ok());
        document_.emplace(std::move(made).value());
    }

    // Declared before photo_, whose initialiser uses it, and so also destroyed after the engine in
    // rig_.
    palomir::testing::TempDir folder_;
    fs::path photo_ = folder_ / "ramp.png";
    palomir::testing::EngineRig rig_;
    std::optional<document::EditDocument> document_;
};

TEST_F(RenderThumbnail, ReducesTheLongerSideToTheLongEdge) {
    // 400 × 256 / 600 = 170.67 rows.
    const Result<io::Thumbnail> thumbnail =
        rig_.engine->render_thumbnail(photo_, *document_, {}, 256, BakedStages::all);
    ASSERT_TRUE(thumbnail.ok()) << describe_error(thumbnail.error());
    EXPECT_EQ(thumbnail->width, 256U);
    EXPECT_EQ(thumbnail->height, 171U);
    // Rows are tightly packed, four bytes a pixel. The size is asserted first because the lambda
    // below indexes without a bounds check.
    ASSERT_EQ(thumbnail->rgba.size(), std::size_t{256} * 171 * 4);
    // The ramp runs from dark to bright red across the picture; alpha is opaque.
    const auto at = [&](std::uint32_t x, std::uint32_t y, std::uint32_t channel) {
        return thumbnail->rgba[(std::size_t{y} * 256 + x) * 4 + channel];
    };
    // Row 85 is the middle of 171, and columns 2 and 253 lie equally far in from the two sides.
    EXPECT_GT(at(253, 85, 0), at(2, 85, 0) + 150);
    EXPECT_EQ(at(128, 85, 3), 255);
}

TEST_F(RenderThumbnail, IsNeverEnlarged) {
    const Result<io::Thumbnail> thumbnail =
        rig_.engine->render_thumbnail(photo_, *document_, {}, 2000, BakedStages::all);
    ASSERT_TRUE(thumbnail.ok()) << describe_error(thumbnail.error());
    EXPECT_EQ(thumbnail->width, 600U);
    EXPECT_EQ(thumbnail->height, 400U);
}

TEST_F(RenderThumbnail, ALongEdgeOfZeroIsRefusedOnTheRenderThread) {
    testing::Signal answered;
    std::thread::id answered_on;
    // Starts as an error with another code than the expected one, so an unset result cannot pass.
    Result<io::Thumbnail> received = Error(ErrorCode::internal, "no answer");
    rig_.engine->render_thumbnail_async(
        photo_, *document_, {}, 0,
        [&](Result<io::Thumbnail> thumbnail) {
            received = std::move(thumbnail);
            answered_on = std::this_thread::get_id();
            // Raised last: the lock inside Signal makes both writes above visible to the test
            // thread once wait() returns.
            answered.raise();
        },
        {}, BakedStages::all);
    ASSERT_TRUE(answered.wait());
    EXPECT_NE(answered_on, std::this_thread::get_id());
    ASSERT_FALSE(received.ok());
    EXPECT_EQ(received.error().code(), ErrorCode::invalid_argument);
    EXPECT_EQ(palomir::testing::text_detail(received.error(), "argument"), "long_edge");
    EXPECT_EQ(palomir::testing::text_detail(received.error(), "reason"),
              "a thumbnail is at least one pixel across");
}

TEST_F(RenderThumbnail, AvailableStagesDoNotWaitForBakedResults) {
    // A removal spot needs an inpainting the engine has not baked.
    document::RetouchSpot removal;
    removal.id = "r1";
    removal.mode = document::RetouchMode::remove;
    removal.shape = document::RetouchEllipse{{0.5, 0.5}, 0.05, 0.05, 0.0};
    removal.feather = 50.0;
    removal.opacity = 100.0;
    document_->set_retouch_spots({removal});

    const Result<io::Thumbnail> at_once =
        rig_.engine->render_thumbnail(photo_, *document_, {}, 128, BakedStages::available);
    ASSERT_TRUE(at_once.ok()) << describe_error(at_once.error());
    // The count must still be 0 here, so this render comes before the waiting one, which raises it
    // to 1.
    EXPECT_EQ(rig_.bakes->requests, 0U);

    // Waiting for all of them reaches the baker, whose failure is the answer.
    const Result<io::Thumbnail> waited =
        rig_.engine->render_thumbnail(photo_, *document_, {}, 128, BakedStages::all);
    ASSERT_FALSE(waited.ok());
    EXPECT_EQ(waited.error().message(), "the test baker failed");
    EXPECT_EQ(rig_.bakes->requests, 1U);
}

TEST_F(RenderThumbnail, AStoppedRequestEndsNotFinished) {
    std::stop_source stop;
    // Stopped before the request is made, so the outcome does not depend on timing.
    stop.request_stop();
    const Result<io::Thumbnail> stopped =
        detail::wait_for<io::Thumbnail>([&](ThumbnailHandler handler) {
            rig_.engine->render_thumbnail_async(photo_, *document_, {}, 64, std::move(handler),
                                                stop.get_token(), BakedStages::all);
        });
    ASSERT_FALSE(stopped.ok());
    // reason_of gives an empty string unless the code, the message and the single detail all fit,
    // so this one comparison covers them.
    EXPECT_EQ(testing::reason_of(stopped.error()), "cancelled");
}

}  // namespace
}  // namespace palomir::engine
