// InstallModels: the request's checks and the "install_models" job, one item
// per model, which fetches each model that is not usable yet (or every one
// when asked to reinstall) into the model store.

#include <utility>

#include "palomir/jobs/job_runner.hpp"
#include "palomir/service/ai_service.hpp"
#include "palomir/v1/ai_service.pb.h"

namespace palomir::service::detail {
namespace {

// What an installation job keeps of the service, so that it never reaches
// back into it while it runs.
struct Installation {
    // Shared ownership keeps the store alive until the job is done, even if the service lets go of
    // its own pointer first.
    std::shared_ptr<ai::ModelStore> store;
    std::string model_source;
    std::function<void()> on_model_installed;
    // These point into the service's catalogue and are not owned, so the catalogue has to outlast
    // the job.
    std::vector<const ai::ModelManifest*> models;
    bool reinstall = false;

    // Goes through the models one after another and finishes exactly one item for each: skipped,
    // succeeded, failed or cancelled. The total set at the start therefore matches the number of
    // items reported, and a new path through the loop has to keep to that.
    Status operator()(jobs::JobContext& context) const {
        context.set_total(models.size());
        for (std::size_t index = 0; index < models.size(); ++index) {
            const ai::ModelManifest& model = *models[index];
            if (context.cancellation().is_cancelled()) {
                // Starts at the current model, which has no result yet. If the job is cancelled
                // before the third of five models, the last three are reported as cancelled and
                // the first two keep their outcomes.
                for (std::size_t rest = index; rest < models.size(); ++rest) {
                    context.finish_item(jobs::ItemResult{.item = std::string(models[rest]->id),
                                                         .outcome = jobs::ItemOutcome::cancelled,
                                                         .error = std::nullopt,
                                                         .reason = {},
                                                         .output = {}});
                }
                return Error(ErrorCode::cancelled, "the job was cancelled");
            }
            // Reported as the output when the model is in place, whether it was already there or
            // has just been fetched; a failed or cancelled item names no folder.
            const std::string folder = (store->folder() / model.id).string();
            // With reinstall set, the state of the installation is not even looked at and the
            // model is fetched anew.
            if (!reinstall && store->installation_problem(model).empty()) {
                context.finish_item(jobs::ItemResult{.item = std::string(model.id),
                                                     .outcome = jobs::ItemOutcome::skipped,
                                                     .error = std::nullopt,
                                                     .reason = "installed",
                                                     .output = folder});
                continue;
            }
            // The model is the phase: the job begins no item while it fetches.
            context.set_phase(std::string(model.id));
            // The job's cancellation is passed on, so that a request to cancel can reach an
            // installation under way and need not wait for the check at the top of the loop.
            Status installed = store->install(
                model, model_source, context.cancellation(),
                [&context](const ai::InstallProgress& progress) {
                    // While the total size is unknown there is no share to show, and the progress
                    // is left as it was.
                    if (const std::optional<double> done = install_progress(progress)) {
                        context.set_item_progress(*done);
                    }
                });
            if (installed.ok()) {
                // Calling an empty std::function throws, hence the test. The callback runs for
                // each model as it arrives, before its item is finished and before the next is
                // begun; skipped models do not trigger it.
                if (on_model_installed) on_model_installed();
                context.finish_item(jobs::ItemResult{.item = std::string(model.id),
                                                     .outcome = jobs::ItemOutcome::succeeded,
                                                     .error = std::nullopt,
                                                     .reason = {},
                                                     .output = folder});
                continue;
            }
            // The error is taken out of the status first, and its code is read before the error is
            // moved into the item's result.
            Error failure = std::move(installed).error();
            // A fetch ended by cancellation is not counted as a failure. The loop goes on, and the
            // check at its top then deals with the models that remain.
            const jobs::ItemOutcome outcome = failure.code() == ErrorCode::cancelled
                                                  ? jobs::ItemOutcome::cancelled
                                                  : jobs::ItemOutcome::failed;
            // One model's failure leaves the others to be installed.
            context.finish_item(jobs::ItemResult{.item = std::string(model.id),
                                                 .outcome = outcome,
                                                 .error = std::move(failure),
                                                 .reason = {},
                                                 .output = {}});
        }
        // The job itself succeeds even when some models failed; the outcome of each is found in
        // its item.
        return Status();
    }
};

}  // namespace

// Answers as soon as the job is started, with its identifier. Faults in the request are reported
// here, while trouble with a single model appears later in the job's items.
Result<v1::InstallModelsResponse> AiService::install_models(
    const v1::InstallModelsRequest& request) {
    Result<std::vector<const ai::ModelManifest*>> models =
        resolve_models(request.model_ids(), options_.catalogue, store_.get(), "installed");
    if (!models.ok()) return models.error();
    // The store can be used without a null test because resolve_models refuses the request when
    // there is none. A read-only store is refused here and not by each item of a job.
    if (store_->read_only()) {
        return invalid_argument("models_directory",
                                "the host's models are those the program carries, which it does "
                                "not change",
                                "the models cannot be installed");
    }
    // Without a model source of the host's, each model's files come from
    // their publishers' addresses in the catalogue.
    if (catalog_.current_catalog() == nullptr) return no_catalog_error();

    // The job gets copies of the shared store, the source and the callback, and takes over the
    // list of models. It holds no pointer to this service.
    Result<std::string> job = catalog_.start_job(
        "install_models",
        jobs::JobWork(Installation{.store = store_,
                                   .model_source = options_.model_source,
                                   .on_model_installed = options_.on_model_installed,
                                   .models = std::move(models).value(),
                                   .reinstall = request.reinstall()}));
    if (!job.ok()) return job.error();
    v1::InstallModelsResponse response;
    response.set_job_id(job.value());
    return response;
}

}  // namespace palomir::service::detail
