#include "palomir/operators/tone_mapping.hpp"

#include <cmath>

#include "palomir/color/color_space.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/operators/kernel_dispatch.hpp"

namespace palomir::operators {

namespace {

constexpr const char* k_message = "a rendering setting is not usable";
constexpr double k_grey = 0.1845;

// NaN fails every comparison, so it is refused with the infinities.
bool within(double value, double low, double high) { return value >= low && value <= high; }

bool positive_finite(double v) { return std::isfinite(v) && v > 0.0; }

}  // namespace

Result<ToneMappingData> tone_mapping_data(const ToneMappingSettings& s, double target_white) {
    if (!within(s.contrast, 0.5, 3.0)) return invalid_argument("contrast", "not in [0.5, 3]", k_message);
    if (!within(s.balance, -1.0, 1.0)) return invalid_argument("balance", "not in [-1, 1]", k_message);
    if (!within(s.black_level, 0.0, 0.15)) {
        return invalid_argument("black_level", "not in [0, 0.15]", k_message);
    }
    if (!within(target_white, 1.0, 16.0)) {
        return invalid_argument("target_white", "not in [1, 16]", k_message);
    }
    const double w = target_white;
    const double b = s.black_level;
    const double c = std::exp2(-2.0 * s.balance);
    const double sw = 2.952 * w;
    const double q = std::pow(k_grey / sw, 3.0);
    const double e = 1.0 - q;
    const double f = std::pow((k_grey - b) / (w - b), 1.0 / c);
    const double power = s.contrast / (c * (1.0 - f)) - 6.0 * q / e;
    const double scale = (1.0 / f - 1.0) * std::pow(k_grey, power) / (e * e);
    if (!positive_finite(power) || !positive_finite(scale)) {
        return invalid_argument("contrast", "the curve has no finite coefficients", k_message);
    }
    return ToneMappingData{w, b, power, scale, c, sw, 3.0};
}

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
    p.white_stops = static_cast<float>(std::log2(d.scene_white / k_grey));
    return p;
}

ToneMappingNode::ToneMappingNode(ToneMappingData data, bool measured)
    : data_(data), measured_(measured) {
    const ToneMappingData& d = data_;
    const bool finite = std::isfinite(d.target_white) && std::isfinite(d.black_level) &&
                        std::isfinite(d.power) && std::isfinite(d.scale) &&
                        std::isfinite(d.balance_exponent) && std::isfinite(d.scene_white) &&
                        std::isfinite(d.shoulder);
    PALOMIR_CHECK(finite && d.black_level < d.target_white && d.scene_white > 0.0 && d.shoulder > 0.0,
                  "the tone mapping data is finite, white lies above black, and the scene's white "
                  "above 0");
}

std::string_view ToneMappingNode::name() const { return "tone_mapping"; }
std::uint32_t ToneMappingNode::version() const { return 4; }
std::size_t ToneMappingNode::input_count() const { return measured_ ? 2 : 1; }
pipeline::CachePolicy ToneMappingNode::cache_policy() const { return pipeline::CachePolicy::none; }

Result<pipeline::ImageDescriptor> ToneMappingNode::output_descriptor(
    std::span<const pipeline::ImageDescriptor> inputs) const {
    const pipeline::ImageDescriptor& input = inputs[0];
    if (input.layout != pipeline::PixelLayout::four_channel ||
        input.encoding != pipeline::PixelEncoding::scene_linear) {
        return detail::input_error(name(), "expected four-channel linear Rec.2020");
    }
    if (measured_) {
        const pipeline::ImageDescriptor& white = inputs[1];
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
    if (index == 0) return output;
    return pipeline::bounds(inputs[1].size);
}

void ToneMappingNode::hash(Hasher& hasher) const {
    const ToneMappingData& d = data_;
    for (const double v : {d.target_white, d.black_level, d.power, d.scale, d.balance_exponent,
                           d.scene_white, d.shoulder}) {
        hasher.add_double(v);
    }
    hasher.add_uint8(measured_ ? 1 : 0);
}

Status ToneMappingNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    kernels::shared::ToneMappingParameters parameters = tone_mapping_parameters(data_);
    parameters.geometry = detail::tile_geometry(context);
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, parameters)};
    return detail::dispatch_kernel(context, measured_ ? "tone_mapping_measured" : "tone_mapping", {},
                                   bytes);
}

void ToneMappingNode::run_cpu(pipeline::CpuNodeContext& context) const {
    const pipeline::CpuImage& in = *context.inputs[0];
    pipeline::CpuImage& out = *context.output;
    const kernels::shared::ToneMappingParameters parameters = tone_mapping_parameters(data_);
    const float white = measured_ ? context.inputs[1]->value(0, 0, 0) : 0.0f;
    const pipeline::PixelRegion& region = out.region;
    for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
        kernels::tone_mapping_row(parameters, white, detail::pixel_values(in, region.x, y),
                                  detail::pixel_values(out, region.x, y), region.width);
    }
}

}  // namespace palomir::operators
