#pragma once

// The residual-in-residual dense block network of Real-ESRGAN (RRDBNet), with
// the parameter names of its published weights ("conv_first", "body.N.rdbK.
// convJ", "conv_body", "conv_up1", "conv_up2", "conv_hr", "conv_last"). At
// scale 2 the picture is first folded into four times the channels at half
// the size (pixel unshuffle), then enlarged four times by two nearest-
// neighbour doublings, each followed by a convolution.

#include <torch/torch.h>

#include <cstdint>
#include <string>
#include <vector>

namespace palomir::ai::plugin {

struct RrdbOptions {
    std::int64_t in_channels = 3;
    std::int64_t out_channels = 3;
    // 1, 2 or 4: the published ×2 weights (RealESRGAN_x2plus) fold at 2.
    std::int64_t scale = 2;
    std::int64_t features = 64;
    std::int64_t blocks = 23;
    std::int64_t growth = 32;
};

// Five convolutions, each seeing the input and every output before it.
class ResidualDenseBlockImpl : public torch::nn::Module {
  public:
    ResidualDenseBlockImpl(std::int64_t features, std::int64_t growth);
    torch::Tensor forward(const torch::Tensor& x);

  private:
    std::vector<torch::nn::Conv2d> convs_;
};
TORCH_MODULE(ResidualDenseBlock);

class RrdbImpl : public torch::nn::Module {
  public:
    RrdbImpl(std::int64_t features, std::int64_t growth);
    torch::Tensor forward(const torch::Tensor& x);

  private:
    ResidualDenseBlock rdb1_{nullptr}, rdb2_{nullptr}, rdb3_{nullptr};
};
TORCH_MODULE(Rrdb);

class RrdbNetImpl : public torch::nn::Module {
  public:
    explicit RrdbNetImpl(const RrdbOptions& options);
    // `image` (1, in_channels, H, W), values in [0, 1]; the result is
    // (1, out_channels, H·scale, W·scale), not clamped. Sizes that the fold
    // does not divide are padded by reflection and the output cropped.
    torch::Tensor forward(const torch::Tensor& image);

  private:
    RrdbOptions options_;
    torch::nn::Conv2d conv_first_{nullptr};
    torch::nn::ModuleList body_{nullptr};
    torch::nn::Conv2d conv_body_{nullptr}, conv_up1_{nullptr}, conv_up2_{nullptr},
        conv_hr_{nullptr}, conv_last_{nullptr};
};
TORCH_MODULE(RrdbNet);

}  // namespace palomir::ai::plugin
