/*
 * Builds each network with its default options and hands it, with the named weights, to `loaded`;
 * a changed default must still fit the tensor shapes the checkpoint holds.
 */
#include "super_resolution_networks.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "networks/module_network.hpp"
#include "networks/rrdb_net.hpp"
#include "networks/swin_ir.hpp"

namespace palomir::ai::networks {

using detail::loaded;

std::unique_ptr<Network> make_realesrgan_x2(const NamedTensors& weights) {
    return loaded(plugin::RrdbNet(plugin::RrdbOptions{}), weights);
}

std::unique_ptr<Network> make_swinir_real_x2(const NamedTensors& weights) {
    return loaded(plugin::SwinIr(plugin::SwinIrOptions{}), weights);
}

}  // namespace palomir::ai::networks
