#include "super_resolution_networks.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "networks/rrdb_net.hpp"
#include "networks/swin_ir.hpp"
#include "weights/weight_file.hpp"

namespace palomir::ai::networks {
namespace {

// The names without the checkpoint's "params_ema." when every one has it.
NamedTensors without_entry(NamedTensors weights) {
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
std::unique_ptr<Network> loaded(Holder module, const NamedTensors& weights) {
    if (auto problem = plugin::assign_weights(*module, without_entry(weights)); !problem.empty()) {
        throw NetworkError(problem);
    }
    return std::make_unique<ModuleNetwork<Holder>>(std::move(module));
}

}  // namespace

std::unique_ptr<Network> make_realesrgan_x2(NamedTensors weights) {
    return loaded(plugin::RrdbNet(plugin::RrdbOptions{}), weights);
}

std::unique_ptr<Network> make_swinir_real_x2(NamedTensors weights) {
    return loaded(plugin::SwinIr(plugin::SwinIrOptions{}), weights);
}

}  // namespace palomir::ai::networks
