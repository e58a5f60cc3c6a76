/*
 * A U-shaped image network: three stages that halve the size, a body, and three that double it
 * again, with the matching earlier result added before each step up. Its blocks split the channels
 * between a convolution path and a window attention path, then merge them. ScunetImpl pads the
 * picture so that the windows fit at each depth, and crops the result to the original size.
 * Attention reshapes with a batch extent of 1, so pictures run one at a time. The names and order
 * in which modules are registered form the parameter names, so they have to agree with the
 * weights.
 */
#include "networks/scunet.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "networks/padding.hpp"

namespace palomir::ai::plugin {
namespace {

constexpr std::int64_t k_head_dim = 32;
constexpr std::int64_t k_window = 8;
// Three halvings times the window, 8 x 8: a side of 64 is 8 at the body, exactly one window.
constexpr std::int64_t k_multiple = 64;

torch::nn::Conv2d conv(std::int64_t in, std::int64_t out, std::int64_t kernel, std::int64_t stride,
                       std::int64_t padding, bool bias) {
    return torch::nn::Conv2d(
        torch::nn::Conv2dOptions(in, out, kernel).stride(stride).padding(padding).bias(bias));
}

// For the windows of a picture of `rows` × `columns` windows shifted by half
// a window: which query and key positions of the last row and column of
// windows came from different sides of the picture's edge.
torch::Tensor shift_mask(std::int64_t rows, std::int64_t columns) {
    const std::int64_t p = k_window;
    // With a window of 8 this is 4. After the roll, positions 0 to 3 of the last window come from
    // the far edge of the picture and 4 to 7 from the near edge, wrapped round.
    const std::int64_t s = p - k_window / 2;
    // The axes are window row, window column, query row, query column, key row and key column;
    // true forbids the pair.
    torch::Tensor mask = torch::zeros({rows, columns, p, p, p, p}, torch::kBool);
    using torch::indexing::None;
    using torch::indexing::Slice;
    mask.index_put_({-1, Slice(), Slice(None, s), Slice(), Slice(s, None), Slice()}, true);
    mask.index_put_({-1, Slice(), Slice(s, None), Slice(), Slice(None, s), Slice()}, true);
    // The same for the last column of windows. The corner window gets both rules, which leaves it
    // four separate groups of 4 x 4 positions.
    mask.index_put_({Slice(), -1, Slice(), Slice(None, s), Slice(), Slice(s, None)}, true);
    mask.index_put_({Slice(), -1, Slice(), Slice(s, None), Slice(), Slice(None, s)}, true);
    // The two leading ones broadcast over the heads and the batch.
    return mask.reshape({1, 1, rows * columns, p * p, p * p});
}

}  // namespace

// The heads put together must give back dim channels for the final linear layer, so dim has to be
// a multiple of 32.
WindowSelfAttentionImpl::WindowSelfAttentionImpl(std::int64_t dim, bool shifted)
    : heads_(dim / k_head_dim), shifted_(shifted) {
    embedding_layer_ = register_module("embedding_layer", torch::nn::Linear(dim, 3 * dim));
    relative_position_params_ = register_parameter(
        "relative_position_params", torch::zeros({heads_, 2 * k_window - 1, 2 * k_window - 1}));
    linear_ = register_module("linear", torch::nn::Linear(dim, dim));
    const torch::Tensor rows = torch::arange(k_window).repeat_interleave(k_window);
    const torch::Tensor columns = torch::arange(k_window).repeat(k_window);
    const torch::Tensor cord = torch::stack({rows, columns}, 1);  // window², 2
    // Row and column differences between two positions run from -7 to 7; adding 7 makes them
    // indices 0 to 14 into the 15 x 15 table of each head. A position paired with itself reads
    // entry (7, 7). This is not registered, so it is not among the entries the weights fill.
    relation_ = cord.unsqueeze(1) - cord.unsqueeze(0) + (k_window - 1);
}

// Takes and returns 1 x height x width x channels, with both sides multiples of the window.
torch::Tensor WindowSelfAttentionImpl::forward(const torch::Tensor& input) {
    constexpr std::int64_t p = k_window;
    const std::int64_t height = input.size(1);
    const std::int64_t width = input.size(2);
    const std::int64_t channels = input.size(3);
    const std::int64_t rows = height / p;
    const std::int64_t columns = width / p;
    torch::Tensor x = input;
    // Moving the picture up and left by 4 makes the windows straddle the borders of the unshifted
    // ones, so information crosses them from block to block.
    if (shifted_) x = torch::roll(x, {-(p / 2), -(p / 2)}, {1, 2});
    // b (w1 p1) (w2 p2) c -> b (w1 w2) (p1 p2) c
    x = x.view({1, rows, p, columns, p, channels})
            .permute({0, 1, 3, 2, 4, 5})
            .reshape({1, rows * columns, p * p, channels});
    // (3·heads, b, windows, positions, head channels)
    const torch::Tensor qkv = embedding_layer_->forward(x)
                                  .view({1, rows * columns, p * p, 3 * heads_, k_head_dim})
                                  .permute({3, 0, 1, 2, 4});
    // Queries, keys and values are consecutive thirds along the heads axis; the trained weights of
    // the embedding layer depend on this order.
    const torch::Tensor q = qkv.narrow(0, 0, heads_);
    const torch::Tensor k = qkv.narrow(0, heads_, heads_);
    const torch::Tensor v = qkv.narrow(0, 2 * heads_, heads_);
    torch::Tensor sim =
        torch::matmul(q, k.transpose(-2, -1)) * (1.0 / std::sqrt(static_cast<double>(k_head_dim)));
    // Two 64 x 64 index tensors pick one value per head and pair of positions, giving heads x 64 x
    // 64; the view below adds the batch and window axes.
    const torch::Tensor bias = relative_position_params_.index(
        {torch::indexing::Slice(), relation_.select(2, 0), relation_.select(2, 1)});
    sim = sim + bias.view({heads_, 1, 1, p * p, p * p});
    if (shifted_) {
        // Minus infinity becomes a weight of zero in the softmax. Every query keeps at least its
        // own group of 16 positions, so no row is masked entirely, which would give NaN. The mask
        // is built from the current window counts, so the picture's size may change between calls.
        sim = sim.masked_fill_(shift_mask(rows, columns), -std::numeric_limits<float>::infinity());
    }
    const torch::Tensor probabilities = torch::softmax(sim, -1);
    // h b w p c -> b w p (h c)
    torch::Tensor output = torch::matmul(probabilities, v)
                               .permute({1, 2, 3, 0, 4})
                               .reshape({1, rows * columns, p * p, heads_ * k_head_dim});
    output = linear_->forward(output);
    // b (w1 w2) (p1 p2) c -> b (w1 p1) (w2 p2) c
    output = output.view({1, rows, columns, p, p, channels})
                 .permute({0, 1, 3, 2, 4, 5})
                 .reshape({1, height, width, channels});
    // Undoes the first roll, so the result lines up again with the input it is added to.
    if (shifted_) output = torch::roll(output, {p / 2, p / 2}, {1, 2});
    return output;
}

SwinConvBlockImpl::SwinConvBlockImpl(std::int64_t conv_dim, std::int64_t trans_dim, bool shifted)
    : conv_dim_(conv_dim), trans_dim_(trans_dim) {
    const std::int64_t both = conv_dim + trans_dim;
    // A bare module that only adds a level to the names, such as trans_block.ln1.
    auto trans = register_module("trans_block", std::make_shared<torch::nn::Module>("Block"));
    ln1_ = trans->register_module("ln1",
                                  torch::nn::LayerNorm(torch::nn::LayerNormOptions({trans_dim})));
    msa_ = trans->register_module("msa", WindowSelfAttention(trans_dim, shifted));
    ln2_ = trans->register_module("ln2",
                                  torch::nn::LayerNorm(torch::nn::LayerNormOptions({trans_dim})));
    auto mlp = trans->register_module("mlp", torch::nn::Sequential());
    fc1_ = torch::nn::Linear(trans_dim, 4 * trans_dim);
    fc2_ = torch::nn::Linear(4 * trans_dim, trans_dim);
    // The sequence and the member share one layer, so weights loaded through the module tree reach
    // forward, which calls the members directly. The activation has no weights but takes index 1,
    // which makes the second layer mlp.2; conv_block below works alike.
    mlp->push_back(fc1_);
    mlp->push_back(torch::nn::GELU());
    mlp->push_back(fc2_);
    conv1_1_ = register_module("conv1_1", conv(both, both, 1, 1, 0, true));
    conv1_2_ = register_module("conv1_2", conv(both, both, 1, 1, 0, true));
    auto block = register_module("conv_block", torch::nn::Sequential());
    conv_a_ = conv(conv_dim, conv_dim, 3, 1, 1, false);
    conv_b_ = conv(conv_dim, conv_dim, 3, 1, 1, false);
    block->push_back(conv_a_);
    block->push_back(torch::nn::ReLU());
    block->push_back(conv_b_);
}

torch::Tensor SwinConvBlockImpl::forward(const torch::Tensor& x) {
    // The 1 x 1 convolution mixes all channels before the split, so both paths see information
    // from the other.
    const auto parts = torch::split(conv1_1_->forward(x), {conv_dim_, trans_dim_}, 1);
    const torch::Tensor conv_x =
        conv_b_->forward(torch::relu(conv_a_->forward(parts[0]))) + parts[0];
    // Layer norm, attention and the linear layers work on the last axis, so the channels move
    // there and go back before the concatenation.
    torch::Tensor trans_x = parts[1].permute({0, 2, 3, 1});
    trans_x = trans_x + msa_->forward(ln1_->forward(trans_x));
    trans_x = trans_x + fc2_->forward(torch::gelu(fc1_->forward(ln2_->forward(trans_x))));
    trans_x = trans_x.permute({0, 3, 1, 2});
    return x + conv1_2_->forward(torch::cat({conv_x, trans_x}, 1));
}

ScunetImpl::ScunetImpl(const ScunetOptions& options) {
    TORCH_CHECK(options.config.size() == 7, "SCUNet has seven stages");
    const std::int64_t dim = options.dim;
    const std::int64_t resolution = options.input_resolution;
    // Each path gets half the channels, so a stage runs at twice this number. The narrowest half
    // is dim / 2 and must be a multiple of 32: a dim of 64 gives one head there and eight in the
    // body.
    const auto blocks = [&](torch::nn::Sequential& stage, std::int64_t count, std::int64_t half,
                            std::int64_t stage_resolution) {
        for (std::int64_t index = 0; index < count; ++index) {
            // Odd blocks shift their windows, unless the stage's training
            // picture is one window.
            const bool shifted = index % 2 == 1 && stage_resolution > k_window;
            stage->push_back(SwinConvBlock(half, half, shifted));
        }
    };
    const auto down = [&](std::int64_t in, std::int64_t out) {
        return conv(in, out, 2, 2, 0, false);
    };
    const auto up = [&](std::int64_t in, std::int64_t out) {
        return torch::nn::ConvTranspose2d(
            torch::nn::ConvTranspose2dOptions(in, out, 2).stride(2).padding(0).bias(false));
    };
    head_ = register_module("m_head",
                            torch::nn::Sequential(conv(options.in_channels, dim, 3, 1, 1, false)));
    down1_ = register_module("m_down1", torch::nn::Sequential());
    blocks(down1_, options.config[0], dim / 2, resolution);
    // Downward stages end with their halving, while upward ones start with the doubling. In m_up3
    // the transposed convolution is therefore entry 0 and the blocks count from 1.
    down1_->push_back(down(dim, 2 * dim));
    down2_ = register_module("m_down2", torch::nn::Sequential());
    blocks(down2_, options.config[1], dim, resolution / 2);
    down2_->push_back(down(2 * dim, 4 * dim));
    down3_ = register_module("m_down3", torch::nn::Sequential());
    blocks(down3_, options.config[2], 2 * dim, resolution / 4);
    down3_->push_back(down(4 * dim, 8 * dim));
    body_ = register_module("m_body", torch::nn::Sequential());
    // At a training size of 256 the body works at 32 and its odd blocks shift; at 64 it works at
    // 8, one window, and none do.
    blocks(body_, options.config[3], 4 * dim, resolution / 8);
    up3_ = register_module("m_up3", torch::nn::Sequential(up(8 * dim, 4 * dim)));
    blocks(up3_, options.config[4], 2 * dim, resolution / 4);
    up2_ = register_module("m_up2", torch::nn::Sequential(up(4 * dim, 2 * dim)));
    blocks(up2_, options.config[5], dim, resolution / 2);
    up1_ = register_module("m_up1", torch::nn::Sequential(up(2 * dim, dim)));
    blocks(up1_, options.config[6], dim / 2, resolution);
    tail_ = register_module("m_tail",
                            torch::nn::Sequential(conv(dim, options.in_channels, 3, 1, 1, false)));
}

torch::Tensor ScunetImpl::forward(const torch::Tensor& image) {
    const std::int64_t height = image.size(2);
    const std::int64_t width = image.size(3);
    // Without this the halvings could round down and the sums below would not match in size. A 100
    // x 130 picture becomes 128 x 192, then 64 x 96, 32 x 48 and 16 x 24, each a whole number of
    // windows.
    const torch::Tensor x0 = pad_to_multiple(image, k_multiple);
    const torch::Tensor x1 = head_->forward(x0);
    const torch::Tensor x2 = down1_->forward(x1);
    const torch::Tensor x3 = down2_->forward(x2);
    const torch::Tensor x4 = down3_->forward(x3);
    torch::Tensor x = body_->forward(x4);
    // The skips are added, not concatenated, so each stage must return exactly the shape of its
    // counterpart.
    x = up3_->forward(x + x4);
    x = up2_->forward(x + x3);
    x = up1_->forward(x + x2);
    x = tail_->forward(x + x1);
    // The padding lies at the bottom and right, so cutting from the origin removes just that.
    return x.slice(2, 0, height).slice(3, 0, width);
}

}  // namespace palomir::ai::plugin
