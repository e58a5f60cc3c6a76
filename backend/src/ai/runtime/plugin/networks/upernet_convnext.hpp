#pragma once

// UperNet with a ConvNeXt backbone, as transformers' UperNetForSemanticSegmentation
// with a ConvNextConfig describes it (the scene model's network: ConvNeXt-T,
// 150 ADE20K classes), taking its checkpoint's weights by their names.
//
// The backbone: a 4 x 4 patch stem with a channel layer norm, four stages of
// ConvNeXt blocks (7 x 7 depthwise convolution, layer norm, a 4x wide
// two-layer GELU perceptron, layer scale, residual), a layer norm and 2 x 2
// convolution between stages, and a layer norm on each stage's output. The
// head: a pyramid pooling module on the last stage (scales 1, 2, 3, 6), a
// feature pyramid over all four, bilinear fusion and a 1 x 1 classifier; the
// logits are enlarged bilinearly to the picture's size. The auxiliary head
// only trains, so its weights are not read.
//
// The configuration is read from the weights' shapes (stage depths and
// widths, head width, classes), so that one builder takes the published
// checkpoint and the small ones the tests make.

#include <cstdint>
#include <memory>
#include <vector>

#include "network.hpp"

namespace palomir::ai::networks {

struct UperNetConvNextShape {
    std::vector<std::int64_t> depths;        // blocks per stage
    std::vector<std::int64_t> hidden_sizes;  // channels per stage
    std::int64_t head_channels = 0;          // the head's width ("hidden_size")
    std::int64_t classes = 0;
    std::vector<std::int64_t> pool_scales{1, 2, 3, 6};
};

// The shape the weights describe; a NetworkError when they describe none.
UperNetConvNextShape upernet_convnext_shape(const NamedTensors& weights);

// The network on normalised pixels (the image processor's mean and standard
// deviation applied): 1 x 3 x H x W to logits 1 x classes x H x W, or with
// `full_resolution` false the classifier's logits before they are enlarged to
// the picture (a quarter of its height and width), for a caller that enlarges
// them a few classes at a time.
std::unique_ptr<Network> make_upernet_convnext(const NamedTensors& weights,
                                               bool full_resolution = true);

}  // namespace palomir::ai::networks
