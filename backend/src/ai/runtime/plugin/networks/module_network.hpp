#pragma once

// A network of the registry made of one of our LibTorch modules: its weights
// given strictly (a missing, unexpected or misshapen one is a NetworkError
// naming it), evaluation mode.

#include <memory>
#include <string_view>
#include <utility>

#include "network.hpp"
#include "weights/weight_file.hpp"

namespace palomir::ai::networks {
namespace detail {

// The names without the checkpoint's "params_ema." when every one has it.
inline NamedTensors without_entry(NamedTensors weights) {
    constexpr std::string_view prefix = "params_ema.";
    for (const auto& [name, tensor] : weights) {
        if (name.compare(0, prefix.size(), prefix) != 0) return weights;
    }
    NamedTensors inner;
    for (auto& [name, tensor] : weights)
        inner.emplace(name.substr(prefix.size()), std::move(tensor));
    return inner;
}

template <typename Holder>
class ModuleNetwork final : public Network {
  public:
    explicit ModuleNetwork(Holder module) : module_(std::move(module)) { module_->eval(); }

    torch::Tensor forward(const torch::Tensor& input) const override {
        return module_->forward(input);
    }

  private:
    // A network keeps caches of its own (SwinIR's masks by size); one thread
    // runs it at a time.
    mutable Holder module_;
};

template <typename Holder>
std::unique_ptr<Network> loaded(Holder module, NamedTensors weights) {
    if (auto problem = plugin::assign_weights(*module, without_entry(std::move(weights)));
        !problem.empty()) {
        throw NetworkError(problem);
    }
    return std::make_unique<ModuleNetwork<Holder>>(std::move(module));
}

}  // namespace detail
}  // namespace palomir::ai::networks
