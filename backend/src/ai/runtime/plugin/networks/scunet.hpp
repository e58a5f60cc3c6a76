#pragma once

// SCUNet, the denoising U-Net of swin-convolution blocks, with the parameter
// names of its published weights ("m_head.0", "m_down1.I" ... "m_up1.I",
// "m_tail.0"; each block's "conv1_1", "conv_block.{0,2}", "trans_block.{ln1,
// msa.{embedding_layer,relative_position_params,linear},ln2,mlp.{0,2}}",
// "conv1_2"). Heads of 32 channels, windows of 8; the picture is padded by
// reflection to a multiple of 64 and the output cropped back.

#include <torch/torch.h>

#include <cstdint>
#include <vector>

namespace palomir::ai::plugin {

struct ScunetOptions {
    std::int64_t in_channels = 3;
    // Blocks of each of the seven stages (down 1-3, body, up 3-1).
    std::vector<std::int64_t> config{4, 4, 4, 4, 4, 4, 4};
    std::int64_t dim = 64;
    // The training size: stages whose picture is then no larger than a window
    // do not shift their windows.
    std::int64_t input_resolution = 256;
};

class WindowSelfAttentionImpl : public torch::nn::Module {
  public:
    WindowSelfAttentionImpl(std::int64_t dim, bool shifted);
    // `x` (1, H, W, C).
    torch::Tensor forward(const torch::Tensor& x);

  private:
    std::int64_t heads_;
    bool shifted_;
    torch::nn::Linear embedding_layer_{nullptr}, linear_{nullptr};
    torch::Tensor relative_position_params_;
    torch::Tensor relation_;  // window² × window² rows and columns of the table
};
TORCH_MODULE(WindowSelfAttention);

class SwinConvBlockImpl : public torch::nn::Module {
  public:
    SwinConvBlockImpl(std::int64_t conv_dim, std::int64_t trans_dim, bool shifted);
    torch::Tensor forward(const torch::Tensor& x);

  private:
    std::int64_t conv_dim_;
    std::int64_t trans_dim_;
    torch::nn::Conv2d conv1_1_{nullptr}, conv1_2_{nullptr}, conv_a_{nullptr}, conv_b_{nullptr};
    torch::nn::LayerNorm ln1_{nullptr}, ln2_{nullptr};
    WindowSelfAttention msa_{nullptr};
    torch::nn::Linear fc1_{nullptr}, fc2_{nullptr};
};
TORCH_MODULE(SwinConvBlock);

class ScunetImpl : public torch::nn::Module {
  public:
    explicit ScunetImpl(const ScunetOptions& options);
    // `image` (1, in_channels, H, W) in [0, 1]; the denoised picture, not
    // clamped.
    torch::Tensor forward(const torch::Tensor& image);

  private:
    torch::nn::Sequential head_{nullptr}, down1_{nullptr}, down2_{nullptr}, down3_{nullptr},
        body_{nullptr}, up3_{nullptr}, up2_{nullptr}, up1_{nullptr}, tail_{nullptr};
};
TORCH_MODULE(Scunet);

}  // namespace palomir::ai::plugin
