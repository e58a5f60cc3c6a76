/*
 * Turns or mirrors a four-channel float image by copying pixels, with no arithmetic on their
 * values. The dispatch hands over output row spans; each output pixel is placed in the oriented
 * image, traced back to its source pixel by oriented_source, then shifted into the input texture,
 * which may hold only a part of the image. Parameters and the output region are checked once
 * before the spans, texture bounds while they run.
 */
#include "palomir/kernels/orientation.hpp"

#include "kernels.hpp"
#include "palomir/kernels/dispatch_rows.hpp"

namespace palomir::kernels {

namespace {

constexpr BindingDeclaration k_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::OrientationParameters), "parameters"),
};

int run(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::OrientationParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    if (p.input_width == 0 || p.input_height == 0) return k_bad_arguments;
    const TextureArgument& in = dispatch.textures[0];
    const TextureArgument& out = dispatch.textures[1];
    if (float_channels(in) != 4 || float_channels(out) != 4) return k_bad_arguments;
    // The output region must lie within the oriented image, so every source
    // is a stored pixel.
    const std::uint64_t out_width = p.swap_axes != 0 ? p.input_height : p.input_width;
    const std::uint64_t out_height = p.swap_axes != 0 ? p.input_width : p.input_height;
    // One operand is widened to 64 bits so the sum cannot wrap. With a 6000 x 4000 input and
    // swapped axes the oriented image is 4000 wide, so x 3900 with width 100 passes and width 101
    // is refused.
    if (std::uint64_t{p.geometry.x} + p.geometry.width > out_width ||
        std::uint64_t{p.geometry.y} + p.geometry.height > out_height) {
        return k_bad_arguments;
    }
    int status = 0;
    for_each_row_span(
        dispatch, first, last,
        [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
            // The callback returns nothing and cannot stop the iteration, so spans after a failure
            // are skipped here. Pixels written before it stay written.
            if (status != 0) return;
            if (!texels_inside(out, static_cast<std::int64_t>(x0), static_cast<std::int64_t>(y),
                               x1 - x0)) {
                status = k_bad_arguments;
                return;
            }
            const auto image_y = static_cast<std::uint32_t>(p.geometry.y + y);
            for (std::uint64_t x = x0; x < x1; ++x) {
                std::uint32_t sx = 0;
                std::uint32_t sy = 0;
                oriented_source(p, static_cast<std::uint32_t>(p.geometry.x + x), image_y, sx, sy);
                // The difference is signed: source column 10 with the tile's input starting at 12
                // gives -2 for texels_inside to judge, not a huge wrapped value.
                const std::int64_t tx = std::int64_t{sx} - p.geometry.input_x;
                const std::int64_t ty = std::int64_t{sy} - p.geometry.input_y;
                if (!texels_inside(in, tx, ty, 1)) {
                    status = k_bad_arguments;
                    return;
                }
                const float* source = float_texel(in, tx, ty);
                float* target =
                    writable_texel(out, static_cast<std::int64_t>(x), static_cast<std::int64_t>(y));
                for (int c = 0; c < 4; ++c) target[c] = source[c];
            }
        });
    return status;
}

}  // namespace

const KernelDescription k_orientation = {
    "orientation",     FunctionType::kernel,    nullptr, 0, k_bindings, std::size(k_bindings),
    k_execution_width, k_max_threads_per_group, run};

}  // namespace palomir::kernels
