/*
 * Fills the masked part of a picture with a convolutional generator and leaves the rest as it was.
 * The outer pass pads the input, clears the masked pixels, runs the generator, blends its output
 * with the picture by the mask and crops the padding off. Inside, features travel as a local and a
 * global pair, in which an undefined tensor stands for a missing part; the pair is joined before
 * upsampling. Modules are registered under the names and indices of the published weights, so
 * changing the order of construction would stop those weights from loading.
 */
#include "networks/lama.hpp"

#include <algorithm>
#include <string>

#include "networks/padding.hpp"

namespace palomir::ai::plugin {
namespace {

namespace F = torch::nn::functional;

// There is no bias because a batch norm with its own shift follows the sum of these convolutions.
torch::nn::Conv2d reflect_conv(std::int64_t in, std::int64_t out, std::int64_t kernel,
                               std::int64_t stride, std::int64_t padding) {
    return torch::nn::Conv2d(torch::nn::Conv2dOptions(in, out, kernel)
                                 .stride(stride)
                                 .padding(padding)
                                 .bias(false)
                                 .padding_mode(torch::kReflect));
}

torch::nn::Conv2d pointwise(std::int64_t in, std::int64_t out) {
    return torch::nn::Conv2d(torch::nn::Conv2dOptions(in, out, 1).bias(false));
}

// The sum of the parts that exist; undefined when none does.
torch::Tensor sum_of(const torch::Tensor& a, const torch::Tensor& b) {
    if (!a.defined()) return b;
    if (!b.defined()) return a;
    return a + b;
}

// Pads all four sides alike. Reflection needs each side of x to be longer than `by`.
torch::Tensor reflect_pad(const torch::Tensor& x, std::int64_t by) {
    return F::pad(x, F::PadFuncOptions({by, by, by, by}).mode(torch::kReflect));
}

}  // namespace

FourierUnitImpl::FourierUnitImpl(std::int64_t in_channels, std::int64_t out_channels)
    : conv_layer_(register_module("conv_layer", pointwise(2 * in_channels, 2 * out_channels))),
      bn_(register_module("bn", torch::nn::BatchNorm2d(2 * out_channels))) {}

torch::Tensor FourierUnitImpl::forward(const torch::Tensor& x) {
    const std::int64_t height = x.size(2);
    const std::int64_t width = x.size(3);
    // (1, C, H, W/2+1) complex, as (1, C, H, W/2+1, 2): each channel's real
    // part, then its imaginary part, as channels 2c and 2c + 1.
    const torch::Tensor spectrum =
        torch::view_as_real(torch::fft::rfftn(x, c10::nullopt, {{-2, -1}}, "ortho"));
    const std::int64_t columns = spectrum.size(3);
    // The pair of real and imaginary parts moves next to the channels before merging, which gives
    // the interleaved order the weights expect; reshaping without the permute would mix parts with
    // columns.
    torch::Tensor y = spectrum.permute({0, 1, 4, 2, 3}).reshape({x.size(0), -1, height, columns});
    y = torch::relu(bn_->forward(conv_layer_->forward(y)));
    // Undoes the merge on the convolution's output. The complex view needs each real and imaginary
    // pair adjacent in memory, hence the contiguous copy.
    y = y.view({x.size(0), -1, 2, height, columns}).permute({0, 1, 3, 4, 2}).contiguous();
    // The size is passed because the half spectrum does not tell it: widths 64 and 65 both have 33
    // columns. The "ortho" scaling must match the forward transform's.
    return torch::fft::irfftn(torch::view_as_complex(y), {{height, width}}, {{-2, -1}}, "ortho");
}

SpectralTransformImpl::SpectralTransformImpl(std::int64_t in_channels, std::int64_t out_channels) {
    const std::int64_t half = out_channels / 2;
    // The sequence gives the weights the names "conv1.0" and "conv1.1"; the members keep handles
    // to the same modules, and the ReLU, which has no weights, is applied in `forward`.
    auto conv1 = register_module("conv1", torch::nn::Sequential());
    reduce_ = pointwise(in_channels, half);
    reduce_norm_ = torch::nn::BatchNorm2d(half);
    conv1->push_back(reduce_);
    conv1->push_back(reduce_norm_);
    fu_ = register_module("fu", FourierUnit(half, half));
    conv2_ = register_module("conv2", pointwise(half, out_channels));
}

torch::Tensor SpectralTransformImpl::forward(const torch::Tensor& x) {
    const torch::Tensor reduced = torch::relu(reduce_norm_->forward(reduce_->forward(x)));
    return conv2_->forward(reduced + fu_->forward(reduced));
}

FfcBnActImpl::FfcBnActImpl(std::int64_t in_channels, std::int64_t out_channels, std::int64_t kernel,
                           std::int64_t stride, std::int64_t padding, double ratio_in,
                           double ratio_out) {
    // The product is cut to a whole number and the local part takes the remainder, so the two
    // always add up to the full count: 512 channels at 0.75 give 384 global and 128 local.
    const auto in_global = static_cast<std::int64_t>(static_cast<double>(in_channels) * ratio_in);
    const std::int64_t in_local = in_channels - in_global;
    const auto out_global =
        static_cast<std::int64_t>(static_cast<double>(out_channels) * ratio_out);
    const std::int64_t out_local = out_channels - out_global;
    // An empty module that only adds "ffc." to the names of the paths; the norms below are
    // registered outside it.
    auto ffc = register_module("ffc", std::make_shared<torch::nn::Module>("FFC"));
    // A path exists only when both its ends have channels. The last downsampling, 256 local
    // channels to 128 local and 384 global, thus has just the two paths that start from local.
    if (in_local > 0 && out_local > 0) {
        l2l_ = ffc->register_module("convl2l",
                                    reflect_conv(in_local, out_local, kernel, stride, padding));
    }
    if (in_local > 0 && out_global > 0) {
        l2g_ = ffc->register_module("convl2g",
                                    reflect_conv(in_local, out_global, kernel, stride, padding));
    }
    if (in_global > 0 && out_local > 0) {
        g2l_ = ffc->register_module("convg2l",
                                    reflect_conv(in_global, out_local, kernel, stride, padding));
    }
    if (in_global > 0 && out_global > 0) {
        // A stride above 1 would shrink the local-to-global output but not the spectral one, and
        // the two could not be added.
        TORCH_CHECK(stride == 1, "the spectral transform of big-lama keeps the picture's size");
        g2g_ = ffc->register_module("convg2g", SpectralTransform(in_global, out_global));
    }
    if (out_local > 0) bn_l_ = register_module("bn_l", torch::nn::BatchNorm2d(out_local));
    if (out_global > 0) bn_g_ = register_module("bn_g", torch::nn::BatchNorm2d(out_global));
}

LocalGlobal FfcBnActImpl::forward(const LocalGlobal& x) {
    const auto& [local, global] = x;
    torch::Tensor out_local;
    torch::Tensor out_global;
    // A null norm means that this output has no channels, and its tensor stays undefined for the
    // next layer.
    if (bn_l_) {
        out_local = sum_of(l2l_ && local.defined() ? l2l_->forward(local) : torch::Tensor(),
                           g2l_ && global.defined() ? g2l_->forward(global) : torch::Tensor());
        // Both paths are summed first and then share one norm and ReLU.
        out_local = torch::relu(bn_l_->forward(out_local));
    }
    if (bn_g_) {
        out_global = sum_of(l2g_ && local.defined() ? l2g_->forward(local) : torch::Tensor(),
                            g2g_ && global.defined() ? g2g_->forward(global) : torch::Tensor());
        out_global = torch::relu(bn_g_->forward(out_global));
    }
    return {out_local, out_global};
}

FfcResnetBlockImpl::FfcResnetBlockImpl(std::int64_t channels, double ratio)
    : conv1_(register_module("conv1", FfcBnAct(channels, channels, 3, 1, 1, ratio, ratio))),
      conv2_(register_module("conv2", FfcBnAct(channels, channels, 3, 1, 1, ratio, ratio))) {}

// Stride 1 and padding 1 on 3 x 3 kernels keep the size, so the input can be added back to each
// part. No activation follows the sum.
LocalGlobal FfcResnetBlockImpl::forward(const LocalGlobal& x) {
    const auto [local, global] = conv2_->forward(conv1_->forward(x));
    return {sum_of(x.first, local), sum_of(x.second, global)};
}

// Each downsampling halves the size, so the default three make `multiple_` 8.
LamaImpl::LamaImpl(const LamaOptions& options)
    : in_channels_(options.in_channels), multiple_(std::int64_t{1} << options.downsamplings) {
    // The upstream generator is one sequence; its indices are the names of
    // the published weights (reflection pads, ReLUs and the concatenation of
    // the two parts hold an index but no weights).
    auto model = register_module("model", std::make_shared<torch::nn::Module>("Sequential"));
    // Index 0 is the first reflection pad. With the default options the head is 1, the
    // downsamplings 2 to 4, the blocks 5 to 22, the concatenation 23, the upsamplings 24 to 32,
    // the last pad 33 and the tail 34.
    std::int64_t index = 1;
    const auto next = [&index] { return std::to_string(index++); };
    // Channels double with each level up to the cap: 64, 128, 256 and 512 by default, which stays
    // below 1024.
    const auto features = [&](std::int64_t multiplier) {
        return std::min(options.max_features, options.features * multiplier);
    };
    head_ = model->register_module(
        next(), FfcBnAct(options.in_channels, options.features, 7, 1, 0, 0.0, 0.0));
    for (std::int64_t i = 0; i < options.downsamplings; ++i) {
        const std::int64_t multiplier = std::int64_t{1} << i;
        // Only the last downsampling creates a global part; the layers before it are purely local.
        const double ratio_out = i == options.downsamplings - 1 ? options.global_ratio : 0.0;
        down_.push_back(model->register_module(
            next(),
            FfcBnAct(features(multiplier), features(2 * multiplier), 3, 2, 1, 0.0, ratio_out)));
    }
    const std::int64_t bottleneck = features(std::int64_t{1} << options.downsamplings);
    for (std::int64_t i = 0; i < options.blocks; ++i) {
        blocks_.push_back(
            model->register_module(next(), FfcResnetBlock(bottleneck, options.global_ratio)));
    }
    ++index;  // the concatenation
    for (std::int64_t i = 0; i < options.downsamplings; ++i) {
        const std::int64_t multiplier = std::int64_t{1} << (options.downsamplings - i);
        const std::int64_t out = features(multiplier / 2);
        up_.push_back(model->register_module(
            next(), torch::nn::ConvTranspose2d(
                        torch::nn::ConvTranspose2dOptions(features(multiplier), out, 3)
                            .stride(2)
                            .padding(1)
                            .output_padding(1))));
        up_norms_.push_back(model->register_module(next(), torch::nn::BatchNorm2d(out)));
        ++index;  // the ReLU
    }
    ++index;  // the reflection pad
    tail_ = model->register_module(next(), torch::nn::Conv2d(torch::nn::Conv2dOptions(
                                               options.features, options.out_channels, 7)));
}

torch::Tensor LamaImpl::generate(const torch::Tensor& input) {
    // The head has no padding of its own, so the 3 pixels added here keep the size under its 7 x 7
    // kernel.
    LocalGlobal x = head_->forward({reflect_pad(input, 3), torch::Tensor()});
    for (auto& down : down_) x = down->forward(x);
    for (auto& block : blocks_) x = block->forward(x);
    // Local channels come first, then global; the upsampling weights depend on this order.
    torch::Tensor y = x.second.defined() ? torch::cat({x.first, x.second}, 1) : x.first;
    for (std::size_t i = 0; i < up_.size(); ++i) {
        y = torch::relu(up_norms_[i]->forward(up_[i]->forward(y)));
    }
    return torch::sigmoid(tail_->forward(reflect_pad(y, 3)));
}

torch::Tensor LamaImpl::forward(const torch::Tensor& input) {
    TORCH_CHECK(input.dim() == 4 && input.size(1) == in_channels_,
                "LaMa takes the picture and its mask");
    const std::int64_t height = input.size(2);
    const std::int64_t width = input.size(3);
    // Picture and mask are padded together and so stay aligned.
    const torch::Tensor padded = pad_to_multiple(input, multiple_);
    const std::int64_t colours = in_channels_ - 1;
    const torch::Tensor picture = padded.narrow(1, 0, colours);
    const torch::Tensor mask = padded.narrow(1, colours, 1);
    const torch::Tensor kept = 1 - mask;
    const torch::Tensor painted = generate(torch::cat({picture * kept, mask}, 1));
    // A fractional mask blends: with mask 0.25, painted 0.4 and picture 0.8 the result is 0.1 +
    // 0.6 = 0.7. Where the mask is 0 the picture's own value comes back.
    const torch::Tensor result = mask * painted + kept * picture;
    // Keeps the first rows and columns, so the result has the size of the input.
    return result.slice(2, 0, height).slice(3, 0, width);
}

}  // namespace palomir::ai::plugin
