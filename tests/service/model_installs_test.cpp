// Installation jobs of models that are really published: two tiny TorchScript
// packages served by a local HTTPS server whose certificate the store checks,
// installed by a model service built over the host's own services.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model_fixture.hpp"
#include "palomir/service/ai_service.hpp"
#include "palomir/v1/job_service.pb.h"

namespace palomir::service {
namespace {

using testing::finished_job;
using testing::on_host_queue;
using testing::PublishedModels;

// Drives install, skip, reinstall, failure, cancel and removal through jobs that download from the
// local server. A test starts a job with install(), which passes the request to the service on the
// host's queue and hands back the job's id; finished_job then gives the job and its items, in the
// order the ids were asked for. The outcome is checked from two more sides: the server's log of
// requests and the count kept by the installed hook. Server scripts and the hook's extra function
// have to be in place before install() is called, since the download starts from there.
class ModelInstallTest : public testing::ModelHostTest {
  protected:
    // The packages are published before a job can ask for them. The network check is replaced by
    // one that passes, because the catalogue's self-test names tensor files that the fixture does
    // not create. Opening the catalog also builds the host, through the first call of host().
    void SetUp() override {
        models_served_.publish(server_);
        store_->set_network_check([](const ai::ModelManifest&, const std::filesystem::path&,
                                     const CancellationToken&) { return Status(); });
        open_catalog();
    }

    // A model service over the host's services, knowing the published models
    // and fetching them from the server.
    detail::AiService& service() {
        // Built on first use, which in these tests happens inside a function running on the host's
        // queue. The catalogue passed in is a span over models_served_, and the hook captures this
        // fixture, so both have to outlive the service.
        if (service_ == nullptr) {
            Host::State& state = host().state();
            service_ = std::make_unique<detail::AiService>(
                detail::AiService::Options{.store = store_,
                                           .model_source = server_.url("/models"),
                                           .on_model_installed = [this] { installed_hook(); },
                                           .catalogue = models_served_.catalogue(),
                                           .carried_models = top_ / "carried"},
                state.engine_holder, state.catalog_service, state.render_service);
        }
        return *service_;
    }

    // Returns as soon as the job is started, not when it ends; the cancellation tests depend on
    // that. A refused request is recorded as a test failure and gives an empty id.
    std::string install(const std::vector<std::string>& ids, bool reinstall = false) {
        v1::InstallModelsRequest request;
        for (const std::string& id : ids) request.add_model_ids(id);
        request.set_reinstall(reinstall);
        const Result<v1::InstallModelsResponse> started =
            on_host_queue(host(), [&] { return service().install_models(request); });
        EXPECT_TRUE(started.ok()) << describe_error(started.error());
        return started.ok() ? started.value().job_id() : std::string();
    }

    // Unlike install(), hands the result back unchecked, so that a test can look into a refusal.
    Result<v1::RemoveModelsResponse> remove(const std::vector<std::string>& ids) {
        v1::RemoveModelsRequest request;
        for (const std::string& id : ids) request.add_model_ids(id);
        return on_host_queue(host(), [&] { return service().remove_models(request); });
    }

    // Counts requests for the first of the package's two files, so one undisturbed installation
    // adds 1, not 2.
    std::size_t fetches(std::size_t model) {
        return server_.requests(models_served_.file_path(model, 0)).size();
    }

    // The count goes up before the test's own function runs, so a function that blocks does not
    // hold it back. on_installed_ is read without a lock and is therefore set before the job
    // starts.
    void installed_hook() {
        ++installed_;
        if (on_installed_) on_installed_();
    }

    // The order of the members matters: store_ reads the server's certificate file while it is
    // constructed, so server_ comes first. Destruction runs backwards, so service_ goes before the
    // store, the server and the catalogue it was built over, and before the base class's host.
    PublishedModels models_served_;
    palomir::testing::HttpsServer server_{top_};
    // Retries begin after 10 ms to keep the tests quick. The stall timeout of 60 s is far above
    // the 10 s that the removal test allows, so a stalled download is still running when the
    // removal is answered.
    std::shared_ptr<ai::ModelStore> store_ = std::make_shared<ai::ModelStore>(
        models_, false,
        ai::DownloadOptions{.ca_file = server_.ca_file(),
                            .first_retry_delay = std::chrono::milliseconds(10),
                            .stall_timeout = std::chrono::seconds(60)});
    std::atomic<int> installed_{0};
    std::function<void()> on_installed_;
    std::unique_ptr<detail::AiService> service_;
};

TEST_F(ModelInstallTest, InstallsOverHttpsThenSkipsThemUnlessAskedToReinstall) {
    // Asked for in the reverse of the catalogue's order, which shows that the items follow the
    // request.
    const auto [job, items] = finished_job(host(), install({"realesrgan-x2", "big-lama"}));
    EXPECT_EQ(job.state(), v1::JOB_STATE_SUCCEEDED);
    EXPECT_EQ(job.succeeded(), 2U);
    ASSERT_EQ(items.size(), 2U);
    EXPECT_EQ(items[0].item(), "realesrgan-x2");
    EXPECT_EQ(items[0].outcome(), v1::ITEM_OUTCOME_SUCCEEDED);
    EXPECT_EQ(items[0].output(), (models_ / "realesrgan-x2").string());
    EXPECT_EQ(items[1].item(), "big-lama");
    EXPECT_EQ(installed_.load(), 2);
    // The phase names the model being fetched.
    EXPECT_EQ(job.phase(), "big-lama");

    const Result<v1::ListModelsResponse> listed =
        on_host_queue(host(), [&] { return service().list_models(); });
    ASSERT_TRUE(listed.ok());
    ASSERT_EQ(listed.value().models_size(), 2);
    // The listing follows the catalogue instead: entry 0 is "big-lama", although it was installed
    // second.
    EXPECT_TRUE(listed.value().models(0).installed());
    EXPECT_EQ(listed.value().models(0).download_bytes(), models_served_.bytes(0));

    const auto [skipped_job, skipped] = finished_job(host(), install({"big-lama"}));
    ASSERT_EQ(skipped.size(), 1U);
    EXPECT_EQ(skipped[0].outcome(), v1::ITEM_OUTCOME_SKIPPED);
    EXPECT_EQ(skipped[0].reason(), "installed");
    EXPECT_EQ(skipped[0].output(), (models_ / "big-lama").string());
    // A skip sends no request and does not run the hook: both counts stay where the first job left
    // them.
    EXPECT_EQ(fetches(0), 1U);
    EXPECT_EQ(installed_.load(), 2);

    const auto [again_job, again] = finished_job(host(), install({"big-lama"}, true));
    ASSERT_EQ(again.size(), 1U);
    EXPECT_EQ(again[0].outcome(), v1::ITEM_OUTCOME_SUCCEEDED);
    EXPECT_EQ(fetches(0), 2U);
    EXPECT_EQ(installed_.load(), 3);

    const Result<v1::RemoveModelsResponse> removed = remove({"big-lama", "realesrgan-x2"});
    ASSERT_TRUE(removed.ok()) << describe_error(removed.error());
    // A lower bound, as the model folders may hold more than the downloaded files.
    EXPECT_GE(removed.value().freed_bytes(), models_served_.bytes(0) + models_served_.bytes(1));
    EXPECT_FALSE(std::filesystem::exists(models_ / "big-lama"));
}

TEST_F(ModelInstallTest, AFailedDownloadFailsItsItemAndTheNextModelIsInstalled) {
    server_.script(models_served_.file_path(0, 0), {palomir::testing::Reply::with_status(404)});
    const auto [job, items] = finished_job(host(), install({"big-lama", "realesrgan-x2"}));
    // The failure stays with its item; the job as a whole still counts as succeeded.
    EXPECT_EQ(job.state(), v1::JOB_STATE_SUCCEEDED);
    ASSERT_EQ(items.size(), 2U);
    EXPECT_EQ(items[0].outcome(), v1::ITEM_OUTCOME_FAILED);
    EXPECT_EQ(items[0].error().code(), v1::ERROR_CODE_MODEL_DOWNLOAD_FAILED);
    EXPECT_EQ(items[0].output(), "");
    EXPECT_EQ(items[1].outcome(), v1::ITEM_OUTCOME_SUCCEEDED);
    EXPECT_EQ(installed_.load(), 1);
}

TEST_F(ModelInstallTest, CancelledBetweenModelsTheRestEndCancelled) {
    std::promise<std::string> job_id;
    // The hook may run before install() has returned the id, so it waits for it on this future. It
    // is a shared one because a std::function needs a copyable callable, and a plain future can
    // only be moved.
    std::shared_future<std::string> known = job_id.get_future().share();
    on_installed_ = [this, known] {
        v1::CancelJobRequest cancel;
        cancel.set_job_id(known.get());
        EXPECT_TRUE(testing::call_for<v1::CancelJobResponse>(
                        host(), "palomir.v1.JobService/CancelJob", cancel.SerializeAsString())
                        .ok());
    };
    const std::string id = install({"big-lama", "realesrgan-x2"});
    job_id.set_value(id);
    const auto [job, items] = finished_job(host(), id);
    EXPECT_EQ(job.state(), v1::JOB_STATE_CANCELLED);
    ASSERT_EQ(items.size(), 2U);
    EXPECT_EQ(items[0].outcome(), v1::ITEM_OUTCOME_SUCCEEDED);
    EXPECT_EQ(items[1].item(), "realesrgan-x2");
    EXPECT_EQ(items[1].outcome(), v1::ITEM_OUTCOME_CANCELLED);
    // A model the job had not begun ends cancelled without an error, and nothing of it was
    // fetched. One interrupted in mid-download carries an error with the cancelled code, as the
    // next test shows.
    EXPECT_FALSE(items[1].has_error());
    EXPECT_EQ(fetches(1), 0U);
}

TEST_F(ModelInstallTest, RemovalDuringAnInstallationIsRefusedAtOnce) {
    server_.script(models_served_.file_path(0, 0), {palomir::testing::Reply::stall_after(16)});
    const std::string id = install({"big-lama"});
    // Without this wait the removal could be asked before the download has begun.
    server_.wait_for_requests(models_served_.file_path(0, 0), 1);

    const auto asked = std::chrono::steady_clock::now();
    // Names a model other than the one being installed: an installation in progress blocks
    // removals of the others too.
    const Result<v1::RemoveModelsResponse> removed = remove({"realesrgan-x2"});
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(10));
    ASSERT_FALSE(removed.ok());
    EXPECT_EQ(removed.error().code(), ErrorCode::invalid_argument);
    EXPECT_EQ(removed.error().message(), "the models cannot be installed or removed");
    EXPECT_EQ(testing::detail_of(removed.error(), "argument"), "model_ids");
    EXPECT_EQ(testing::detail_of(removed.error(), "reason"), "a model is being installed");

    // Ends the stalled download now instead of after the stall timeout.
    v1::CancelJobRequest cancel;
    cancel.set_job_id(id);
    ASSERT_TRUE(testing::call_for<v1::CancelJobResponse>(host(), "palomir.v1.JobService/CancelJob",
                                                         cancel.SerializeAsString())
                    .ok());
    const auto [job, items] = finished_job(host(), id);
    ASSERT_EQ(items.size(), 1U);
    EXPECT_EQ(items[0].outcome(), v1::ITEM_OUTCOME_CANCELLED);
    EXPECT_EQ(items[0].error().code(), v1::ERROR_CODE_CANCELLED);
}

}  // namespace
}  // namespace palomir::service
