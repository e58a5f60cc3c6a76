/*
 * Carries pictures to a model and its result back into the graph. add_model_input converts a
 * picture to the models' primaries, add_model_change brings a stored change to the picture's size,
 * and add_change applies it by an amount. Each adds a node that has matching GPU and CPU paths.
 * Beside the nodes, model_encoding measures a picture to choose a scale and a white, which
 * encode_model_value and decode_model_value then need as the same pair for values to come back.
 */
#include "palomir/operators/model_io.hpp"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "palomir/foundation/check.hpp"
#include "palomir/kernels/model_io.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/operators/model_colors.hpp"
#include "palomir/operators/resample.hpp"

namespace palomir::operators {

// The buffer holds three planes of 16-bit samples, so a change of 1024 by 768 needs 2359296
// samples, or 4718592 bytes. A longer buffer is accepted and the span cut to the samples. The
// count is widened so that large sizes do not wrap in 32 bits.
std::span<const std::uint16_t> ModelChange::planes() const {
    const std::size_t samples = 3 * std::size_t{width} * height;
    const std::span<const std::byte> bytes = buffer.bytes();
    PALOMIR_CHECK(bytes.size() / sizeof(std::uint16_t) >= samples,
                  "the buffer holds the change's samples");
    return {reinterpret_cast<const std::uint16_t*>(bytes.data()), samples};
}

namespace {

namespace shared = kernels::shared;

// Display-linear images do not pass, nor do images that still carry a colour filter array.
bool is_linear_rec2020(const pipeline::ImageDescriptor& descriptor) {
    return descriptor.layout == pipeline::PixelLayout::four_channel &&
           descriptor.encoding == pipeline::PixelEncoding::scene_linear &&
           !descriptor.cfa.has_value();
}

// The picture in the models' primaries, still linear. Its values are no
// longer Rec.2020, so the image is marked as data.
class ModelInputNode final : public pipeline::Node {
  public:
    std::string_view name() const override { return "model.input"; }
    std::uint32_t version() const override { return 1; }
    std::size_t input_count() const override { return 1; }
    pipeline::CachePolicy cache_policy() const override { return pipeline::CachePolicy::none; }

    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor> inputs) const override {
        if (!is_linear_rec2020(inputs[0])) {
            return detail::input_error(name(), "expected four channels of linear Rec.2020");
        }
        // The descriptor is built afresh, so beyond the size and the encoding nothing is inherited
        // from the input.
        pipeline::ImageDescriptor output;
        output.size = inputs[0].size;
        output.encoding = pipeline::PixelEncoding::data;
        return output;
    }

    pipeline::PixelRegion input_region(std::size_t, const pipeline::PixelRegion& output,
                                       std::span<const pipeline::ImageDescriptor>) const override {
        return output;
    }

    // The node has no settings: its matrix is fixed in the code, so there is nothing to tell two
    // instances apart.
    void hash(Hasher&) const override {}

    Status encode_gpu(pipeline::GpuNodeContext& context) const override {
        shared::ModelInputParameters parameters{detail::tile_geometry(context), {}};
        const detail::FloatMatrix matrix =
            detail::to_float_matrix(detail::rec2020_to_srgb_primaries());
        std::copy(matrix.begin(), matrix.end(), parameters.matrix);
        const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, parameters)};
        return detail::dispatch_kernel(context, "model_input", {}, bytes);
    }

    void run_cpu(pipeline::CpuNodeContext& context) const override {
        const detail::FloatMatrix matrix =
            detail::to_float_matrix(detail::rec2020_to_srgb_primaries());
        const pipeline::CpuImage& in = *context.inputs[0];
        pipeline::CpuImage& out = *context.output;
        const pipeline::PixelRegion& region = out.region;
        for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
            kernels::model_input_row(matrix.data(), detail::pixel_values(in, region.x, y),
                                     detail::pixel_values(out, region.x, y), region.width);
        }
    }
};

// A model's change as an image of `width` x the change's height: the samples
// themselves when the widths agree, else resampled across.
class ModelChangeNode final : public pipeline::Node {
  public:
    // The flag is passed in because the node cannot work it out: whether the height is resampled
    // afterwards is known to add_model_change alone.
    ModelChangeNode(std::shared_ptr<const ModelChange> change, std::uint32_t width, bool resamples)
        : change_(std::move(change)), width_(width), resamples_(resamples) {}

    std::string_view name() const override { return "model.change"; }
    std::uint32_t version() const override { return 2; }
    std::size_t input_count() const override { return 0; }
    // Held whole in the node cache when it resamples and nothing resamples
    // behind it, so tiles do not filter the same columns again.
    pipeline::CachePolicy cache_policy() const override {
        return resamples_ ? pipeline::CachePolicy::checkpoint : pipeline::CachePolicy::none;
    }

    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor>) const override {
        pipeline::ImageDescriptor output;
        output.size = {width_, change_->height};
        output.encoding = pipeline::PixelEncoding::scene_linear;
        return output;
    }

    // The node has no inputs; its samples come from the change it holds.
    pipeline::PixelRegion input_region(std::size_t, const pipeline::PixelRegion&,
                                       std::span<const pipeline::ImageDescriptor>) const override {
        return {};
    }

    // The key stands for the samples. The flag is left out because it affects the caching and not
    // the pixels.
    void hash(Hasher& hasher) const override {
        hasher.add_hash(change_->key);
        hasher.add_uint32(change_->width);
        hasher.add_uint32(change_->height);
        hasher.add_uint32(width_);
    }

    // planes() is called for its size check alone, so that a buffer too short for the change is
    // caught before the GPU reads it.
    Status encode_gpu(pipeline::GpuNodeContext& context) const override {
        (void)change_->planes();
        context.residency.add(change_->buffer);
        const gpu::BufferBinding buffers[] = {{1, &change_->buffer, 0}};
        shared::ModelChangeParameters parameters{detail::tile_geometry(context), change_->width,
                                                 change_->height, 0};
        // With equal widths no taps are needed, and max_taps stays 0 in the block.
        if (change_->width == width_) {
            const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, parameters)};
            return detail::dispatch_kernel(context, "model_change", buffers, bytes);
        }
        // Taps are computed for the columns of this tile alone, so entry 0 belongs to the tile's
        // left edge and not to column 0 of the image.
        const ResampleTaps taps = column_taps(context.output_region);
        parameters.max_taps = taps.max_taps;
        std::vector<shared::ResampleTap> entries(taps.first_taps.size());
        for (std::size_t i = 0; i < entries.size(); ++i) {
            entries[i] = {taps.first_taps[i], taps.tap_counts[i]};
        }
        // The bindings at 2 and 3 are views of the two local vectors, which therefore have to
        // outlive the dispatch call. Index 1 is taken by the change's buffer.
        const gpu::BytesBinding bytes[] = {
            detail::bytes_binding(0, parameters),
            {2, std::as_bytes(std::span(entries))},
            {3, std::as_bytes(std::span(taps.weights))},
        };
        return detail::dispatch_kernel(context, "model_change_resampled", buffers, bytes);
    }

    void run_cpu(pipeline::CpuNodeContext& context) const override {
        const std::span<const std::uint16_t> planes = change_->planes();
        pipeline::CpuImage& out = *context.output;
        const pipeline::PixelRegion& region = out.region;
        if (change_->width == width_) {
            for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
                kernels::model_change_row(planes.data(), change_->width, change_->height, region.x,
                                          y, region.width, detail::pixel_values(out, region.x, y));
            }
            return;
        }
        // The taps depend on the column and not on the row, so one set serves the whole region.
        const ResampleTaps taps = column_taps(region);
        for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
            float* target = detail::pixel_values(out, region.x, y);
            for (std::uint32_t i = 0; i < region.width; ++i, target += 4) {
                // The weights lie in runs of max_taps per column, however many of them a column
                // uses. With max_taps 4, column 10 of the region starts at weight 40.
                kernels::model_change_resampled_pixel(
                    planes.data(), change_->width, change_->height, y,
                    {taps.first_taps[i], taps.tap_counts[i]},
                    taps.weights.data() + std::size_t{i} * taps.max_taps, target);
            }
        }
    }

  private:
    ResampleTaps column_taps(const pipeline::PixelRegion& region) const {
        return resample_taps(change_->width, width_, region.x, region.width);
    }

    // Shared ownership keeps the change's buffer alive for as long as the node exists.
    std::shared_ptr<const ModelChange> change_;
    std::uint32_t width_;
    // False does not mean that the widths agree: it is also false when the height differs too and
    // a resample node follows.
    bool resamples_;
};

// Combines a picture with a change of the same size, scaled by an amount. Both inputs are read at
// the output's own coordinates, so the change must have been resampled before it gets here.
class AddChangeNode final : public pipeline::Node {
  public:
    explicit AddChangeNode(double amount) : amount_(amount) {}

    std::string_view name() const override { return "model.add_change"; }
    std::uint32_t version() const override { return 1; }
    std::size_t input_count() const override { return 2; }
    pipeline::CachePolicy cache_policy() const override { return pipeline::CachePolicy::none; }

    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor> inputs) const override {
        if (!is_linear_rec2020(inputs[0]) || !is_linear_rec2020(inputs[1]) ||
            inputs[0].size.width != inputs[1].size.width ||
            inputs[0].size.height != inputs[1].size.height) {
            return detail::input_error(name(), "expected linear Rec.2020 and a change of its size");
        }
        return inputs[0];
    }

    pipeline::PixelRegion input_region(std::size_t, const pipeline::PixelRegion& output,
                                       std::span<const pipeline::ImageDescriptor>) const override {
        return output;
    }

    void hash(Hasher& hasher) const override { hasher.add_double(amount_); }

    Status encode_gpu(pipeline::GpuNodeContext& context) const override {
        // The change's tile may start elsewhere than the picture's, so its origin is passed
        // separately. The CPU path needs no such thing, since pixel_values takes image
        // coordinates.
        const shared::ModelAddChangeParameters parameters{
            detail::tile_geometry(context), context.inputs[1].region.x, context.inputs[1].region.y,
            static_cast<float>(amount_)};
        const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, parameters)};
        return detail::dispatch_kernel(context, "model_add_change", {}, bytes);
    }

    void run_cpu(pipeline::CpuNodeContext& context) const override {
        const pipeline::CpuImage& picture = *context.inputs[0];
        const pipeline::CpuImage& change = *context.inputs[1];
        pipeline::CpuImage& out = *context.output;
        const pipeline::PixelRegion& region = out.region;
        const auto amount = static_cast<float>(amount_);
        for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
            kernels::model_add_change_row(detail::pixel_values(picture, region.x, y),
                                          detail::pixel_values(change, region.x, y), amount,
                                          detail::pixel_values(out, region.x, y), region.width);
        }
    }

  private:
    double amount_;
};

// Orders NaN before every number, so that selections over pictures with NaN
// samples stay well defined.
bool number_less(float a, float b) { return (std::isnan(a) && !std::isnan(b)) || a < b; }

// Finds the value that sorting would put at the index, without a full sort. It reorders the
// vector, so positions no longer match pixels afterwards, and the index must be below the size.
float select(std::vector<float>& values, std::size_t index) {
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(index),
                     values.end(), number_less);
    return values[index];
}

// The shoulder's k: 1 / (1 - 0.8) in single precision, the float just above 5.
constexpr float k_shoulder = 5.0000005f;

}  // namespace

Result<pipeline::NodeId> add_model_input(pipeline::Graph& graph, pipeline::NodeId image) {
    const pipeline::NodeId inputs[] = {image};
    return graph.add(std::make_shared<ModelInputNode>(), inputs);
}

// The work is split by axis. A change of 512 by 512 for a picture of 1024 by 768 first becomes
// 1024 by 512 in ModelChangeNode, then 1024 by 768 through add_resample. When the heights agree,
// the first node is the whole result.
Result<pipeline::NodeId> add_model_change(pipeline::Graph& graph,
                                          std::shared_ptr<const ModelChange> change,
                                          pipeline::ImageSize size) {
    PALOMIR_CHECK(change != nullptr && change->width > 0 && change->height > 0,
                  "a change has samples");
    const pipeline::ImageSize change_size{change->width, change->height};
    if (change_size.width != size.width || change_size.height != size.height) {
        // The resample data are made only to learn whether the sizes are allowed; an error returns
        // before any node is added to the graph.
        Result<ResampleData> reachable = resample_data(change_size, size);
        if (!reachable.ok()) return reachable.error();
    }
    const bool resamples = change->width != size.width && change->height == size.height;
    // The height is kept because the change is moved into the node on the next statement and is
    // still needed after it.
    const std::uint32_t height = change->height;
    Result<pipeline::NodeId> node =
        graph.add(std::make_shared<ModelChangeNode>(std::move(change), size.width, resamples), {});
    if (!node.ok() || height == size.height) return node;
    return add_resample(graph, *node, ResampleData{size});
}

Result<pipeline::NodeId> add_change(pipeline::Graph& graph, pipeline::NodeId image,
                                    pipeline::NodeId change, double amount) {
    // An amount of 0 is allowed here, unlike for a lookup table.
    PALOMIR_CHECK(std::isfinite(amount) && amount >= 0.0 && amount <= 1.0,
                  "the amount is from 0 to 1");
    const pipeline::NodeId inputs[] = {image, change};
    return graph.add(std::make_shared<AddChangeNode>(amount), inputs);
}

// The scale brings the median luminance to 0.18, and the white is where the scaled highlights end.
// A fourth channel above 0 marks a pixel to skip when asked. At least one pixel is required, which
// keeps the n - 1 below from wrapping.
ModelEncoding model_encoding(std::span<const float> rgba, std::size_t pixels, bool skip_marked) {
    PALOMIR_CHECK(pixels > 0 && rgba.size() / 4 >= pixels, "the image holds every pixel");
    std::vector<float> luminances;
    std::vector<float> peaks;
    const auto collect = [&](bool skip) {
        for (std::size_t i = 0; i < pixels; ++i) {
            const float* p = rgba.data() + 4 * i;
            if (skip && p[3] > 0.0f) continue;
            // These are the luminance weights of the sRGB primaries, so the pixels should already
            // be in the models' primaries and not in Rec.2020.
            luminances.push_back((0.2126f * p[0] + 0.7152f * p[1]) + 0.0722f * p[2]);
            // The ordering puts NaN lowest, so a pixel with one NaN channel still yields the
            // larger of its other two.
            peaks.push_back(std::max({p[0], p[1], p[2]}, number_less));
        }
    };
    luminances.reserve(pixels);
    peaks.reserve(pixels);
    collect(skip_marked);
    // If every pixel was marked, all are measured instead, so the selections below never run on an
    // empty list.
    if (luminances.empty()) collect(false);

    const std::size_t n = luminances.size();
    const float median = select(luminances, n / 2);
    ModelEncoding encoding;
    // A median of 0.09 gives 2, while 0.001 would give 180 and is held at 16. A zero, negative or
    // NaN median also gives 16, which avoids the division.
    encoding.scale = median > 0.0f ? std::clamp(0.18f / median, 0.0625f, 16.0f) : 16.0f;
    // The peak is taken near the 99.9th percentile so that a few extreme pixels do not set it: of
    // 1001 values, index 999 is chosen and one lies above.
    const float peak =
        select(peaks, static_cast<std::size_t>(std::floor(static_cast<double>(n - 1) * 0.999)));
    const float white = encoding.scale * peak;
    // The floor of 1 keeps white - 0.8 well above zero for the shoulder's division. It also
    // catches a NaN peak, which fails the comparison.
    encoding.white = white > 1.0f ? white : 1.0f;
    return encoding;
}

// Scales the value, compresses what lies above 0.8, clamps to 0 to 1 and applies the sRGB curve. A
// scaled 0.18 comes out at about 0.46.
float encode_model_value(float value, float scale, float white) {
    float v = value * scale;
    if (v > 0.8f) {
        const float t = v - 0.8f;
        // The shoulder leaves 0.8 with a slope of 1 and takes white to 1. For a white of 6, v = 6
        // gives t = 5.2 and 5.2 / 26 = 0.2, hence 1. For a white of 1 the factor on t is 0 and the
        // values pass unchanged.
        v = 0.8f + t / (t * (k_shoulder - 1.0f / (white - 0.8f)) + 1.0f);
    }
    // NaN fails both comparisons and becomes 1. Values beyond white are cut here as well, so
    // decoding cannot bring them back.
    v = v < 0.0f ? 0.0f : (v < 1.0f ? v : 1.0f);
    return v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 0.41666666f) - 0.055f;
}

// Undoes encode_model_value step by step in reverse. With a scale of 2 and a white of 6, code 1
// becomes 0.2 / 0.03846 = 5.2 above 0.8, so 6, and then 3 after the division by the scale. The
// scale must not be zero; model_encoding gives at least 0.0625.
float decode_model_value(float code, float scale, float white) {
    const float d = code < 0.0f ? 0.0f : (code < 1.0f ? code : 1.0f);
    float v = d <= 0.04045f ? d / 12.92f : std::pow((d + 0.055f) / 1.055f, 2.4f);
    if (v > 0.8f) {
        const float t = v - 0.8f;
        v = 0.8f + t / (1.0f - (k_shoulder - 1.0f / (white - 0.8f)) * t);
    }
    return v / scale;
}

}  // namespace palomir::operators
