#pragma once

// The inpainting network of the catalogue, built from its published weights:
// LaMa's big-lama generator for "big-lama". The authors publish it as the
// PyTorch Lightning checkpoint of its training (big-lama.zip, models/
// best.ckpt), whose "state_dict" holds the generator under "generator." beside
// the other modules of the training. It takes the picture's model codes and
// the mask, 1 × 4 × s × s, and gives the picture with its masked part painted,
// 1 × 3 × s × s, in [0, 1].

#include <memory>

#include "network.hpp"

namespace palomir::ai::networks {

// The tensors under "generator." (the training's other modules are left
// out), or, when no name has that prefix, every tensor as the generator's. A
// NetworkError names the first that does not fit.
std::unique_ptr<Network> make_big_lama(const NamedTensors& weights);

}  // namespace palomir::ai::networks
