#pragma once

// LaMa's generator, the fast-Fourier-convolution ResNet of big-lama, with the
// parameter names of its published weights once the training checkpoint's
// "generator." is taken off ("model.1.ffc.convl2l", "model.5.conv1.ffc.convg2g.
// fu.conv_layer", "model.5.conv1.bn_g", ..., "model.34"). The picture and its
// mask (4 channels) go through a 7 × 7 convolution, three stride-2
// downsamplings (the last splits the channels into a local and a global part),
// the resnet blocks of fast Fourier convolutions, whose global part is
// convolved in the frequency domain (the spectral transform), three
// transposed-convolution upsamplings and a 7 × 7 convolution to RGB with a
// sigmoid. Every convolution pads by reflection; every normalisation is a
// batch norm with its running statistics (evaluation mode).

#include <torch/torch.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace palomir::ai::plugin {

struct LamaOptions {
    std::int64_t in_channels = 4;
    std::int64_t out_channels = 3;
    std::int64_t features = 64;
    std::int64_t downsamplings = 3;
    std::int64_t blocks = 18;
    // The part of the channels that is global in the resnet blocks.
    double global_ratio = 0.75;
    std::int64_t max_features = 1024;
};

// A pair of feature maps, the local part and the global part; a part that a
// layer does not have is an undefined tensor.
using LocalGlobal = std::pair<torch::Tensor, torch::Tensor>;

// The real and imaginary parts of the picture's two-dimensional real Fourier
// transform as channels, a 1 × 1 convolution, batch norm and ReLU on them, and
// the inverse transform back to the picture's size.
class FourierUnitImpl : public torch::nn::Module {
  public:
    FourierUnitImpl(std::int64_t in_channels, std::int64_t out_channels);
    torch::Tensor forward(const torch::Tensor& x);

  private:
    torch::nn::Conv2d conv_layer_{nullptr};
    torch::nn::BatchNorm2d bn_{nullptr};
};
TORCH_MODULE(FourierUnit);

// The global-to-global path: a 1 × 1 reduction to half the channels, the
// Fourier unit with a residual, and a 1 × 1 expansion.
class SpectralTransformImpl : public torch::nn::Module {
  public:
    SpectralTransformImpl(std::int64_t in_channels, std::int64_t out_channels);
    torch::Tensor forward(const torch::Tensor& x);

  private:
    torch::nn::Conv2d reduce_{nullptr}, conv2_{nullptr};
    torch::nn::BatchNorm2d reduce_norm_{nullptr};
    FourierUnit fu_{nullptr};
};
TORCH_MODULE(SpectralTransform);

// A fast Fourier convolution with its batch norms and ReLUs: local to local,
// local to global and global to local by convolution, global to global by the
// spectral transform.
class FfcBnActImpl : public torch::nn::Module {
  public:
    FfcBnActImpl(std::int64_t in_channels, std::int64_t out_channels, std::int64_t kernel,
                 std::int64_t stride, std::int64_t padding, double ratio_in, double ratio_out);
    LocalGlobal forward(const LocalGlobal& x);

  private:
    torch::nn::Conv2d l2l_{nullptr}, l2g_{nullptr}, g2l_{nullptr};
    SpectralTransform g2g_{nullptr};
    torch::nn::BatchNorm2d bn_l_{nullptr}, bn_g_{nullptr};
};
TORCH_MODULE(FfcBnAct);

class FfcResnetBlockImpl : public torch::nn::Module {
  public:
    FfcResnetBlockImpl(std::int64_t channels, double ratio);
    LocalGlobal forward(const LocalGlobal& x);

  private:
    FfcBnAct conv1_{nullptr}, conv2_{nullptr};
};
TORCH_MODULE(FfcResnetBlock);

class LamaImpl : public torch::nn::Module {
  public:
    explicit LamaImpl(const LamaOptions& options);
    // `input` (1, 4, H, W): the picture in [0, 1] and the mask (1 where the
    // picture is to be filled). The masked pixels are cleared before the
    // generator sees them, and only they take its output: the result is
    // (1, 3, H, W), the picture with its masked part painted. Sizes that are
    // not multiples of 8 are padded by reflection and the output cropped back.
    torch::Tensor forward(const torch::Tensor& input);
    // The generator alone on the masked picture and the mask, (1, 4, H, W)
    // with H and W multiples of 8.
    torch::Tensor generate(const torch::Tensor& input);

  private:
    std::int64_t in_channels_;
    std::int64_t multiple_;
    FfcBnAct head_{nullptr};
    std::vector<FfcBnAct> down_;
    std::vector<FfcResnetBlock> blocks_;
    std::vector<torch::nn::ConvTranspose2d> up_;
    std::vector<torch::nn::BatchNorm2d> up_norms_;
    torch::nn::Conv2d tail_{nullptr};
};
TORCH_MODULE(Lama);

}  // namespace palomir::ai::plugin
