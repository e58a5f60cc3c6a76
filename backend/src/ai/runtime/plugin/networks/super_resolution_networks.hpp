#pragma once

// The two super-resolution networks of the catalogue, built from their
// published weights: Real-ESRGAN's RRDBNet at ×2 (RealESRGAN_x2plus.pth) for
// "realesrgan-x2" and SwinIR-M for real-world ×2
// (003_realSR_BSRGAN_DFO_s64w8_SwinIR-M_x2_GAN.pth) for "swinir-real-x2".
// Both take the picture's model codes, 1 × 3 × H × W in [0, 1], and give
// 1 × 3 × 2H × 2W, unclamped (the super-resolution change clamps what it
// decodes).

#include <memory>

#include "network.hpp"

namespace palomir::ai::networks {

// The weights as the checkpoints hold them: under "params_ema", which a
// reading of the whole checkpoint leaves as a prefix of every name. A
// NetworkError names the first weight that does not fit.
std::unique_ptr<Network> make_realesrgan_x2(const NamedTensors& weights);
std::unique_ptr<Network> make_swinir_real_x2(const NamedTensors& weights);

}  // namespace palomir::ai::networks
