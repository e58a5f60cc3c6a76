/*
 * Checks the bit depth of a dither and runs it point by point, through a GPU kernel or row by row
 * on the CPU. The settings pass through dither_data first, so the node's constructor only asserts
 * what was already refused there. Both paths take their step size from the same method.
 */
#include "palomir/foundation/check.hpp"
#include "palomir/kernels/dither.hpp"
#include "palomir/operators/dither.hpp"
#include "palomir/operators/kernel_dispatch.hpp"

namespace palomir::operators {

namespace {

constexpr detail::PixelKind k_output_encoded{
    pipeline::PixelLayout::four_channel, pipeline::PixelEncoding::output,
    pipeline::PixelEncoding::output, "expected four channels of the output encoding"};

}  // namespace

Result<DitherData> dither_data(std::uint32_t bits) {
    if (bits != 8) {
        return invalid_argument("bits", "only a picture of 8 bits a channel is dithered",
                                "the picture cannot be dithered");
    }
    return DitherData{8};
}

DitherNode::DitherNode(DitherData data) : PointwiseNodeOf("dither", 1, k_output_encoded, data) {
    PALOMIR_CHECK(data_.bits == 8, "the dithering was checked");
}

// One code step of the output on a 0 to 1 scale: for 8 bits, 1 / (256 - 1), about 0.00392. The
// division is done in double and rounded to float once.
float DitherNode::step() const {
    return static_cast<float>(1.0 / (static_cast<double>(1u << data_.bits) - 1.0));
}

void DitherNode::hash(Hasher& hasher) const { hasher.add_uint8(data_.bits); }

Status DitherNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    const kernels::shared::DitherParameters parameters{detail::tile_geometry(context), step()};
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, parameters)};
    return detail::dispatch_kernel(context, "dither", {}, bytes);
}

void DitherNode::run_cpu(pipeline::CpuNodeContext& context) const {
    const pipeline::CpuImage& in = *context.inputs[0];
    pipeline::CpuImage& out = *context.output;
    const pipeline::PixelRegion& region = out.region;
    const float q = step();
    // x and y are picture coordinates, not offsets into the tile, and the row kernel receives them
    // beside the pixel pointers.
    for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
        kernels::dither_row(q, region.x, y, detail::pixel_values(in, region.x, y),
                            detail::pixel_values(out, region.x, y), region.width);
    }
}

}  // namespace palomir::operators
