#include "networks/rrdb_net.hpp"

#include <utility>

#include "networks/padding.hpp"

namespace palomir::ai::plugin {
namespace {

namespace F = torch::nn::functional;

constexpr double k_slope = 0.2;
// Each dense block and each group of three adds its result scaled by this.
constexpr double k_residual_scale = 0.2;

torch::nn::Conv2d conv3(std::int64_t in, std::int64_t out) {
    return torch::nn::Conv2d(torch::nn::Conv2dOptions(in, out, 3).stride(1).padding(1));
}

torch::Tensor lrelu(torch::Tensor x) { return torch::leaky_relu_(x, k_slope); }

torch::Tensor double_nearest(const torch::Tensor& x) {
    return F::interpolate(x, F::InterpolateFuncOptions()
                                 .scale_factor(std::vector<double>{2.0, 2.0})
                                 .mode(torch::kNearest));
}

}  // namespace

ResidualDenseBlockImpl::ResidualDenseBlockImpl(std::int64_t features, std::int64_t growth) {
    for (std::int64_t index = 0; index < 5; ++index) {
        const std::int64_t out = index == 4 ? features : growth;
        convs_.push_back(register_module("conv" + std::to_string(index + 1),
                                         conv3(features + index * growth, out)));
    }
}

torch::Tensor ResidualDenseBlockImpl::forward(const torch::Tensor& x) {
    if (x.size(0) != 1 || !x.is_contiguous()) {
        std::vector<torch::Tensor> seen{x};
        for (std::size_t index = 0; index + 1 < convs_.size(); ++index) {
            seen.push_back(lrelu(convs_[index]->forward(torch::cat(seen, 1))));
        }
        return convs_.back()->forward(torch::cat(seen, 1)).mul_(k_residual_scale).add_(x);
    }
    // One picture's planes: the first channels of one buffer are a contiguous block, so
    // each convolution reads the input and the outputs before it where they lie, and each
    // output is copied once into its place, instead of every step concatenating all the
    // planes seen so far anew.
    const std::int64_t features = x.size(1);
    std::int64_t filled = features;
    std::int64_t total = features;
    for (std::size_t index = 0; index + 1 < convs_.size(); ++index) {
        total += convs_[index]->options.out_channels();
    }
    torch::Tensor seen = torch::empty({1, total, x.size(2), x.size(3)}, x.options());
    seen.narrow(1, 0, features).copy_(x);
    for (std::size_t index = 0; index + 1 < convs_.size(); ++index) {
        const torch::Tensor out = convs_[index]->forward(seen.narrow(1, 0, filled));
        lrelu(seen.narrow(1, filled, out.size(1)).copy_(out));
        filled += out.size(1);
    }
    return convs_.back()->forward(seen).mul_(k_residual_scale).add_(x);
}

RrdbImpl::RrdbImpl(std::int64_t features, std::int64_t growth)
    : rdb1_(register_module("rdb1", ResidualDenseBlock(features, growth))),
      rdb2_(register_module("rdb2", ResidualDenseBlock(features, growth))),
      rdb3_(register_module("rdb3", ResidualDenseBlock(features, growth))) {}

torch::Tensor RrdbImpl::forward(const torch::Tensor& x) {
    return rdb3_->forward(rdb2_->forward(rdb1_->forward(x))).mul_(k_residual_scale).add_(x);
}

RrdbNetImpl::RrdbNetImpl(const RrdbOptions& options) : options_(options) {
    const std::int64_t fold = options.scale == 2 ? 2 : options.scale == 1 ? 4 : 1;
    conv_first_ =
        register_module("conv_first", conv3(options.in_channels * fold * fold, options.features));
    body_ = register_module("body", torch::nn::ModuleList());
    for (std::int64_t index = 0; index < options.blocks; ++index) {
        body_->push_back(Rrdb(options.features, options.growth));
    }
    conv_body_ = register_module("conv_body", conv3(options.features, options.features));
    conv_up1_ = register_module("conv_up1", conv3(options.features, options.features));
    conv_up2_ = register_module("conv_up2", conv3(options.features, options.features));
    conv_hr_ = register_module("conv_hr", conv3(options.features, options.features));
    conv_last_ = register_module("conv_last", conv3(options.features, options.out_channels));
}

torch::Tensor RrdbNetImpl::forward(const torch::Tensor& image) {
    const std::int64_t fold = options_.scale == 2 ? 2 : options_.scale == 1 ? 4 : 1;
    const std::int64_t height = image.size(2);
    const std::int64_t width = image.size(3);
    torch::Tensor feat = image;
    if (fold > 1) feat = torch::pixel_unshuffle(pad_to_multiple(image, fold), fold);
    feat = conv_first_->forward(feat);
    torch::Tensor body = feat;
    for (const auto& block : *body_) body = block->as<Rrdb>()->forward(body);
    feat = feat + conv_body_->forward(body);
    body.reset();
    // The enlarged end runs with the channels side by side: given planes, the
    // convolution library copies every input and output into that order and
    // back, which doubled the memory of these largest tensors (four planes of
    // 256 MiB at a 512-pixel tile) and took a third longer. The body stays in
    // planes, where its concatenations along the channels are plain copies.
    // Each step drops its input before the next.
    feat = feat.contiguous(torch::MemoryFormat::ChannelsLast);
    feat = lrelu(conv_up1_->forward(double_nearest(std::exchange(feat, {}))));
    feat = lrelu(conv_up2_->forward(double_nearest(std::exchange(feat, {}))));
    feat = lrelu(conv_hr_->forward(std::exchange(feat, {})));
    torch::Tensor out = conv_last_->forward(std::exchange(feat, {}));
    if (fold > 1) {
        out = out.slice(2, 0, height * options_.scale).slice(3, 0, width * options_.scale);
    }
    return out.contiguous();
}

}  // namespace palomir::ai::plugin
