#pragma once

// The scene model: UperNet ConvNeXt-T trained on ADE20K's 150 classes, turned
// into the two planes the masks use, the sky and the ground.
//
// Input: RGB in [0, 1], 1 x 3 x H x W; the image processor's normalisation
// (ImageNet mean and standard deviation) is applied here. Output: 1 x 2 x H x W,
// the class probabilities (softmax over the 150 classes) of the sky (ADE20K
// class 2, "sky") and of the ground, the sum over the classes a photographer
// would select as the ground under the sky: floor, road, grass, sidewalk,
// earth, rug, field, sand, path, runway, dirt track and land (ids 3, 6, 9, 11,
// 13, 28, 29, 46, 52, 54, 91, 94). Water, mountains, rocks and buildings are
// neither: they are objects on the ground rather than the ground itself.

#include <array>
#include <cstdint>
#include <memory>

#include "network.hpp"

namespace palomir::ai::networks {

inline constexpr std::int64_t k_ade20k_sky = 2;
inline constexpr std::array<std::int64_t, 12> k_ade20k_ground = {3,  6,  9,  11, 13, 28,
                                                                 29, 46, 52, 54, 91, 94};

// Logits 1 x 150 x h x w to the planes 1 x 2 x H x W of `size` (H, W): the
// logits enlarged bilinearly to the size, then the probabilities. A few classes
// are enlarged at a time and the softmax is kept as a running maximum and
// sums, so the 150 classes never stand at the picture's size at once (150 MiB
// at a 512-pixel tile, twice over for the softmax).
torch::Tensor scene_regions(const torch::Tensor& logits, c10::IntArrayRef size);

// The same at the logits' own size.
torch::Tensor scene_regions(const torch::Tensor& logits);

// The whole scene model on the weights of transformers' checkpoint.
std::unique_ptr<Network> make_scene_regions(const NamedTensors& weights);

}  // namespace palomir::ai::networks
