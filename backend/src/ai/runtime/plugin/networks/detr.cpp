/*
 * Builds the detector from a dictionary of named tensors and runs it as one pass from pixels to
 * class scores and boxes. Constructors do the checking: each block asks for its tensors by name
 * and expected shape, so a dictionary that does not fit fails while building and not while
 * detecting. Widths are read from some tensors and then demanded of the others, which makes the
 * order of construction matter. At run time the convolutional blocks produce a feature grid, the
 * encoder turns it into a sequence called memory, and the decoder lets the learnt queries read
 * that memory. The outer wrapper normalises the picture first and packs both outputs into one
 * tensor afterwards.
 */
#include "detr.hpp"

#include <fmt/format.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace palomir::ai::networks {
namespace {

constexpr double k_batch_norm_epsilon = 1e-5;
constexpr double k_layer_norm_epsilon = 1e-5;
constexpr double k_position_temperature = 10000.0;
const std::string k_backbone = "model.backbone.conv_encoder.model.";

// A convolution without bias followed by a batch norm frozen at its running statistics,
// the norm folded into the convolution's weights and a bias: the upstream frozen norm's
// scale and shift, applied by the convolution itself rather than as two more passes over
// its output.
struct NormedConv {
    torch::Tensor weight_, bias;
    std::int64_t stride = 1;
    std::int64_t padding = 0;

    // The norm gives (c - mean) * scale + shift for a convolution output c, which equals c * scale
    // + (shift - mean * scale). With gain 2, variance 4, mean 3 and shift 1, the scale is about 1
    // and the bias about -2, so an output of 5 becomes 3 either way.
    NormedConv(const NamedTensors& w, const std::string& conv, const std::string& norm,
               const std::vector<std::int64_t>& shape, std::int64_t stride_, std::int64_t padding_)
        : stride(stride_), padding(padding_) {
        const std::int64_t channels = shape[0];
        const torch::Tensor& gain = weight(w, norm + ".weight", {channels});
        const torch::Tensor& shift = weight(w, norm + ".bias", {channels});
        const torch::Tensor& mean = weight(w, norm + ".running_mean", {channels});
        const torch::Tensor& variance = weight(w, norm + ".running_var", {channels});
        // The epsilon goes inside the square root, as in batch norm itself; it also keeps a
        // channel with zero variance from dividing by zero.
        const torch::Tensor scale = gain * (variance + k_batch_norm_epsilon).rsqrt();
        // The scale has one entry per output channel, the first dimension of the weight, hence the
        // view that stretches it over the other three.
        weight_ = (weight(w, conv + ".weight", shape) * scale.view({-1, 1, 1, 1}))
                      .contiguous(torch::MemoryFormat::ChannelsLast);
        bias = shift - mean * scale;
    }

    torch::Tensor operator()(const torch::Tensor& x) const {
        return torch::conv2d(x, weight_, bias, stride, padding);
    }
};

struct Bottleneck {
    NormedConv conv1, conv2, conv3;
    std::optional<NormedConv> shortcut;

    Bottleneck(const NamedTensors& w, const std::string& name, std::int64_t in, std::int64_t width,
               std::int64_t stride)
        : conv1(w, name + ".conv1", name + ".bn1", {width, in, 1, 1}, 1, 0),
          conv2(w, name + ".conv2", name + ".bn2", {width, width, 3, 3}, stride, 1),
          conv3(w, name + ".conv3", name + ".bn3", {4 * width, width, 1, 1}, 1, 0) {
        // The weights decide whether there is a projected shortcut. Without one the input is added
        // as it is, which needs the same channel count and the same size, so a missing projection
        // is an error when the block widens or strides.
        if (has_weight(w, name + ".downsample.0.weight")) {
            shortcut.emplace(w, name + ".downsample.0", name + ".downsample.1",
                             std::vector<std::int64_t>{4 * width, in, 1, 1}, stride, 0);
        } else if (in != 4 * width || stride != 1) {
            throw NetworkError("the weights lack the tensor " + name + ".downsample.0.weight");
        }
    }

    torch::Tensor operator()(const torch::Tensor& input) const {
        // The in-place ReLU changes the convolution's fresh output and never `input`, which the
        // shortcut still needs below.
        torch::Tensor x = conv1(input).relu_();
        x = conv2(x).relu_();
        x = conv3(x);
        // The sum is written into conv3's own output; adding into `input` instead would alter the
        // caller's tensor.
        x.add_(shortcut ? (*shortcut)(input) : input);
        return x.relu_();
    }
};

struct Linear {
    torch::Tensor weight_, bias;

    Linear(const NamedTensors& w, const std::string& name, std::int64_t in, std::int64_t out)
        : weight_(weight(w, name + ".weight", {out, in})), bias(weight(w, name + ".bias", {out})) {}

    torch::Tensor operator()(const torch::Tensor& x) const {
        return torch::linear(x, weight_, bias);
    }
};

struct LayerNorm {
    torch::Tensor weight_, bias;
    std::int64_t width;

    LayerNorm(const NamedTensors& w, const std::string& name, std::int64_t width_)
        : weight_(weight(w, name + ".weight", {width_})),
          bias(weight(w, name + ".bias", {width_})),
          width(width_) {}

    torch::Tensor operator()(const torch::Tensor& x) const {
        return torch::layer_norm(x, {width}, weight_, bias, k_layer_norm_epsilon);
    }
};

// Multi-head attention whose queries and keys carry their position embeddings and whose
// values do not, as DETR adds them.
struct Attention {
    Linear q, k, v, out;
    std::int64_t width;

    Attention(const NamedTensors& w, const std::string& name, std::int64_t width_)
        : q(w, name + ".q_proj", width_, width_),
          k(w, name + ".k_proj", width_, width_),
          v(w, name + ".v_proj", width_, width_),
          out(w, name + ".out_proj", width_, width_),
          width(width_) {}

    // `queries` 1 x Lq x width, `keys` and `values` 1 x Lk x width (keys already with
    // their positions).
    torch::Tensor operator()(const torch::Tensor& queries, const torch::Tensor& keys,
                             const torch::Tensor& values) const {
        // The width is split evenly over the heads: 256 gives 8 heads of 32 channels. The division
        // is exact because the detector's constructor refuses widths that are not a multiple of
        // 16.
        const std::int64_t head = width / k_detr_heads;
        // Goes from 1 x L x width to 1 x heads x L x head, so that the matrix products below run
        // per head.
        const auto heads = [&](const torch::Tensor& x) {
            return x.view({x.size(0), x.size(1), k_detr_heads, head}).transpose(1, 2);
        };
        const double scaling = 1.0 / std::sqrt(static_cast<double>(head));
        // Scaling the queries before the product gives the same scores as dividing the product by
        // the square root of the head size, but on the smaller tensor when there are many keys.
        const torch::Tensor query = heads(q(queries) * scaling);
        const torch::Tensor key = heads(k(keys));
        const torch::Tensor value = heads(v(values));
        // The softmax runs over the keys, so the weights of each query sum to 1 within each head.
        const torch::Tensor weights = torch::softmax(torch::matmul(query, key.transpose(2, 3)), -1);
        // After the transpose the heads are no longer adjacent in memory, so joining them takes a
        // reshape, which may copy, and not a view.
        const torch::Tensor mixed = torch::matmul(weights, value)
                                        .transpose(1, 2)
                                        .reshape({queries.size(0), queries.size(1), width});
        return out(mixed);
    }
};

// The inner width is not given but read from the first dimension of fc1's weight. fc1 must stay
// declared before fc2, whose input size is taken from it.
struct FeedForward {
    Linear fc1, fc2;

    FeedForward(const NamedTensors& w, const std::string& name, std::int64_t width)
        : fc1(w, name + ".fc1", width, weight(w, name + ".fc1.weight", {-1, width}).size(0)),
          fc2(w, name + ".fc2", fc1.weight_.size(0), width) {}

    torch::Tensor operator()(const torch::Tensor& x) const { return fc2(torch::relu(fc1(x))); }
};

struct EncoderLayer {
    Attention attention;
    LayerNorm attention_norm;
    FeedForward feed_forward;
    LayerNorm final_norm;

    EncoderLayer(const NamedTensors& w, const std::string& name, std::int64_t width)
        : attention(w, name + ".self_attn", width),
          attention_norm(w, name + ".self_attn_layer_norm", width),
          feed_forward(w, name, width),
          final_norm(w, name + ".final_layer_norm", width) {}

    // Positions enter only through the queries and keys; the values and the residual use plain x.
    // Each norm follows its residual sum, so moving one inside the branch would no longer match
    // the trained weights.
    torch::Tensor operator()(const torch::Tensor& x, const torch::Tensor& position) const {
        const torch::Tensor placed = x + position;
        torch::Tensor y = attention_norm(x + attention(placed, placed, x));
        return final_norm(y + feed_forward(y));
    }
};

struct DecoderLayer {
    Attention self_attention;
    LayerNorm self_norm;
    Attention cross_attention;
    LayerNorm cross_norm;
    FeedForward feed_forward;
    LayerNorm final_norm;

    DecoderLayer(const NamedTensors& w, const std::string& name, std::int64_t width)
        : self_attention(w, name + ".self_attn", width),
          self_norm(w, name + ".self_attn_layer_norm", width),
          cross_attention(w, name + ".encoder_attn", width),
          cross_norm(w, name + ".encoder_attn_layer_norm", width),
          feed_forward(w, name, width),
          final_norm(w, name + ".final_layer_norm", width) {}

    // `x` is the running state of the object queries and `queries` their learnt embeddings, added
    // again in each layer. `memory` supplies the values and `placed_memory`, the same tensor with
    // positions added, the keys.
    torch::Tensor operator()(const torch::Tensor& x, const torch::Tensor& queries,
                             const torch::Tensor& memory,
                             const torch::Tensor& placed_memory) const {
        const torch::Tensor asked = x + queries;
        torch::Tensor y = self_norm(x + self_attention(asked, asked, x));
        // The embeddings are added to the new y here; `asked` still holds the state from before
        // the self-attention and cannot be reused.
        y = cross_norm(y + cross_attention(y + queries, placed_memory, memory));
        return final_norm(y + feed_forward(y));
    }
};

// The sine embedding of an H x W grid without padding, 1 x (H W) x width: for rows and for
// columns, the position (1 to n, normalised so that the last is 2 pi) over temperature powers,
// sines at even and cosines at odd channels; rows fill the first half of the channels.
torch::Tensor sine_positions(std::int64_t height, std::int64_t width, std::int64_t channels) {
    const std::int64_t half = channels / 2;
    const double scale = 2.0 * std::numbers::pi;
    // For n = 4 the positions are about pi/2, pi, 3 pi/2 and 2 pi. They depend on the grid's size,
    // so the embedding is computed anew for each picture.
    const auto positions = [&](std::int64_t n) {
        const torch::Tensor counted = torch::arange(1, n + 1, torch::kFloat32);
        return counted / (static_cast<float>(n) + 1e-6F) * static_cast<float>(scale);
    };
    // Halving and flooring the index gives neighbouring channels one shared step, so each sine has
    // a cosine of the same frequency. With half = 128 the steps run 1, 1, 1.155, 1.155 and so on.
    const torch::Tensor steps = torch::pow(
        torch::tensor(static_cast<float>(k_position_temperature)),
        2 * torch::floor(torch::arange(half, torch::kFloat32) / 2) / static_cast<float>(half));
    const auto embed = [&](const torch::Tensor& along) {
        const torch::Tensor divided = along.unsqueeze(-1) / steps;  // n x half
        using torch::indexing::Slice;
        // Stacking on a new last dimension and flattening interleaves the two as sin, cos, sin,
        // cos. Both slices must be equally long, so half has to be even, which the constructor's
        // check on the width ensures.
        return torch::stack({divided.index({Slice(), Slice(0, torch::indexing::None, 2)}).sin(),
                             divided.index({Slice(), Slice(1, torch::indexing::None, 2)}).cos()},
                            2)
            .flatten(1);
    };
    const torch::Tensor rows = embed(positions(height)).unsqueeze(1).expand({height, width, half});
    const torch::Tensor columns =
        embed(positions(width)).unsqueeze(0).expand({height, width, half});
    // Flattens row by row, the order in which `detect` flattens the feature grid: on a grid 5
    // wide, row 1 and column 2 become token 7 in both.
    return torch::cat({rows, columns}, 2).reshape({1, height * width, channels});
}

class DetrResNet50 final : public Detr {
  public:
    explicit DetrResNet50(const NamedTensors& w)
        : stem_(w, k_backbone + "conv1", k_backbone + "bn1", {64, 3, 7, 7}, 2, 3),
          projection_(weight(w, "model.input_projection.weight", {-1, 2048, 1, 1})),
          width_(projection_.size(0)),
          projection_bias_(weight(w, "model.input_projection.bias", {width_})),
          queries_(weight(w, "model.query_position_embeddings.weight", {-1, width_})),
          decoder_norm_(w, "model.decoder.layernorm", width_),
          classifier_(w, "class_labels_classifier", width_,
                      weight(w, "class_labels_classifier.weight", {-1, width_}).size(0)) {
        // A multiple of 16 serves two needs: the heads divide the width evenly, and each half of
        // the sine embedding has an even number of channels.
        if (width_ % (2 * k_detr_heads) != 0) {
            throw NetworkError("the detector's width is not a multiple of its heads");
        }
        std::int64_t channels = 64;
        // The stages have inner widths 64, 128, 256 and 512 and put out four times that, so the
        // last gives the 2048 channels the projection expects.
        for (std::int64_t stage = 0; stage < 4; ++stage) {
            const std::int64_t width = 64 << stage;
            // Blocks are counted by probing for their names. The first missing index ends the
            // stage, so blocks after a gap are not read; a stage without block 0 is refused.
            for (std::int64_t b = 0;; ++b) {
                const std::string name = fmt::format("{}layer{}.{}", k_backbone, stage + 1, b);
                if (!has_weight(w, name + ".conv1.weight")) {
                    if (b == 0)
                        throw NetworkError("the weights lack the tensor " + name + ".conv1.weight");
                    break;
                }
                // Only the first block of the later three stages halves the size. With the stem
                // and the pooling, both stride 2, that makes 32: a side of 800 becomes 400, 200,
                // 200, 100, 50 and 25.
                blocks_.emplace_back(w, name, channels, width, b == 0 && stage > 0 ? 2 : 1);
                channels = 4 * width;
            }
        }
        // Layers are found by their fc1 weight, up to the first index without one; other tensors
        // missing from a found layer make its constructor throw.
        for (std::int64_t i = 0;
             has_weight(w, fmt::format("model.encoder.layers.{}.fc1.weight", i)); ++i) {
            encoder_.emplace_back(w, fmt::format("model.encoder.layers.{}", i), width_);
        }
        for (std::int64_t i = 0;
             has_weight(w, fmt::format("model.decoder.layers.{}.fc1.weight", i)); ++i) {
            decoder_.emplace_back(w, fmt::format("model.decoder.layers.{}", i), width_);
        }
        if (encoder_.empty() || decoder_.empty()) {
            throw NetworkError("the weights describe no encoder and decoder layers");
        }
        for (int i = 0; i < 3; ++i) {
            box_.emplace_back(w, fmt::format("bbox_predictor.layers.{}", i), width_,
                              i == 2 ? 4 : width_);
        }
    }

    DetrOutputs detect(const torch::Tensor& pixels) const override {
        // The batch must be 1, since the learnt queries are expanded to a single picture below.
        if (pixels.dim() != 4 || pixels.size(0) != 1 || pixels.size(1) != 3) {
            throw NetworkError("the detector takes 1 x 3 x height x width pixels");
        }
        // The same memory layout as the convolution weights were stored in.
        torch::Tensor x = stem_(pixels.contiguous(torch::MemoryFormat::ChannelsLast)).relu_();
        x = torch::max_pool2d(x, 3, 2, 1);
        for (const Bottleneck& block : blocks_) x = block(x);
        const torch::Tensor projected = torch::conv2d(x, projection_, projection_bias_);
        // From 1 x width x H x W to 1 x (H W) x width, one token per grid cell.
        const torch::Tensor memory_in = projected.flatten(2).transpose(1, 2);
        const torch::Tensor position = sine_positions(projected.size(2), projected.size(3), width_);

        torch::Tensor memory = memory_in;
        for (const EncoderLayer& layer : encoder_) memory = layer(memory, position);
        // The decoder does not change the memory, so its keys are formed once for all layers.
        const torch::Tensor placed_memory = memory + position;

        const torch::Tensor queries = queries_.unsqueeze(0);
        // The decoder starts from zeros; in its first layer the queries differ only by their
        // learnt embeddings.
        torch::Tensor y = torch::zeros_like(queries);
        for (const DecoderLayer& layer : decoder_) y = layer(y, queries, memory, placed_memory);
        y = decoder_norm_(y);

        torch::Tensor box = y;
        for (std::size_t i = 0; i < box_.size(); ++i) {
            box = box_[i](box);
            // No ReLU after the last layer: it would clear negative values, and the sigmoid could
            // then give nothing below 0.5.
            if (i + 1 < box_.size()) box = torch::relu(box);
        }
        return {.logits = classifier_(y), .boxes = torch::sigmoid(box)};
    }

  private:
    NormedConv stem_;
    std::vector<Bottleneck> blocks_;
    torch::Tensor projection_;
    // Read from projection_ and used to check the members after it. Members are initialised in the
    // order they are declared, so these lines must not be reordered.
    std::int64_t width_;
    torch::Tensor projection_bias_;
    torch::Tensor queries_;
    std::vector<EncoderLayer> encoder_;
    std::vector<DecoderLayer> decoder_;
    LayerNorm decoder_norm_;
    Linear classifier_;
    std::vector<Linear> box_;
};

class DetrDetections final : public Network {
  public:
    explicit DetrDetections(std::unique_ptr<Detr> detr)
        : detr_(std::move(detr)),
          mean_(torch::tensor({0.485F, 0.456F, 0.406F}).view({1, 3, 1, 1})),
          deviation_(torch::tensor({0.229F, 0.224F, 0.225F}).view({1, 3, 1, 1})) {}

    // The softmax covers the "no object" class too, so a query's class values sum to 1. With 100
    // queries and 92 classes the result is 1 x 1 x 100 x 96, the box in the last four columns.
    torch::Tensor forward(const torch::Tensor& input) const override {
        const DetrOutputs outputs = detr_->detect((input - mean_) / deviation_);
        return torch::cat({torch::softmax(outputs.logits, -1), outputs.boxes}, -1).unsqueeze(0);
    }

  private:
    std::unique_ptr<Detr> detr_;
    torch::Tensor mean_;
    torch::Tensor deviation_;
};

}  // namespace

std::unique_ptr<Detr> make_detr(const NamedTensors& weights) {
    return std::make_unique<DetrResNet50>(weights);
}

std::unique_ptr<Network> make_detr_detections(const NamedTensors& weights) {
    return std::make_unique<DetrDetections>(make_detr(weights));
}

}  // namespace palomir::ai::networks
