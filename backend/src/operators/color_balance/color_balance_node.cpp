/*
 * Runs colour balance as a pointwise node on the GPU or the CPU. Both paths derive the same
 * parameter block from the node's data and hand it to their kernel together with the gamut table,
 * so a change to the block has to suit both. The hash covers the settings and the matrix that
 * these are derived from.
 */
#include "palomir/foundation/check.hpp"
#include "palomir/operators/color_balance.hpp"
#include "palomir/operators/kernel_dispatch.hpp"

namespace palomir::operators {

ColorBalanceNode::ColorBalanceNode(ColorBalanceData data)
    : PointwiseNodeOf("color_balance", 3, detail::k_linear_rec2020, std::move(data)) {
    // Both the GPU and the CPU path dereference the table without another test.
    PALOMIR_CHECK(data_.gamut != nullptr, "color_balance has the gamut table of its working space");
}

void ColorBalanceNode::hash(Hasher& hasher) const {
    const ColorBalanceSettings& s = data_.settings;
    hasher.add_double(s.vibrance)
        .add_double(s.saturation)
        .add_double(s.brilliance)
        .add_double(s.blending)
        .add_double(s.balance);
    // The order is fixed, so the same values on another wheel feed the hasher a different
    // sequence.
    for (const ColorWheel* wheel : {&s.global, &s.shadows, &s.midtones, &s.highlights}) {
        hasher.add_double(wheel->hue).add_double(wheel->saturation).add_double(wheel->luminance);
    }
    // The gamut table follows from the matrix.
    for (const double element : data_.rgb_to_xyz.elements) hasher.add_double(element);
}

Status ColorBalanceNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    const kernels::shared::ColorBalanceParameters block =
        color_balance_parameters(data_, detail::tile_geometry(context));
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, block),
                                       {1, std::as_bytes(std::span(*data_.gamut))}};
    return detail::dispatch_kernel(context, "color_balance", {}, bytes);
}

void ColorBalanceNode::run_cpu(pipeline::CpuNodeContext& context) const {
    const pipeline::CpuImage& in = *context.inputs[0];
    pipeline::CpuImage& out = *context.output;
    const pipeline::PixelRegion& region = out.region;
    // Built once for the whole region, because it repeats the matrix inversions and the four
    // tints. The geometry stays empty here: pixel_values already picks the place of each row.
    const kernels::shared::ColorBalanceParameters block = color_balance_parameters(data_, {});
    for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
        kernels::color_balance_row(block, data_.gamut->data(),
                                   detail::pixel_values(in, region.x, y),
                                   detail::pixel_values(out, region.x, y), region.width);
    }
}

}  // namespace palomir::operators
