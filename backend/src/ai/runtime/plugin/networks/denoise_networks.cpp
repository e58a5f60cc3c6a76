/*
 * Default-option SCUNet is constructed first and then filled from the caller's named tensors by
 * the shared loading helper.
 */
#include "denoise_networks.hpp"

#include <utility>

#include "networks/module_network.hpp"
#include "networks/scunet.hpp"

namespace palomir::ai::networks {

std::unique_ptr<Network> make_scunet_color_real(const NamedTensors& weights) {
    return detail::loaded(plugin::Scunet(plugin::ScunetOptions{}), weights);
}

}  // namespace palomir::ai::networks
