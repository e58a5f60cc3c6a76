/*
 * Turns each row span of threads into a run of block indices, checks that the image pixels those
 * blocks cover lie in the input texture, and then lets block_sum_span write one output row. The
 * input texture holds a window of the image, so a read position is the image position less
 * geometry.input_x and input_y, while the output is addressed by thread position. The spans share
 * one status variable: a refused span sets it and no later span clears it.
 */
#include "kernels.hpp"
#include "palomir/kernels/block_sum.hpp"
#include "palomir/kernels/dispatch_rows.hpp"

namespace palomir::kernels {

namespace {

constexpr BindingDeclaration k_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::BlockSumParameters), "parameters"),
};

int run(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::BlockSumParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    const TextureArgument& in = dispatch.textures[0];
    const TextureArgument& out = dispatch.textures[1];
    if (float_channels(in) != 4 || float_channels(out) != 4) return k_bad_arguments;
    int status = 0;
    for_each_row_span(
        dispatch, first, last,
        [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
            const std::uint64_t i_begin = p.geometry.x + x0;
            const std::uint64_t i_end = p.geometry.x + x1;
            const std::uint64_t j = p.geometry.y + y;
            const std::int64_t ox = static_cast<std::int64_t>(x0);
            const std::int64_t oy = static_cast<std::int64_t>(y);
            if (!texels_inside(out, ox, oy, x1 - x0)) {
                status = k_bad_arguments;
                return;
            }
            // The input pixels the blocks read: columns [column, end) of rows
            // [row, row_end), all inside the input texture.
            const std::int64_t column = static_cast<std::int64_t>(k_block_size * i_begin);
            // Blocks at the right edge are cut at the image width: with blocks of 4 and an input
            // 10 wide, block 2 would cover columns 8 and 9 only.
            const std::int64_t end = std::min<std::int64_t>(
                static_cast<std::int64_t>(k_block_size * i_end), p.input_width);
            const std::int64_t row = static_cast<std::int64_t>(k_block_size * j);
            const std::int64_t row_end = std::min<std::int64_t>(row + k_block_size, p.input_height);
            const std::int64_t tx = column - p.geometry.input_x;
            // The column < end test matters for a span that starts past the image, where end -
            // column would be negative and turn into a huge unsigned count.
            for (std::int64_t v = row; v < row_end && column < end; ++v) {
                if (!texels_inside(in, tx, v - p.geometry.input_y,
                                   static_cast<std::uint64_t>(end - column))) {
                    status = k_bad_arguments;
                    return;
                }
            }
            block_sum_span(
                [&](std::uint64_t image_row) {
                    // The pointer returned stands at the first column of block i_begin, not at
                    // image column 0.
                    return float_texel(in, tx,
                                       static_cast<std::int64_t>(image_row) - p.geometry.input_y);
                },
                i_begin, i_end, j, p.input_width, p.input_height, writable_texel(out, ox, oy));
        });
    return status;
}

}  // namespace

const KernelDescription k_analysis_block_sum = {
    "analysis_block_sum", FunctionType::kernel,    nullptr, 0, k_bindings, std::size(k_bindings),
    k_execution_width,    k_max_threads_per_group, run};

}  // namespace palomir::kernels
