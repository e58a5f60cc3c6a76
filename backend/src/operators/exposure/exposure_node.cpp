/*
 * Turns an exposure in stops into a linear factor and multiplies the picture by it on the GPU or
 * the CPU. exposure_data does the checking and the conversion, so the node holds just the factor
 * and its constructor asserts it. The descriptor's white is scaled by the same factor as the
 * pixels.
 */
#include <cmath>

#include "palomir/foundation/check.hpp"
#include "palomir/kernels/exposure.hpp"
#include "palomir/operators/exposure.hpp"
#include "palomir/operators/kernel_dispatch.hpp"

namespace palomir::operators {

namespace {

constexpr const char* k_message = "the exposure cannot be applied";

}  // namespace

Result<ExposureData> exposure_data(double exposure_ev) {
    if (!std::isfinite(exposure_ev)) {
        return invalid_argument("exposure_ev", "the exposure is not finite", k_message);
    }
    // The power is taken in double and the test is made on the float that will be used. At -130
    // stops the double is still fine, but 2^-130 is subnormal in single precision and is refused;
    // 200 stops exceed the float range.
    const auto scale = static_cast<float>(std::exp2(exposure_ev));
    if (!std::isnormal(scale) || scale <= 0.0F) {
        return invalid_argument("exposure_ev",
                                "the factor 2^exposure_ev is not a normal single-precision value",
                                k_message);
    }
    return ExposureData{scale};
}

ExposureNode::ExposureNode(ExposureData data)
    : PointwiseNodeOf("exposure", 1, detail::k_linear_rec2020, data) {
    PALOMIR_CHECK(std::isnormal(data_.scale) && data_.scale > 0.0F,
                  "the exposure factor is normal and positive");
}

Result<pipeline::ImageDescriptor> ExposureNode::output_descriptor(
    std::span<const pipeline::ImageDescriptor> inputs) const {
    Result<pipeline::ImageDescriptor> output = checked_input(inputs);
    // White must follow the pixels: one stop up doubles both, so a white of 1 becomes 2. An error
    // from checked_input passes through untouched.
    if (output.ok()) output->white *= data_.scale;
    return output;
}

void ExposureNode::hash(Hasher& hasher) const { hasher.add_float(data_.scale); }

Status ExposureNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    const kernels::shared::ExposureParameters parameters{detail::tile_geometry(context),
                                                         data_.scale};
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, parameters)};
    return detail::dispatch_kernel(context, "exposure", {}, bytes);
}

void ExposureNode::run_cpu(pipeline::CpuNodeContext& context) const {
    const pipeline::CpuImage& in = *context.inputs[0];
    pipeline::CpuImage& out = *context.output;
    const pipeline::PixelRegion& region = out.region;
    for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
        kernels::exposure_row(data_.scale, detail::pixel_values(in, region.x, y),
                              detail::pixel_values(out, region.x, y), region.width);
    }
}

}  // namespace palomir::operators
