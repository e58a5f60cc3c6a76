#pragma once

// DETR with a ResNet-50 backbone (DEtection TRansformer: Carion et al., "End-to-End Object
// Detection with Transformers", 2020), as transformers' DetrForObjectDetection describes it,
// taking the checkpoint of facebook/detr-resnet-50 by its names (its backbone named as timm
// names a ResNet-50, under "model.backbone.conv_encoder.model.").
//
// The backbone: a 7 x 7 stride-2 stem and 3 x 3 stride-2 max pooling, then four stages of
// bottleneck blocks (1 x 1, 3 x 3 carrying the stage's stride, 1 x 1 at four times the width,
// a projected shortcut in each stage's first block), every batch norm frozen at its running
// statistics. Its last stage (stride 32, 2048 channels) is projected 1 x 1 to the model width
// (256) and flattened; a sine position embedding of the feature grid (normalised to 2 pi, half
// the width for rows and half for columns) is added to the queries and keys of every attention.
// Six post-norm encoder layers (self-attention, a ReLU perceptron), then six post-norm decoder
// layers over 100 learnt object queries (self-attention, cross-attention to the encoder's
// output, the perceptron) and a final layer norm. Each query gives 92 class logits (COCO's 91
// category ids and "no object", the last) and a box, a three-layer ReLU perceptron through a
// sigmoid: centre x, centre y, width and height as fractions of the picture.
//
// The layer counts, widths, queries and classes are read from the weights' shapes, so that one
// builder takes the published checkpoint and the seeded ones the tests make; the attention has
// the published eight heads.

#include <cstdint>
#include <memory>

#include "network.hpp"

namespace palomir::ai::networks {

inline constexpr std::int64_t k_detr_heads = 8;
// COCO's category id of a person among DETR's classes.
inline constexpr std::int64_t k_coco_person = 1;

struct DetrOutputs {
    torch::Tensor logits;  // 1 x queries x classes (the last: no object)
    torch::Tensor boxes;   // 1 x queries x 4: centre x, centre y, width, height in [0, 1]
};

class Detr {
  public:
    virtual ~Detr() = default;
    // Normalised pixels (the image processor's ImageNet mean and standard deviation applied),
    // 1 x 3 x H x W, no padding.
    virtual DetrOutputs detect(const torch::Tensor& pixels) const = 0;
};

// The network on the weights; a NetworkError when they do not describe one.
std::unique_ptr<Detr> make_detr(const NamedTensors& weights);

// The registry's network of the detector: RGB in [0, 1], 1 x 3 x H x W, normalised here, to
// 1 x 1 x queries x (classes + 4): per object query the softmax of its class logits, then its
// box. Probabilities rather than logits, so that a self-test's absolute tolerance means the
// same for every query.
std::unique_ptr<Network> make_detr_detections(const NamedTensors& weights);

}  // namespace palomir::ai::networks
