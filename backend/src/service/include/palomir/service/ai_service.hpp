#pragma once

// The service behind the machine-learning methods: which models the backend
// knows and whether each can run, installing models as "install_models" jobs
// and removing them, the masks of an AI selection computed for one version,
// and "precompute_baked_results" jobs that compute ahead what the documents of
// a selection need of the models.
//
// Threads: every member runs on the host thread. Installations run on the job
// runner's worker thread with their own copies of what they need; a mask is
// computed on the engine's threads and answers through the call's reply from
// there.

#include <google/protobuf/repeated_ptr_field.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "palomir/ai/carried_models.hpp"
#include "palomir/ai/model_manifest.hpp"
#include "palomir/ai/model_store.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/service/catalog_service.hpp"
#include "palomir/service/engine_holder.hpp"
#include "palomir/service/render_service.hpp"

namespace palomir::engine {
struct Segmentation;
}  // namespace palomir::engine

namespace palomir::v1 {
class ComputeMaskRequest;
class ComputeMaskResponse;
class InstallModelsRequest;
class InstallModelsResponse;
class ListModelsResponse;
class Model;
class PrecomputeBakedResultsRequest;
class PrecomputeBakedResultsResponse;
class RemoveModelsRequest;
class RemoveModelsResponse;
enum ModelTask : int;
}  // namespace palomir::v1

namespace palomir::service::detail {

// The longest edge a mask picture may be asked for.
inline constexpr std::uint32_t k_largest_mask_image = 8192;

class AiService {
  public:
    // A deferred call's answer: the serialized response or an error, from any
    // thread, once.
    using Reply = std::function<void(Result<std::string>)>;

    struct Options {
        // Empty when the host has no models directory.
        std::shared_ptr<ai::ModelStore> store;
        // A file: or https: address; empty when the host has none.
        std::string model_source;
        // Called on the installing thread after each model a job installed.
        std::function<void()> on_model_installed;
        // The models the service knows, sorted by id, and the folder of the
        // packages the program carries. Programs keep the defaults; tests
        // name models whose files they publish themselves.
        std::span<const ai::ModelManifest> catalogue = ai::model_catalogue();
        std::filesystem::path carried_models = ai::carried_models_directory();
    };

    AiService(Options options, EngineHolder& engines, CatalogService& catalog,
              RenderService& render);
    AiService(const AiService&) = delete;
    AiService& operator=(const AiService&) = delete;

    // Every model of the catalogue, in its order. Never fails.
    Result<v1::ListModelsResponse> list_models() const;
    // Starts an "install_models" job. Errors, in this order: resolve_models';
    // INVALID_ARGUMENT for a read-only store ("models_directory") and without
    // a model source ("model_source"); no catalog; start_job's.
    Result<v1::InstallModelsResponse> install_models(const v1::InstallModelsRequest& request);
    // Removes the models in order; the bytes freed. Errors: resolve_models';
    // INVALID_ARGUMENT "model_ids" at once while an installation holds the
    // store; the first removal's, after which the earlier models stay removed.
    Result<v1::RemoveModelsResponse> remove_models(const v1::RemoveModelsRequest& request);

    // Starts the segmentation of the version for the request's task; on
    // success `reply` is called exactly once, later, from the engine's
    // thread. Errors (the reply is never called): INVALID_ARGUMENT "task",
    // "image_long_edge"; prepare_render's.
    Status compute_mask(const v1::ComputeMaskRequest& request, Reply reply,
                        const std::stop_token& stop);
    // Starts a "precompute_baked_results" job over the selection. Errors: no
    // catalog; the engine's; resolve_selector's; start_version_job's.
    Result<v1::PrecomputeBakedResultsResponse> precompute_baked_results(
        const v1::PrecomputeBakedResultsRequest& request);

  private:
    const Options options_;
    const std::shared_ptr<ai::ModelStore> store_;
    EngineHolder& engines_;
    CatalogService& catalog_;
    RenderService& render_;
};

// The wire task: the internal one plus one. Contract: a task of the enumeration.
v1::ModelTask task_message(ai::ModelTask task);

// The record on the wire. A downloaded model is installed when `store` has it
// soundly (never without a store); a carried one when the program's copy of
// its package is whole in `carried_models`.
v1::Model model_message(const ai::ModelManifest& model, const ai::ModelStore* store,
                        const std::filesystem::path& carried_models);

// The models an install or remove request names, in its order. `verb`
// ("installed", "removed") goes into the reasons. Errors, the first found:
// INVALID_ARGUMENT "model_ids" for no ids; per id in order, NOT_FOUND "the
// registry has no such model", INVALID_ARGUMENT "model_ids" for a carried
// model and for an id named twice; then INVALID_ARGUMENT "models_directory"
// without a store.
Result<std::vector<const ai::ModelManifest*>> resolve_models(
    const google::protobuf::RepeatedPtrField<std::string>& ids,
    std::span<const ai::ModelManifest> catalogue, const ai::ModelStore* store,
    std::string_view verb);

// The item progress of an installation's progress record; none while the
// total is not known.
std::optional<double> install_progress(const ai::InstallProgress& progress);

// The mask pictures' size for masks of width x height and a requested long
// edge: scaled down to it (halves rounded away from zero, each side at least
// 1) when it is not 0 and smaller than the masks' long edge, else the masks'.
std::pair<std::uint32_t, std::uint32_t> mask_image_size(std::uint32_t width, std::uint32_t height,
                                                        std::uint32_t long_edge);

// The answer for a segmentation, without its revision: the model, the
// analysis size and one instance each, with a greyscale PNG of its plane
// when `long_edge` is not 0. Errors: the PNG encoder's. Contracts: the
// segmentation has its model and masks, and a plane per instance.
Result<v1::ComputeMaskResponse> mask_response(const engine::Segmentation& segmentation,
                                              std::uint32_t long_edge);

}  // namespace palomir::service::detail
