/*
 * Describes a graph step that shrinks an image by `k_block_size` along both axes and leaves the
 * arithmetic to a kernel. The output descriptor fixes the reduced size, the input region tells
 * which source pixels a piece of output needs, and the piece is then computed either on the GPU or
 * row by row on the CPU. The node holds no settings of its own.
 */
#include <algorithm>

#include "palomir/kernels/block_sum.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/operators/reductions.hpp"
#include "partials.hpp"

namespace palomir::operators::detail {

namespace {

constexpr std::string_view k_name = "analysis.block_sum";

// Rounds up, so a partial block at the edge still gets an output pixel. Dividing first avoids the
// overflow that adding to a large extent could cause.
std::uint32_t blocks(std::uint32_t extent) {
    return extent / kernels::k_block_size + (extent % kernels::k_block_size != 0 ? 1 : 0);
}

}  // namespace

std::string_view BlockSumNode::name() const { return k_name; }
std::uint32_t BlockSumNode::version() const { return 1; }
std::size_t BlockSumNode::input_count() const { return 1; }
pipeline::CachePolicy BlockSumNode::cache_policy() const { return pipeline::CachePolicy::none; }

Result<pipeline::ImageDescriptor> BlockSumNode::output_descriptor(
    std::span<const pipeline::ImageDescriptor> inputs) const {
    const pipeline::ImageDescriptor& in = inputs[0];
    if (!is_partials_image(in)) {
        return input_error(k_name,
                           "expected four-channel intermediate data without a colour "
                           "filter array");
    }
    pipeline::ImageDescriptor out = in;
    out.size = {blocks(in.size.width), blocks(in.size.height)};
    return out;
}

pipeline::PixelRegion BlockSumNode::input_region(
    std::size_t, const pipeline::PixelRegion& output,
    std::span<const pipeline::ImageDescriptor> inputs) const {
    // Scaled in 64 bits and cut to the image, so nothing wraps.
    const std::uint64_t s = kernels::k_block_size;
    const pipeline::ImageSize size = inputs[0].size;
    const std::uint64_t x = std::min<std::uint64_t>(s * output.x, size.width);
    const std::uint64_t y = std::min<std::uint64_t>(s * output.y, size.height);
    // If the block size were 8, output columns 2 to 4 of a 37 pixel wide input would start at 16
    // and end at min(40, 37) = 37, a width of 21.
    const std::uint64_t right =
        std::min<std::uint64_t>(s * (std::uint64_t{output.x} + output.width), size.width);
    const std::uint64_t bottom =
        std::min<std::uint64_t>(s * (std::uint64_t{output.y} + output.height), size.height);
    // Covers an empty output and one beyond the image, and keeps the unsigned differences below
    // from wrapping.
    if (right <= x || bottom <= y) return {};
    return {static_cast<std::uint32_t>(x), static_cast<std::uint32_t>(y),
            static_cast<std::uint32_t>(right - x), static_cast<std::uint32_t>(bottom - y)};
}

// The block size shapes the result, so changing the constant changes the hash as well.
void BlockSumNode::hash(Hasher& hasher) const { hasher.add_uint32(kernels::k_block_size); }

Status BlockSumNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    const pipeline::ImageSize input = context.inputs[0].descriptor->size;
    // Passes the size of the whole input, not of its region, since the last blocks end at the
    // image edge.
    const kernels::shared::BlockSumParameters parameters{tile_geometry(context), input.width,
                                                         input.height};
    const gpu::BytesBinding bytes[] = {bytes_binding(0, parameters)};
    return dispatch_kernel(context, "analysis_block_sum", {}, bytes);
}

void BlockSumNode::run_cpu(pipeline::CpuNodeContext& context) const {
    const pipeline::CpuImage& in = *context.inputs[0];
    pipeline::CpuImage& out = *context.output;
    const pipeline::PixelRegion& region = out.region;
    const pipeline::ImageSize size = in.descriptor.size;
    // The same left edge that `input_region` asks for, so the row pointers handed to the kernel
    // start inside the input region.
    const std::uint32_t column = region.x * kernels::k_block_size;
    for (std::uint32_t j = region.y; j < region.y + region.height; ++j) {
        // The kernel handles a whole output row in one call and asks for input rows by number
        // through the callback.
        kernels::block_sum_span(
            [&](std::uint64_t y) {
                return pixel_values(in, column, static_cast<std::uint32_t>(y));
            },
            region.x, std::uint64_t{region.x} + region.width, j, size.width, size.height,
            pixel_values(out, region.x, j));
    }
}

}  // namespace palomir::operators::detail
