#include "palomir/engine/pending_bake.hpp"

#include <utility>

namespace palomir::engine {

Hash128 baked_result_key(const ai::ModelManifest& model, Hash128 input) {
    // The denoising model's result is stored as RGB planes; every other
    // model's in the one format its baker writes.
    const std::uint32_t format = model.task == ai::ModelTask::denoise_rgb ? 2 : 1;
    Hasher hasher;
    hasher.add_string("baked_result")
        .add_string(model.id)
        .add_uint32(model.version)
        .add_uint32(format)
        .add_hash(input);
    return hasher.finish();
}

PendingBake make_pending_bake(const pipeline::Graph& graph, const ai::ModelManifest& model,
                              pipeline::NodeId node, Hash128 key, std::string stage,
                              std::string item) {
    pipeline::Subgraph copy = pipeline::copy_ancestry(graph, node);
    PendingBake bake;
    bake.key = key;
    bake.model = &model;
    bake.graph = std::make_shared<const pipeline::Graph>(std::move(copy.graph));
    bake.node = copy.node;
    bake.stage = std::move(stage);
    bake.item = std::move(item);
    return bake;
}

}  // namespace palomir::engine
