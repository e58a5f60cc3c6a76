/*
 * Combines a four channel picture with a single channel weight into a four channel output, one row
 * span at a time. The three textures may start at different places, so each span is moved into the
 * coordinates of each texture and checked there before the row function gets its pointers.
 */
#include "palomir/kernels/mask_display.hpp"

#include "kernels.hpp"
#include "palomir/kernels/dispatch_rows.hpp"

namespace palomir::kernels {

namespace {

// The runner addresses textures by these slot numbers, so their order is part of its contract.
constexpr BindingDeclaration k_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "picture"),
    texture_binding(1, BindingAccess::read_only, "weight"),
    texture_binding(2, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::MaskDisplayParameters), "parameters"),
};

int run(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::MaskDisplayParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    const TextureArgument& in = dispatch.textures[0];
    const TextureArgument& weight = dispatch.textures[1];
    const TextureArgument& out = dispatch.textures[2];
    // The weight has one float per pixel and the other two have four. The row function sees only
    // pointers, so a mismatch must be caught here.
    if (float_channels(in) != 4 || float_channels(weight) != 1 || float_channels(out) != 4) {
        return k_bad_arguments;
    }
    const std::int64_t dx = std::int64_t{p.geometry.x} - p.geometry.input_x;
    const std::int64_t dy = std::int64_t{p.geometry.y} - p.geometry.input_y;
    // The weight is placed in the coordinates of a larger frame, so the window offset is added
    // before its origin is taken off. With geometry.x 100, window_x 40 and weight_x 128, wx is 12
    // and output column 0 uses weight column 12. The first operand is 64 bits wide, so the sum and
    // the difference are too.
    const std::int64_t wx = std::int64_t{p.geometry.x} + p.window_x - p.weight_x;
    const std::int64_t wy = std::int64_t{p.geometry.y} + p.window_y - p.weight_y;
    int status = 0;
    for_each_row_span(dispatch, first, last,
                      [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
                          const std::uint64_t count = x1 - x0;
                          const auto ox = static_cast<std::int64_t>(x0);
                          const auto oy = static_cast<std::int64_t>(y);
                          // A negative shift or a span past the right edge of one texture rejects
                          // the span for all three.
                          if (!texels_inside(in, dx + ox, dy + oy, count) ||
                              !texels_inside(weight, wx + ox, wy + oy, count) ||
                              !texels_inside(out, ox, oy, count)) {
                              status = k_bad_arguments;
                              return;
                          }
                          mask_display_row(p, float_texel(in, dx + ox, dy + oy),
                                           float_texel(weight, wx + ox, wy + oy),
                                           writable_texel(out, ox, oy), count);
                      });
    return status;
}

}  // namespace

const KernelDescription k_mask_display = {
    "mask_display",    FunctionType::kernel,    nullptr, 0, k_bindings, std::size(k_bindings),
    k_execution_width, k_max_threads_per_group, run};

}  // namespace palomir::kernels
