/*
 * Provides a Bakes that computes nothing: lookups come back empty, and a request with anything in
 * it fails through its completion before the call returns. The one question it really answers is
 * whether a bake's model is there, which compiled_model puts to the model store and require_models
 * passes on ahead of its own general error.
 */
#include "palomir/engine/bakes.hpp"

#include <filesystem>
#include <string>
#include <utility>

#include "palomir/foundation/check.hpp"

namespace palomir::engine::detail {
namespace {

class UnavailableBakes final : public Bakes {
  public:
    explicit UnavailableBakes(std::shared_ptr<const ai::ModelStore> models)
        : models_(std::move(models)) {}

    BakedResults results() override { return {}; }
    std::shared_ptr<const BakedImage> find(Hash128) override { return nullptr; }

    void request_all(std::span<const PendingBake> bakes, RenderPriority, Completion completion,
                     std::stop_token) override {
        PALOMIR_CHECK(static_cast<bool>(completion), "the outcome is received");
        // An empty request has nothing to fail at, so it succeeds. Either way the completion runs
        // once, on the caller's thread, inside this call.
        if (bakes.empty()) {
            completion(Status());
            return;
        }
        completion(Error(ErrorCode::internal, "the engine cannot compute baked results"));
    }

    // Nothing can be baked, so every bake reports why at once and none is
    // requested (a requested bake would fail and be asked for again).
    std::optional<Error> require_models(const PendingBake& bake) override {
        // The model's own error comes first, as it tells the caller more than the general one
        // below.
        std::optional<Error> model = compiled_model(*bake.model);
        if (model.has_value()) {
            return model;
        }
        return Error(ErrorCode::internal, "the engine cannot compute baked results");
    }

    void trim_memory(std::uint64_t) override {}
    std::uint64_t clear() override { return 0; }
    std::optional<Error> compiled_model(const ai::ModelManifest& model) override {
        // A vision model is never looked up, so it passes even with a null store.
        if (model.backend == ai::ModelBackend::vision) {
            return std::nullopt;
        }
        if (models_ == nullptr) {
            return Error(ErrorCode::model_not_installed, "the engine has no store of models")
                .with_detail("model_id", std::string(model.id));
        }
        // Only success or failure counts here; the path itself is dropped.
        Result<std::filesystem::path> compiled = models_->compiled_model(model);
        if (!compiled.ok()) {
            return compiled.error();
        }
        return std::nullopt;
    }
    void release_models() override {}
    void stop() override {}

  private:
    std::shared_ptr<const ai::ModelStore> models_;
};

}  // namespace

std::unique_ptr<Bakes> unavailable_bakes(std::shared_ptr<const ai::ModelStore> models) {
    return std::make_unique<UnavailableBakes>(std::move(models));
}

}  // namespace palomir::engine::detail
