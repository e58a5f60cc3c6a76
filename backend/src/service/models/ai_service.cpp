// The model service's catalogue on the wire, the checks of the ids an install
// or remove request names, and RemoveModels.

#include "palomir/service/ai_service.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "palomir/foundation/check.hpp"
#include "palomir/v1/ai_service.pb.h"

namespace palomir::service::detail {
namespace {

// The catalogue entry with that id, found by bisection (the catalogue is
// sorted by id), or null.
const ai::ModelManifest* find_in(std::span<const ai::ModelManifest> catalogue,
                                 std::string_view id) {
    // The search gives the first entry whose id is not less than the wanted one, which may be a
    // different model: looking for "b" among "a" and "c" stops at "c". That is why the id is
    // compared afterwards. An entry out of order in the catalogue could be missed.
    const auto found = std::lower_bound(
        catalogue.begin(), catalogue.end(), id,
        [](const ai::ModelManifest& entry, std::string_view wanted) { return entry.id < wanted; });
    if (found == catalogue.end() || found->id != id) return nullptr;
    return &*found;
}

}  // namespace

// The store is read from options_, not from the parameter, which has been moved from by then;
// options_ must therefore be declared before store_ in the class. The engines, catalog and render
// services are references and must outlive this one.
AiService::AiService(Options options, EngineHolder& engines, CatalogService& catalog,
                     RenderService& render)
    : options_(std::move(options)),
      store_(options_.store),
      engines_(engines),
      catalog_(catalog),
      render_(render) {}

v1::ModelTask task_message(ai::ModelTask task) {
    // There is no default case, so a compiler that warns about unhandled enumerators can point
    // here when a task is added.
    switch (task) {
        case ai::ModelTask::super_resolution:
            return v1::MODEL_TASK_SUPER_RESOLUTION;
        case ai::ModelTask::denoise_rgb:
            return v1::MODEL_TASK_DENOISE_RGB;
        case ai::ModelTask::denoise_raw:
            return v1::MODEL_TASK_DENOISE_RAW;
        case ai::ModelTask::segmentation_subject:
            return v1::MODEL_TASK_SEGMENTATION_SUBJECT;
        case ai::ModelTask::segmentation_person:
            return v1::MODEL_TASK_SEGMENTATION_PERSON;
        case ai::ModelTask::segmentation_scene:
            return v1::MODEL_TASK_SEGMENTATION_SCENE;
        case ai::ModelTask::inpaint:
            return v1::MODEL_TASK_INPAINT;
    }
    // Reached only with a value that none of the cases names.
    PALOMIR_CHECK(false, "every task has a message");
    return v1::MODEL_TASK_UNSPECIFIED;
}

// The store is null when the host has no models directory, so each use of it below is guarded.
v1::Model model_message(const ai::ModelManifest& model, const ai::ModelStore* store,
                        const std::filesystem::path& carried_models) {
    v1::Model message;
    message.set_model_id(std::string(model.id));
    message.set_name(std::string(model.name));
    message.set_version(model.version);
    message.set_task(task_message(model.task));
    // Models of the vision backend come with the system or the program; the others are downloaded
    // into the store.
    const bool carried = model.backend == ai::ModelBackend::vision;
    message.set_backend(carried ? v1::MODEL_BACKEND_VISION : v1::MODEL_BACKEND_COREML);
    if (carried) {
        // The same test the engine makes before it runs the model: the
        // program's own package, else the installed detector, answers.
        message.set_installed(
            ai::carried_model(model, carried_models).ok() ||
            (store != nullptr && store->installation_problem(ai::instance_detector()).empty()));
    } else {
        // An empty problem text means that the installation can be used. Without a store a
        // downloaded model is never reported as installed.
        message.set_installed(store != nullptr && store->installation_problem(model).empty());
    }
    // The sizes are added up in 64 bits. For a carried model the message says 0, as there is
    // nothing to fetch for it.
    std::uint64_t download_bytes = 0;
    for (const ai::ModelFile& file : model.files) download_bytes += file.bytes;
    message.set_download_bytes(carried ? 0 : download_bytes);
    message.set_memory_estimate_bytes(model.memory_estimate_bytes);
    // A blocker explains why a model is not there, so an installed one never has one. A model may
    // also be neither installed nor blocked: it simply waits to be installed.
    if (!message.installed()) {
        if (carried) {
            // With a models folder, installing the detector makes it work.
            if (store == nullptr) message.set_blocker(v1::MODEL_BLOCKER_NOT_CARRIED);
        } else if (const ai::InstallBlocker blocker = ai::install_blocker(model);
                   blocker != ai::InstallBlocker::none) {
            // A blocker other than none and no_self_test is reported as unpublished, so a new kind
            // of blocker would need its own branch here.
            message.set_blocker(blocker == ai::InstallBlocker::no_self_test
                                    ? v1::MODEL_BLOCKER_NO_SELF_TEST
                                    : v1::MODEL_BLOCKER_UNPUBLISHED);
        }
    }
    return message;
}

// Gives pointers into the catalogue in the order of the request; the catalogue must outlive them.
// Success also promises that the store is not null, and both callers use store_ without another
// test because of it. One bad id refuses the whole request before a model is touched.
Result<std::vector<const ai::ModelManifest*>> resolve_models(
    const google::protobuf::RepeatedPtrField<std::string>& ids,
    std::span<const ai::ModelManifest> catalogue, const ai::ModelStore* store,
    std::string_view verb) {
    constexpr std::string_view k_message = "an argument is not valid";
    if (ids.empty()) {
        return invalid_argument("model_ids", fmt::format("at least one model is {}", verb),
                                std::string(k_message));
    }
    std::vector<const ai::ModelManifest*> models;
    // Comparing addresses is enough, because an id that is found twice leads to the same catalogue
    // entry.
    std::set<const ai::ModelManifest*> seen;
    for (const std::string& id : ids) {
        const ai::ModelManifest* model = find_in(catalogue, id);
        if (model == nullptr) {
            return Error(ErrorCode::not_found, "the registry has no such model")
                .with_detail("entity", "model")
                .with_detail("id", id);
        }
        // The verb completes the sentence for either request: "installed" or "removed".
        if (model->backend == ai::ModelBackend::vision) {
            return invalid_argument(
                "model_ids", fmt::format("{} is built into the system and is never {}", id, verb),
                std::string(k_message));
        }
        if (!seen.insert(model).second) {
            return invalid_argument("model_ids", fmt::format("{} is named more than once", id),
                                    std::string(k_message));
        }
        models.push_back(model);
    }
    // After the ids, so that a wrong id is reported first.
    if (store == nullptr) {
        return invalid_argument("models_directory",
                                "the host was started without a models directory",
                                std::string(k_message));
    }
    return models;
}

Result<v1::ListModelsResponse> AiService::list_models() const {
    v1::ListModelsResponse response;
    // The models come in the catalogue's order, whether or not they are installed.
    for (const ai::ModelManifest& model : options_.catalogue) {
        *response.add_models() = model_message(model, store_.get(), options_.carried_models);
    }
    return response;
}

Result<v1::RemoveModelsResponse> AiService::remove_models(const v1::RemoveModelsRequest& request) {
    // Past this check store_ is known to exist and each model is a distinct, downloadable one.
    Result<std::vector<const ai::ModelManifest*>> models =
        resolve_models(request.model_ids(), options_.catalogue, store_.get(), "removed");
    if (!models.ok()) return models.error();
    v1::RemoveModelsResponse response;
    std::uint64_t freed = 0;
    for (const ai::ModelManifest* model : models.value()) {
        // An installation holds the store for its whole download: waiting for
        // it here would stall every call, event and frame of the host.
        std::optional<Result<std::uint64_t>> removed = store_->try_remove(*model);
        // Two layers of result: an empty optional means that the store is busy, while an error
        // inside means that the removal itself failed. Either one ends the loop at once. Models
        // earlier in the list are gone by then, and the bytes they freed are not reported.
        if (!removed.has_value()) {
            return invalid_argument("model_ids", "a model is being installed",
                                    "the models cannot be installed or removed");
        }
        if (!removed->ok()) return removed->error();
        freed += removed->value();
    }
    response.set_freed_bytes(freed);
    return response;
}

std::optional<double> install_progress(const ai::InstallProgress& progress) {
    // A total of 0 means that no share can be given, and dividing by it would not yield a usable
    // number. Otherwise 50 of 200 bytes gives 0.25.
    if (progress.bytes_total == 0) return std::nullopt;
    return static_cast<double>(progress.bytes_done) / static_cast<double>(progress.bytes_total);
}

}  // namespace palomir::service::detail
