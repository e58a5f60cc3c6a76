/*
 * Turns vignette settings into the numbers a kernel needs to shade an image around a frame, and
 * runs that kernel on the GPU or the CPU. validate guards the settings twice, in vignette_data
 * with an error and in the node's constructor with a check. vignette_parameters then does the
 * geometry in doubles for the whole image, not for a tile, so neighbouring tiles share one centre
 * and one falloff.
 */
#include "palomir/operators/vignette.hpp"

#include <algorithm>
#include <cmath>

#include "palomir/foundation/check.hpp"
#include "palomir/operators/kernel_dispatch.hpp"

namespace palomir::operators {

namespace {

constexpr detail::PixelKind k_display_or_linear{
    pipeline::PixelLayout::four_channel, pipeline::PixelEncoding::scene_linear,
    pipeline::PixelEncoding::display_linear,
    "expected four-channel display-referred or linear Rec.2020"};

constexpr const char* k_message = "the vignette cannot be applied";

// NaN fails every comparison, so it is refused with the infinities.
bool within(double value, double low, double high) { return value >= low && value <= high; }

Status refused(const char* argument, const char* reason) {
    return invalid_argument(argument, reason, k_message);
}

}  // namespace

Status validate(const VignetteSettings& s) {
    if (!within(s.amount, -1.0, 1.0)) return refused("amount", "the amount is not from -1 to 1");
    if (!within(s.midpoint, 0.0, 1.0)) {
        return refused("midpoint", "the midpoint is not from 0 to 1");
    }
    if (!within(s.roundness, -1.0, 1.0)) {
        return refused("roundness", "the roundness is not from -1 to 1");
    }
    if (!within(s.feather, 0.0, 1.0)) return refused("feather", "the feather is not from 0 to 1");
    if (!within(s.highlights, 0.0, 1.0)) {
        return refused("highlights", "the highlights are not from 0 to 1");
    }
    // The frame is in fractions of the image. Its strict order keeps the half sizes a and b of a
    // non-empty image above 0, so a / b in vignette_parameters is defined.
    if (!within(s.left, 0.0, 1.0) || !within(s.top, 0.0, 1.0) || !within(s.right, 0.0, 1.0) ||
        !within(s.bottom, 0.0, 1.0) || !(s.top < s.bottom) || !(s.left < s.right)) {
        return refused("frame", "the frame is not a rectangle within the image");
    }
    return {};
}

Result<VignetteData> vignette_data(const VignetteSettings& settings) {
    if (Status status = validate(settings); !status) return status.error();
    return VignetteData{settings};
}

kernels::shared::VignetteParameters vignette_parameters(const VignetteSettings& s,
                                                        std::uint32_t width, std::uint32_t height) {
    const double w = width;
    const double h = height;
    const double a = (s.right - s.left) / 2.0 * w;
    const double b = (s.bottom - s.top) / 2.0 * h;
    double p = 2.0;
    double stretch = 1.0;
    // Roundness 1 stretches x / a by a / b into x / b, so both axes are measured alike and the
    // shape is a circle. At 0 it is the frame's ellipse, and at -1 the exponent reaches 16, close
    // to a rectangle.
    if (s.roundness >= 0.0) {
        stretch = std::pow(a / b, s.roundness);
    } else {
        p = 2.0 * std::exp2(-3.0 * s.roundness);
    }
    // n brings the frame's corner, at (stretch, 1), to a norm of 1. With roundness 0 it is the
    // root of 2, so both factors become about 0.707.
    const double n = std::pow(std::pow(stretch, p) + 1.0, 1.0 / p);
    // Midpoint 0.5 puts the middle of the falloff at 0.7; with feather 0.5 it runs from 0.45 to
    // 0.95. The floor of 0.01 keeps inner below outer when the feather is 0.
    const double centre = 0.3 + 0.8 * s.midpoint;
    const double half = std::max(s.feather, 0.01) / 2.0;
    kernels::shared::VignetteParameters k{};
    k.centre_x = static_cast<float>((s.left + s.right) / 2.0 * w);
    k.centre_y = static_cast<float>((s.top + s.bottom) / 2.0 * h);
    k.half_width = static_cast<float>(a);
    k.half_height = static_cast<float>(b);
    k.stretch_over_norm = static_cast<float>(stretch / n);
    k.inverse_norm = static_cast<float>(1.0 / n);
    k.exponent = static_cast<float>(p);
    k.inner = static_cast<float>(centre - half);
    k.outer = static_cast<float>(centre + half);
    // An amount from -1 to 1 becomes a strength from -3 to 3.
    k.strength = static_cast<float>(3.0 * s.amount);
    k.highlights = static_cast<float>(s.highlights);
    return k;
}

VignetteNode::VignetteNode(VignetteData data) : PointwiseNode(k_display_or_linear), data_(data) {
    PALOMIR_CHECK(validate(data_.settings).ok(), "the vignette's settings were checked");
}

std::string_view VignetteNode::name() const { return "vignette"; }
std::uint32_t VignetteNode::version() const { return 1; }

void VignetteNode::hash(Hasher& hasher) const {
    const VignetteSettings& s = data_.settings;
    // All nine settings alter the parameters, so all are hashed; a new one must join them.
    for (const double value : {s.amount, s.midpoint, s.roundness, s.feather, s.highlights, s.left,
                               s.top, s.right, s.bottom}) {
        hasher.add_double(value);
    }
}

Status VignetteNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    const pipeline::ImageSize size = context.inputs[0].descriptor->size;
    kernels::shared::VignetteParameters parameters =
        vignette_parameters(data_.settings, size.width, size.height);
    parameters.geometry = detail::tile_geometry(context);
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, parameters)};
    return detail::dispatch_kernel(context, "vignette", {}, bytes);
}

void VignetteNode::run_cpu(pipeline::CpuNodeContext& context) const {
    const pipeline::CpuImage& in = *context.inputs[0];
    pipeline::CpuImage& out = *context.output;
    const pipeline::ImageSize size = in.descriptor.size;
    const kernels::shared::VignetteParameters parameters =
        vignette_parameters(data_.settings, size.width, size.height);
    const pipeline::PixelRegion& region = out.region;
    for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
        // The centre is in pixels of the whole image, so the row function needs region.x and y to
        // place the tile's pixels.
        kernels::vignette_row(parameters, detail::pixel_values(in, region.x, y),
                              detail::pixel_values(out, region.x, y), region.width, region.x, y);
    }
}

}  // namespace palomir::operators
