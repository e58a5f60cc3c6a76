#pragma once

// SwinIR, the image restoration network of residual Swin Transformer blocks,
// in its configuration for real-world super resolution (upsampler
// "nearest+conv", residual connection "1conv"), with the parameter names of
// its published weights ("conv_first", "patch_embed.norm",
// "layers.I.residual_group.blocks.J.{norm1,attn,norm2,mlp}", "layers.I.conv",
// "norm", "conv_after_body", "conv_before_upsample.0", "conv_up1",
// "conv_hr", "conv_last"). The published weights carry two buffers as well,
// each attention's relative position index and each shifted block's mask at
// the training size; both are read (the file must hold them) and used as
// upstream uses them.

#include <torch/torch.h>

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace palomir::ai::plugin {

struct SwinIrOptions {
    // The training picture size; the stored masks are of this size.
    std::int64_t image_size = 64;
    std::int64_t in_channels = 3;
    std::int64_t embed_dim = 180;
    std::vector<std::int64_t> depths{6, 6, 6, 6, 6, 6};
    std::vector<std::int64_t> heads{6, 6, 6, 6, 6, 6};
    std::int64_t window = 8;
    double mlp_ratio = 2.0;
    // 2 or 4.
    std::int64_t upscale = 2;
    double image_range = 1.0;
};

class WindowAttentionImpl : public torch::nn::Module {
  public:
    WindowAttentionImpl(std::int64_t dim, std::int64_t window, std::int64_t heads);
    // `windows` (windows, window², dim); `mask` (windows per picture,
    // window², window²) or undefined.
    torch::Tensor forward(const torch::Tensor& windows, const torch::Tensor& mask);

  private:
    std::int64_t window_;
    std::int64_t heads_;
    double scale_;
    torch::Tensor relative_position_bias_table_;
    torch::Tensor relative_position_index_;
    torch::nn::Linear qkv_{nullptr}, proj_{nullptr};
};
TORCH_MODULE(WindowAttention);

class SwinBlockImpl : public torch::nn::Module {
  public:
    SwinBlockImpl(const SwinIrOptions& options, std::int64_t heads, bool shifted);
    // `x` (1, height·width, dim).
    torch::Tensor forward(const torch::Tensor& x, std::int64_t height, std::int64_t width);

  private:
    torch::Tensor mask_for(std::int64_t height, std::int64_t width);

    std::int64_t window_;
    std::int64_t shift_;
    std::int64_t image_size_;
    torch::nn::LayerNorm norm1_{nullptr}, norm2_{nullptr};
    WindowAttention attn_{nullptr};
    torch::nn::Linear fc1_{nullptr}, fc2_{nullptr};
    // The mask of the training size (loaded), and those of other sizes as
    // they are met.
    torch::Tensor attn_mask_;
    std::map<std::pair<std::int64_t, std::int64_t>, torch::Tensor> masks_;
};
TORCH_MODULE(SwinBlock);

// A residual Swin Transformer block: a group of blocks, then a convolution,
// added to its input.
class ResidualSwinGroupImpl : public torch::nn::Module {
  public:
    ResidualSwinGroupImpl(const SwinIrOptions& options, std::int64_t depth, std::int64_t heads);
    torch::Tensor forward(const torch::Tensor& x, std::int64_t height, std::int64_t width);

  private:
    torch::nn::ModuleList blocks_{nullptr};
    torch::nn::Conv2d conv_{nullptr};
};
TORCH_MODULE(ResidualSwinGroup);

class SwinIrImpl : public torch::nn::Module {
  public:
    explicit SwinIrImpl(const SwinIrOptions& options);
    // `image` (1, 3, H, W), values in [0, 1]; the result (1, 3, H·upscale,
    // W·upscale), not clamped. Sizes that are not multiples of the window
    // are padded by reflection and the output cropped.
    torch::Tensor forward(const torch::Tensor& image);

  private:
    SwinIrOptions options_;
    torch::Tensor mean_;
    torch::nn::Conv2d conv_first_{nullptr};
    torch::nn::LayerNorm patch_norm_{nullptr};
    std::vector<ResidualSwinGroup> layers_;
    torch::nn::LayerNorm norm_{nullptr};
    torch::nn::Conv2d conv_after_body_{nullptr}, conv_before_upsample_{nullptr}, conv_up1_{nullptr},
        conv_up2_{nullptr}, conv_hr_{nullptr}, conv_last_{nullptr};
};
TORCH_MODULE(SwinIr);

}  // namespace palomir::ai::plugin
