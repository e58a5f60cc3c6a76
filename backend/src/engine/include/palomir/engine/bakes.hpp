#pragma once

// What the engine asks of the baked machine-learning results: the lookups of
// results already at hand, computing the ones a render lacks, and the memory
// and disk housekeeping. EngineBakes (engine_bakes.hpp), the store of baked
// results with the baker, implements it for the engine; unavailable_bakes
// answers that nothing is baked and nothing can be, for tests of the engine
// that need no models.
//
// Threads: every member may be called from any thread; request_all's
// completion runs on the thread that ended the last bake.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <utility>

#include "palomir/ai/model_manifest.hpp"
#include "palomir/ai/model_store.hpp"
#include "palomir/engine/baked_image.hpp"
#include "palomir/engine/pending_bake.hpp"
#include "palomir/engine/render_request.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::engine::detail {

class Bakes {
  public:
    using Completion = std::function<void(Status)>;

    virtual ~Bakes() = default;

    // The lookups through which planning finds what is already baked.
    virtual BakedResults results() = 0;
    // The stored result of that key, or null.
    virtual std::shared_ptr<const BakedImage> find(Hash128 key) = 0;
    // Computes every bake at `priority` and calls `completion` once, after the
    // last has ended, with the first error or success; at once with success
    // when there is none. Contract: the completion is not empty.
    virtual void request_all(std::span<const PendingBake> bakes, RenderPriority priority,
                             Completion completion, std::stop_token stop) = 0;
    // Computes one bake at `priority`; the completion is called once with
    // success, the bake's error, or CANCELLED when `stop` was stopped first.
    // Contract: the completion is not empty.
    virtual void request(const PendingBake& bake, RenderPriority priority, Completion completion,
                         std::stop_token stop) {
        request_all(std::span<const PendingBake>(&bake, 1), priority, std::move(completion),
                    std::move(stop));
    }
    // Why the bake cannot be computed now (a failure remembered for its key,
    // or its model cannot run), or nothing when it can.
    virtual std::optional<Error> require_models(const PendingBake& bake) {
        return compiled_model(*bake.model);
    }
    // How far the bake of that key has come, when it is being computed.
    virtual std::optional<double> progress(Hash128 /*key*/) { return std::nullopt; }
    // Sets the memory budget of the results kept in memory, dropping what lies beyond.
    virtual void trim_memory(std::uint64_t bytes) = 0;
    // Drops every result in memory and on disk; the bytes deleted from disk.
    virtual std::uint64_t clear() = 0;
    // Why the model cannot run, or nothing when it can: a carried model when
    // the program's copy of its package is whole, a downloaded one when the
    // model store has it installed.
    virtual std::optional<Error> compiled_model(const ai::ModelManifest& model) = 0;
    // Unloads the loaded models.
    virtual void release_models() = 0;
    // Fails every waiting request with "the engine stopped"; later calls do nothing.
    virtual void stop() = 0;
};

// Nothing is baked, and a request fails with INTERNAL "the engine cannot
// compute baked results"; whether a model could run is asked of `models`
// (null: MODEL_NOT_INSTALLED "the engine has no store of models").
std::unique_ptr<Bakes> unavailable_bakes(std::shared_ptr<const ai::ModelStore> models);

}  // namespace palomir::engine::detail
