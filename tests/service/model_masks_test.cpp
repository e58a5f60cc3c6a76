// ComputeMask and PrecomputeBakedResults: the request checks, the mask
// pictures' sizes and encoding, segmentations answered from masks the engine
// has stored, cancellation while the engine is busy, a host stopped with a
// mask pending, and precomputation jobs.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "host_calls.hpp"
#include "palomir/catalog/connection.hpp"
#include "palomir/catalog/photos.hpp"
#include "palomir/catalog/versions.hpp"
#include "palomir/document/json.hpp"
#include "palomir/document/operation.hpp"
#include "palomir/engine/bakes.hpp"
#include "palomir/engine/engine_bakes.hpp"
#include "palomir/engine/engine_impl.hpp"
#include "palomir/engine/plan.hpp"
#include "palomir/engine/segmentation.hpp"
#include "palomir/service/ai_service.hpp"
#include "palomir/service/host.hpp"
#include "palomir/service/host_state.hpp"
#include "palomir/service/render_service.hpp"
#include "palomir/v1/ai_service.pb.h"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/job_service.pb.h"
#include "version_fixture.hpp"

namespace palomir::service {
namespace {

using testing::call_for;
using testing::finished_job;
using testing::on_host_queue;

// Checks mask computation from the inside out: first the helpers that size and describe mask
// pictures, without a host, then whole calls to a host that has a catalog of three prepared
// photos. No model is installed, so results come from elsewhere. store_subject_masks plants masks
// in the engine's store under the key that a request will look up, and InstantBakes takes the
// place of the engine's whole set of bakes for the precomputation test. hold_render_thread keeps
// the engine busy so that a call can be cancelled while its work still waits.
constexpr std::string_view k_compute = "palomir.v1.AIService/ComputeMask";
constexpr std::string_view k_precompute = "palomir.v1.AIService/PrecomputeBakedResults";

// A missing detail gives a text that no expected reason equals, so the comparison fails with a
// readable message.
std::string reason_of(const Error& error) {
    const auto found = error.details().find("reason");
    return found == error.details().end() ? "<missing>" : std::get<std::string>(found->second);
}

// 8-bit masks whose plane p holds value(p, x, y).
std::shared_ptr<const engine::BakedImage> masks_of(
    std::uint32_t width, std::uint32_t height, std::uint32_t planes,
    const std::function<std::uint8_t(std::uint32_t, std::uint32_t, std::uint32_t)>& value) {
    Result<std::shared_ptr<engine::BakedImage>> made =
        engine::make_baked_image(width, height, planes, engine::BakedFormat::unorm8);
    EXPECT_TRUE(made.ok());
    engine::BakedImage& masks = *made.value();
    for (std::uint32_t plane = 0; plane < planes; ++plane) {
        for (std::uint32_t y = 0; y < height; ++y) {
            for (std::uint32_t x = 0; x < width; ++x) {
                // Planes follow one another, each in rows without padding. In a 64x5 picture,
                // plane 1, y 2, x 3 is sample (1 * 5 + 2) * 64 + 3 = 451. Widening the plane first
                // makes the whole index a std::size_t.
                masks.samples.data()[(std::size_t{plane} * height + y) * width + x] =
                    std::byte{value(plane, x, y)};
            }
        }
    }
    return made.value();
}

// Width and height from a PNG's header.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::string& png) {
    // A PNG starts with an 8-byte signature, then the length and the type of the IHDR chunk at 4
    // bytes each. The width thus lies at byte 16 and the height at byte 20, and 24 bytes are
    // enough to read both.
    EXPECT_GE(png.size(), 24U);
    EXPECT_EQ(png.substr(1, 3), "PNG");
    auto big_endian = [&](std::size_t at) {
        std::uint32_t value = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            // The cast matters where char is signed: a byte of 0x80 or more would otherwise be
            // sign-extended and set all the higher bits. The bytes 0, 0, 0, 32 give 32.
            value = value << 8 | static_cast<std::uint8_t>(png[at + i]);
        }
        return value;
    };
    return {big_endian(16), big_endian(20)};
}

TEST(MaskImageSize, ScalesDownWithHalvesAwayFromZeroAndNeverUp) {
    using Case =
        std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>;
    // Each row is width, height, long edge asked for, then the expected size. 64x5 at 32 halves
    // the height to 2.5, which rounds to 3; 1000x1 at 100 would round to a height of 0 and is kept
    // at 1. A long edge of 0, or one above the picture's own, leaves the size as it is. The last
    // row has its long edge upright.
    const Case cases[] = {
        {1000, 500, 300, 300, 150}, {4032, 3024, 1024, 1024, 768},
        {64, 5, 32, 32, 3},         {1000, 1, 100, 100, 1},
        {100, 50, 100, 100, 50},    {100, 50, 8192, 100, 50},
        {100, 50, 0, 100, 50},      {5, 64, 32, 3, 32},
    };
    for (const auto& [width, height, long_edge, expected_width, expected_height] : cases) {
        EXPECT_EQ(detail::mask_image_size(width, height, long_edge),
                  std::make_pair(expected_width, expected_height))
            << width << "x" << height << " at " << long_edge;
    }
}

TEST(MaskResponse, DescribesEachInstanceWithAPictureOnlyWhenAsked) {
    engine::Segmentation segmentation;
    segmentation.model = ai::find_model("vision-foreground-instances");
    // Plane 0 is full for x below 32 and plane 1 for the rest: two halves that do not overlap.
    segmentation.masks =
        masks_of(64, 5, 2, [](std::uint32_t plane, std::uint32_t x, std::uint32_t) {
            return static_cast<std::uint8_t>((plane == 0) == (x < 32) ? 255 : 0);
        });
    // The instances follow this list, not the order of the planes. Instance 0 is therefore plane
    // 1, the right half, which is why its left bound is 0.5 below; its coverage is 160 of 320
    // samples.
    segmentation.planes = {1, 0};
    segmentation.instances = engine::describe_instances(*segmentation.masks, segmentation.planes);

    // Here a long edge of 0 means no pictures at all, whereas mask_image_size takes 0 as the full
    // size.
    const Result<v1::ComputeMaskResponse> plain = detail::mask_response(segmentation, 0);
    ASSERT_TRUE(plain.ok());
    EXPECT_EQ(plain.value().model_id(), "vision-foreground-instances");
    EXPECT_EQ(plain.value().model_version(), 1U);
    EXPECT_EQ(plain.value().analysis_size().width(), 64U);
    EXPECT_EQ(plain.value().analysis_size().height(), 5U);
    ASSERT_EQ(plain.value().instances_size(), 2);
    EXPECT_DOUBLE_EQ(plain.value().instances(0).coverage(), 0.5);
    ASSERT_TRUE(plain.value().instances(0).has_bounds());
    EXPECT_DOUBLE_EQ(plain.value().instances(0).bounds().left(), 0.5);
    EXPECT_TRUE(plain.value().instances(0).has_point());
    EXPECT_TRUE(plain.value().instances(0).image().empty());
    // The segmentation knows no revision, so the field keeps its default at this level. The call's
    // answer does carry one, as a later test checks.
    EXPECT_EQ(plain.value().revision(), 0U);

    const Result<v1::ComputeMaskResponse> pictured = detail::mask_response(segmentation, 32);
    ASSERT_TRUE(pictured.ok());
    for (const v1::MaskInstance& instance : pictured.value().instances()) {
        EXPECT_EQ(png_size(instance.image()), std::make_pair(32U, 3U));
    }

    // Nothing found is a valid answer, not an error. The masks are kept, so the analysis size is
    // still known.
    segmentation.planes.clear();
    segmentation.instances.clear();
    const Result<v1::ComputeMaskResponse> none = detail::mask_response(segmentation, 32);
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(none.value().instances_size(), 0);
    EXPECT_EQ(none.value().analysis_size().width(), 64U);
}

// Baked results made at once, as if every model ran in no time: each key
// requested is counted and reads back as two planes of masks.
class InstantBakes final : public engine::detail::Bakes {
  public:
    explicit InstantBakes(gpu::Device& device) : device_(device) {}

    // Sets the lookup of masks alone; the other lookups stay as BakedResults makes them. The
    // function captures this object, which therefore has to outlive the results it hands out.
    engine::BakedResults results() override {
        engine::BakedResults results;
        results.masks =
            [this](Hash128 key) -> Result<std::shared_ptr<const operators::MaskRaster>> {
            std::lock_guard lock(mutex_);
            if (baked_.count({key.high, key.low}) == 0) {
                // A null raster inside a successful result means "not computed yet", as distinct
                // from an error.
                return std::shared_ptr<const operators::MaskRaster>();
            }
            return masks();
        };
        return results;
    }
    std::shared_ptr<const engine::BakedImage> find(Hash128) override { return nullptr; }
    // Finishes within the call: the keys are marked as baked, then the completion runs on the
    // caller's thread.
    void request_all(std::span<const engine::PendingBake> bakes, engine::RenderPriority,
                     Completion completion, std::stop_token) override {
        {
            std::lock_guard lock(mutex_);
            for (const engine::PendingBake& bake : bakes) {
                baked_.insert({bake.key.high, bake.key.low});
                // Counts requests, not distinct keys: asking again for a key already in the set
                // still raises the number, so repeated work shows up in the test.
                ++computed;
            }
        }
        completion(Status());
    }
    // Reports no model as missing, which lets precomputation go on although none is installed.
    std::optional<Error> require_models(const engine::PendingBake&) override {
        return std::nullopt;
    }
    void trim_memory(std::uint64_t) override {}
    std::uint64_t clear() override { return 0; }
    std::optional<Error> compiled_model(const ai::ModelManifest&) override { return std::nullopt; }
    void release_models() override {}
    // Nothing runs in the background, so there is nothing to stop or wait for.
    void stop() override {}

    std::atomic<int> computed{0};

  private:
    // Under mutex_.
    std::shared_ptr<const operators::MaskRaster> masks() {
        if (masks_ != nullptr) return masks_;
        constexpr std::uint32_t side = 4;
        // Two channels of 4 x 4 samples at one byte each: 32 bytes.
        Result<gpu::Buffer> buffer = device_.create_buffer(side * side * 2, "test masks");
        EXPECT_TRUE(buffer.ok());
        std::fill(buffer.value().bytes().begin(), buffer.value().bytes().end(), std::byte{200});
        auto made = std::make_shared<operators::MaskRaster>();
        made->width = side;
        made->height = side;
        made->channels = 2;
        made->samples = std::make_shared<const gpu::Buffer>(std::move(buffer).value());
        made->identity = Hash128{7, 7};
        masks_ = std::move(made);
        return masks_;
    }

    // Borrowed, not owned: the buffer is created from it on the first successful lookup, so the
    // device must still exist then.
    gpu::Device& device_;
    std::mutex mutex_;
    std::set<std::pair<std::uint64_t, std::uint64_t>> baked_;
    std::shared_ptr<const operators::MaskRaster> masks_;
};

// An adjustment whose selection is a single AI part in add mode. Three of these with different
// tasks make a document that needs three separate results.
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

// A catalog with one photo, opened by a host with a kernel library.
class MaskHostTest : public testing::VersionTest {
  protected:
    // Photos and documents are prepared with the base fixture's own catalog and engine, which are
    // then given up before the host opens the same package. A failed ASSERT here keeps the test
    // body from running.
    void SetUp() override {
        VersionTest::SetUp();
        const catalog::AddedPhoto added = add_photo("a.dng");
        version_ = added.version.text();
        master_ = pictures_ / "a.dng";
        // A photo whose stored document does not read.
        const catalog::AddedPhoto unreadable = add_photo("b.dng");
        broken_version_ = unreadable.version.text();
        // Written straight into the table, past the code that writes documents. The text is
        // well-formed JSON but not an edit document; the doubled braces are how fmt writes single
        // ones.
        ASSERT_TRUE(
            catalog_->connection()
                .execute(fmt::format(
                    R"(UPDATE versions SET document = '{{"not": "a document"}}' WHERE id = {})",
                    broken_version_))
                .ok());
        // A photo whose stored document selects the subject, people and the sky:
        // three models' results.
        const catalog::AddedPhoto selecting = add_photo("c.dng");
        selecting_version_ = selecting.version.text();
        Result<document::EditDocument> document = engine().initial_document(pictures_ / "c.dng");
        ASSERT_TRUE(document.ok()) << describe_error(document.error());
        // Starts from the photo's real initial document, so the selections are all that sets it
        // apart from that of a freshly added photo.
        document.value().set_local_adjustments(
            {ai_selection("subject", document::AiSelectionTask::subject),
             ai_selection("people", document::AiSelectionTask::person),
             ai_selection("sky", document::AiSelectionTask::sky)});
        const Result<std::string> text = document::document_json(document.value());
        ASSERT_TRUE(text.ok());
        ASSERT_TRUE(catalog_->connection()
                        .run("UPDATE versions SET document = ? WHERE id = ?",
                             {std::string_view(text.value()), selecting.version.value()})
                        .ok());
        // Everything that needs the fixture's connection or engine has to happen above this point;
        // later steps go through the host.
        catalog_.reset();
        engine_.reset();
        HostOptions options;
        options.kernel_library = PALOMIR_KERNELS_PATH;
        // 4 GiB. The 64-bit type is needed, as the value does not fit in 32 bits.
        options.memory = std::uint64_t{4} << 30;
        host_.emplace(HostMode::in_process, options);
        v1::OpenCatalogRequest open;
        open.set_path((top_ / "Catalog.palomir").string());
        ASSERT_TRUE(call_for<v1::OpenCatalogResponse>(
                        *host_, "palomir.v1.CatalogService/OpenCatalog", open.SerializeAsString())
                        .ok());
    }

    // Takes the task as a plain int so that tests can send values outside the enumeration. The
    // version is the first photo's, whose document has no AI selection.
    v1::ComputeMaskRequest request(int task, std::uint32_t long_edge = 0) const {
        v1::ComputeMaskRequest made;
        made.set_version_id(version_);
        made.set_task(static_cast<v1::AiSelectionTask>(task));
        made.set_image_long_edge(long_edge);
        return made;
    }

    Result<v1::ComputeMaskResponse> compute(const v1::ComputeMaskRequest& made) {
        return call_for<v1::ComputeMaskResponse>(*host_, k_compute, made.SerializeAsString());
    }

    // The engine is looked up on the host's queue, but the reference is then used on the test's
    // own thread. It belongs to the host and must not be used once host_ is reset.
    engine::Engine& host_engine() {
        return on_host_queue(*host_, [this]() -> engine::Engine& {
            return host_->state().engine_holder.engine().value().get();
        });
    }

    // Stores `masks` as the subject segmentation of the photo's document with
    // the operations applied, as if the model had computed them.
    void store_subject_masks(std::shared_ptr<const engine::BakedImage> masks,
                             const v1::ComputeMaskRequest& made) {
        engine::Engine& engine = host_engine();
        const Result<document::EditDocument> stored = engine.initial_document(master_);
        ASSERT_TRUE(stored.ok());
        const Result<std::vector<document::Operation>> operations =
            detail::operations_from_message(made.operations());
        ASSERT_TRUE(operations.ok());
        const Result<document::EditDocument> document =
            document::apply_operations(stored.value(), operations.value(), stored.value());
        ASSERT_TRUE(document.ok());
        Result<engine::RenderInputs> inputs = engine.impl().open_inputs(master_, {});
        ASSERT_TRUE(inputs.ok()) << describe_error(inputs.error());
        const Result<engine::PendingBake> bake = engine::plan_segmentation(
            inputs.value().source, document.value(), inputs.value().resources,
            *ai::find_model("vision-foreground-instances"));
        ASSERT_TRUE(bake.ok()) << describe_error(bake.error());
        // Reaches the store behind the engine's interface. This works with the engine's own bakes;
        // with InstantBakes in their place the cast gives null.
        auto* bakes = dynamic_cast<engine::detail::EngineBakes*>(engine.impl().bakes.get());
        ASSERT_NE(bakes, nullptr);
        ASSERT_TRUE(bakes->store().insert(bake.value().key, masks).ok());
    }

    // Holds the engine's render thread until the returned promise is kept.
    std::shared_ptr<std::promise<void>> hold_render_thread() {
        auto started = std::make_shared<std::promise<void>>();
        auto released = std::make_shared<std::promise<void>>();
        // Shared, so that the job's function can be copied along with it.
        std::shared_future<void> release = released->get_future().share();
        host_engine().impl().scheduler->submit(engine::RenderJob{
            .priority = engine::RenderPriority::interactive,
            .key = 0,
            .interrupt = false,
            .work =
                [started, release](const CancellationToken&) {
                    started->set_value();
                    release.wait();
                    return Status();
                },
            .completion = {},
            .cancellation = {},
        });
        started->get_future().wait();
        return released;
    }

    std::string version_;
    std::string broken_version_;
    std::string selecting_version_;
    std::filesystem::path master_;
    std::optional<Host> host_;
};

TEST_F(MaskHostTest, RefusesATaskOutsideTheFourAndAnOversizedPictureAtOnce) {
    // The values next to the four tasks, one below and one above.
    for (const int task : {0, 5}) {
        const auto refused = compute(request(task));
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().code(), ErrorCode::invalid_argument);
        EXPECT_EQ(reason_of(refused.error()), "the task is subject, person, sky, or ground");
    }
    // One more than the largest size allowed; the last check of this test sends 8192 itself.
    const auto oversized = compute(request(1, 8193));
    ASSERT_FALSE(oversized.ok());
    EXPECT_EQ(reason_of(oversized.error()), "the long edge of a mask image is at most 8192 pixels");

    v1::ComputeMaskRequest no_version = request(1);
    // An id that cannot be read is an invalid argument, not a version that was not found.
    no_version.set_version_id("not a number");
    const auto unknown = compute(no_version);
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().code(), ErrorCode::invalid_argument);

    // 8192 passes the checks: the engine answers (here without the model).
    const auto largest = compute(request(1, 8192));
    ASSERT_FALSE(largest.ok());
    EXPECT_EQ(largest.error().code(), ErrorCode::model_not_installed)
        << describe_error(largest.error());
}

TEST_F(MaskHostTest, AnswersTheStoredRevisionWithPicturesOfTheRequestedSize) {
    const auto masks = masks_of(64, 5, 2, [](std::uint32_t plane, std::uint32_t x, std::uint32_t) {
        // Plane 0 covers 16 of 64 columns, hence the coverage of 0.25 expected below; plane 1 has
        // the other 48.
        return static_cast<std::uint8_t>((plane == 0) == (x < 16) ? 255 : 0);
    });
    v1::ComputeMaskRequest made = request(1, 32);
    // Operations change the document segmented, not the revision answered.
    v1::Operation& operation = *made.add_operations();
    operation.mutable_set_parameter()->set_adjustment("exposure");
    operation.mutable_set_parameter()->set_parameter("exposure_ev");
    operation.mutable_set_parameter()->mutable_value()->set_number(0.5);
    // Stored for the document with the operation and for the one without, as both are asked for
    // below. Either call then finds its masks whether or not the operation changes the key.
    store_subject_masks(masks, made);
    store_subject_masks(masks, request(1));
    const auto answer = compute(made);
    ASSERT_TRUE(answer.ok()) << describe_error(answer.error());
    EXPECT_EQ(answer.value().model_id(), "vision-foreground-instances");
    EXPECT_EQ(answer.value().revision(), 1U);
    EXPECT_EQ(answer.value().analysis_size().width(), 64U);
    EXPECT_EQ(answer.value().analysis_size().height(), 5U);
    ASSERT_EQ(answer.value().instances_size(), 2);
    EXPECT_DOUBLE_EQ(answer.value().instances(0).coverage(), 0.25);
    // 64x5 at a long edge of 32 gives 32x3: the height of 2.5 is rounded up.
    EXPECT_EQ(png_size(answer.value().instances(1).image()), std::make_pair(32U, 3U));

    const auto plain = compute(request(1));
    ASSERT_TRUE(plain.ok());
    EXPECT_TRUE(plain.value().instances(0).image().empty());
}

TEST_F(MaskHostTest, CancelledWhileTheEngineIsBusyEndsCancelledAndTheEngineDropsTheWork) {
    // The thread is held before the call is made, so its work is still waiting when the
    // cancellation arrives.
    const std::shared_ptr<std::promise<void>> released = hold_render_thread();
    const std::uint64_t cancelled_before = host_engine().impl().scheduler->statistics().cancelled;
    std::promise<Result<std::string>> answered;
    const CallId call =
        host_->call(k_compute, request(1).SerializeAsString(),
                    [&](CallId, const Result<std::string>& result) { answered.set_value(result); });
    // The call reaches the engine before it is cancelled.
    on_host_queue(*host_, [] { return 0; });
    host_->cancel(call);
    // Arrives while the render thread is still held, which shows that the caller does not have to
    // wait for the engine. The callback writes to a local by reference; this wait keeps that local
    // alive until it has done so.
    const Result<std::string> result = answered.get_future().get();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), Error(ErrorCode::cancelled, "the call was cancelled"));
    released->set_value();
    // The scheduler counts the dropped work some time after its thread is released, so the number
    // is polled: 500 waits of 10 ms, about 5 s at most.
    for (int wait = 0; wait < 500; ++wait) {
        if (host_engine().impl().scheduler->statistics().cancelled > cancelled_before) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GT(host_engine().impl().scheduler->statistics().cancelled, cancelled_before);
}

TEST_F(MaskHostTest, AHostStoppedWithAMaskPendingCompletesIt) {
    std::atomic<int> completions{0};
    host_->call(k_compute, request(3).SerializeAsString(),
                [&](CallId, const Result<std::string>&) { ++completions; });
    // Destroying the host has to complete the call before it returns. The counter is read right
    // afterwards and must be exactly 1: the call is neither forgotten nor completed twice.
    host_.reset();
    EXPECT_EQ(completions.load(), 1);
}

TEST_F(MaskHostTest, PrecomputationSkipsDocumentsThatNeedNothingAndFailsUnreadableOnes) {
    // A selector that was not set is refused as naming no versions, before a job exists.
    v1::PrecomputeBakedResultsRequest none;
    const auto refused = call_for<v1::PrecomputeBakedResultsResponse>(*host_, k_precompute,
                                                                      none.SerializeAsString());
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(reason_of(refused.error()), "it names no versions");

    v1::PrecomputeBakedResultsRequest named;
    // The unreadable version is named first, so the test also shows that its failure does not end
    // the job.
    named.mutable_selector()->mutable_versions()->add_version_ids(broken_version_);
    named.mutable_selector()->mutable_versions()->add_version_ids(version_);
    const auto started = call_for<v1::PrecomputeBakedResultsResponse>(*host_, k_precompute,
                                                                      named.SerializeAsString());
    ASSERT_TRUE(started.ok()) << describe_error(started.error());
    const auto [job, items] = finished_job(*host_, started.value().job_id());
    EXPECT_EQ(job.type(), "precompute_baked_results");
    EXPECT_EQ(job.state(), v1::JOB_STATE_SUCCEEDED);
    ASSERT_EQ(items.size(), 2U);
    // The order of the items is left open here: the failed one is found by its id and the other is
    // taken as the skipped one.
    const bool broken_first = items[0].item() == broken_version_;
    const v1::ItemResult& failed = items[broken_first ? 0 : 1];
    const v1::ItemResult& skipped = items[broken_first ? 1 : 0];
    EXPECT_EQ(failed.item(), broken_version_);
    EXPECT_EQ(failed.outcome(), v1::ITEM_OUTCOME_FAILED);
    EXPECT_TRUE(failed.has_error());
    EXPECT_EQ(skipped.item(), version_);
    EXPECT_EQ(skipped.outcome(), v1::ITEM_OUTCOME_SKIPPED);
    EXPECT_EQ(skipped.reason(), "nothing_to_compute");
    EXPECT_EQ(skipped.output(), "");

    ASSERT_TRUE(call_for<v1::CloseCatalogResponse>(*host_, "palomir.v1.CatalogService/CloseCatalog",
                                                   v1::CloseCatalogRequest().SerializeAsString())
                    .ok());
    // The request that started a job a moment ago now finds no catalog.
    const auto no_catalog = call_for<v1::PrecomputeBakedResultsResponse>(*host_, k_precompute,
                                                                         named.SerializeAsString());
    ASSERT_FALSE(no_catalog.ok());
    EXPECT_EQ(no_catalog.error().code(), ErrorCode::not_found);
    EXPECT_EQ(no_catalog.error().message(), "the host has no catalog open");
}

TEST_F(MaskHostTest, PrecomputationComputesEachMissingResultOnce) {
    // A plain pointer for looking in from outside; the object itself belongs to the engine. It
    // stays null until the function below has run, which is why it is checked before it is read.
    InstantBakes* bakes = nullptr;
    // The replacement is registered on the host's queue and before the first request, so the bakes
    // are in place when the job plans its work.
    on_host_queue(*host_, [&] {
        host_->state().engine_holder.use_bakes(
            [&bakes](
                gpu::Device& device, pipeline::GpuExecutor&, engine::RenderScheduler&,
                const engine::EngineOptions&,
                const engine::MemoryBudgets&) -> Result<std::unique_ptr<engine::detail::Bakes>> {
                auto made = std::make_unique<InstantBakes>(device);
                // Taken before the move, which leaves made empty.
                bakes = made.get();
                return std::unique_ptr<engine::detail::Bakes>(std::move(made));
            });
        return 0;
    });
    v1::PrecomputeBakedResultsRequest named;
    named.mutable_selector()->mutable_versions()->add_version_ids(selecting_version_);

    const auto first = call_for<v1::PrecomputeBakedResultsResponse>(*host_, k_precompute,
                                                                    named.SerializeAsString());
    ASSERT_TRUE(first.ok()) << describe_error(first.error());
    const auto [job, items] = finished_job(*host_, first.value().job_id());
    EXPECT_EQ(job.state(), v1::JOB_STATE_SUCCEEDED);
    ASSERT_EQ(items.size(), 1U);
    EXPECT_EQ(items[0].outcome(), v1::ITEM_OUTCOME_SUCCEEDED);
    // The output is the number of results computed, as text: one each for subject, people and sky.
    // The counter agrees, so no key was requested twice.
    EXPECT_EQ(items[0].output(), "3");
    ASSERT_NE(bakes, nullptr);
    EXPECT_EQ(bakes->computed.load(), 3);

    // Everything is at hand now.
    const auto again = call_for<v1::PrecomputeBakedResultsResponse>(*host_, k_precompute,
                                                                    named.SerializeAsString());
    ASSERT_TRUE(again.ok()) << describe_error(again.error());
    const auto [second_job, second_items] = finished_job(*host_, again.value().job_id());
    ASSERT_EQ(second_items.size(), 1U);
    EXPECT_EQ(second_items[0].outcome(), v1::ITEM_OUTCOME_SKIPPED);
    EXPECT_EQ(second_items[0].reason(), "nothing_to_compute");
    // The count has not moved. The lookup now finds all three keys, so the second job had nothing
    // to request and skipped the version.
    EXPECT_EQ(bakes->computed.load(), 3);
}

}  // namespace
}  // namespace palomir::service
