#pragma once

// The denoising network of the catalogue, built from its published weights:
// SCUNet (scunet_color_real_psnr.pth) for "scunet-color-real". It takes the
// picture's model codes, 1 × 3 × H × W in [0, 1], and gives the denoised
// picture of the same size, unclamped.

#include <memory>

#include "network.hpp"

namespace palomir::ai::networks {

// The weights as the checkpoint holds them (a plain state dictionary; under
// "params_ema" is taken too). A NetworkError names the first that does not fit.
std::unique_ptr<Network> make_scunet_color_real(const NamedTensors& weights);

}  // namespace palomir::ai::networks
