/*
 * Resamples a four-channel image through a grid of coordinate pairs, one output pixel at a time.
 * The grid's spacing must be a power of two, which is turned into a shift, and its row count is
 * worked out from the size of the bound buffer. The part of the input image that the texture
 * really holds becomes a window, passed with a texel reader to remap_output_pixel for each pixel.
 * Whatever is the same for the whole dispatch is checked before the first span.
 */
#include "palomir/kernels/remap.hpp"

#include <bit>

#include "kernels.hpp"
#include "palomir/kernels/dispatch_rows.hpp"

namespace palomir::kernels {

namespace {

constexpr BindingDeclaration k_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::RemapParameters), "parameters"),
    constant_binding(1, 2 * sizeof(float), "grid"),
};

int run(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::RemapParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    const TextureArgument& in = dispatch.textures[0];
    const TextureArgument& out = dispatch.textures[1];
    if (float_channels(in) != 4 || float_channels(out) != 4) return k_bad_arguments;
    if (p.input_width == 0 || p.input_height == 0 || p.column_count == 0) return k_bad_arguments;
    // The step must be a power of two that a 32-bit shift reaches.
    if (!(p.step >= 1.0f && p.step <= 2147483648.0f)) return k_bad_arguments;
    // The negated range test above also refuses NaN, for which both comparisons are false, so this
    // conversion sees only values that fit 32 unsigned bits.
    const auto step = static_cast<std::uint32_t>(p.step);
    // A step of 6.5 truncates to 6 and no longer matches, 6 matches but has two bits set, and 8
    // passes with a shift of 3.
    if (static_cast<float>(step) != p.step || !std::has_single_bit(step)) return k_bad_arguments;
    const auto shift = static_cast<std::uint32_t>(std::countr_zero(step));
    const BufferArgument& grid_buffer = dispatch.buffers[1];
    if (grid_buffer.address == nullptr) return k_bad_arguments;
    const std::uint64_t nodes = grid_buffer.size / (2 * sizeof(float));
    // An incomplete last row is dropped by the division. With 5 columns, 160 bytes are 20 nodes of
    // 8 bytes, hence 4 rows.
    const std::uint64_t rows = nodes / p.column_count;
    // The upper limit keeps the narrowing to 32 bits below from losing part of the count.
    if (rows < 2 || rows > 0xFFFFFFFFu) return k_bad_arguments;
    const RemapGridView grid{reinterpret_cast<const float*>(grid_buffer.address), p.first_column,
                             p.first_row, p.column_count, static_cast<std::uint32_t>(rows)};
    // In input image coordinates, right and bottom exclusive, cut at the image's edge: a 512-wide
    // texture starting at column 100 of a 500-wide image ends at 500, not 612.
    const SampleWindow window{
        p.geometry.input_x, p.geometry.input_y,
        std::min<std::int64_t>(std::int64_t{p.geometry.input_x} + in.width, p.input_width),
        std::min<std::int64_t>(std::int64_t{p.geometry.input_y} + in.height, p.input_height)};
    if (window.left >= window.right || window.top >= window.bottom) return k_bad_arguments;
    // Takes image coordinates like the window's and does no bounds check of its own, so callers
    // must stay inside the window.
    const auto texel = [&](std::int64_t x, std::int64_t y) {
        return float_texel(in, x - p.geometry.input_x, y - p.geometry.input_y);
    };
    int status = 0;
    for_each_row_span(
        dispatch, first, last,
        [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
            if (status != 0) return;
            if (!texels_inside(out, static_cast<std::int64_t>(x0), static_cast<std::int64_t>(y),
                               x1 - x0)) {
                status = k_bad_arguments;
                return;
            }
            const auto image_y = static_cast<std::uint32_t>(p.geometry.y + y);
            for (std::uint64_t x = x0; x < x1; ++x) {
                // A false result fails the whole dispatch, though pixels already written remain in
                // the output.
                if (!remap_output_pixel(grid, shift, p.input_width, p.input_height, texel, window,
                                        static_cast<std::uint32_t>(p.geometry.x + x), image_y,
                                        writable_texel(out, static_cast<std::int64_t>(x),
                                                       static_cast<std::int64_t>(y)))) {
                    status = k_bad_arguments;
                    return;
                }
            }
        });
    return status;
}

}  // namespace

const KernelDescription k_remap = {
    "remap",           FunctionType::kernel,    nullptr, 0, k_bindings, std::size(k_bindings),
    k_execution_width, k_max_threads_per_group, run};

}  // namespace palomir::kernels
