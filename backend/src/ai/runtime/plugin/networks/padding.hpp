#pragma once

// Padding a picture to a multiple of a network's stride, as the networks'
// reference implementations do before they run: mirrored at the right and
// bottom edges, the output then cropped back.

#include <torch/torch.h>

#include <cstdint>

namespace palomir::ai::plugin {

// `image` (1, C, H, W) padded by reflection at its right and bottom edges to
// the next multiple of `multiple` in each direction; the image itself when it
// is one already.
torch::Tensor pad_to_multiple(const torch::Tensor& image, std::int64_t multiple);

}  // namespace palomir::ai::plugin
