#pragma once

// The networks the runtime can build, by the id of the catalogue entry whose
// weights they take. Each network registers one builder here; a model whose id
// has none cannot be loaded.

#include <functional>
#include <memory>
#include <span>
#include <string_view>

#include "network.hpp"

namespace palomir::ai::networks {

struct NetworkBuilder {
    std::string_view model_id;
    // The dictionary of a PyTorch checkpoint that holds the weights (such as
    // "params_ema"); empty for a safetensors file or a flat checkpoint.
    std::string_view weights_entry;
    // Where the weights file is a zip archive that holds the checkpoint (as
    // big-lama.zip holds models/best.ckpt), the checkpoint's name in it;
    // empty when the file is the weights themselves.
    std::string_view archive_member = {};
    // Takes the weights as the upstream checkpoint names them; throws a
    // NetworkError when they do not fit the network.
    std::unique_ptr<Network> (*build)(const NamedTensors& weights);
};

// Every builder, sorted by model id.
std::span<const NetworkBuilder> network_builders();

// The builder of `model_id`, or null.
const NetworkBuilder* find_network_builder(std::string_view model_id);

// Builds the network of `model_id`; a NetworkError when it has no builder or
// the weights do not fit.
std::unique_ptr<Network> build_network(std::string_view model_id, const NamedTensors& weights);

}  // namespace palomir::ai::networks
