/*
 * Enlarges a picture by running convolution features through groups of windowed attention blocks
 * and then through nearest-neighbour doubling and convolutions. Data changes between two layouts
 * on the way: (1, C, H, W) for convolutions and (1, H·W, C) for attention, so height and width
 * travel beside the tokens. Blocks alternate between plain and shifted windows, the shift letting
 * neighbouring windows exchange information and a mask keeping wrapped edges apart. Constructors
 * register submodules under the checkpoint's names, so those strings and the nesting decide which
 * weight goes where.
 */
#include "networks/swin_ir.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "networks/padding.hpp"

namespace palomir::ai::plugin {
namespace {

namespace F = torch::nn::functional;

torch::nn::Conv2d conv3(std::int64_t in, std::int64_t out) {
    return torch::nn::Conv2d(torch::nn::Conv2dOptions(in, out, 3).stride(1).padding(1));
}

torch::nn::LayerNorm layer_norm(std::int64_t dim) {
    return torch::nn::LayerNorm(torch::nn::LayerNormOptions({dim}).eps(1e-5));
}

torch::Tensor double_nearest(const torch::Tensor& x) {
    return F::interpolate(x, F::InterpolateFuncOptions()
                                 .scale_factor(std::vector<double>{2.0, 2.0})
                                 .mode(torch::kNearest));
}

// (1, H, W, C) → (windows, window, window, C)
torch::Tensor partition(const torch::Tensor& x, std::int64_t window) {
    // Height and width must be multiples of `window`, or the view throws. A 16 × 24 picture with
    // windows of 8 gives 2 · 3 = 6 windows, row by row.
    const std::int64_t height = x.size(1);
    const std::int64_t width = x.size(2);
    const std::int64_t channels = x.size(3);
    return x.view({x.size(0), height / window, window, width / window, window, channels})
        .permute({0, 1, 3, 2, 4, 5})
        .contiguous()
        .view({-1, window, window, channels});
}

// The inverse of `partition` for one picture of height × width.
torch::Tensor reverse(const torch::Tensor& windows, std::int64_t window, std::int64_t height,
                      std::int64_t width) {
    // The same permutation undoes itself, since it swaps the window-column axis with the
    // row-in-window axis. Windows must still be in the order `partition` gave them.
    return windows.view({-1, height / window, width / window, window, window, windows.size(3)})
        .permute({0, 1, 3, 2, 4, 5})
        .contiguous()
        .view({-1, height, width, windows.size(3)});
}

// For each pair of positions in a window, the row of the bias table of their
// offset.
torch::Tensor relative_position_index(std::int64_t window) {
    const torch::Tensor coords = torch::stack(
        torch::meshgrid({torch::arange(window), torch::arange(window)}, "ij"));  // 2, Wh, Ww
    const torch::Tensor flat = coords.flatten(1);                                // 2, N
    torch::Tensor relative = (flat.unsqueeze(2) - flat.unsqueeze(1))             // 2, N, N
                                 .permute({1, 2, 0})
                                 .contiguous();
    // Both offsets are moved to start at 0, and the row offset is scaled so that each pair gets
    // its own number. For a window of 8, offsets run from -7 to 7, and equal positions give 7 · 15
    // + 7 = 112. `select` returns views, so these in-place steps change `relative` itself.
    relative.select(2, 0).add_(window - 1).mul_(2 * window - 1);
    relative.select(2, 1).add_(window - 1);
    return relative.sum(-1);
}

// The mask of a shifted window's attention: positions of a window that came
// from different regions of the unshifted picture do not see each other.
torch::Tensor shifted_mask(std::int64_t height, std::int64_t width, std::int64_t window,
                           std::int64_t shift) {
    torch::Tensor regions = torch::zeros({1, height, width, 1});
    // The bands follow the picture after it was rolled: the last `shift` rows are those wrapped
    // round from the top. Height 64, window 8 and shift 4 give 0–56, 56–60 and 60–64.
    const std::array<std::pair<std::int64_t, std::int64_t>, 3> rows{
        {{0, height - window}, {height - window, height - shift}, {height - shift, height}}};
    const std::array<std::pair<std::int64_t, std::int64_t>, 3> columns{
        {{0, width - window}, {width - window, width - shift}, {width - shift, width}}};
    double label = 0;
    for (const auto& [top, bottom] : rows) {
        for (const auto& [left, right] : columns) {
            // With a height equal to the window the first band is empty and skipped. The label
            // still advances, so regions keep distinct numbers.
            if (bottom > top && right > left) {
                regions.slice(1, top, bottom).slice(2, left, right).fill_(label);
            }
            label += 1;
        }
    }
    const torch::Tensor windows = partition(regions, window).view({-1, window * window});
    // Broadcasting (windows, 1, N) against (windows, N, 1) compares every pair of positions, and
    // equal labels give 0. Other pairs get -100, which is added before the softmax and leaves them
    // a weight near zero.
    const torch::Tensor difference = windows.unsqueeze(1) - windows.unsqueeze(2);
    return torch::zeros_like(difference).masked_fill_(difference != 0, -100.0);
}

// The channels each head sees (the heads divide the dimension).
std::int64_t head_dim(std::int64_t dim, std::int64_t heads) { return dim / heads; }

}  // namespace

// `heads` must divide `dim`, as the reshape in `forward` splits the channels evenly. With 180
// channels and 6 heads each head sees 30, and the scale is 1/√30, about 0.18.
WindowAttentionImpl::WindowAttentionImpl(std::int64_t dim, std::int64_t window, std::int64_t heads)
    : window_(window),
      heads_(heads),
      scale_(1.0 / std::sqrt(static_cast<double>(head_dim(dim, heads)))) {
    // One row for each possible offset and one column for each head: 225 × 6 for a window of 8 and
    // 6 heads.
    relative_position_bias_table_ = register_parameter(
        "relative_position_bias_table", torch::zeros({(2 * window - 1) * (2 * window - 1), heads}));
    relative_position_index_ =
        register_buffer("relative_position_index", relative_position_index(window));
    qkv_ = register_module("qkv", torch::nn::Linear(dim, dim * 3));
    proj_ = register_module("proj", torch::nn::Linear(dim, dim));
}

torch::Tensor WindowAttentionImpl::forward(const torch::Tensor& windows,
                                           const torch::Tensor& mask) {
    const std::int64_t count = windows.size(0);
    const std::int64_t positions = windows.size(1);
    const std::int64_t dim = windows.size(2);
    // One linear layer yields queries, keys and values together; the permutation puts that axis of
    // 3 first and gives (3, windows, heads, positions, channels per head).
    const torch::Tensor qkv = qkv_->forward(windows)
                                  .reshape({count, positions, 3, heads_, dim / heads_})
                                  .permute({2, 0, 3, 1, 4});
    const torch::Tensor q = qkv[0] * scale_;
    torch::Tensor attention = torch::matmul(q, qkv[1].transpose(-2, -1));
    // Looks up a bias for each pair of positions: 64 positions take 4096 rows of the table, which
    // become a heads × 64 × 64 tensor shared by all windows.
    const torch::Tensor bias =
        relative_position_bias_table_.index({relative_position_index_.view(-1)})
            .view({positions, positions, -1})
            .permute({2, 0, 1})
            .contiguous();
    attention = attention + bias.unsqueeze(0);
    if (mask.defined()) {
        // `count` must be a multiple of the mask's windows. The view separates pictures from
        // windows so that each window meets its own mask, broadcast over pictures and heads.
        const std::int64_t per_picture = mask.size(0);
        attention =
            attention.view({count / per_picture, per_picture, heads_, positions, positions}) +
            mask.unsqueeze(1).unsqueeze(0);
        attention = attention.view({-1, heads_, positions, positions});
    }
    attention = torch::softmax(attention, -1);
    // The transpose brings the heads next to their channels, so the reshape joins them back into
    // `dim` before the projection mixes them.
    return proj_->forward(
        torch::matmul(attention, qkv[2]).transpose(1, 2).reshape({count, positions, dim}));
}

SwinBlockImpl::SwinBlockImpl(const SwinIrOptions& options, std::int64_t heads, bool shifted)
    : window_(options.window),
      shift_(shifted ? options.window / 2 : 0),
      image_size_(options.image_size) {
    // A training picture no larger than a window is one window, unshifted.
    if (options.image_size <= window_) {
        // Must come before the attention and the mask are built, because both take their sizes
        // from `window_`.
        shift_ = 0;
        window_ = options.image_size;
    }
    const std::int64_t dim = options.embed_dim;
    norm1_ = register_module("norm1", layer_norm(dim));
    attn_ = register_module("attn", WindowAttention(dim, window_, heads));
    norm2_ = register_module("norm2", layer_norm(dim));
    const auto hidden = static_cast<std::int64_t>(static_cast<double>(dim) * options.mlp_ratio);
    // A bare module that gives its two layers the names "mlp.fc1" and "mlp.fc2"; `forward` calls
    // the layers directly.
    auto mlp = register_module("mlp", std::make_shared<torch::nn::Module>("Mlp"));
    fc1_ = mlp->register_module("fc1", torch::nn::Linear(dim, hidden));
    fc2_ = mlp->register_module("fc2", torch::nn::Linear(hidden, dim));
    // Unshifted blocks register no mask, so their set of names differs from that of shifted ones.
    if (shift_ > 0) {
        attn_mask_ =
            register_buffer("attn_mask", shifted_mask(image_size_, image_size_, window_, shift_));
    }
}

torch::Tensor SwinBlockImpl::mask_for(std::int64_t height, std::int64_t width) {
    if (height == image_size_ && width == image_size_) return attn_mask_;
    // A size not met before makes an undefined tensor in the map, which the next line fills.
    // Entries stay for the life of the block, one for each size.
    auto& mask = masks_[{height, width}];
    if (!mask.defined()) mask = shifted_mask(height, width, window_, shift_);
    return mask;
}

torch::Tensor SwinBlockImpl::forward(const torch::Tensor& x, std::int64_t height,
                                     std::int64_t width) {
    const std::int64_t dim = x.size(2);
    torch::Tensor picture = norm1_->forward(x).view({1, height, width, dim});
    // With a shift of 4, row 4 moves to row 0 and rows 0–3 wrap to the bottom. The mask's bands
    // assume this direction, and the opposite roll after the attention puts the rows back.
    if (shift_ > 0) picture = torch::roll(picture, {-shift_, -shift_}, {1, 2});
    const torch::Tensor windows = partition(picture, window_).view({-1, window_ * window_, dim});
    const torch::Tensor attended =
        attn_->forward(windows, shift_ > 0 ? mask_for(height, width) : torch::Tensor());
    picture = reverse(attended.view({-1, window_, window_, dim}), window_, height, width);
    if (shift_ > 0) picture = torch::roll(picture, {shift_, shift_}, {1, 2});
    torch::Tensor out = x + picture.view({1, height * width, dim});
    const torch::Tensor hidden = torch::gelu(fc1_->forward(norm2_->forward(out)));
    // Adding in place is allowed because `out` is a new tensor. Doing so on `x` would overwrite
    // the tokens that the group still needs for its own residual sum.
    return out.add_(fc2_->forward(hidden));
}

ResidualSwinGroupImpl::ResidualSwinGroupImpl(const SwinIrOptions& options, std::int64_t depth,
                                             std::int64_t heads) {
    auto group =
        register_module("residual_group", std::make_shared<torch::nn::Module>("BasicLayer"));
    blocks_ = group->register_module("blocks", torch::nn::ModuleList());
    for (std::int64_t index = 0; index < depth; ++index) {
        // Even blocks use plain windows and odd ones shifted windows, starting with a plain one.
        blocks_->push_back(SwinBlock(options, heads, index % 2 == 1));
    }
    conv_ = register_module("conv", conv3(options.embed_dim, options.embed_dim));
}

torch::Tensor ResidualSwinGroupImpl::forward(const torch::Tensor& x, std::int64_t height,
                                             std::int64_t width) {
    torch::Tensor tokens = x;
    for (const auto& block : *blocks_)
        tokens = block->as<SwinBlock>()->forward(tokens, height, width);
    const std::int64_t dim = x.size(2);
    // Tokens go back to the channels-first layout for the convolution; the next line flattens its
    // result again so that it can be added to `x`.
    const torch::Tensor picture = tokens.transpose(1, 2).view({1, dim, height, width});
    return conv_->forward(picture).flatten(2).transpose(1, 2) + x;
}

SwinIrImpl::SwinIrImpl(const SwinIrOptions& options) : options_(options) {
    // Checked first because the loop below indexes `heads` by the positions of `depths`.
    TORCH_CHECK(options.depths.size() == options.heads.size(),
                "SwinIR has a head count for each group");
    TORCH_CHECK(options.upscale == 2 || options.upscale == 4, "SwinIR enlarges 2 or 4 times");
    // A plain member, not a registered buffer, so it adds no name to those expected of the
    // weights.
    mean_ = options.in_channels == 3 ? torch::tensor({0.4488F, 0.4371F, 0.4040F}).view({1, 3, 1, 1})
                                     : torch::zeros({1, 1, 1, 1});
    const std::int64_t dim = options.embed_dim;
    constexpr std::int64_t features = 64;
    conv_first_ = register_module("conv_first", conv3(options.in_channels, dim));
    auto patch_embed =
        register_module("patch_embed", std::make_shared<torch::nn::Module>("PatchEmbed"));
    patch_norm_ = patch_embed->register_module("norm", layer_norm(dim));
    auto layers = register_module("layers", torch::nn::ModuleList());
    for (std::size_t index = 0; index < options.depths.size(); ++index) {
        // The vector and the registered list hold the same modules: the list supplies the names
        // "layers.I", the vector typed calls in `forward`.
        layers_.push_back(ResidualSwinGroup(options, options.depths[index], options.heads[index]));
        layers->push_back(layers_.back());
    }
    norm_ = register_module("norm", layer_norm(dim));
    conv_after_body_ = register_module("conv_after_body", conv3(dim, dim));
    auto before = register_module("conv_before_upsample", torch::nn::Sequential());
    // Sits at index 0 of a Sequential for its name "conv_before_upsample.0"; the activation after
    // it has no weights and is applied in `forward`.
    conv_before_upsample_ = conv3(dim, features);
    before->push_back(conv_before_upsample_);
    conv_up1_ = register_module("conv_up1", conv3(features, features));
    // Stays null for an enlargement of 2, which `forward` tests to leave out the second doubling.
    if (options.upscale == 4) conv_up2_ = register_module("conv_up2", conv3(features, features));
    conv_hr_ = register_module("conv_hr", conv3(features, features));
    conv_last_ = register_module("conv_last", conv3(features, options.in_channels));
}

torch::Tensor SwinIrImpl::forward(const torch::Tensor& image) {
    const std::int64_t height = image.size(2);
    const std::int64_t width = image.size(3);
    // A 100 × 130 picture with windows of 8 is processed as 104 × 136, so that it divides into
    // whole windows.
    torch::Tensor x = (pad_to_multiple(image, options_.window) - mean_) * options_.image_range;
    const std::int64_t padded_height = x.size(2);
    const std::int64_t padded_width = x.size(3);

    x = conv_first_->forward(x);
    torch::Tensor tokens = patch_norm_->forward(x.flatten(2).transpose(1, 2));
    for (auto& layer : layers_) tokens = layer->forward(tokens, padded_height, padded_width);
    tokens = norm_->forward(tokens);
    const torch::Tensor features =
        tokens.transpose(1, 2).reshape({1, options_.embed_dim, padded_height, padded_width});
    // The long residual: the groups need to learn just a correction to the first convolution's
    // features.
    x = conv_after_body_->forward(features) + x;

    // The slope here is 0.01 and 0.2 further down. The weights belong to these slopes, and a
    // change would alter the picture without any loading error.
    x = torch::leaky_relu(conv_before_upsample_->forward(x), 0.01);
    x = torch::leaky_relu(conv_up1_->forward(double_nearest(x)), 0.2);
    if (conv_up2_) x = torch::leaky_relu(conv_up2_->forward(double_nearest(x)), 0.2);
    x = conv_last_->forward(torch::leaky_relu(conv_hr_->forward(x), 0.2));
    // Undoes the normalisation done at the start, in reverse order.
    x = x / options_.image_range + mean_;
    // Crops from the top left, which relies on the padding being at the bottom and right: 208 ×
    // 272 becomes 200 × 260 at an enlargement of 2.
    return x.slice(2, 0, height * options_.upscale).slice(3, 0, width * options_.upscale);
}

}  // namespace palomir::ai::plugin
