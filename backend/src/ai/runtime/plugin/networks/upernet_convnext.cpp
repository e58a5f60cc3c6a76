/*
 * Labels the pixels of a picture with class scores, using a ConvNeXt backbone and a UPerNet head
 * written as plain structs over functional calls. The network's shape is first read from the
 * weights' names and sizes, and the constructor then fetches each tensor by name with the shape it
 * expects. A forward pass goes from the stem through the stages, pools the coarsest features,
 * passes them down to finer levels and fuses all levels into logits. Large tensors are released as
 * soon as they have been used, so the order of steps in `forward` also sets its peak memory.
 */
#include "upernet_convnext.hpp"

#include <fmt/format.h>

#include <optional>
#include <string>
#include <utility>

namespace palomir::ai::networks {
namespace {

namespace F = torch::nn::functional;

// The two kinds of norm use different values, both added to the variance inside the norm; the
// weights were made for them.
constexpr double k_layer_norm_epsilon = 1e-6;
constexpr double k_batch_norm_epsilon = 1e-5;

// Layer norm over the channels of an N x C x H x W tensor, computed as the
// upstream channels-first norm does (biased variance, then the affine map).
torch::Tensor channel_layer_norm(const torch::Tensor& x, const torch::Tensor& weight,
                                 const torch::Tensor& bias) {
    // Averages over axis 1 alone, so each pixel is normalised by its own channels, independently
    // of its neighbours and of the picture's size.
    const torch::Tensor mean = x.mean(1, true);
    const torch::Tensor centred = x - mean;
    const torch::Tensor variance = centred.pow(2).mean(1, true);
    const torch::Tensor normalised = centred / torch::sqrt(variance + k_layer_norm_epsilon);
    return weight.view({1, -1, 1, 1}) * normalised + bias.view({1, -1, 1, 1});
}

torch::Tensor resize_bilinear(const torch::Tensor& x, c10::IntArrayRef size) {
    // `size` is height then width, as `sizes().slice(2)` gives them. The `false` leaves corners
    // unaligned, so samples are taken by pixel centres.
    return at::upsample_bilinear2d(x, {size[0], size[1]}, false);
}

struct ChannelNorm {
    torch::Tensor weight;
    torch::Tensor bias;

    // The function is called as `networks::weight` because the member `weight` hides it inside
    // this struct.
    ChannelNorm(const NamedTensors& w, const std::string& name, std::int64_t channels)
        : weight(networks::weight(w, name + ".weight", {channels})),
          bias(networks::weight(w, name + ".bias", {channels})) {}

    torch::Tensor operator()(const torch::Tensor& x) const {
        return channel_layer_norm(x, weight, bias);
    }
};

// A residual block: a 7 × 7 convolution within each channel, then two linear layers that widen the
// channels four times and narrow them again. Input and output have the same shape.
struct ConvNextBlock {
    torch::Tensor dw_weight, dw_bias, norm_weight, norm_bias;
    torch::Tensor fc1_weight, fc1_bias, fc2_weight, fc2_bias, scale;
    std::int64_t channels;

    ConvNextBlock(const NamedTensors& w, const std::string& name, std::int64_t c)
        : dw_weight(weight(w, name + ".dwconv.weight", {c, 1, 7, 7})),
          dw_bias(weight(w, name + ".dwconv.bias", {c})),
          norm_weight(weight(w, name + ".layernorm.weight", {c})),
          norm_bias(weight(w, name + ".layernorm.bias", {c})),
          fc1_weight(weight(w, name + ".pwconv1.weight", {4 * c, c})),
          fc1_bias(weight(w, name + ".pwconv1.bias", {4 * c})),
          fc2_weight(weight(w, name + ".pwconv2.weight", {c, 4 * c})),
          fc2_bias(weight(w, name + ".pwconv2.bias", {c})),
          channels(c) {
        // A checkpoint made without layer scale has no such tensor.
        if (has_weight(w, name + ".layer_scale_parameter")) {
            // Left undefined otherwise, which the call operator tests to skip the scaling.
            scale = weight(w, name + ".layer_scale_parameter", {c});
        }
    }

    torch::Tensor operator()(const torch::Tensor& input) const {
        // As many groups as channels makes the convolution depthwise, and padding of 3 with a
        // kernel of 7 keeps height and width.
        torch::Tensor x = torch::conv2d(input, dw_weight, dw_bias, 1, 3, 1, channels);
        // Channels go last because the layer norm and the linear layers work on the last axis.
        x = x.permute({0, 2, 3, 1});
        x = torch::layer_norm(x, {channels}, norm_weight, norm_bias, k_layer_norm_epsilon);
        x = torch::gelu(torch::linear(x, fc1_weight, fc1_bias));
        x = torch::linear(x, fc2_weight, fc2_bias);
        // Must happen while the channels are still last: `scale` has one value per channel and
        // broadcasts along the last axis.
        if (scale.defined()) x = scale * x;
        return input + x.permute({0, 3, 1, 2});
    }
};

// Convolution without bias, batch norm with its running statistics, ReLU.
struct ConvModule {
    torch::Tensor conv, bn_weight, bn_bias, bn_mean, bn_variance;
    // Half the kernel, rounded down, keeps the picture's size for odd kernels: 0 for 1 and 1 for
    // 3.
    std::int64_t padding;

    ConvModule(const NamedTensors& w, const std::string& name, std::int64_t in, std::int64_t out,
               std::int64_t kernel)
        : conv(weight(w, name + ".conv.weight", {out, in, kernel, kernel})),
          bn_weight(weight(w, name + ".batch_norm.weight", {out})),
          bn_bias(weight(w, name + ".batch_norm.bias", {out})),
          bn_mean(weight(w, name + ".batch_norm.running_mean", {out})),
          bn_variance(weight(w, name + ".batch_norm.running_var", {out})),
          padding(kernel / 2) {}

    // Split in two so that the fused convolution can be computed in parts elsewhere and then
    // finished with `normalised` alone.
    torch::Tensor operator()(const torch::Tensor& x) const { return normalised(convolved(x)); }

    torch::Tensor convolved(const torch::Tensor& x) const {
        return torch::conv2d(x, conv, {}, 1, padding);
    }

    // The batch norm and the ReLU after the convolution.
    torch::Tensor normalised(const torch::Tensor& y) const {
        // Not in training mode, so the stored mean and variance are used and left unchanged; the
        // momentum of 0.0 has no effect.
        torch::Tensor z = torch::batch_norm(y, bn_weight, bn_bias, bn_mean, bn_variance, false, 0.0,
                                            k_batch_norm_epsilon, false);
        // In place on the batch norm's own result, so the caller's tensor is not touched.
        return z.relu_();
    }
};

struct Stage {
    // Empty for the first stage, whose reduction the stem has already done; it also decides
    // whether the downsampling weights are used.
    std::optional<ChannelNorm> down_norm;
    torch::Tensor down_weight, down_bias;
    std::vector<ConvNextBlock> blocks;
    // Not applied by the call operator: the next stage takes the raw output, and the head takes
    // the normalised one.
    ChannelNorm out_norm;

    torch::Tensor operator()(torch::Tensor x) const {
        if (down_norm) {
            // A 2 × 2 kernel with stride 2 halves each side, and an odd last row or column is
            // dropped: 25 becomes 12.
            x = torch::conv2d((*down_norm)(x), down_weight, down_bias, 2);
        }
        for (const ConvNextBlock& block : blocks) x = block(x);
        return x;
    }
};

class UperNetConvNext final : public Network {
  public:
    // `shape` is moved from at once, so everything after reads `shape_`.
    UperNetConvNext(const NamedTensors& w, UperNetConvNextShape shape, bool full_resolution)
        : shape_(std::move(shape)),
          full_resolution_(full_resolution),
          stem_weight_(weight(w, "backbone.embeddings.patch_embeddings.weight",
                              {shape_.hidden_sizes[0], 3, 4, 4})),
          stem_bias_(
              weight(w, "backbone.embeddings.patch_embeddings.bias", {shape_.hidden_sizes[0]})),
          stem_norm_(w, "backbone.embeddings.layernorm", shape_.hidden_sizes[0]),
          classifier_weight_(weight(w, "decode_head.classifier.weight",
                                    {shape_.classes, shape_.head_channels, 1, 1})),
          classifier_bias_(weight(w, "decode_head.classifier.bias", {shape_.classes})) {
        const std::int64_t head = shape_.head_channels;
        for (std::size_t s = 0; s < shape_.depths.size(); ++s) {
            const std::int64_t c = shape_.hidden_sizes[s];
            const std::string stage = fmt::format("backbone.encoder.stages.{}", s);
            Stage built{.down_norm = std::nullopt,
                        .down_weight = {},
                        .down_bias = {},
                        .blocks = {},
                        .out_norm = ChannelNorm(
                            w, fmt::format("backbone.hidden_states_norms.stage{}", s + 1), c)};
            if (s > 0) {
                const std::int64_t previous = shape_.hidden_sizes[s - 1];
                built.down_norm.emplace(w, stage + ".downsampling_layer.0", previous);
                built.down_weight =
                    weight(w, stage + ".downsampling_layer.1.weight", {c, previous, 2, 2});
                built.down_bias = weight(w, stage + ".downsampling_layer.1.bias", {c});
            }
            for (std::int64_t b = 0; b < shape_.depths[s]; ++b) {
                built.blocks.emplace_back(w, fmt::format("{}.layers.{}", stage, b), c);
            }
            stages_.push_back(std::move(built));
        }
        const std::int64_t top = shape_.hidden_sizes.back();
        for (std::size_t p = 0; p < shape_.pool_scales.size(); ++p) {
            pooling_.emplace_back(w, fmt::format("decode_head.psp_modules.{}.1", p), top, head, 1);
        }
        // The input is the coarsest features beside one `head`-wide result per pool scale. With
        // 768 channels, a head of 512 and four scales that is 768 + 4 · 512 = 2816.
        bottleneck_.emplace(w, "decode_head.bottleneck",
                            top + static_cast<std::int64_t>(shape_.pool_scales.size()) * head, head,
                            3);
        // Covers every stage except the coarsest, which goes through the pooling and bottleneck
        // instead.
        for (std::size_t s = 0; s + 1 < shape_.hidden_sizes.size(); ++s) {
            lateral_.emplace_back(w, fmt::format("decode_head.lateral_convs.{}", s),
                                  shape_.hidden_sizes[s], head, 1);
            fpn_.emplace_back(w, fmt::format("decode_head.fpn_convs.{}", s), head, head, 3);
        }
        fpn_bottleneck_.emplace(w, "decode_head.fpn_bottleneck",
                                static_cast<std::int64_t>(shape_.hidden_sizes.size()) * head, head,
                                3);
        for (std::size_t s = 0; s < shape_.hidden_sizes.size(); ++s) {
            // Each level owns a run of `head` input channels, in the order fine to coarse: with a
            // head of 512, level 1 takes channels 512 to 1023. `contiguous` packs the slice into a
            // dense tensor.
            fused_weights_.push_back(
                fpn_bottleneck_->conv.narrow(1, static_cast<std::int64_t>(s) * head, head)
                    .contiguous());
        }
        // Only its batch norm runs whole: the slices above replace its weight.
        fpn_bottleneck_->conv = torch::Tensor();
    }

    torch::Tensor forward(const torch::Tensor& input) const override {
        if (input.dim() != 4 || input.size(1) != 3) {
            throw NetworkError("the scene network takes 1 x 3 x height x width pixels");
        }
        // Backbone: the normalised output of every stage, fine to coarse.
        torch::Tensor x = stem_norm_(torch::conv2d(input, stem_weight_, stem_bias_, 4));
        std::vector<torch::Tensor> features;
        // The stem divides each side by 4 and every later stage by 2 again, so a 512 × 512 input
        // gives features of 128, 64, 32 and 16 a side.
        for (const Stage& stage : stages_) {
            x = stage(x);
            features.push_back(stage.out_norm(x));
        }

        // Pyramid pooling on the coarsest features.
        const torch::Tensor& top = features.back();
        std::vector<torch::Tensor> pooled{top};
        for (std::size_t p = 0; p < pooling_.size(); ++p) {
            // Averages the features down to a grid of `pool_scales[p]` cells a side, whatever the
            // input's size; the result is then enlarged again to stand beside `top`.
            const torch::Tensor pool =
                F::adaptive_avg_pool2d(top, F::AdaptiveAvgPool2dFuncOptions(shape_.pool_scales[p]));
            pooled.push_back(resize_bilinear(pooling_[p](pool), top.sizes().slice(2)));
        }

        // Feature pyramid: laterals, top-down sums, then everything at the
        // finest level.
        std::vector<torch::Tensor> laterals;
        for (std::size_t s = 0; s < lateral_.size(); ++s)
            laterals.push_back(lateral_[s](features[s]));
        // Becomes the last and coarsest entry, so `laterals` has one more element than `lateral_`.
        // This is the last use of `top`, which refers into `features` and is invalid once that is
        // cleared.
        laterals.push_back((*bottleneck_)(torch::cat(pooled, 1)));
        // The backbone's tensors are not needed past here: not held through
        // the fused convolution, the head's largest moment.
        pooled.clear();
        features.clear();
        x.reset();
        // Runs from coarse to fine, so each sum already contains all coarser levels when it is
        // passed on. The other direction would carry context just one level down.
        for (std::size_t i = laterals.size() - 1; i > 0; --i) {
            laterals[i - 1] =
                laterals[i - 1] + resize_bilinear(laterals[i], laterals[i - 1].sizes().slice(2));
        }
        // The fused convolution over the levels side by side is the sum of
        // one convolution per level over its own channels: each level is
        // enlarged, convolved and dropped in turn, so the concatenation (the
        // head's largest tensor, which the convolution library would also
        // copy whole into its own order) is never made.
        const std::int64_t height = laterals[0].size(2);
        // Read before the loop, which releases `laterals[0]` in its first round.
        const std::int64_t width = laterals[0].size(3);
        torch::Tensor summed;
        for (std::size_t s = 0; s < laterals.size(); ++s) {
            // The coarsest level has no convolution of its own here, since the bottleneck has
            // already applied a 3 × 3 one.
            torch::Tensor level = s < fpn_.size() ? fpn_[s](laterals[s]) : laterals[s];
            laterals[s].reset();
            if (s > 0) level = resize_bilinear(level, {height, width});
            // The parts carry no bias, and they use the padding of the whole convolution, so their
            // sum has its size and value up to rounding.
            torch::Tensor part =
                torch::conv2d(level, fused_weights_[s], {}, 1, fpn_bottleneck_->padding);
            level.reset();
            // The first part becomes the running sum and later ones are added into it, so no more
            // than two such tensors exist at once.
            summed = summed.defined() ? summed.add_(part) : std::move(part);
        }
        // Has to wait for the complete sum: the ReLU is not linear, so applying it to each part
        // would give a different result.
        const torch::Tensor fused = fpn_bottleneck_->normalised(summed);
        summed.reset();
        torch::Tensor logits = torch::conv2d(fused, classifier_weight_, classifier_bias_);
        // These logits have the finest level's size, a quarter of the input's on each side.
        if (!full_resolution_) return logits;
        return resize_bilinear(logits, input.sizes().slice(2));
    }

  private:
    // Declared first, hence initialised first; the initialisers of the members below read their
    // sizes from it.
    UperNetConvNextShape shape_;
    bool full_resolution_;
    torch::Tensor stem_weight_, stem_bias_;
    ChannelNorm stem_norm_;
    std::vector<Stage> stages_;
    std::vector<ConvModule> pooling_;
    std::optional<ConvModule> bottleneck_;
    std::vector<ConvModule> lateral_;
    std::vector<ConvModule> fpn_;
    std::optional<ConvModule> fpn_bottleneck_;
    // The fused convolution's weights over each level's channels.
    std::vector<torch::Tensor> fused_weights_;
    torch::Tensor classifier_weight_, classifier_bias_;
};

}  // namespace

// Works out depths and widths by probing names, so no separate configuration is needed for them.
// Pool scales cannot be seen here and keep the default of the struct.
UperNetConvNextShape upernet_convnext_shape(const NamedTensors& weights) {
    UperNetConvNextShape shape;
    for (std::size_t s = 0;; ++s) {
        std::int64_t blocks = 0;
        std::int64_t channels = 0;
        while (true) {
            const std::string name =
                fmt::format("backbone.encoder.stages.{}.layers.{}.dwconv.weight", s, blocks);
            const auto found = weights.find(name);
            // Counting ends at the first missing index, so blocks must be numbered from 0 without
            // gaps.
            if (found == weights.end()) break;
            // A depthwise weight has one filter per channel, so its first size is the stage's
            // width.
            channels = found->second.size(0);
            ++blocks;
        }
        // A stage without a block 0 ends the search, even if later stages exist.
        if (blocks == 0) break;
        shape.depths.push_back(blocks);
        shape.hidden_sizes.push_back(channels);
    }
    if (shape.depths.size() != 4) {
        throw NetworkError("the weights do not describe a ConvNeXt backbone of four stages");
    }
    const torch::Tensor& classifier =
        weight(weights, "decode_head.classifier.weight", {-1, -1, 1, 1});
    // A 1 × 1 convolution's weight is outputs by inputs, which gives the classes and then the
    // head's width.
    shape.classes = classifier.size(0);
    shape.head_channels = classifier.size(1);
    return shape;
}

std::unique_ptr<Network> make_upernet_convnext(const NamedTensors& weights, bool full_resolution) {
    UperNetConvNextShape shape = upernet_convnext_shape(weights);
    return std::make_unique<UperNetConvNext>(weights, std::move(shape), full_resolution);
}

}  // namespace palomir::ai::networks
