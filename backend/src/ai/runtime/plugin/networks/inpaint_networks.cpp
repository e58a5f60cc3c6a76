/*
 * Selects the generator's tensors out of a training checkpoint and loads them into a
 * default-option LaMa.
 */
#include "inpaint_networks.hpp"

#include <string_view>
#include <utility>

#include "networks/lama.hpp"
#include "networks/module_network.hpp"

namespace palomir::ai::networks {
namespace {

constexpr std::string_view k_generator = "generator.";

NamedTensors generator_weights(const NamedTensors& weights) {
    NamedTensors generator;
    for (const auto& [name, tensor] : weights) {
        // The prefix is cut off to match the module's own names:
        // "generator.model.1.ffc.convl2l.weight" becomes "model.1.ffc.convl2l.weight".
        if (name.starts_with(k_generator))
            generator.emplace(name.substr(k_generator.size()), tensor);
    }
    return generator.empty() ? weights : generator;
}

}  // namespace

std::unique_ptr<Network> make_big_lama(const NamedTensors& weights) {
    return detail::loaded(plugin::Lama(plugin::LamaOptions{}), generator_weights(weights));
}

}  // namespace palomir::ai::networks
