/*
 * Converts linear Rec.2020 pixels to the primaries and transfer of an output colour, with settings
 * that draw in colours lying outside the target. output_transform_data does the costly work once
 * in double precision: the matrix to the target and one distance limit per channel.
 * output_transform_settings narrows that to the floats the kernels take, and the GPU and CPU paths
 * both use it, so they work from the same numbers. Scene- and display-referred input share one
 * kernel and differ in the peak handed to it.
 */
#include "palomir/operators/output_transform.hpp"

#include <cmath>
#include <optional>

#include "palomir/foundation/check.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/operators/output_transfer.hpp"

namespace palomir::operators {

namespace {

// Holds the two encodings the node accepts; the string is the message for other input.
constexpr detail::PixelKind k_linear_either{
    pipeline::PixelLayout::four_channel, pipeline::PixelEncoding::scene_linear,
    pipeline::PixelEncoding::display_linear,
    "expected four-channel linear Rec.2020, display- or scene-referred"};

constexpr double k_threshold = 0.9;
constexpr double k_power = 1.2;

bool is_display_referred(const pipeline::ImageDescriptor& input) {
    return input.encoding == pipeline::PixelEncoding::display_linear;
}

}  // namespace

color::Primaries output_primaries(pipeline::OutputPrimaries primaries) {
    switch (primaries) {
        case pipeline::OutputPrimaries::display_p3:
            return color::k_display_p3_primaries;
        case pipeline::OutputPrimaries::srgb:
            return color::k_srgb_primaries;
        case pipeline::OutputPrimaries::adobe_rgb:
            return color::k_adobe_rgb_primaries;
        // Rec.2020 itself ends up here, together with values that have no case of their own.
        default:
            return color::k_rec2020_primaries;
    }
}

OutputTransformData output_transform_data(pipeline::OutputColor color, double peak) {
    OutputTransformData data;
    data.color = color;
    data.peak = peak;
    if (color.primaries != pipeline::OutputPrimaries::rec2020) {
        const std::optional<color::Matrix3> to_xyz =
            color::rgb_to_xyz(output_primaries(color.primaries), color::xyz_of(color::k_d65_white));
        std::optional<color::Matrix3> from_xyz;
        // Both steps may fail, and a failure in either leaves from_xyz empty, so the one check
        // below covers the two.
        if (to_xyz) from_xyz = color::inverse(*to_xyz);
        PALOMIR_CHECK(from_xyz.has_value(), "the output primaries form an RGB space");
        data.rec2020_to_target = *from_xyz * color::rec2020_to_xyz();
    }
    const std::optional<color::Vector3> limits = color::distance_limits(data.rec2020_to_target);
    PALOMIR_CHECK(limits.has_value(),
                  "every Rec.2020 colour other than black has a positive channel in the target");
    data.limits = limits->values;
    return data;
}

// Compression leaves distances up to the threshold t alone and bends larger ones. The scale s is
// chosen so that the curve t + (d - t) / (1 + ((d - t) / s)^p)^(1/p) takes d = limit to exactly 1.
// For a limit of 1.3 the span is 0.4, (0.1 / 0.4)^-1.2 is about 5.28, and the scale is about 0.4 /
// 4.28^(1/1.2) = 0.119.
kernels::shared::ChannelCompression channel_compression(double limit) {
    kernels::shared::ChannelCompression k{0, static_cast<float>(k_threshold), 1.0f,
                                          static_cast<float>(k_power)};
    // A limit of 1 or less needs no compression. Above 1 the span exceeds 1 - k_threshold, so the
    // inner power is greater than 1 and the root is taken of a positive number.
    if (limit > 1.0) {
        const double span = limit - k_threshold;
        const double scale =
            span / std::pow(std::pow((1.0 - k_threshold) / span, -k_power) - 1.0, 1.0 / k_power);
        k.enabled = 1;
        k.scale = static_cast<float>(scale);
    }
    return k;
}

// The peak is a separate argument and data.peak is not read, because the value depends on the
// input's encoding, which the data does not know.
kernels::shared::OutputTransformSettings output_transform_settings(const OutputTransformData& data,
                                                                   float peak) {
    kernels::shared::OutputTransformSettings s{};
    const detail::FloatMatrix matrix = detail::to_float_matrix(data.rec2020_to_target);
    for (std::size_t i = 0; i < matrix.size(); ++i) s.rec2020_to_target[i] = matrix[i];
    for (std::size_t c = 0; c < 3; ++c) s.channels[c] = channel_compression(data.limits[c]);
    s.transfer = detail::output_transfer_constant(data.color.transfer);
    s.peak = peak;
    return s;
}

OutputTransformNode::OutputTransformNode(OutputTransformData data)
    : PointwiseNodeOf("output_transform", 2, k_linear_either, data) {
    // The isfinite test is needed beside the comparison with 1, which an infinite peak would pass.
    bool finite = detail::all_finite(data_.rec2020_to_target) && std::isfinite(data_.peak);
    for (const double limit : data_.limits) finite = finite && std::isfinite(limit);
    PALOMIR_CHECK(finite && data_.peak >= 1.0,
                  "the output transform data is finite and its peak at least 1");
}

Result<pipeline::ImageDescriptor> OutputTransformNode::output_descriptor(
    std::span<const pipeline::ImageDescriptor> inputs) const {
    Result<pipeline::ImageDescriptor> output = checked_input(inputs);
    if (output.ok()) {
        output->encoding = pipeline::PixelEncoding::output;
        output->white = 1.0f;
        output->output_color = data_.color;
    }
    return output;
}

// Hashes the compression derived from a limit instead of the limit itself. A change to k_threshold
// or k_power thus changes the hash, while limits of 1 or less, which give the same pixels, hash
// alike.
void OutputTransformNode::hash(Hasher& hasher) const {
    hasher.add_uint32(static_cast<std::uint32_t>(data_.color.primaries));
    hasher.add_uint32(detail::output_transfer_constant(data_.color.transfer));
    hasher.add_double(data_.peak);
    detail::hash_matrix(hasher, data_.rec2020_to_target);
    for (const double limit : data_.limits) {
        const kernels::shared::ChannelCompression k = channel_compression(limit);
        hasher.add_uint32(k.enabled);
        hasher.add_float(k.threshold);
        hasher.add_float(k.scale);
        hasher.add_float(k.power);
    }
}

Status OutputTransformNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    // Zero marks scene-referred input. It cannot be mistaken for a real peak, which the
    // constructor requires to be at least 1. run_cpu must make the same choice.
    const float peak =
        is_display_referred(*context.inputs[0].descriptor) ? static_cast<float>(data_.peak) : 0.0f;
    const kernels::shared::OutputTransformParameters parameters{
        detail::tile_geometry(context), output_transform_settings(data_, peak)};
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, parameters)};
    return detail::dispatch_kernel(context, "output_transform", {}, bytes);
}

void OutputTransformNode::run_cpu(pipeline::CpuNodeContext& context) const {
    const pipeline::CpuImage& in = *context.inputs[0];
    pipeline::CpuImage& out = *context.output;
    const float peak = is_display_referred(in.descriptor) ? static_cast<float>(data_.peak) : 0.0f;
    const kernels::shared::OutputTransformSettings settings =
        output_transform_settings(data_, peak);
    const pipeline::PixelRegion& region = out.region;
    for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
        kernels::output_transform_row(settings, detail::pixel_values(in, region.x, y),
                                      detail::pixel_values(out, region.x, y), region.width);
    }
}

}  // namespace palomir::operators
