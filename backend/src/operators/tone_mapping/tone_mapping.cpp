/*
 * Maps scene-linear Rec.2020 to display-linear with a curve that can take a white measured from
 * the photo's highlights. tone_mapping_data checks the settings and solves them into curve
 * coefficients, which ToneMappingNode holds, hashes and hands as floats to the GPU kernel or the
 * CPU row function. For a measured white, add_highlight_measure builds a chain of nodes: two
 * HighlightNodes make the marks, block sums shrink them, and a last HighlightNode turns the totals
 * into one texel. That texel is the second input of a measured ToneMappingNode.
 */
#include "palomir/operators/tone_mapping.hpp"

#include <cmath>
#include <memory>

#include "palomir/color/color_space.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/operators/reductions.hpp"

namespace palomir::operators {

namespace {

constexpr const char* k_message = "a rendering setting is not usable";
// Grey goes in and comes out at this value; both the curve and the shadow power are pinned here.
constexpr double k_grey = 0.1845;

// NaN fails every comparison, so it is refused with the infinities.
bool within(double value, double low, double high) { return value >= low && value <= high; }

bool positive_finite(double v) { return std::isfinite(v) && v > 0.0; }

}  // namespace

Result<ToneMappingData> tone_mapping_data(const ToneMappingSettings& s, double target_white) {
    if (!within(s.contrast, 0.5, 3.0))
        return invalid_argument("contrast", "not in [0.5, 3]", k_message);
    if (!within(s.balance, -1.0, 1.0))
        return invalid_argument("balance", "not in [-1, 1]", k_message);
    // The upper end lies below k_grey, so k_grey - b is at least 0.0345 and its fractional power
    // is defined.
    if (!within(s.black_level, 0.0, 0.15)) {
        return invalid_argument("black_level", "not in [0, 0.15]", k_message);
    }
    // With white at least 1, w - b is positive and grey's share of that range stays below 1, so 1
    // - f below cannot be zero.
    if (!within(target_white, 1.0, 16.0)) {
        return invalid_argument("target_white", "not in [1, 16]", k_message);
    }
    const double b = s.black_level;
    // Balance -1, 0 and 1 give exponents of 4, 1 and 0.25.
    const double c = std::exp2(-2.0 * s.balance);
    struct Coefficients {
        double power;
        double scale;
    };
    // The curve of white w keeps grey and has the contrast's slope there.
    const auto coefficients = [&](double w) -> Result<Coefficients> {
        // At target white 1 the scene's white is 2.952, sixteen times grey, so q is 0.0625 cubed,
        // about 0.00024.
        const double sw = 2.952 * w;
        const double q = std::pow(k_grey / sw, 3.0);
        const double e = 1.0 - q;
        // f is grey's place between black and white before the balance exponent: raising it to c
        // gives (k_grey - b) / (w - b) again.
        const double f = std::pow((k_grey - b) / (w - b), 1.0 / c);
        // The contrast is the log slope at grey, c * (1 - f) * (power + 6q / e), solved here for
        // power. With contrast 1, balance 0, black 0 and white 1, f is 0.1845 and power about
        // 1.225.
        const double power = s.contrast / (c * (1.0 - f)) - 6.0 * q / e;
        // Solved from 1 / f - 1 = scale * e * e / k_grey^power, so it needs the power found just
        // above.
        const double scale = (1.0 / f - 1.0) * std::pow(k_grey, power) / (e * e);
        // power is a difference and scale a product of powers, so both are tested instead of being
        // assumed positive.
        if (!positive_finite(power) || !positive_finite(scale)) {
            return invalid_argument("contrast", "the curve has no finite coefficients", k_message);
        }
        return Coefficients{power, scale};
    };
    const double w = target_white;
    const Result<Coefficients> own = coefficients(w);
    if (!own.ok()) return own.error();
    // The power through grey whose log slope is the contrast, as the curve's.
    const double shadow_scale = (k_grey - b) / std::pow(k_grey, s.contrast);
    return ToneMappingData{w,         b,   own->power, own->scale,  c,
                           2.952 * w, 3.0, s.contrast, shadow_scale};
}

// The GPU and the CPU path both take their floats from here, so they start from the same rounded
// values. The geometry stays zeroed; encode_gpu fills it in.
kernels::shared::ToneMappingParameters tone_mapping_parameters(const ToneMappingData& d) {
    kernels::shared::ToneMappingParameters p{};
    const std::array<float, 3> luminance = detail::luminance_row(color::rec2020_to_xyz());
    for (std::size_t c = 0; c < 3; ++c) p.luminance[c] = luminance[c];
    p.target_white = static_cast<float>(d.target_white);
    p.black_level = static_cast<float>(d.black_level);
    p.power = static_cast<float>(d.power);
    p.scale = static_cast<float>(d.scale);
    p.balance_exponent = static_cast<float>(d.balance_exponent);
    p.scene_white = static_cast<float>(d.scene_white);
    p.shoulder = static_cast<float>(d.shoulder);
    // Stops from grey to the scene's white: 4 at target white 1, as 2.952 / 0.1845 is 16, and 5 at
    // target white 2.
    p.white_stops = static_cast<float>(std::log2(d.scene_white / k_grey));
    p.shadow_power = static_cast<float>(d.shadow_power);
    p.shadow_scale = static_cast<float>(d.shadow_scale);
    return p;
}

// Tests what the curve needs, not the settings' ranges: black below white leaves a range to map
// into, and a positive scene white keeps its logarithm in tone_mapping_parameters defined.
ToneMappingNode::ToneMappingNode(ToneMappingData data, bool measured)
    : data_(data), measured_(measured) {
    const ToneMappingData& d = data_;
    const bool finite = std::isfinite(d.target_white) && std::isfinite(d.black_level) &&
                        std::isfinite(d.power) && std::isfinite(d.scale) &&
                        std::isfinite(d.balance_exponent) && std::isfinite(d.scene_white) &&
                        std::isfinite(d.shoulder) && std::isfinite(d.shadow_power) &&
                        std::isfinite(d.shadow_scale);
    PALOMIR_CHECK(
        finite && d.black_level < d.target_white && d.scene_white > 0.0 && d.shoulder > 0.0,
        "the tone mapping data is finite, white lies above black, and the scene's white "
        "above 0");
}

std::string_view ToneMappingNode::name() const { return "tone_mapping"; }
std::uint32_t ToneMappingNode::version() const { return 6; }
std::size_t ToneMappingNode::input_count() const { return measured_ ? 2 : 1; }
// The measured white (input 1) is one texel read by every pixel.
bool ToneMappingNode::reads_own_pixel(std::size_t index) const { return index == 0; }
pipeline::CachePolicy ToneMappingNode::cache_policy() const { return pipeline::CachePolicy::none; }

// inputs[1] is looked at only for a measured node, which has two inputs. The output keeps the
// photo's size and layout; just the encoding and the white change.
Result<pipeline::ImageDescriptor> ToneMappingNode::output_descriptor(
    std::span<const pipeline::ImageDescriptor> inputs) const {
    const pipeline::ImageDescriptor& input = inputs[0];
    if (input.layout != pipeline::PixelLayout::four_channel ||
        input.encoding != pipeline::PixelEncoding::scene_linear) {
        return detail::input_error(name(), "expected four-channel linear Rec.2020");
    }
    if (measured_) {
        const pipeline::ImageDescriptor& white = inputs[1];
        // Exactly one texel is required because run_cpu reads position (0, 0) for the whole photo.
        if (white.layout != pipeline::PixelLayout::four_channel ||
            white.encoding != pipeline::PixelEncoding::data || white.size.width != 1 ||
            white.size.height != 1) {
            return detail::input_error(name(), "expected the white of the photo's highlights");
        }
    }
    pipeline::ImageDescriptor output = input;
    output.encoding = pipeline::PixelEncoding::display_linear;
    output.white = 1.0f;
    return output;
}

pipeline::PixelRegion ToneMappingNode::input_region(
    std::size_t index, const pipeline::PixelRegion& output,
    std::span<const pipeline::ImageDescriptor> inputs) const {
    // The photo is read pixel for pixel, so the same region serves. The white is needed whole,
    // whatever tile is being made.
    if (index == 0) return output;
    return pipeline::bounds(inputs[1].size);
}

// The solved values are hashed, not the settings, and measured_ tells the two kernels apart. A new
// field that alters the pixels belongs in this list, or nodes with different results would hash
// alike.
void ToneMappingNode::hash(Hasher& hasher) const {
    const ToneMappingData& d = data_;
    for (const double v : {d.target_white, d.black_level, d.power, d.scale, d.balance_exponent,
                           d.scene_white, d.shoulder, d.shadow_power, d.shadow_scale}) {
        hasher.add_double(v);
    }
    hasher.add_uint8(measured_ ? 1 : 0);
}

Status ToneMappingNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    kernels::shared::ToneMappingParameters parameters = tone_mapping_parameters(data_);
    // The geometry belongs to the tile at hand, so it is set per dispatch, before the block is
    // bound.
    parameters.geometry = detail::tile_geometry(context);
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, parameters)};
    return detail::dispatch_kernel(context, measured_ ? "tone_mapping_measured" : "tone_mapping",
                                   {}, bytes);
}

void ToneMappingNode::run_cpu(pipeline::CpuNodeContext& context) const {
    const pipeline::CpuImage& in = *context.inputs[0];
    pipeline::CpuImage& out = *context.output;
    const kernels::shared::ToneMappingParameters parameters = tone_mapping_parameters(data_);
    // An unmeasured node has no inputs[1] to read, so the row function gets 0 for the white.
    const float white = measured_ ? context.inputs[1]->value(0, 0, 0) : 0.0f;
    const pipeline::PixelRegion& region = out.region;
    for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
        // Both pointers start at region.x, so a tile computes just its own part of the row.
        kernels::tone_mapping_row(parameters, white, detail::pixel_values(in, region.x, y),
                                  detail::pixel_values(out, region.x, y), region.width);
    }
}

namespace {

// "tone_mapping.highlight_marks" (kind 0) or "tone_mapping.highlight_white"
// (kind 1).
class HighlightNode final : public pipeline::Node {
  public:
    // first_level matters to kind 0 and pixel_count to kind 1; add_highlight_measure passes 0 for
    // the one that does not apply.
    HighlightNode(std::uint8_t kind, std::uint32_t first_level, double pixel_count)
        : kind_(kind), first_level_(first_level), pixel_count_(pixel_count) {}

    std::string_view name() const override {
        return kind_ == 0 ? "tone_mapping.highlight_marks" : "tone_mapping.highlight_white";
    }
    std::uint32_t version() const override { return 1; }
    // The white needs eight totals, so it takes two four-channel images of sums.
    std::size_t input_count() const override { return kind_ == 0 ? 1 : 2; }
    pipeline::CachePolicy cache_policy() const override {
        return kind_ == 0 ? pipeline::CachePolicy::none : pipeline::CachePolicy::checkpoint;
    }

    Result<pipeline::ImageDescriptor> output_descriptor(
        std::span<const pipeline::ImageDescriptor> inputs) const override {
        pipeline::ImageDescriptor output;
        output.encoding = pipeline::PixelEncoding::data;
        if (kind_ == 0) {
            const pipeline::ImageDescriptor& input = inputs[0];
            if (input.layout != pipeline::PixelLayout::four_channel ||
                input.encoding != pipeline::PixelEncoding::scene_linear) {
                return detail::input_error(name(), "expected four-channel linear Rec.2020");
            }
            output.size = input.size;
            return output;
        }
        const auto is_sums = [](const pipeline::ImageDescriptor& d) {
            return d.layout == pipeline::PixelLayout::four_channel &&
                   d.encoding == pipeline::PixelEncoding::data;
        };
        // Both sums come from the same photo through the same reduction, so different sizes mean a
        // graph that was wired wrongly.
        if (!is_sums(inputs[0]) || !is_sums(inputs[1]) || !(inputs[0].size == inputs[1].size)) {
            return detail::input_error(name(), "expected the sums of the marks, of one size");
        }
        output.size = {1, 1};
        return output;
    }

    pipeline::PixelRegion input_region(
        std::size_t index, const pipeline::PixelRegion& output,
        std::span<const pipeline::ImageDescriptor> inputs) const override {
        if (kind_ == 0) return output;
        // The white depends on every texel of both sums, so it asks for them whole, whatever the
        // output region.
        return pipeline::bounds(inputs[index].size);
    }

    void hash(Hasher& hasher) const override {
        // The first level is what tells the two marks nodes of one measure apart, as their names
        // and pixel counts are equal.
        hasher.add_uint32(first_level_);
        hasher.add_double(pixel_count_);
    }

    Status encode_gpu(pipeline::GpuNodeContext& context) const override {
        if (kind_ == 0) {
            const kernels::shared::HighlightMarksParameters p =
                marks_parameters(detail::tile_geometry(context));
            const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, p)};
            return detail::dispatch_kernel(context, "tone_mapping_highlight_marks", {}, bytes);
        }
        const kernels::shared::HighlightWhiteParameters p{static_cast<float>(pixel_count_)};
        const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, p)};
        return detail::dispatch_kernel(context, "tone_mapping_highlight_white", {}, bytes);
    }

    void run_cpu(pipeline::CpuNodeContext& context) const override {
        pipeline::CpuImage& out = *context.output;
        const pipeline::PixelRegion& region = out.region;
        if (kind_ == 0) {
            const pipeline::CpuImage& in = *context.inputs[0];
            // The row function is given its pointers and width directly, so the tile geometry
            // stays empty.
            const kernels::shared::HighlightMarksParameters p = marks_parameters({});
            for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
                kernels::highlight_marks_row(p, detail::pixel_values(in, region.x, y),
                                             detail::pixel_values(out, region.x, y), region.width);
            }
            return;
        }
        // Totals 0 to 3 come from the first input and 4 to 7 from the second. They are doubles so
        // that small float terms are not lost against a large running total.
        double sums[8] = {};
        for (std::size_t input = 0; input < 2; ++input) {
            const pipeline::CpuImage& image = *context.inputs[input];
            const pipeline::ImageSize size = image.descriptor.size;
            for (std::uint32_t y = 0; y < size.height; ++y) {
                const float* row = detail::pixel_values(image, 0, y);
                for (std::uint32_t x = 0; x < size.width; ++x) {
                    for (int k = 0; k < 4; ++k) sums[4 * input + k] += row[4 * x + k];
                }
            }
        }
        float* target = detail::pixel_values(out, 0, 0);
        // The white goes in channel 0, where ToneMappingNode::run_cpu reads it; the rest is
        // cleared.
        target[0] = kernels::highlight_white(sums, static_cast<float>(pixel_count_));
        target[1] = target[2] = target[3] = 0.0f;
    }

  private:
    kernels::shared::HighlightMarksParameters marks_parameters(
        kernels::shared::TileGeometry geometry) const {
        kernels::shared::HighlightMarksParameters p{};
        p.geometry = geometry;
        const std::array<float, 3> luminance = detail::luminance_row(color::rec2020_to_xyz());
        for (std::size_t c = 0; c < 3; ++c) p.luminance[c] = luminance[c];
        p.first_level = first_level_;
        return p;
    }

    std::uint8_t kind_;
    std::uint32_t first_level_;
    double pixel_count_;
};

constexpr std::uint32_t k_largest_reduction = 64;

}  // namespace

// Returns the node whose single texel is the white, to be wired as input 1 of a measured
// ToneMappingNode. An unknown scene is a caller's mistake and trips the check, while a wrong pixel
// kind comes back as an error.
Result<pipeline::NodeId> add_highlight_measure(pipeline::Graph& graph, pipeline::NodeId scene) {
    PALOMIR_CHECK(scene.value < graph.size(), "the scene is a node of the graph");
    const pipeline::ImageDescriptor& d = graph.descriptor(scene);
    if (d.layout != pipeline::PixelLayout::four_channel ||
        d.encoding != pipeline::PixelEncoding::scene_linear) {
        return invalid_argument("scene", "expected four-channel linear Rec.2020",
                                "an argument is not valid");
    }
    // Widened before multiplying: 65536 by 65536 pixels would wrap to 0 in 32 bits.
    const double pixels = static_cast<double>(d.size.width) * d.size.height;
    pipeline::NodeId reduced[2];
    // The first pass starts at level 0, the second at 4. Their order in reduced decides which
    // totals land in sums 0 to 3 and which in 4 to 7, so it must not be swapped.
    for (std::uint32_t part = 0; part < 2; ++part) {
        const pipeline::NodeId inputs[] = {scene};
        Result<pipeline::NodeId> marks =
            graph.add(std::make_shared<HighlightNode>(0, 4 * part, 0.0), inputs);
        if (!marks.ok()) return marks.error();
        Result<pipeline::NodeId> sums = detail::add_block_sums(graph, *marks, k_largest_reduction);
        if (!sums.ok()) return sums.error();
        reduced[part] = *sums;
    }
    // The reduced sums do not tell how many pixels went in, so the count is handed over
    // separately.
    return graph.add(std::make_shared<HighlightNode>(1, 0, pixels), reduced);
}

}  // namespace palomir::operators
