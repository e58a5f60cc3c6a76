// Render sessions through a real engine on small pictures written by the
// tests: opening, viewports and their frames, drafts and commits, the
// measurements that travel with a frame, baked results a frame waits for,
// superseded and cancelled renders, and precomputing baked results.

#include "palomir/engine/render_session.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "palomir/engine/bakes.hpp"
#include "palomir/engine/engine.hpp"
#include "palomir/engine/engine_impl.hpp"
#include "palomir/engine/render_interrupt.hpp"
#include "palomir/engine/render_scheduler.hpp"
#include "palomir/engine/texture_pool.hpp"
#include "palomir/foundation/hash.hpp"
#include "palomir/foundation/surface.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "plan_fixture.hpp"
#include "signal.hpp"
#include "temp_dir.hpp"

namespace palomir::engine {
namespace {

namespace fs = std::filesystem;
using testing::reason_of;

// Bakes that the test completes by hand: requests are recorded, a chosen
// model cannot run, and a baked key reads back as two planes of masks.
class HandBakes final : public detail::Bakes {
  public:
    explicit HandBakes(gpu::Device& device) : device_(device) {}

    struct Request {
        PendingBake bake;
        Completion completion;
        std::stop_token stop;
    };

    BakedResults results() override {
        BakedResults results;
        results.masks =
            [this](Hash128 key) -> Result<std::shared_ptr<const operators::MaskRaster>> {
            std::lock_guard lock(mutex_);
            if (baked_.count({key.high, key.low}) == 0) {
                return std::shared_ptr<const operators::MaskRaster>();
            }
            return masks_;
        };
        return results;
    }
    std::shared_ptr<const BakedImage> find(Hash128) override { return nullptr; }
    void request_all(std::span<const PendingBake> bakes, RenderPriority, Completion completion,
                     std::stop_token) override {
        // The precomputation's rounds: bake at once.
        {
            std::lock_guard lock(mutex_);
            for (const PendingBake& bake : bakes) {
                baked_.insert({bake.key.high, bake.key.low});
                ++computed;
            }
        }
        completion(Status());
    }
    void request(const PendingBake& bake, RenderPriority, Completion completion,
                 std::stop_token stop) override {
        // Notified under the lock, so that a waiter that wakes and lets the
        // fake go never finds the condition variable gone mid-notify.
        std::lock_guard lock(mutex_);
        requests_.push_back({bake, std::move(completion), std::move(stop)});
        changed_.notify_all();
    }
    std::optional<Error> require_models(const PendingBake& bake) override {
        if (bake.model->id == unusable) {
            return Error(ErrorCode::model_not_installed, "the model is not installed");
        }
        return std::nullopt;
    }
    std::optional<double> progress(Hash128) override { return reported_progress; }
    void trim_memory(std::uint64_t) override {}
    std::uint64_t clear() override { return 0; }
    std::optional<Error> compiled_model(const ai::ModelManifest&) override { return std::nullopt; }
    void release_models() override {}
    void stop() override {}

    // Makes the masks that baked keys read back as.
    void prepare_masks() {
        constexpr std::uint32_t side = 4;
        Result<gpu::Buffer> buffer = device_.create_buffer(side * side * 2, "test masks");
        ASSERT_TRUE(buffer.ok());
        std::fill(buffer.value().bytes().begin(), buffer.value().bytes().end(), std::byte{200});
        auto masks = std::make_shared<operators::MaskRaster>();
        masks->width = side;
        masks->height = side;
        masks->channels = 2;
        masks->samples = std::make_shared<const gpu::Buffer>(std::move(buffer).value());
        masks->identity = Hash128{7, 7};
        masks_ = std::move(masks);
    }

    // Waits for `count` requests and takes the oldest one out.
    Request take_request() {
        std::unique_lock lock(mutex_);
        EXPECT_TRUE(
            changed_.wait_for(lock, testing::k_event_bound, [&] { return !requests_.empty(); }));
        Request request = std::move(requests_.front());
        requests_.erase(requests_.begin());
        return request;
    }
    std::size_t waiting_requests() {
        std::lock_guard lock(mutex_);
        return requests_.size();
    }
    void mark_baked(Hash128 key) {
        std::lock_guard lock(mutex_);
        baked_.insert({key.high, key.low});
    }

    std::string unusable;
    std::optional<double> reported_progress;
    int computed = 0;

  private:
    gpu::Device& device_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Request> requests_;
    std::set<std::pair<std::uint64_t, std::uint64_t>> baked_;
    std::shared_ptr<const operators::MaskRaster> masks_;
};

// Every frame and failure a session handed over, in order.
class FrameLog {
  public:
    RenderSession::FrameHandler handler() {
        // Notified under the lock, as testing::Signal is.
        return [this](Result<RenderFrame> frame) {
            std::lock_guard lock(mutex_);
            frames_.push_back(std::move(frame));
            changed_.notify_all();
        };
    }
    // Waits until `count` deliveries are in and gives the one at `count - 1`.
    Result<RenderFrame> wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, testing::k_event_bound,
                               [&] { return frames_.size() >= count; })) {
            ADD_FAILURE() << "expected " << count << " deliveries, got " << frames_.size();
            return Error(ErrorCode::internal, "no delivery");
        }
        return frames_[count - 1];
    }
    std::size_t size() const {
        std::lock_guard lock(mutex_);
        return frames_.size();
    }
    // Waits until a delivery after the first `after` is a frame that `wanted`
    // takes, and gives its index.
    std::optional<std::size_t> wait_until(std::size_t after,
                                          const std::function<bool(const RenderFrame&)>& wanted) {
        std::unique_lock lock(mutex_);
        std::optional<std::size_t> found;
        const bool came = changed_.wait_for(lock, testing::k_event_bound, [&] {
            for (std::size_t i = after; i < frames_.size(); ++i) {
                if (frames_[i].ok() && wanted(frames_[i].value())) {
                    found = i;
                    return true;
                }
            }
            return false;
        });
        if (!came) {
            ADD_FAILURE() << "no such frame among " << frames_.size() << " deliveries";
        }
        return found;
    }
    std::vector<Result<RenderFrame>> all() const {
        std::lock_guard lock(mutex_);
        return frames_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Result<RenderFrame>> frames_;
};

// Writes an sRGB PNG of a smooth ramp with a white corner.
fs::path write_ramp(const fs::path& path, std::uint32_t width, std::uint32_t height,
                    std::uint8_t tint = 0) {
    io::OutputPicture picture;
    picture.width = width;
    picture.height = height;
    picture.bits = 8;
    picture.samples.resize(std::size_t{width} * height * 3);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* pixel = &picture.samples[(std::size_t{y} * width + x) * 3];
            const bool corner = x < width / 8 && y < height / 8;
            pixel[0] = corner ? 255 : static_cast<std::uint8_t>(x * 255 / width);
            pixel[1] = corner ? 255 : static_cast<std::uint8_t>(y * 255 / height);
            pixel[2] = corner ? 255 : tint;
        }
    }
    const Status written = io::write_picture(path, picture, io::PictureFormat::png,
                                             io::PictureColor::srgb, {}, true, 1.0F);
    EXPECT_TRUE(written.ok()) << describe_error(written.error());
    return path;
}

Viewport window(std::uint32_t width, std::uint32_t height, double scale = 0.0) {
    Viewport viewport;
    viewport.size = {width, height};
    viewport.scale = scale;
    return viewport;
}

std::shared_ptr<const document::LutDefinition> lut(std::string id) {
    auto definition = std::make_shared<document::LutDefinition>();
    definition->identifier = std::move(id);
    return definition;
}

std::shared_ptr<const document::LensProfileDefinition> profile(std::string id) {
    auto definition = std::make_shared<document::LensProfileDefinition>();
    definition->identifier = std::move(id);
    return definition;
}

document::LocalAdjustment ai_selection(std::string id, document::AiSelectionTask task) {
    document::LocalAdjustment adjustment;
    adjustment.id = std::move(id);
    adjustment.amount = 100.0;
    adjustment.selection = {{document::SelectionPart{document::AiSelection{task, {}},
                                                     document::SelectionMode::add, false}},
                            false};
    adjustment.settings = {{"exposure", 1.0}};
    return adjustment;
}

// Drafts that never count as costly: every frame at the viewport's size.
DraftPacing unpaced() {
    DraftPacing pacing;
    pacing.frame_budget = std::chrono::hours(1);
    return pacing;
}

class SessionTest : public ::testing::Test {
  protected:
    void SetUp() override { start_engine(unpaced()); }

    // (Re)starts the engine, its sessions pacing their drafts so.
    void start_engine(const DraftPacing& pacing) {
        engine_.reset();
        EngineOptions options;
        options.kernel_library = PALOMIR_KERNELS_PATH;
        options.budgets = memory_budgets(std::uint64_t{8} << 30);
        options.render_options.tile_size = 256;
        options.draft_pacing = pacing;
        Result<std::unique_ptr<Engine>> made = detail::create_engine(
            options,
            [this](gpu::Device& device, pipeline::GpuExecutor&, RenderScheduler&,
                   const EngineOptions&,
                   const MemoryBudgets&) -> Result<std::unique_ptr<detail::Bakes>> {
                auto owned = std::make_unique<HandBakes>(device);
                bakes_ = owned.get();
                return std::unique_ptr<detail::Bakes>(std::move(owned));
            });
        ASSERT_TRUE(made.ok()) << describe_error(made.error());
        engine_ = std::move(made).value();
        if (document_.has_value()) {
            return;
        }
        photo_ = write_ramp(folder_ / "ramp.png", 400, 300);
        Result<document::EditDocument> document = engine_->initial_document(photo_);
        ASSERT_TRUE(document.ok()) << describe_error(document.error());
        document_.emplace(std::move(document).value());
    }

    std::shared_ptr<RenderSession> open(const document::EditDocument& document,
                                        std::uint32_t revision = 1) {
        Result<std::shared_ptr<RenderSession>> session = engine_->open(
            photo_, SessionDocument{document, revision, *document_, {}}, log_.handler());
        EXPECT_TRUE(session.ok()) << describe_error(session.error());
        return session.ok() ? session.value() : nullptr;
    }

    // Holds the render thread until the returned signal is raised.
    std::shared_ptr<testing::Signal> block_render_thread() {
        auto release = std::make_shared<testing::Signal>();
        auto started = std::make_shared<testing::Signal>();
        RenderJob job;
        job.priority = RenderPriority::interactive;
        job.work = [release, started](const CancellationToken&) {
            started->raise();
            release->wait();
            return Status();
        };
        engine_->impl().scheduler->submit(std::move(job));
        started->wait();
        return release;
    }

    // Waits until every job submitted so far has ended.
    void drain() {
        testing::Signal done;
        RenderJob job;
        job.priority = RenderPriority::background;
        job.work = [](const CancellationToken&) { return Status(); };
        job.completion = [&done](const Status&) { done.raise(); };
        engine_->impl().scheduler->submit(std::move(job));
        done.wait();
    }

    palomir::testing::TempDir folder_;
    std::unique_ptr<Engine> engine_;
    HandBakes* bakes_ = nullptr;
    fs::path photo_;
    std::optional<document::EditDocument> document_;
    FrameLog log_;
};

TEST_F(SessionTest, OpeningChecksThePhotoOfBothDocumentsAndNumbersTheSessions) {
    const fs::path other_path = write_ramp(folder_ / "other.png", 40, 30, 90);
    const Result<document::EditDocument> other = engine_->initial_document(other_path);
    ASSERT_TRUE(other.ok());
    const std::string photo_hash = hash_hex(document_->source().content_hash);
    const std::string other_hash = hash_hex(other.value().source().content_hash);

    ASSERT_NE(open(*document_), nullptr);
    EXPECT_EQ(engine_->impl().next_session_key.load(), 2U);
    const struct {
        document::EditDocument document;
        document::EditDocument reference;
    } mismatches[] = {{other.value(), *document_}, {*document_, other.value()}};
    for (const auto& mismatch : mismatches) {
        const Result<std::shared_ptr<RenderSession>> refused = engine_->open(
            photo_, SessionDocument{mismatch.document, 1, mismatch.reference, {}}, log_.handler());
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().code(), ErrorCode::invalid_argument);
        EXPECT_EQ(palomir::testing::text_detail(refused.error(), "argument"), "document");
        // Whichever of the two is of another photo is the one named.
        EXPECT_EQ(palomir::testing::text_detail(refused.error(), "reason"),
                  "the photo at the path is " + photo_hash + ", not the photo of the document, " +
                      other_hash);
    }
    const Result<std::shared_ptr<RenderSession>> missing = engine_->open(
        folder_ / "missing.png", SessionDocument{*document_, 1, *document_, {}}, log_.handler());
    EXPECT_FALSE(missing.ok());
    // Failed opens take no key: the next session gets 2.
    EXPECT_EQ(engine_->impl().next_session_key.load(), 2U);
    ASSERT_NE(open(*document_), nullptr);
    EXPECT_EQ(engine_->impl().next_session_key.load(), 3U);
}

TEST_F(SessionTest, ANewSessionStartsWithTheDefaultViewportAndRendersNothing) {
    const std::shared_ptr<RenderSession> session = open(*document_);
    ASSERT_NE(session, nullptr);
    const Viewport viewport = session->viewport();
    EXPECT_EQ(viewport, Viewport());
    EXPECT_EQ(viewport.size, (pipeline::ImageSize{0, 0}));
    EXPECT_EQ(viewport.output_color.primaries, pipeline::OutputPrimaries::display_p3);
    EXPECT_EQ(viewport.output_color.transfer, pipeline::TransferFunction::linear);
    EXPECT_EQ(viewport.peak, 1.0);
    session->refresh();
    drain();
    EXPECT_EQ(log_.size(), 0U);
    const Result<pipeline::ImageSize> size = session->source_size();
    ASSERT_TRUE(size.ok());
    EXPECT_EQ(size.value(), (pipeline::ImageSize{400, 300}));
}

TEST_F(SessionTest, ViewportsOutsideTheirRangesAreRefused) {
    const std::shared_ptr<RenderSession> session = open(*document_);
    const struct {
        Viewport viewport;
        std::string argument;  // empty: accepted
        std::string reason;
    } cases[] = {
        {window(0, 100), "viewport", "the window shows no pixels"},
        {window(100, 0), "viewport", "the window shows no pixels"},
        {window(100, 100, -0.5), "scale", "the scale -0.5 is not 0 or in (0, 1]"},
        {window(100, 100, 1.5), "scale", "the scale 1.5 is not 0 or in (0, 1]"},
        {window(100, 100, std::nan("")), "scale", "the scale nan is not 0 or in (0, 1]"},
        {window(100, 100, 0.0), "", ""},
        {window(100, 100, 1.0), "", ""},
    };
    for (const auto& c : cases) {
        const Status status = session->set_viewport(c.viewport);
        if (c.argument.empty()) {
            EXPECT_TRUE(status.ok()) << c.viewport.scale;
            EXPECT_EQ(session->viewport(), c.viewport);
            continue;
        }
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(palomir::testing::text_detail(status.error(), "argument"), c.argument);
        EXPECT_EQ(palomir::testing::text_detail(status.error(), "reason"), c.reason);
        EXPECT_NE(session->viewport(), c.viewport);
    }
}

TEST_F(SessionTest, FramesShowTheFittedOrClampedRegionOfTheOutput) {
    const struct {
        Viewport viewport;
        double scale;
        pipeline::ImageSize output;
        pipeline::PixelRegion region;
    } cases[] = {
        // One pixel: the whole photo fitted into it.
        {window(1, 1), 1.0 / 400.0, {1, 1}, {0, 0, 1, 1}},
        // A window larger than the photo: fit 1, the frame smaller than the window.
        {window(800, 600), 1.0, {400, 300}, {0, 0, 400, 300}},
        {window(100, 100), 0.25, {100, 75}, {0, 0, 100, 75}},
        // Zoomed: the window is clamped into the image.
        [] {
            Viewport viewport = window(100, 80, 0.5);
            viewport.x = 190;
            viewport.y = 10;
            return decltype(cases[0]){viewport, 0.5, {200, 150}, {100, 10, 100, 80}};
        }(),
        {window(1000, 1000, 1.0), 1.0, {400, 300}, {0, 0, 400, 300}},
    };
    const std::shared_ptr<RenderSession> session = open(*document_, 3);
    std::size_t delivered = 0;
    for (const auto& c : cases) {
        ASSERT_TRUE(session->set_viewport(c.viewport).ok());
        const Result<RenderFrame> frame = log_.wait_for(++delivered);
        ASSERT_TRUE(frame.ok()) << describe_error(frame.error());
        EXPECT_DOUBLE_EQ(frame.value().scale, c.scale);
        EXPECT_EQ(frame.value().output_size, c.output);
        EXPECT_EQ(frame.value().region, c.region);
        EXPECT_EQ(frame.value().source_size, (pipeline::ImageSize{400, 300}));
        ASSERT_NE(frame.value().picture, nullptr);
        EXPECT_EQ(frame.value().picture->descriptor().width, c.region.width);
        EXPECT_EQ(frame.value().picture->descriptor().height, c.region.height);
        EXPECT_NE(frame.value().picture->surface(), nullptr);
        EXPECT_EQ(frame.value().revision, 3U);
        EXPECT_FALSE(frame.value().draft);
        EXPECT_EQ(frame.value().output_color, c.viewport.output_color);
        EXPECT_EQ(frame.value().peak, 1.0);
        EXPECT_GT(frame.value().duration, 0U);
        EXPECT_FALSE(frame.value().histogram.has_value());
        EXPECT_EQ(frame.value().clipping_map, nullptr);
        EXPECT_DOUBLE_EQ(frame.value().reference_white, 0.75);
        EXPECT_EQ(frame.value().histogram_stops, 4.0);
    }
}

TEST_F(SessionTest, AnUnchangedViewportRendersOnceUnlessTheLastRenderFailed) {
    const std::shared_ptr<RenderSession> session = open(*document_);
    Viewport viewport = window(200, 150);
    ASSERT_TRUE(session->set_viewport(viewport).ok());
    ASSERT_TRUE(session->set_viewport(viewport).ok());
    drain();
    EXPECT_EQ(log_.size(), 1U);
    // Only the mask's opacity differs: a change. The mask names no local
    // adjustment, so its render fails...
    viewport.mask = MaskView{"nowhere", std::nullopt, 0, {1.0, 0.0, 0.0}, 0.5};
    ASSERT_TRUE(session->set_viewport(viewport).ok());
    viewport.mask->opacity = 0.6;
    ASSERT_TRUE(session->set_viewport(viewport).ok());
    const Result<RenderFrame> failed = log_.wait_for(3);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code(), ErrorCode::invalid_argument);
    // ...and the same viewport again tries again.
    ASSERT_TRUE(session->set_viewport(viewport).ok());
    EXPECT_FALSE(log_.wait_for(4).ok());
    viewport.mask.reset();
    ASSERT_TRUE(session->set_viewport(viewport).ok());
    EXPECT_TRUE(log_.wait_for(5).ok());
}

TEST_F(SessionTest, DraftsReplaceEachOtherAndFramesCarryTheirNumbers) {
    const std::shared_ptr<RenderSession> session = open(*document_);
    ASSERT_TRUE(session->set_viewport(window(100, 100)).ok());
    ASSERT_TRUE(log_.wait_for(1).ok());

    const document::Operation brighter = document::SetParameter{"exposure", "exposure_ev", 1.0};
    const document::Operation darker = document::SetParameter{"exposure", "exposure_ev", -1.0};
    const document::Operation missing = document::RemoveLocalAdjustment{"nowhere"};
    const Result<std::uint64_t> refused =
        session->set_draft(std::span(&missing, 1), LibraryDefinitions());
    EXPECT_FALSE(refused.ok());
    EXPECT_TRUE(session->draft_operations().empty());

    const Result<std::uint64_t> first = session->set_draft(std::span(&brighter, 1), {});
    ASSERT_TRUE(first.ok()) << describe_error(first.error());
    EXPECT_EQ(first.value(), 1U);
    const Result<std::uint64_t> second = session->set_draft(std::span(&darker, 1), {});
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second.value(), 2U);
    EXPECT_EQ(session->draft_operations(), std::vector<document::Operation>{darker});
    EXPECT_EQ(session->current_document().adjustment("exposure").values.number("exposure_ev"),
              -1.0);
    EXPECT_NE(session->document().adjustment("exposure").values.number("exposure_ev"), -1.0);

    // Frames come in order; the last shows the second draft.
    const Result<RenderFrame> shown = log_.wait_for(3);
    ASSERT_TRUE(shown.ok()) << describe_error(shown.error());
    EXPECT_TRUE(shown.value().draft);
    EXPECT_EQ(shown.value().draft_number, 2U);

    EXPECT_EQ(session->clear_draft(), 3U);
    const Result<RenderFrame> cleared = log_.wait_for(4);
    ASSERT_TRUE(cleared.ok());
    EXPECT_FALSE(cleared.value().draft);
    EXPECT_EQ(cleared.value().draft_number, 3U);
    // Nothing to clear: the same number and no render.
    EXPECT_EQ(session->clear_draft(), 3U);
    drain();
    EXPECT_EQ(log_.size(), 4U);
}

// The pixels of a frame, as bytes.
std::vector<std::byte> frame_bytes(const RenderFrame& frame) {
    std::vector<std::byte> bytes(frame.picture->pixel_bytes());
    frame.picture->read_pixels(bytes);
    return bytes;
}

document::LocalAdjustment luminance_mask(int index, double exposure) {
    document::LocalAdjustment mask;
    mask.id = "mask-" + std::to_string(index);
    mask.amount = 100.0;
    mask.selection = {{document::SelectionPart{document::LuminanceRange{10.0 * index, 70.0, 15.0},
                                               document::SelectionMode::add, false}},
                      false};
    mask.settings = {{"exposure", exposure}};
    return mask;
}

// A drag of one mask, then of another, among masks blended together: every
// frame shows what a session opened on the document the draft makes shows,
// though the session keeps what the masks before the moving one blend and the
// lightness the ranges measure; a draft that also moves the global exposure
// measures the new image.
TEST_F(SessionTest, DraggingOneMaskThenAnotherShowsTheFramesOfFreshSessions) {
    document::EditDocument masked = *document_;
    std::vector<document::LocalAdjustment> masks;
    for (int i = 0; i < 5; ++i) masks.push_back(luminance_mask(i, 0.3 * (i + 1)));
    masked.set_local_adjustments(masks);
    const std::shared_ptr<RenderSession> session = open(masked);
    ASSERT_TRUE(session->set_viewport(window(200, 150)).ok());
    ASSERT_TRUE(log_.wait_for(1).ok());

    const struct {
        int mask;
        double exposure;
        double global_exposure;
    } steps[] = {{3, -0.5, 0.0}, {3, -0.9, 0.0}, {1, 0.8, 0.0}, {1, 1.2, 0.0},
                 {4, 2.0, 0.0},  {0, 0.6, 0.0},  {0, 0.7, 0.9}, {2, 0.4, -0.6}};
    std::size_t frames = 1;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.mask);
        std::vector<document::Operation> draft{
            document::UpdateLocalAdjustment{luminance_mask(step.mask, step.exposure)}};
        if (step.global_exposure != 0.0) {
            draft.push_back(
                document::SetParameter{"exposure", "exposure_ev", step.global_exposure});
        }
        ASSERT_TRUE(session->set_draft(draft, {}).ok());
        const Result<RenderFrame> dragged = log_.wait_for(++frames);
        ASSERT_TRUE(dragged.ok()) << describe_error(dragged.error());

        FrameLog fresh_log;
        Result<std::shared_ptr<RenderSession>> fresh =
            engine_->open(photo_, SessionDocument{session->current_document(), 1, *document_, {}},
                          fresh_log.handler());
        ASSERT_TRUE(fresh.ok()) << describe_error(fresh.error());
        ASSERT_TRUE(fresh.value()->set_viewport(window(200, 150)).ok());
        const Result<RenderFrame> expected = fresh_log.wait_for(1);
        ASSERT_TRUE(expected.ok()) << describe_error(expected.error());
        EXPECT_TRUE(frame_bytes(dragged.value()) == frame_bytes(expected.value()));
    }
}

// Drags of global sliders on a finished photo (turned and cropped, clarity,
// sharpening, a gradient mask): every frame shows what a fresh session of the
// draft's document shows, and from the second step of a drag on, what lies
// between the turn and the moved slider comes from the node cache.
TEST_F(SessionTest, DraggingGlobalSlidersOnAFinishedPhotoReusesWhatTheSliderDoesNotMove) {
    document::EditDocument finished = *document_;
    palomir::testing::set_value(finished, "exposure", "exposure_ev", 0.3);
    palomir::testing::set_value(finished, "crop_rotate", "angle", 2.5);
    palomir::testing::set_value(finished, "crop_rotate", "crop_top", 12.5);
    palomir::testing::set_value(finished, "crop_rotate", "crop_bottom", 87.5);
    palomir::testing::set_value(finished, "detail", "clarity", 24.0);
    palomir::testing::set_value(finished, "detail", "sharpen_amount", 48.0);
    document::LocalAdjustment gradient;
    gradient.id = "gradient";
    gradient.amount = 100.0;
    gradient.selection = {{document::SelectionPart{document::LinearGradient{{0.5, 0.1}, {0.5, 0.5}},
                                                   document::SelectionMode::add, false}},
                          false};
    gradient.settings = {{"exposure", -0.5}, {"contrast", 20.0}};
    finished.set_local_adjustments({gradient});
    const std::shared_ptr<RenderSession> session = open(finished);
    ASSERT_TRUE(session->set_viewport(window(200, 150)).ok());
    ASSERT_TRUE(log_.wait_for(1).ok());

    const struct {
        const char* adjustment;
        const char* parameter;
        double first;
        double second;
        // Whether the first step computes an image the next ones reuse: the
        // exposure follows the turn, which is kept anyway, and the gradient
        // is reused from the committed document's frame on.
        bool reuses;
    } drags[] = {{"exposure", "exposure_ev", 0.4, 0.8, false},
                 {"detail", "clarity", 40.0, 10.0, true},
                 {"detail", "sharpen_amount", 70.0, 20.0, true}};
    std::size_t frames = 1;
    for (const auto& drag : drags) {
        SCOPED_TRACE(drag.parameter);
        std::vector<std::uint32_t> encoded;
        for (const double value : {drag.first, drag.second}) {
            const document::Operation step =
                document::SetParameter{drag.adjustment, drag.parameter, value};
            ASSERT_TRUE(session->set_draft(std::span(&step, 1), {}).ok());
            const Result<RenderFrame> dragged = log_.wait_for(++frames);
            ASSERT_TRUE(dragged.ok()) << describe_error(dragged.error());
            encoded.push_back(dragged.value().statistics.encoded_nodes);

            FrameLog fresh_log;
            Result<std::shared_ptr<RenderSession>> fresh = engine_->open(
                photo_, SessionDocument{session->current_document(), 1, *document_, {}},
                fresh_log.handler());
            ASSERT_TRUE(fresh.ok()) << describe_error(fresh.error());
            ASSERT_TRUE(fresh.value()->set_viewport(window(200, 150)).ok());
            const Result<RenderFrame> expected = fresh_log.wait_for(1);
            ASSERT_TRUE(expected.ok()) << describe_error(expected.error());
            EXPECT_TRUE(frame_bytes(dragged.value()) == frame_bytes(expected.value()));
        }
        if (drag.reuses) {
            EXPECT_LT(encoded[1], encoded[0]);
        }
    }
}

// After a slow frame a change stops the running render at once; a stream of
// changes does so only until no frame has come for as long as that render
// took, so that a drag is shown while it lasts.
TEST(SessionInterrupt, AStreamOfChangesStillLetsARenderFinish) {
    constexpr std::int64_t ms = 1'000'000;
    constexpr std::int64_t now = 100'000 * ms;
    const struct {
        std::uint64_t last_duration;
        std::int64_t last_shown;
        bool interrupts;
    } cases[] = {
        {200 * ms, now - 10 * ms, false},                      // fast frames finish
        {std::numeric_limits<std::uint64_t>::max(), 0, true},  // before the first frame
        {700 * ms, now - 100 * ms, true},                      // a change after a slow frame
        {700 * ms, now - 800 * ms, false},                     // no frame for longer
        {2100 * ms, now - 1000 * ms, true},
        {2100 * ms, now - 2200 * ms, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.last_duration);
        EXPECT_EQ(detail::interrupts(c.last_duration, c.last_shown, now), c.interrupts);
    }
}

TEST_F(SessionTest, DefinitionsListTheCommittedOnesFollowedByTheDrafts) {
    // No viewport: nothing renders, so nothing is loaded.
    LibraryDefinitions committed;
    committed.luts = {lut("b"), lut("a")};
    Result<std::shared_ptr<RenderSession>> opened = engine_->open(
        photo_, SessionDocument{*document_, 1, *document_, committed}, log_.handler());
    ASSERT_TRUE(opened.ok());
    RenderSession& session = *opened.value();
    LibraryDefinitions draft;
    draft.luts = {lut("a"), lut("c")};
    const document::Operation brighter = document::SetParameter{"exposure", "exposure_ev", 1.0};
    ASSERT_TRUE(session.set_draft(std::span(&brighter, 1), draft).ok());
    std::vector<std::string> ids;
    for (const auto& definition : session.library_definitions().luts) {
        ids.push_back(definition->identifier);
    }
    EXPECT_EQ(ids, (std::vector<std::string>{"b", "a", "a", "c"}));
}

TEST_F(SessionTest, ShowingANewerCommitKeepsOrDropsTheDraft) {
    document::EditDocument with_local = *document_;
    with_local.set_local_adjustments({ai_selection("sky", document::AiSelectionTask::sky)});
    bakes_->unusable = "upernet-convnext-tiny-scene";
    const std::shared_ptr<RenderSession> session = open(with_local, 2);
    ASSERT_TRUE(session->set_viewport(window(100, 100)).ok());
    ASSERT_TRUE(log_.wait_for(1).ok());

    // The draft edits the local adjustment.
    document::LocalAdjustment edited = ai_selection("sky", document::AiSelectionTask::sky);
    edited.amount = 50.0;
    const document::Operation update = document::UpdateLocalAdjustment{edited};
    LibraryDefinitions draft_definitions;
    draft_definitions.lens_profiles = {profile("draft profile")};
    ASSERT_TRUE(session->set_draft(std::span(&update, 1), draft_definitions).ok());
    ASSERT_TRUE(log_.wait_for(2).ok());

    // The same revision again: nothing changes, a draft is held.
    EXPECT_TRUE(session->show(with_local, 2, {}));
    drain();
    EXPECT_EQ(log_.size(), 2U);

    // A newer commit that still has the adjustment: the draft applies on top.
    document::EditDocument brighter = with_local;
    palomir::testing::set_value(brighter, "exposure", "exposure_ev", 0.5);
    EXPECT_TRUE(session->show(brighter, 3, {}));
    EXPECT_EQ(session->revision(), 3U);
    EXPECT_EQ(session->current_document().local_adjustments().at(0).amount, 50.0);
    EXPECT_EQ(session->library_definitions().lens_profiles.size(), 1U);
    ASSERT_TRUE(log_.wait_for(3).ok());

    // A commit without it: the draft no longer applies and goes, with the
    // definitions it brought.
    EXPECT_FALSE(session->show(*document_, 4, {}));
    EXPECT_TRUE(session->draft_operations().empty());
    EXPECT_TRUE(session->library_definitions().lens_profiles.empty());
    EXPECT_TRUE(session->current_document().local_adjustments().empty());
    const Result<RenderFrame> shown = log_.wait_for(4);
    ASSERT_TRUE(shown.ok()) << describe_error(shown.error());
    EXPECT_EQ(shown.value().revision, 4U);
    EXPECT_FALSE(shown.value().draft);
    EXPECT_EQ(shown.value().draft_number, 2U);
    // An older revision arriving late changes nothing.
    EXPECT_FALSE(session->show(with_local, 3, {}));
    EXPECT_EQ(session->revision(), 4U);
}

TEST_F(SessionTest, MeasurementsTravelWithTheFrame) {
    const std::shared_ptr<RenderSession> session = open(*document_);
    Viewport viewport = window(200, 150);
    viewport.histogram = true;
    viewport.curve_histogram = true;
    viewport.clipping = true;
    ASSERT_TRUE(session->set_viewport(viewport).ok());
    const Result<RenderFrame> frame = log_.wait_for(1);
    ASSERT_TRUE(frame.ok()) << describe_error(frame.error());
    // The frame is at half size; the histogram covers the whole photo at full
    // size (at most 1024 pixels a side), and so does the curve histogram.
    EXPECT_EQ(frame.value().region, (pipeline::PixelRegion{0, 0, 200, 150}));
    ASSERT_TRUE(frame.value().histogram.has_value());
    EXPECT_EQ(frame.value().histogram->pixels, 400U * 300U);
    ASSERT_TRUE(frame.value().curve_histogram.has_value());
    EXPECT_EQ(frame.value().curve_histogram->pixels, 400U * 300U);
    ASSERT_NE(frame.value().clipping_map, nullptr);
    EXPECT_EQ(frame.value().clipping_map->descriptor().width, 200U);
    EXPECT_EQ(frame.value().clipping_map->descriptor().height, 150U);
    EXPECT_NE(frame.value().clipping_map->surface(), nullptr);
    // The ramp spreads over the bins.
    const auto& bins = frame.value().histogram->luminance;
    EXPECT_GT(std::count_if(bins.begin(), bins.end(), [](std::uint64_t n) { return n > 0; }), 20);

    // A crop: the curve histogram covers the crop window of the curves' input.
    document::EditDocument cropped = *document_;
    palomir::testing::set_value(cropped, "crop_rotate", "crop_left", 25.0);
    palomir::testing::set_value(cropped, "crop_rotate", "crop_top", 25.0);
    palomir::testing::set_value(cropped, "crop_rotate", "crop_right", 75.0);
    palomir::testing::set_value(cropped, "crop_rotate", "crop_bottom", 75.0);
    ASSERT_TRUE(session->show(cropped, 2, {}) == true);
    const Result<RenderFrame> crop = log_.wait_for(2);
    ASSERT_TRUE(crop.ok()) << describe_error(crop.error());
    EXPECT_EQ(crop.value().output_size, (pipeline::ImageSize{200, 150}));
    ASSERT_TRUE(crop.value().curve_histogram.has_value());
    EXPECT_EQ(crop.value().curve_histogram->pixels, 200U * 150U);
    EXPECT_EQ(crop.value().histogram->pixels, 200U * 150U);
}

TEST_F(SessionTest, TheCurveHistogramIsMeasuredAfreshOnEveryFrame) {
    // The frame it is measured on stays from frame to frame; what it counts
    // is each frame's own picture.
    const std::shared_ptr<RenderSession> session = open(*document_);
    Viewport viewport = window(200, 150);
    viewport.curve_histogram = true;
    ASSERT_TRUE(session->set_viewport(viewport).ok());
    const Result<RenderFrame> first = log_.wait_for(1);
    ASSERT_TRUE(first.ok()) << describe_error(first.error());
    ASSERT_TRUE(first.value().curve_histogram.has_value());

    document::EditDocument brighter = *document_;
    palomir::testing::set_value(brighter, "exposure", "exposure_ev", 1.5);
    ASSERT_TRUE(session->show(brighter, 2, {}) == true);
    const Result<RenderFrame> second = log_.wait_for(2);
    ASSERT_TRUE(second.ok()) << describe_error(second.error());
    ASSERT_TRUE(second.value().curve_histogram.has_value());
    EXPECT_NE(second.value().curve_histogram->luminance, first.value().curve_histogram->luminance);

    ASSERT_TRUE(session->show(*document_, 3, {}) == true);
    const Result<RenderFrame> third = log_.wait_for(3);
    ASSERT_TRUE(third.ok()) << describe_error(third.error());
    ASSERT_TRUE(third.value().curve_histogram.has_value());
    EXPECT_EQ(*third.value().curve_histogram, *first.value().curve_histogram);
}

// While a slider is dragged, a draft's frame is delivered before its
// histograms are measured, and the next draft gives up the measurement of
// the one before; the last draft's histograms still arrive, with its frame
// again, measuring what a committed render of the same document measures.
TEST_F(SessionTest, ADraftFrameComesBeforeItsHistogramsAndTheNextDraftDropsThem) {
    const std::shared_ptr<RenderSession> session = open(*document_);
    Viewport viewport = window(200, 150);
    viewport.histogram = true;
    viewport.curve_histogram = true;
    ASSERT_TRUE(session->set_viewport(viewport).ok());
    ASSERT_TRUE(log_.wait_for(1).ok());

    // The render thread runs the first draft's frame, then a job that holds
    // it while the second draft arrives: the first draft's measurement is
    // still queued then.
    const std::shared_ptr<testing::Signal> release = block_render_thread();
    auto held = std::make_shared<testing::Signal>();
    auto holding = std::make_shared<testing::Signal>();
    const document::Operation brighter = document::SetParameter{"exposure", "exposure_ev", 1.0};
    ASSERT_TRUE(session->set_draft(std::span(&brighter, 1), {}).ok());
    RenderJob hold;
    hold.priority = RenderPriority::interactive;
    hold.work = [held, holding](const CancellationToken&) {
        holding->raise();
        held->wait();
        return Status();
    };
    engine_->impl().scheduler->submit(std::move(hold));
    release->raise();
    holding->wait();
    const Result<RenderFrame> first = log_.wait_for(2);
    ASSERT_TRUE(first.ok()) << describe_error(first.error());
    EXPECT_EQ(first.value().draft_number, 1U);
    EXPECT_FALSE(first.value().histogram.has_value());
    EXPECT_FALSE(first.value().curve_histogram.has_value());

    const document::Operation darker = document::SetParameter{"exposure", "exposure_ev", -0.5};
    ASSERT_TRUE(session->set_draft(std::span(&darker, 1), {}).ok());
    held->raise();
    const Result<RenderFrame> second = log_.wait_for(3);
    ASSERT_TRUE(second.ok()) << describe_error(second.error());
    EXPECT_EQ(second.value().draft_number, 2U);
    EXPECT_FALSE(second.value().histogram.has_value());
    const Result<RenderFrame> measured = log_.wait_for(4);
    ASSERT_TRUE(measured.ok()) << describe_error(measured.error());
    EXPECT_EQ(measured.value().draft_number, 2U);
    EXPECT_EQ(measured.value().picture, second.value().picture);
    ASSERT_TRUE(measured.value().histogram.has_value());
    ASSERT_TRUE(measured.value().curve_histogram.has_value());
    drain();
    EXPECT_EQ(log_.size(), 4U);

    session->clear_draft();
    ASSERT_TRUE(log_.wait_for(5).ok());
    document::EditDocument committed = *document_;
    palomir::testing::set_value(committed, "exposure", "exposure_ev", -0.5);
    ASSERT_TRUE(session->show(committed, 2, {}));
    const Result<RenderFrame> shown = log_.wait_for(6);
    ASSERT_TRUE(shown.ok()) << describe_error(shown.error());
    ASSERT_TRUE(shown.value().histogram.has_value());
    EXPECT_EQ(*shown.value().histogram, *measured.value().histogram);
    EXPECT_EQ(*shown.value().curve_histogram, *measured.value().curve_histogram);
}

TEST_F(SessionTest, TheMainRenderServesAsTheAnalysisRenderWhenItIsOne) {
    // Peak 16, no mask, the whole output at the analysis scale: one render.
    const std::shared_ptr<RenderSession> session = open(*document_);
    Viewport viewport = window(400, 300, 1.0);
    viewport.peak = 16.0;
    viewport.histogram = true;
    ASSERT_TRUE(session->set_viewport(viewport).ok());
    const Result<RenderFrame> served = log_.wait_for(1);
    ASSERT_TRUE(served.ok()) << describe_error(served.error());
    // A smaller window needs its own analysis render; both measure the same.
    viewport.size = {200, 100};
    ASSERT_TRUE(session->set_viewport(viewport).ok());
    const Result<RenderFrame> separate = log_.wait_for(2);
    ASSERT_TRUE(separate.ok()) << describe_error(separate.error());
    EXPECT_EQ(separate.value().region, (pipeline::PixelRegion{0, 0, 200, 100}));
    ASSERT_TRUE(served.value().histogram.has_value() && separate.value().histogram.has_value());
    EXPECT_EQ(served.value().histogram->pixels, 400U * 300U);
    EXPECT_EQ(*served.value().histogram, *separate.value().histogram);
}

TEST_F(SessionTest, StagesWaitingForBakesAreListedAndTheirResultsRenderAgain) {
    bakes_->prepare_masks();
    bakes_->unusable = "upernet-convnext-tiny-scene";
    bakes_->reported_progress = 1.5;
    document::EditDocument document = *document_;
    document.set_local_adjustments({ai_selection("people", document::AiSelectionTask::person),
                                    ai_selection("sky", document::AiSelectionTask::sky)});
    const std::shared_ptr<RenderSession> session = open(document);
    ASSERT_TRUE(session->set_viewport(window(100, 100)).ok());
    const Result<RenderFrame> first = log_.wait_for(1);
    ASSERT_TRUE(first.ok()) << describe_error(first.error());
    ASSERT_EQ(first.value().pending.size(), 2U);
    EXPECT_EQ(first.value().pending[0].model_id, "vision-person-instances");
    EXPECT_EQ(first.value().pending[0].adjustment, "local_adjustments");
    EXPECT_EQ(first.value().pending[0].item, "people");
    EXPECT_FALSE(first.value().pending[0].failure.has_value());
    ASSERT_TRUE(first.value().pending[1].failure.has_value());
    EXPECT_EQ(first.value().pending[1].failure->code(), ErrorCode::model_not_installed);

    // Progress is asked of the baker, at most 1; a failed stage has none.
    const std::vector<PendingStage> pending = session->pending();
    ASSERT_EQ(pending.size(), 2U);
    EXPECT_EQ(pending[0].progress, 1.0);
    EXPECT_FALSE(pending[1].progress.has_value());

    // Only the usable bake was requested; a cancelled outcome renders nothing.
    HandBakes::Request request = bakes_->take_request();
    EXPECT_EQ(request.bake.model->id, "vision-person-instances");
    EXPECT_EQ(bakes_->waiting_requests(), 0U);
    request.completion(Error(ErrorCode::cancelled, "stopped"));
    drain();
    EXPECT_EQ(log_.size(), 1U);

    // Its result arrives: the photo is shown again without that stage.
    bakes_->mark_baked(request.bake.key);
    request.completion(Status());
    const Result<RenderFrame> second = log_.wait_for(2);
    ASSERT_TRUE(second.ok()) << describe_error(second.error());
    ASSERT_EQ(second.value().pending.size(), 1U);
    EXPECT_EQ(second.value().pending[0].item, "sky");

    // A newer render stops the bake requests of the one before.
    ASSERT_TRUE(session->set_viewport(window(90, 90)).ok());
    ASSERT_TRUE(log_.wait_for(3).ok());
    EXPECT_TRUE(request.stop.stop_requested());
}

TEST_F(SessionTest, AQueuedRenderIsSupersededByTheNextOne) {
    const std::shared_ptr<RenderSession> session = open(*document_);
    const std::shared_ptr<testing::Signal> release = block_render_thread();
    ASSERT_TRUE(session->set_viewport(window(100, 100)).ok());
    ASSERT_TRUE(session->set_viewport(window(120, 100)).ok());
    release->raise();
    const Result<RenderFrame> first = log_.wait_for(1);
    ASSERT_FALSE(first.ok());
    EXPECT_EQ(first.error().message(), "the render did not finish");
    EXPECT_EQ(reason_of(first.error()), "superseded");
    const Result<RenderFrame> second = log_.wait_for(2);
    ASSERT_TRUE(second.ok()) << describe_error(second.error());
    EXPECT_EQ(second.value().region.width, 120U);
}

TEST_F(SessionTest, ADestroyedSessionDeliversNothing) {
    std::shared_ptr<RenderSession> session = open(*document_);
    const std::shared_ptr<testing::Signal> release = block_render_thread();
    ASSERT_TRUE(session->set_viewport(window(100, 100)).ok());
    session.reset();
    release->raise();
    drain();
    EXPECT_EQ(log_.size(), 0U);
}

TEST(TexturePool, ReusesFreeTexturesAndKeepsAtMostThree) {
    Result<gpu::Device> device = gpu::create_device();
    ASSERT_TRUE(device.ok());
    TexturePool pool;
    const pipeline::ImageSize size{8, 4};
    std::vector<std::shared_ptr<gpu::Texture>> held;
    for (int i = 0; i < 4; ++i) {
        Result<std::shared_ptr<gpu::Texture>> texture =
            detail::pooled_texture(device.value(), pool, size, "frame");
        ASSERT_TRUE(texture.ok());
        EXPECT_EQ(texture.value()->descriptor().format, gpu::PixelFormat::rgba16_float);
        held.push_back(std::move(texture).value());
    }
    // The fourth was made while three were held, and not kept.
    EXPECT_EQ(pool.size(), 3U);
    EXPECT_EQ(std::find(pool.begin(), pool.end(), held[3]), pool.end());

    // A texture shown by the application is not reused while it is in use.
    Surface* shown = held[0]->surface();
    ASSERT_NE(shown, nullptr);
    shown->increment_use_count();
    held.clear();
    Result<std::shared_ptr<gpu::Texture>> reused =
        detail::pooled_texture(device.value(), pool, size, "frame");
    ASSERT_TRUE(reused.ok());
    EXPECT_EQ(reused.value(), pool[1]);
    shown->decrement_use_count();
    reused.value().reset();
    Result<std::shared_ptr<gpu::Texture>> again =
        detail::pooled_texture(device.value(), pool, size, "frame");
    EXPECT_EQ(again.value(), pool[0]);

    // Another size empties the pool first.
    again.value().reset();
    ASSERT_TRUE(detail::pooled_texture(device.value(), pool, {4, 4}, "frame").ok());
    EXPECT_EQ(pool.size(), 1U);
}

// Every draft counts as costly: after the first, whose cost is not known
// yet, each frame of a draft comes a quarter of the size on each side.
DraftPacing costly(std::chrono::nanoseconds rest) {
    DraftPacing pacing;
    pacing.frame_budget = std::chrono::nanoseconds(1);
    pacing.rest = rest;
    pacing.most_reduction = 4;
    return pacing;
}

Result<std::uint64_t> exposure_step(RenderSession& session, double ev) {
    const document::Operation step = document::SetParameter{"exposure", "exposure_ev", ev};
    return session.set_draft(std::span(&step, 1), {});
}

TEST_F(SessionTest, ACostlyDraftIsShownSmallerUntilTheDragRestsAndEndsAtFullSize) {
    const DraftPacing pacing = costly(std::chrono::milliseconds(400));
    start_engine(pacing);
    const std::shared_ptr<RenderSession> session = open(*document_);
    Viewport viewport = window(400, 300);
    viewport.histogram = true;
    ASSERT_TRUE(session->set_viewport(viewport).ok());
    ASSERT_TRUE(log_.wait_for(1).ok());
    const pipeline::PixelRegion whole{0, 0, 400, 300};

    ASSERT_TRUE(exposure_step(*session, 0.2).ok());
    const std::optional<std::size_t> first = log_.wait_until(
        1, [](const RenderFrame& frame) { return frame.draft_number == 1 && frame.histogram; });
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(log_.all()[*first].value().region, whole);

    const std::size_t before = log_.size();
    ASSERT_TRUE(exposure_step(*session, 0.4).ok());
    const std::optional<std::size_t> reduced =
        log_.wait_until(before, [](const RenderFrame& frame) { return frame.draft_number == 2; });
    ASSERT_TRUE(reduced.has_value());
    const RenderFrame small = log_.all()[*reduced].value();
    EXPECT_EQ(small.scale, 0.25);
    EXPECT_EQ(small.output_size, (pipeline::ImageSize{100, 75}));
    EXPECT_EQ(small.region, (pipeline::PixelRegion{0, 0, 100, 75}));
    EXPECT_EQ(small.picture->descriptor().width, 100U);
    EXPECT_EQ(small.picture->descriptor().height, 75U);

    // A step before the drag rests is shown smaller too; only the last
    // comes at full size, once no newer render has begun for the rest.
    ASSERT_TRUE(exposure_step(*session, 0.6).ok());
    const auto resting = std::chrono::steady_clock::now();
    const std::optional<std::size_t> settled =
        log_.wait_until(before, [](const RenderFrame& frame) {
            return frame.draft_number == 3 && frame.scale == 1.0 && frame.histogram;
        });
    ASSERT_TRUE(settled.has_value());
    EXPECT_GE(std::chrono::steady_clock::now() - resting, pacing.rest);
    const RenderFrame full = log_.all()[*settled].value();
    EXPECT_EQ(full.region, whole);
    EXPECT_EQ(full.output_size, (pipeline::ImageSize{400, 300}));

    // No smaller frame follows a full one of its draft or a later one, and
    // the step that was followed at once never came at full size.
    std::uint64_t shown_full = 0;
    bool three_smaller = false;
    for (const Result<RenderFrame>& delivery : log_.all()) {
        if (!delivery.ok() || !delivery.value().draft) continue;
        const RenderFrame& frame = delivery.value();
        if (frame.scale == 1.0) {
            shown_full = std::max(shown_full, frame.draft_number);
            EXPECT_NE(frame.draft_number, 2U);
        } else {
            EXPECT_GT(frame.draft_number, shown_full);
            three_smaller = three_smaller || frame.draft_number == 3;
        }
    }
    EXPECT_TRUE(three_smaller);

    // The commit: the photo at full size, measured as the settled draft was.
    document::EditDocument committed = *document_;
    palomir::testing::set_value(committed, "exposure", "exposure_ev", 0.6);
    ASSERT_TRUE(session->show(committed, 2, {}));
    session->clear_draft();
    const std::optional<std::size_t> commit =
        log_.wait_until(*settled, [](const RenderFrame& frame) {
            return !frame.draft && frame.revision == 2 && frame.histogram;
        });
    ASSERT_TRUE(commit.has_value());
    const RenderFrame shown = log_.all()[*commit].value();
    EXPECT_EQ(shown.scale, 1.0);
    EXPECT_EQ(shown.region, whole);
    ASSERT_TRUE(full.histogram.has_value());
    EXPECT_EQ(*shown.histogram, *full.histogram);
}

TEST_F(SessionTest, AStepPreparedWhileTheDragsFirstFrameRendersIsRenderedAtTheSizeItsCostAsks) {
    start_engine(costly(std::chrono::hours(1)));
    // A photo large enough that the drag's first frame, at full size, is
    // still rendering when the next step comes.
    photo_ = write_ramp(folder_ / "large.png", 3000, 2000);
    Result<document::EditDocument> large = engine_->initial_document(photo_);
    ASSERT_TRUE(large.ok()) << describe_error(large.error());
    const Result<std::shared_ptr<RenderSession>> opened =
        engine_->open(photo_, SessionDocument{large.value(), 1, large.value(), {}}, log_.handler());
    ASSERT_TRUE(opened.ok()) << describe_error(opened.error());
    const std::shared_ptr<RenderSession>& session = opened.value();
    Viewport viewport = window(1500, 1000);
    viewport.histogram = true;
    ASSERT_TRUE(session->set_viewport(viewport).ok());
    ASSERT_TRUE(log_.wait_for(1).ok());

    ASSERT_TRUE(exposure_step(*session, 0.2).ok());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(exposure_step(*session, 0.4).ok());
    const std::optional<std::size_t> second = log_.wait_until(
        1, [](const RenderFrame& frame) { return frame.draft && frame.draft_number == 2; });
    ASSERT_TRUE(second.has_value());
    // Unless the second step replaced the first before it began, the first
    // frame's cost was known when the second's render began.
    const bool first_shown =
        std::any_of(log_.all().begin(), log_.all().end(), [](const Result<RenderFrame>& frame) {
            return frame.ok() && frame.value().draft && frame.value().draft_number == 1;
        });
    if (first_shown) {
        EXPECT_EQ(log_.all()[*second].value().scale, 0.25 * 0.5);
    }
}

TEST_F(SessionTest, AZoomedInDraftRenderedSmallerCoversTheSameWindow) {
    // The rest never ends within the test: every frame of the draft but the
    // first is the smaller one.
    start_engine(costly(std::chrono::hours(1)));
    const std::shared_ptr<RenderSession> session = open(*document_);
    Viewport viewport = window(100, 80, 1.0);
    viewport.x = 150;
    viewport.y = 90;
    ASSERT_TRUE(session->set_viewport(viewport).ok());
    ASSERT_TRUE(log_.wait_for(1).ok());
    ASSERT_TRUE(exposure_step(*session, 0.2).ok());
    ASSERT_TRUE(log_.wait_for(2).ok());
    ASSERT_TRUE(exposure_step(*session, 0.4).ok());

    // Every output pixel the window touches, a quarter of the scale; a
    // window past the photo's end is moved back into it, as at full size
    // (there it shows 300, 220 to the end).
    const struct {
        std::uint32_t x, y;
        pipeline::PixelRegion region;
    } windows[] = {{150, 90, {37, 22, 26, 21}}, {330, 250, {74, 54, 26, 21}}};
    std::size_t count = 3;
    for (const auto& moved : windows) {
        SCOPED_TRACE(moved.x);
        if (moved.x != viewport.x) {
            viewport.x = moved.x;
            viewport.y = moved.y;
            ASSERT_TRUE(session->set_viewport(viewport).ok());
            ++count;
        }
        const Result<RenderFrame> frame = log_.wait_for(count);
        ASSERT_TRUE(frame.ok()) << describe_error(frame.error());
        EXPECT_EQ(frame.value().draft_number, 2U);
        EXPECT_EQ(frame.value().scale, 0.25);
        EXPECT_EQ(frame.value().region, moved.region);
        EXPECT_EQ(frame.value().output_size, (pipeline::ImageSize{100, 75}));
    }
}

TEST_F(SessionTest, ACheapDraftIsShownAtFullSizeAtOnceAndOnlyOnce) {
    DraftPacing pacing = unpaced();
    pacing.rest = std::chrono::milliseconds(20);
    start_engine(pacing);
    const std::shared_ptr<RenderSession> session = open(*document_);
    ASSERT_TRUE(session->set_viewport(window(400, 300)).ok());
    ASSERT_TRUE(log_.wait_for(1).ok());
    for (int step = 1; step <= 3; ++step) {
        ASSERT_TRUE(exposure_step(*session, 0.1 * step).ok());
        const Result<RenderFrame> frame = log_.wait_for(1 + static_cast<std::size_t>(step));
        ASSERT_TRUE(frame.ok()) << describe_error(frame.error());
        EXPECT_EQ(frame.value().scale, 1.0);
        EXPECT_EQ(frame.value().region, (pipeline::PixelRegion{0, 0, 400, 300}));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    drain();
    EXPECT_EQ(log_.size(), 4U);
}

TEST_F(SessionTest, PrecomputingCountsTheMissingResultsOnce) {
    bakes_->prepare_masks();
    EXPECT_EQ(engine_->precompute_baked_results(photo_, *document_, {}, {}).value(), 0U);
    EXPECT_EQ(bakes_->computed, 0);

    document::EditDocument document = *document_;
    // Sky and ground read the same model on the same input: one result.
    document.set_local_adjustments({ai_selection("people", document::AiSelectionTask::person),
                                    ai_selection("sky", document::AiSelectionTask::sky),
                                    ai_selection("ground", document::AiSelectionTask::ground)});
    const Result<std::uint64_t> missing =
        engine_->precompute_baked_results(photo_, document, {}, {});
    ASSERT_TRUE(missing.ok()) << describe_error(missing.error());
    EXPECT_EQ(missing.value(), 2U);
    EXPECT_EQ(bakes_->computed, 2);
    EXPECT_EQ(engine_->precompute_baked_results(photo_, document, {}, {}).value(), 0U);

    std::stop_source stop;
    stop.request_stop();
    const Result<std::uint64_t> cancelled =
        engine_->precompute_baked_results(photo_, document, {}, stop.get_token());
    ASSERT_FALSE(cancelled.ok());
    EXPECT_EQ(reason_of(cancelled.error()), "cancelled");
}

}  // namespace
}  // namespace palomir::engine
