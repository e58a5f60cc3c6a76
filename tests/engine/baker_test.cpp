// The baker with the real render thread and tiny TorchScript models installed
// into a models folder: joining, ordering, withdrawal, the failure memory, the
// idle release of loaded models, stopping, and the four kinds of computation.

#include "palomir/engine/baker.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <thread>

#include "bake_rig.hpp"
#include "palomir/ai/segmentation.hpp"
#include "palomir/operators/removal.hpp"

namespace palomir::engine {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::BakeRig;
using testing::catalogue_model;
using testing::image_description;
using testing::k_doubling;
using testing::k_identity;
using testing::Outcome;
using testing::Outcomes;
using testing::TestPackage;

using Baking = BakeRig;

// Gives "<ok>" for a success, so a test that expects a reason fails with a readable mismatch
// instead of asking a successful status for its error.
std::string reason_of(const Status& status) {
    return status.ok() ? "<ok>" : palomir::testing::text_detail(status.error(), "reason");
}

// Keeps the outcomes in the order it is given them, since the tests use it to compare the order in
// which bakes ended, not just which ones did.
std::vector<std::string> jobs_of(const std::vector<Outcome>& outcomes) {
    std::vector<std::string> jobs;
    for (const Outcome& outcome : outcomes) {
        jobs.push_back(outcome.job);
    }
    return jobs;
}

// Two requests with one key must join into one computation, whatever their priorities. A third
// request, made after it has ended, must be answered from the store.
TEST_F(Baking, ADenoiseIsComputedOnceAndThenServedFromTheStore) {
    const TestPackage denoise(catalogue_model("scunet-color-real"), k_identity,
                              image_description("denoised"));
    denoise.install(models_folder());
    const PendingBake bake = bake_of(denoise.manifest(), 40, 24, 1);

    // Holding the render thread keeps the first bake unfinished until the second request is in.
    // Without the hold the first could end early, and the second would then show the store at work
    // and not the joining.
    hold_render_thread();
    Outcomes outcomes;
    baker().request(bake, RenderPriority::background, outcomes.completion("first"), {});
    baker().request(bake, RenderPriority::interactive, outcomes.completion("second"), {});
    EXPECT_EQ(baker().progress(bake.key), std::nullopt);  // waiting to render
    // Read while the hold still occupies the thread, so the hold itself is counted after this
    // point. That is why one input render gives two more and not one.
    const std::uint64_t before = renders();
    release_render_thread();
    const std::vector<Outcome> both = outcomes.wait_for(2);
    EXPECT_EQ(jobs_of(both), (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(both[0].status.ok()) << describe_error(both[0].status.error());
    EXPECT_TRUE(both[1].status.ok());
    EXPECT_EQ(renders(), before + 2);  // the hold and one input render

    const std::shared_ptr<const BakedImage> change = bakes_->find(bake.key);
    // An assertion and not an expectation, because the lines below read through the pointer and a
    // null one must end the test here.
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->width, 40u);
    EXPECT_EQ(change->height, 24u);
    EXPECT_EQ(change->channels, 3u);
    EXPECT_EQ(change->format, BakedFormat::float16);
    EXPECT_TRUE(fs::exists(dir_ / "baked" / detail::baked_file_name(bake.key)));

    // The first computation has ended and been stored by now, so an unchanged render count shows
    // that this answer came without rendering the input again.
    Outcomes again;
    baker().request(bake, RenderPriority::background, again.completion("again"), {});
    ASSERT_TRUE(again.wait_for(1)[0].status.ok());
    EXPECT_EQ(renders(), before + 2);
}

// The same bake is requested twice with no package installed. It is refused while the store is
// empty and succeeds once a result lies under its key, so a stored result must be looked for
// before the missing model leads to a refusal.
TEST_F(Baking, AStoredResultIsServedThoughItsModelIsNotInstalled) {
    const ai::ModelManifest& model = catalogue_model("scunet-color-real");
    const PendingBake bake = bake_of(model, 8, 8, 2);
    Outcomes missing;
    baker().request(bake, RenderPriority::background, missing.completion("missing"), {});
    const Status refused = missing.wait_for(1)[0].status;
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().code(), ErrorCode::model_not_installed);

    // Puts a result under the bake's key by hand, as if the model had run earlier. Its size, three
    // channels and float16 format match what a denoise of an 8 by 8 picture leaves in the store.
    ASSERT_TRUE(bakes_->store()
                    .insert(bake.key, make_baked_image(8, 8, 3, BakedFormat::float16).value())
                    .ok());
    const std::uint64_t before = renders();
    Outcomes stored;
    baker().request(bake, RenderPriority::background, stored.completion("stored"), {});
    EXPECT_TRUE(stored.wait_for(1)[0].status.ok());
    EXPECT_EQ(renders(), before);
}

TEST_F(Baking, WithoutAStoreOfModelsADownloadedModelCannotRun) {
    // Declared before the baker that is given it, so that it is destroyed after that baker.
    BakedResultStore store({.folder = {}, .memory_budget = 0, .disk_budget = 0});
    // The null pointer stands where a store of models would go. The baker has its own result store
    // but shares the executor and the scheduler of the rig's engine.
    detail::Baker alone(engine_->impl().executor.value(), scheduler(), {.tile_size = 64}, store,
                        nullptr, carried_folder());
    const std::optional<Error> refusal = alone.compiled_model(catalogue_model("scunet-color-real"));
    ASSERT_TRUE(refusal.has_value());
    EXPECT_EQ(refusal->code(), ErrorCode::model_not_installed);
    EXPECT_EQ(refusal->message(), "the engine has no store of models");
    EXPECT_EQ(palomir::testing::text_detail(*refusal, "reason"),
              "the host was started without a models directory");
    EXPECT_EQ(palomir::testing::text_detail(*refusal, "model_id"), "scunet-color-real");
    // A carried model needs its package too.
    const std::optional<Error> carried =
        alone.compiled_model(catalogue_model("vision-person-instances"));
    ASSERT_TRUE(carried.has_value());
    EXPECT_EQ(carried->code(), ErrorCode::model_not_installed);
}

// Without the program's own package, the subject and the people come from the
// detector; while it is not installed, that is what the refusal names.
TEST_F(Baking, WithoutItsPackageAnInstanceSegmentationNeedsTheDetector) {
    // Both ids must lead to a refusal that names another model than the one asked about, so the
    // message and the model_id detail are checked for the detector's id.
    for (const char* id : {"vision-foreground-instances", "vision-person-instances"}) {
        const std::optional<Error> refusal = baker().compiled_model(catalogue_model(id));
        ASSERT_TRUE(refusal.has_value()) << id;
        EXPECT_EQ(refusal->code(), ErrorCode::model_not_installed);
        EXPECT_EQ(refusal->message(), "the model detr-resnet-50 is not installed");
        EXPECT_EQ(palomir::testing::text_detail(*refusal, "model_id"), "detr-resnet-50");
    }
}

// The failure happens at second 0. At second 30 it is still given back, even though the package
// has been repaired, and at second 61 it is forgotten and the bake runs.
TEST_F(Baking, ALoadFailureIsRememberedForAMinute) {
    const TestPackage denoise(catalogue_model("scunet-color-real"), k_identity,
                              image_description("denoised"));
    denoise.install(models_folder());
    // Damaged after it was installed, not removed: the model still counts as installed, so the
    // bake ends with model_load_failed and not with model_not_installed. The two are treated
    // differently, since a missing model is not remembered.
    denoise.damage(models_folder());
    const PendingBake bake = bake_of(denoise.manifest(), 16, 16, 3);

    Outcomes first;
    baker().request(bake, RenderPriority::background, first.completion("first"), {});
    const Status failed = first.wait_for(1)[0].status;
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code(), ErrorCode::model_load_failed);
    // The remembered error must equal the one the waiter got as a whole, not just in its code.
    EXPECT_EQ(baker().require_models(bake), failed.error());

    denoise.install(models_folder());  // repaired, but the failure is remembered
    clock_.advance(30s);
    // The count must stay the same over the next request: a remembered failure is to be answered
    // before an input is rendered for a model that cannot load.
    const std::uint64_t before = renders();
    Outcomes soon;
    baker().request(bake, RenderPriority::background, soon.completion("soon"), {});
    const Status remembered = soon.wait_for(1)[0].status;
    ASSERT_FALSE(remembered.ok());
    EXPECT_EQ(remembered.error(), failed.error());
    EXPECT_EQ(renders(), before);

    // 30 and 31 seconds make 61 since the failure, just past the minute. The package was repaired
    // earlier, so the next bake can load it.
    clock_.advance(31s);
    EXPECT_EQ(baker().require_models(bake), std::nullopt);
    Outcomes later;
    baker().request(bake, RenderPriority::background, later.completion("later"), {});
    EXPECT_TRUE(later.wait_for(1)[0].status.ok());
    // One more render, for the input of the bake that now runs.
    EXPECT_EQ(renders(), before + 1);
}

// A model the engine has no way to run is refused as an internal error. Unlike a failed load, this
// failure must not expire with time.
TEST_F(Baking, AModelTheEngineDoesNotRunFailsForTheBakersLife) {
    const TestPackage raw(catalogue_model("scunet-color-real"), k_identity,
                          image_description("denoised"));
    ai::ModelManifest raw_model = raw.manifest();
    // Changes the task in a copy of the manifest. The package below is installed with its own
    // manifest, so what fails is the kind of task the bake asks for and not a missing package.
    raw_model.task = ai::ModelTask::denoise_raw;
    raw.install(models_folder());
    const PendingBake bake = bake_of(raw_model, 8, 8, 4);

    Outcomes first;
    baker().request(bake, RenderPriority::background, first.completion("first"), {});
    const Status failed = first.wait_for(1)[0].status;
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code(), ErrorCode::internal);
    EXPECT_EQ(failed.error().message(), "the engine runs no such model");

    // A day is far beyond the minute after which a failed load is forgotten, so the equal error
    // and the unchanged render count show that this one is still remembered.
    clock_.advance(24h);
    const std::uint64_t before = renders();
    Outcomes later;
    baker().request(bake, RenderPriority::background, later.completion("later"), {});
    EXPECT_EQ(later.wait_for(1)[0].status.error(), failed.error());
    EXPECT_EQ(renders(), before);
}

// Failures are remembered by the key of the bake and not by its model: here they share one model
// and differ in their keys, yet one is forgotten while the next is kept.
TEST_F(Baking, TheFailureMemoryForgetsTheOldestBeyond256Keys) {
    const TestPackage raw(catalogue_model("scunet-color-real"), k_identity,
                          image_description("denoised"));
    ai::ModelManifest raw_model = raw.manifest();
    raw_model.task = ai::ModelTask::denoise_raw;
    raw.install(models_folder());
    const PendingBake bake = bake_of(raw_model, 2, 2, 0);

    Outcomes outcomes;
    // The loop includes its upper bound, so it makes one failure more than the memory holds. With
    // a limit of 256 that is 257 failures, with the low key parts 1000 to 1256, and the last one
    // pushes out 1000.
    for (std::uint64_t key = 0; key <= detail::Baker::k_remembered_failures; ++key) {
        PendingBake keyed = bake;
        keyed.key.low = 1000 + key;
        baker().request(keyed, RenderPriority::background, outcomes.completion("fail"), {});
    }
    // The memory can be checked only after the last failure has been reported. Before that, the
    // oldest key could still be in it.
    outcomes.wait_for(detail::Baker::k_remembered_failures + 1);
    PendingBake oldest = bake;
    oldest.key.low = 1000;
    PendingBake second = bake;
    second.key.low = 1001;
    // Key 1000 is gone and 1001 is still there, so exactly the one entry too many was dropped and
    // the memory was not emptied as a whole.
    EXPECT_EQ(baker().require_models(oldest), std::nullopt);
    EXPECT_TRUE(baker().require_models(second).has_value());
}

// A missing model must not enter the failure memory. The clock is not moved between the failure
// and the second try, so a remembered failure would still be in force and would refuse it.
TEST_F(Baking, AModelInstalledAfterItWasMissingIsUsed) {
    const TestPackage denoise(catalogue_model("scunet-color-real"), k_identity,
                              image_description("denoised"));
    denoise.install(models_folder());
    const PendingBake bake = bake_of(denoise.manifest(), 8, 8, 5);

    // The model goes while the input waits for the render thread: the
    // inference finds it missing.
    hold_render_thread();
    Outcomes first;
    baker().request(bake, RenderPriority::background, first.completion("first"), {});
    // The request was accepted while the model was installed. Removing it before the render thread
    // is released makes the failure come from the later step, after the check at the request has
    // passed.
    denoise.remove(models_folder());
    release_render_thread();
    const Status missing = first.wait_for(1)[0].status;
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code(), ErrorCode::model_not_installed);

    denoise.install(models_folder());
    EXPECT_EQ(baker().require_models(bake), std::nullopt);
    Outcomes installed;
    baker().request(bake, RenderPriority::background, installed.completion("installed"), {});
    EXPECT_TRUE(installed.wait_for(1)[0].status.ok());
}

// Two bakes may be under way at once, and the others wait in a queue. The queue goes by priority,
// and by order of request among equals.
TEST_F(Baking, TwoBakesAreTakenUpAndTheMostUrgentWaitingOneRunsNext) {
    const TestPackage denoise(catalogue_model("scunet-color-real"), k_identity,
                              image_description("denoised"));
    denoise.install(models_folder());
    hold_render_thread();
    Outcomes outcomes;
    // Gives each request a key of its own, 101 to 106, so that none of them joins another and the
    // order of six separate bakes can be seen.
    const auto request = [&](std::uint64_t key, RenderPriority priority, std::string name) {
        baker().request(bake_of(denoise.manifest(), 8, 8, 100 + key), priority,
                        outcomes.completion(std::move(name)), {});
    };
    request(1, RenderPriority::background, "a");
    request(2, RenderPriority::background, "b");
    request(3, RenderPriority::background, "c");
    request(4, RenderPriority::analysis, "d");
    request(5, RenderPriority::background, "e");
    request(6, RenderPriority::analysis, "f");
    release_render_thread();
    const std::vector<Outcome> done = outcomes.wait_for(6);
    // While the render thread is held, a and b take the two places, so the more urgent d and f
    // cannot overtake them. Of the four that wait, d and f have the higher priority and run first,
    // then c and e follow.
    EXPECT_EQ(jobs_of(done), (std::vector<std::string>{"a", "b", "d", "f", "c", "e"}));
    for (const Outcome& outcome : done) {
        EXPECT_TRUE(outcome.status.ok()) << outcome.job;
    }
}

// Three bakes are withdrawn from in different ways while the render thread is held, so none can
// finish before its stop is requested. Their keys differ, which keeps the three cases apart.
TEST_F(Baking, AWithdrawnRequestCancelsOnlyWhenNobodyElseWaits) {
    const TestPackage denoise(catalogue_model("scunet-color-real"), k_identity,
                              image_description("denoised"));
    denoise.install(models_folder());
    hold_render_thread();

    // The only waiter withdraws: the bake ends CANCELLED and is not remembered.
    const PendingBake alone = bake_of(denoise.manifest(), 8, 8, 6);
    std::stop_source alone_stop;
    Outcomes outcomes;
    baker().request(alone, RenderPriority::background, outcomes.completion("alone"),
                    alone_stop.get_token());
    alone_stop.request_stop();

    // A second waiter without a stop token keeps the computation alive.
    const PendingBake kept = bake_of(denoise.manifest(), 8, 8, 7);
    std::stop_source kept_stop;
    baker().request(kept, RenderPriority::background, outcomes.completion("kept stopped"),
                    kept_stop.get_token());
    baker().request(kept, RenderPriority::background, outcomes.completion("kept"), {});
    kept_stop.request_stop();

    // A waiter that joins after the withdrawal gets a fresh computation.
    const PendingBake fresh = bake_of(denoise.manifest(), 8, 8, 8);
    std::stop_source fresh_stop;
    baker().request(fresh, RenderPriority::background, outcomes.completion("fresh stopped"),
                    fresh_stop.get_token());
    fresh_stop.request_stop();
    // The key is the same as that of the withdrawn request, but this waiter must not share its
    // cancelled end. The computation it joined too late is given up, and a new one has to run for
    // it.
    baker().request(fresh, RenderPriority::background, outcomes.completion("fresh"), {});

    release_render_thread();
    // Five completions are due, one for each request. A withdrawn request is told its end as well,
    // so a lost completion would keep the test waiting here.
    const std::vector<Outcome> done = outcomes.wait_for(5);
    // Sorted by name, because the order in which cancelled and finished bakes report is not part
    // of what is tested.
    std::map<std::string, Status> by_job;
    for (const Outcome& outcome : done) {
        by_job.emplace(outcome.job, outcome.status);
    }
    ASSERT_FALSE(by_job.at("alone").ok());
    EXPECT_EQ(by_job.at("alone").error().code(), ErrorCode::cancelled);
    // This waiter has withdrawn but still gets the success: its stop did not end a computation
    // that another waiter needed, and its completion is called with the common result.
    EXPECT_TRUE(by_job.at("kept stopped").ok());
    EXPECT_TRUE(by_job.at("kept").ok());
    ASSERT_FALSE(by_job.at("fresh stopped").ok());
    EXPECT_EQ(by_job.at("fresh stopped").error().code(), ErrorCode::cancelled);
    EXPECT_TRUE(by_job.at("fresh").ok());
    // A cancelled bake is no failure of the model, so the same key can be requested again at once.
    EXPECT_EQ(baker().require_models(alone), std::nullopt);
    EXPECT_NE(bakes_->find(fresh.key), nullptr);
    EXPECT_EQ(bakes_->find(alone.key), nullptr);
}

// With the render thread held, bakes 0 and 1 are taken up and bake 2 waits for a place. Stopping
// must end the waiting one at once and the other two when they can go on.
TEST_F(Baking, StoppingFailsWaitingBakesAndEveryLaterRequest) {
    const TestPackage denoise(catalogue_model("scunet-color-real"), k_identity,
                              image_description("denoised"));
    denoise.install(models_folder());
    hold_render_thread();
    Outcomes outcomes;
    for (std::uint64_t key = 0; key < 3; ++key) {
        baker().request(bake_of(denoise.manifest(), 8, 8, 200 + key), RenderPriority::background,
                        outcomes.completion("bake " + std::to_string(key)), {});
    }
    baker().stop();
    // The render thread is still held here, so this outcome must arrive without its help. Waiting
    // for all three at this point would not end.
    const std::vector<Outcome> waiting = outcomes.wait_for(1);
    EXPECT_EQ(waiting[0].job, "bake 2");
    EXPECT_EQ(waiting[0].status.error().message(), "the engine stopped");
    EXPECT_EQ(reason_of(waiting[0].status), "stopped");

    release_render_thread();
    // The two bakes that were taken up end after the release. They may not finish as successes,
    // even though their model is installed and intact.
    const std::vector<Outcome> all = outcomes.wait_for(3);
    for (const Outcome& outcome : all) {
        ASSERT_FALSE(outcome.status.ok()) << outcome.job;
        EXPECT_EQ(outcome.status.error().code(), ErrorCode::cancelled) << outcome.job;
    }

    Outcomes later;
    // Uses a new key, so the refusal comes from the stop and not from an earlier failure under the
    // same key.
    baker().request(bake_of(denoise.manifest(), 8, 8, 210), RenderPriority::background,
                    later.completion("later"), {});
    EXPECT_EQ(later.wait_for(1)[0].status.error().message(), "the engine stopped");
    // A second stop must be harmless, since the first has already ended the work.
    baker().stop();
}

// The inference thread records the end of an inference just after it tells
// the waiters; the tests give it a moment before they move the clock or ask
// for a release, so that what they measure from is the inference's end.
void let_the_inference_thread_settle() { std::this_thread::sleep_for(100ms); }

// The minute counts from the last inference and not from the load. Inferences end at seconds 0, 59
// and 118, each within a minute of the one before, so the model stays loaded. At second 179, 61
// seconds after the last, it has been released.
TEST_F(Baking, LoadedModelsAreReleasedAMinuteAfterTheLastInference) {
    const TestPackage denoise(catalogue_model("scunet-color-real"), k_identity,
                              image_description("denoised"));
    denoise.install(models_folder());
    // Whether the model is still loaded shows once its file is damaged: a
    // loaded model runs, a released one fails to load again.
    const auto bake_succeeds = [&](std::uint64_t key) {
        // The key differs from call to call, so the store cannot answer and the model itself has
        // to run. With a repeated key the bake would succeed whether or not the model was loaded.
        Outcomes outcomes;
        baker().request(bake_of(denoise.manifest(), 8, 8, 300 + key), RenderPriority::background,
                        outcomes.completion("bake"), {});
        const bool succeeded = outcomes.wait_for(1)[0].status.ok();
        let_the_inference_thread_settle();
        return succeeded;
    };
    ASSERT_TRUE(bake_succeeds(0));
    // From here on the model can run only if it has stayed in memory, because its file can no
    // longer be loaded.
    denoise.damage(models_folder());

    clock_.advance(59s);
    // The pause lets a release that the new time has made due happen before the next bake, so a
    // model released too early would show as a failure there.
    let_the_inference_thread_settle();
    EXPECT_TRUE(bake_succeeds(1));  // an inference at second 59
    clock_.advance(59s);
    let_the_inference_thread_settle();
    EXPECT_TRUE(bake_succeeds(2));  // 59 seconds after it: still loaded
    clock_.advance(61s);
    let_the_inference_thread_settle();
    EXPECT_FALSE(bake_succeeds(3));
}

// The clock does not move in this test, so the release can come only from the warning and not from
// the idle minute.
TEST_F(Baking, MemoryPressureReleasesTheLoadedModels) {
    const TestPackage denoise(catalogue_model("scunet-color-real"), k_identity,
                              image_description("denoised"));
    denoise.install(models_folder());
    Outcomes outcomes;
    baker().request(bake_of(denoise.manifest(), 8, 8, 400), RenderPriority::background,
                    outcomes.completion("first"), {});
    ASSERT_TRUE(outcomes.wait_for(1)[0].status.ok());
    denoise.damage(models_folder());
    // The first inference must have fully ended before the release is asked for, and the pause
    // after the warning gives the release time to happen before the second bake.
    let_the_inference_thread_settle();
    engine_->respond_to(MemoryPressure::warning);
    let_the_inference_thread_settle();
    baker().request(bake_of(denoise.manifest(), 8, 8, 401), RenderPriority::background,
                    outcomes.completion("second"), {});
    // The collector still holds the first outcome, so it waits for two in total and takes the
    // second by its index.
    const Status second = outcomes.wait_for(2)[1].status;
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error().code(), ErrorCode::model_load_failed);
}

// Red, green and blue of the ramp as 8-bit codes, as the segmentation sees them.
std::uint8_t ramp_red(std::uint32_t x, std::uint32_t width) {
    // Gives the red part alone, which grows from 0 in the first column by 1 / width for each
    // column. Column 10 of 20 has the red 0.5.
    return ai::mask_byte(static_cast<float>(x) / static_cast<float>(width));
}

// The model returns red and its complement as two planes, so two instances are expected, and a
// mix-up of the planes would show in the values.
TEST_F(Baking, AVisionSegmentationMakesAMaskOfEachInstance) {
    constexpr std::string_view description =
        R"({"inputs": [{"name": "image", "shape": [1, 3, 512, 512],)"
        R"( "shape_ranges": [[1, 1], [3, 3], [1, 2048], [1, 2048]]}],)"
        R"( "outputs": [{"name": "masks"}]})";
    const TestPackage subject(catalogue_model("vision-foreground-instances"),
                              "def forward(self, image):\n"
                              "    return torch.cat([image[:, :1], 1.0 - image[:, :1]], 1)\n",
                              description);
    // Goes into the carried folder, where the program's own models are looked for, and not into
    // the models folder that the other packages use.
    subject.install(carried_folder());
    const PendingBake bake = bake_of(subject.manifest(), 20, 6, 500);
    Outcomes outcomes;
    baker().request(bake, RenderPriority::analysis, outcomes.completion("masks"), {});
    const Status done = outcomes.wait_for(1)[0].status;
    ASSERT_TRUE(done.ok()) << describe_error(done.error());
    const std::shared_ptr<const BakedImage> masks = bakes_->find(bake.key);
    ASSERT_NE(masks, nullptr);
    EXPECT_EQ(masks->format, BakedFormat::unorm8);
    ASSERT_EQ(masks->channels, 2u);
    EXPECT_EQ(masks->width, 20u);
    // The masks lie one whole plane after the other, a byte for each pixel. In a picture of 20 by
    // 6 the second plane starts at byte 120, so bytes[20 * 6 + x] is column x of its first row.
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(masks->samples.data());
    for (std::uint32_t x = 0; x < 20; ++x) {
        EXPECT_NEAR(bytes[x], ramp_red(x, 20), 1) << x;
        EXPECT_NEAR(bytes[20 * 6 + x], 255 - ramp_red(x, 20), 1) << x;
    }
}

// The model passes on the first two of its three input planes, so the number of masks must follow
// the output and not the input. The first of them is red and is compared with the ramp.
TEST_F(Baking, ASceneSegmentationMakesAMaskOfEachOutputPlane) {
    const TestPackage scene(catalogue_model("upernet-convnext-tiny-scene"),
                            "def forward(self, image):\n    return image[:, :2]\n",
                            image_description("regions"));
    scene.install(models_folder());
    const PendingBake bake = bake_of(scene.manifest(), 30, 10, 501);
    Outcomes outcomes;
    baker().request(bake, RenderPriority::analysis, outcomes.completion("masks"), {});
    const Status done = outcomes.wait_for(1)[0].status;
    ASSERT_TRUE(done.ok()) << describe_error(done.error());
    const std::shared_ptr<const BakedImage> masks = bakes_->find(bake.key);
    ASSERT_NE(masks, nullptr);
    ASSERT_EQ(masks->channels, 2u);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(masks->samples.data());
    for (std::uint32_t x = 0; x < 30; ++x) {
        EXPECT_NEAR(bytes[x], ramp_red(x, 30), 1) << x;
    }
}

// The slice takes no planes, so the model returns an image with zero channels. That must count as
// a success and be stored: a found result with no channels says that nobody is in the picture,
// while a null one says that nothing was computed.
TEST_F(Baking, ASegmentationThatFindsNothingHasNoChannels) {
    constexpr std::string_view description =
        R"({"inputs": [{"name": "image", "shape": [1, 3, 512, 512],)"
        R"( "shape_ranges": [[1, 1], [3, 3], [1, 2048], [1, 2048]]}],)"
        R"( "outputs": [{"name": "masks"}]})";
    const TestPackage none(catalogue_model("vision-person-instances"),
                           "def forward(self, image):\n    return image[:, :0]\n", description);
    none.install(carried_folder());
    const PendingBake bake = bake_of(none.manifest(), 5, 5, 502);
    Outcomes outcomes;
    baker().request(bake, RenderPriority::analysis, outcomes.completion("masks"), {});
    ASSERT_TRUE(outcomes.wait_for(1)[0].status.ok());
    const std::shared_ptr<const BakedImage> masks = bakes_->find(bake.key);
    ASSERT_NE(masks, nullptr);
    EXPECT_EQ(masks->channels, 0u);
    EXPECT_EQ(masks->byte_count(), 0u);
}

// The stored change has the size of the enlarged picture and not of the input: 300 by 200 becomes
// 600 by 400.
TEST_F(Baking, ASuperResolutionStreamsTheChangeOfTheEnlargedPicture) {
    const TestPackage enlarge(catalogue_model("swinir-real-x2"), k_doubling,
                              image_description("upscaled"));
    enlarge.install(models_folder());
    const PendingBake bake = bake_of(enlarge.manifest(), 300, 200, 600);
    Outcomes outcomes;
    baker().request(bake, RenderPriority::background, outcomes.completion("enlarged"), {});
    const Status done = outcomes.wait_for(1)[0].status;
    ASSERT_TRUE(done.ok()) << describe_error(done.error());
    const std::shared_ptr<const BakedImage> change = bakes_->find(bake.key);
    ASSERT_NE(change, nullptr);
    EXPECT_EQ(change->width, 600u);
    EXPECT_EQ(change->height, 400u);
    EXPECT_EQ(change->channels, 3u);
    EXPECT_EQ(change->format, BakedFormat::float16);
}

TEST_F(Baking, ADenoiseWithAVisionModelIsNotRun) {
    constexpr std::string_view description =
        R"({"inputs": [{"name": "image", "shape": [1, 3, 512, 512],)"
        R"( "shape_ranges": [[1, 1], [3, 3], [1, 2048], [1, 2048]]}],)"
        R"( "outputs": [{"name": "masks"}]})";
    TestPackage vision(catalogue_model("vision-person-instances"), k_identity, description);
    // Changed in the package's own manifest before it is installed, so the package and the bake
    // agree on the task. What remains wrong is a denoise asked of a model that makes masks.
    vision.manifest().task = ai::ModelTask::denoise_rgb;
    vision.install(carried_folder());
    Outcomes outcomes;
    baker().request(bake_of(vision.manifest(), 4, 4, 601), RenderPriority::background,
                    outcomes.completion("denoise"), {});
    const Status done = outcomes.wait_for(1)[0].status;
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().message(), "the engine runs no such model");
    EXPECT_EQ(palomir::testing::text_detail(done.error(), "model"), "vision-person-instances");
}

// A removal window of `size` pixels whose spot covers the middle cells.
operators::RemovalWindow window_of(std::uint32_t size) {
    // A window of 300 pixels gets a model size of 512 and one of 700 gets 1024. The spot is
    // counted in pixels of the model size: for 512 it runs from 128 to 256 across and from 128 to
    // 264 down. The 8 extra rows make its width and height differ, so swapping the two would show.
    const std::uint32_t model = size > 512 ? 1024 : 512;
    return operators::RemovalWindow{.x = 0,
                                    .y = 0,
                                    .size = size,
                                    .analysis = std::min<std::uint32_t>(size, 1024),
                                    .model = model,
                                    .left = model / 4,
                                    .top = model / 4,
                                    .right = model / 2,
                                    .bottom = model / 2 + 8};
}

// Adds to the rig a scripted inpainting model with one method for each model size, and a helper
// that calls the baker's computation directly on the test's own thread.
class Inpainting : public BakeRig {
  protected:
    static constexpr std::string_view k_fill = R"(
def tile_512(self, image):
    return image[:, :3]
def tile_1024(self, image):
    return image[:, :3] * 0.5
)";
    // Runs the inpainting of a window of `size` and gives the progress reports.
    Status inpaint(const TestPackage& model, std::uint32_t size, std::uint64_t key,
                   std::vector<double>* reports = nullptr) {
        // The 4 by 4 picture plays no part in the result: the fill is measured by the removal
        // window set below.
        PendingBake bake = bake_of(model.manifest(), 4, 4, key);
        bake.removal_window = window_of(size);
        // Four floats for each pixel of the analysis image, all of one value, since these tests
        // look at sizes, progress and errors and not at colours.
        std::vector<float> samples(
            std::size_t{4} * bake.removal_window->analysis * bake.removal_window->analysis, 0.25f);
        const pipeline::ImageSize analysis{.width = bake.removal_window->analysis,
                                           .height = bake.removal_window->analysis};
        // Straight on the inference thread's computation: the window's own
        // analysis image stands in for the render.
        Result<std::shared_ptr<BakedImage>> fill = baker().baked_result(
            bake, samples, analysis, CancellationToken(), [reports](double fraction) {
                // A test that does not care about progress passes no vector, hence the check.
                if (reports != nullptr) reports->push_back(fraction);
            });
        if (!fill.ok()) {
            return fill.error();
        }
        // These expectations mark the test as failed without leaving the helper, so a wrong size
        // shows even though the returned status is a success. For a window of 300 the fill must be
        // 128 by 136.
        EXPECT_EQ(fill.value()->width, bake.removal_window->right - bake.removal_window->left);
        EXPECT_EQ(fill.value()->height, bake.removal_window->bottom - bake.removal_window->top);
        EXPECT_EQ(fill.value()->channels, 3u);
        return Status();
    }
};

// A window of up to 512 pixels needs one prediction and reports 1.0 at its end. A larger one needs
// two and reports after each. The fractions 0.5 and 1.0 are exact in binary, so comparing them
// with == is sound.
TEST_F(Inpainting, ASmallWindowRunsOnePredictionAndALargeOneTwo) {
    const TestPackage lama(catalogue_model("big-lama"), k_fill, image_description("fill", 4));
    lama.install(models_folder());
    std::vector<double> small;
    const Status one = inpaint(lama, 300, 700, &small);
    ASSERT_TRUE(one.ok()) << describe_error(one.error());
    EXPECT_EQ(small, (std::vector<double>{1.0}));
    std::vector<double> large;
    const Status two = inpaint(lama, 700, 701, &large);
    ASSERT_TRUE(two.ok()) << describe_error(two.error());
    EXPECT_EQ(large, (std::vector<double>{0.5, 1.0}));
}

// The method for 512 drops the last column and gives three planes of 512 by 511. A window of 300
// uses that method, so the wrong width must be noticed before the spot is cut out of the output.
TEST_F(Inpainting, AnOutputOfAnotherShapeFails) {
    const TestPackage lama(catalogue_model("big-lama"),
                           "def tile_512(self, image):\n    return image[:, :3, :, :511]\n"
                           "def tile_1024(self, image):\n    return image[:, :3]\n",
                           image_description("fill", 4));
    lama.install(models_folder());
    const Status failed = inpaint(lama, 300, 702);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().code(), ErrorCode::model_inference_failed);
    EXPECT_EQ(failed.error().message(), "the inpainting returned another shape");
    EXPECT_EQ(reason_of(failed), "not three planes of the input's size");
}

// Takes the whole way through a request, unlike the tests that hand over the samples themselves. A
// window of 256 has the model size 512, so the stored fill has the size of the spot, 128 by 136,
// and not that of the picture.
TEST_F(Inpainting, ABakeOfARemovalRendersTheAnalysisImageAndStoresTheFill) {
    const TestPackage lama(catalogue_model("big-lama"), k_fill, image_description("fill", 4));
    lama.install(models_folder());
    PendingBake bake = bake_of(lama.manifest(), 256, 256, 703);
    bake.removal_window = window_of(256);
    Outcomes outcomes;
    baker().request(bake, RenderPriority::background, outcomes.completion("fill"), {});
    const Status done = outcomes.wait_for(1)[0].status;
    ASSERT_TRUE(done.ok()) << describe_error(done.error());
    const std::shared_ptr<const BakedImage> fill = bakes_->find(bake.key);
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->width, 128u);
    EXPECT_EQ(fill->height, 136u);
}

TEST_F(Inpainting, CancellingBetweenThePredictionsStopsIt) {
    const TestPackage lama(catalogue_model("big-lama"), k_fill, image_description("fill", 4));
    lama.install(models_folder());
    PendingBake bake = bake_of(lama.manifest(), 4, 4, 704);
    bake.removal_window = window_of(700);
    const std::vector<float> samples(std::size_t{4} * 700 * 700, 0.25f);
    CancellationToken token;
    const Result<std::shared_ptr<BakedImage>> fill = baker().baked_result(
        bake, samples, {.width = 700, .height = 700}, token, [&token](double fraction) {
            // The report of 0.5 comes between the two predictions of a 700 pixel window, so the
            // stop falls after the first and must keep the second from completing the fill. A
            // smaller window has no such point, as its first report is 1.0.
            if (fraction == 0.5) token.request_stop();
        });
    ASSERT_FALSE(fill.ok());
    EXPECT_EQ(fill.error().code(), ErrorCode::cancelled);
    EXPECT_EQ(fill.error().message(), "the inpainting was stopped");
}

TEST_F(Baking, ASegmentationSeesTheInputClampedAndRoundedToBytes) {
    constexpr std::string_view description =
        R"({"inputs": [{"name": "image", "shape": [1, 3, 512, 512],)"
        R"( "shape_ranges": [[1, 1], [3, 3], [1, 2048], [1, 2048]]}],)"
        R"( "outputs": [{"name": "masks"}]})";
    const TestPackage red(catalogue_model("vision-person-instances"),
                          "def forward(self, image):\n    return image[:, :1]\n", description);
    red.install(carried_folder());
    const PendingBake bake = bake_of(red.manifest(), 4, 1, 503);
    // Four pixels of four floats each, with the test value in red. They are handed over directly,
    // so values outside 0 to 1 reach the conversion as written.
    const std::vector<float> samples = {1.5f, 0, 0, 1, -0.2f, 0, 0, 1,
                                        0.5f, 0, 0, 1, 0.2f,  0, 0, 1};
    const Result<std::shared_ptr<BakedImage>> masks =
        baker().baked_result(bake, samples, {.width = 4, .height = 1}, CancellationToken(), {});
    ASSERT_TRUE(masks.ok()) << describe_error(masks.error());
    ASSERT_EQ(masks.value()->channels, 1u);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(masks.value()->samples.data());
    // 1.5 is clamped to 1 and gives 255, and -0.2 is clamped to 0. 0.5 times 255 is 127.5 and
    // rounds up to 128, where cutting off the fraction would give 127. 0.2 gives 51. The model
    // returns red unchanged, so the mask shows these bytes exactly.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes, bytes + 4),
              (std::vector<std::uint8_t>{255, 0, 128, 51}));
}

}  // namespace
}  // namespace palomir::engine
