#pragma once

// The machine-learning results a render plan needs: the lookups through which
// planning finds results already baked, and the record of one result that is
// not baked yet, named by the key that both sides compute alike.
//
// Plain values and pure functions: any thread. The lookups are called on the
// planning thread.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "palomir/ai/model_manifest.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/foundation/hash.hpp"
#include "palomir/operators/model_io.hpp"
#include "palomir/operators/removal.hpp"
#include "palomir/operators/selection.hpp"
#include "palomir/pipeline/graph.hpp"

namespace palomir::engine {

// Each lookup may be empty (no result at hand); a lookup that succeeds with a
// null pointer means the result is not baked yet.
struct BakedResults {
    std::function<Result<std::shared_ptr<const operators::MaskRaster>>(Hash128)> masks;
    std::function<Result<std::shared_ptr<const operators::ModelChange>>(Hash128)> change;
    std::function<Result<std::shared_ptr<const operators::RemovalFill>>(
        Hash128, double left, double top, double right, double bottom)>
        removal_fill;
};

// One baked result that a plan needs and does not have.
struct PendingBake {
    Hash128 key;
    // Lives as long as the program (the built-in model catalogue).
    const ai::ModelManifest* model = nullptr;
    // The part of the plan's graph that produces the model's input, and the
    // input's id in it.
    std::shared_ptr<const pipeline::Graph> graph;
    pipeline::NodeId node;
    // The operator that needs the result and, for retouch spots, the spot's id.
    std::string stage;
    std::string item;
    // The window an inpainting paints; only for a removal's bake.
    std::optional<operators::RemovalWindow> removal_window;
};

// The name of a model's result for an input image: equal model and equal input
// image give equal keys, so that two plans share one baked result.
Hash128 baked_result_key(const ai::ModelManifest& model, Hash128 input);

// The bake of `node` of `graph` (a copy of its ancestry) under `key`.
PendingBake make_pending_bake(const pipeline::Graph& graph, const ai::ModelManifest& model,
                              pipeline::NodeId node, Hash128 key, std::string stage,
                              std::string item);

}  // namespace palomir::engine
