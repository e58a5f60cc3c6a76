/*
 * Copies the picture to the output and blends an overlay into the part of each row that it covers.
 * Three coordinate systems meet here: the output texture, the whole image, and the two input
 * textures with their own origins. Each span is first copied whole, then blended over the columns
 * where the overlay lies.
 */
#include "palomir/kernels/watermark.hpp"

#include <algorithm>

#include "kernels.hpp"
#include "palomir/kernels/dispatch_rows.hpp"

namespace palomir::kernels {

namespace {

constexpr BindingDeclaration k_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "picture"),
    texture_binding(1, BindingAccess::read_only, "overlay"),
    texture_binding(2, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::WatermarkParameters), "parameters"),
};

int run(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::WatermarkParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    const TextureArgument& in = dispatch.textures[0];
    const TextureArgument& overlay = dispatch.textures[1];
    const TextureArgument& out = dispatch.textures[2];
    if (float_channels(in) != 4 || float_channels(overlay) != 4 || float_channels(out) != 4) {
        return k_bad_arguments;
    }
    // origins index 0 belongs to the picture and index 1 to the overlay. The offset leads from an
    // output texel to the picture's texel for the same image pixel.
    const std::int64_t dx = std::int64_t{p.geometry.x} - p.origins.x[0];
    const std::int64_t dy = std::int64_t{p.geometry.y} - p.origins.y[0];
    int status = 0;
    for_each_row_span(
        dispatch, first, last,
        [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
            const std::uint64_t count = x1 - x0;
            const auto ox = static_cast<std::int64_t>(x0);
            const auto oy = static_cast<std::int64_t>(y);
            if (!texels_inside(in, dx + ox, dy + oy, count) || !texels_inside(out, ox, oy, count)) {
                status = k_bad_arguments;
                return;
            }
            const float* picture = float_texel(in, dx + ox, dy + oy);
            float* target = writable_texel(out, ox, oy);
            // Copied before the overlap is known, so pixels beside the watermark are already
            // final. There are four floats per pixel, hence 4 * count.
            std::copy(picture, picture + 4 * count, target);
            const std::uint64_t image_x = p.geometry.x + x0;
            const std::uint64_t image_y = p.geometry.y + y;
            std::uint64_t a = 0;
            std::uint64_t b = 0;
            // Yields the covered columns as offsets a to b within this span, with b exclusive.
            // They are relative to image_x, not to the image's left edge.
            watermark_columns(p, image_x, image_y, count, a, b);
            // Nothing of the overlay falls in this span, and the plain copy stands.
            if (a == b) return;
            // The overlay's pixel (x - rect x, y - rect y), in its texture.
            const std::int64_t vx =
                static_cast<std::int64_t>(image_x + a) - p.rect_x - p.origins.x[1];
            // Signed arithmetic for both axes. With image_x 100, a 30, rect_x 130 and an overlay
            // origin of 0, vx is 0, the overlay's first column.
            const std::int64_t vy = static_cast<std::int64_t>(image_y) - p.rect_y - p.origins.y[1];
            // On failure the span keeps the copied picture, but the call still reports bad
            // arguments.
            if (!texels_inside(overlay, vx, vy, b - a)) {
                status = k_bad_arguments;
                return;
            }
            // Reads from the picture and writes to the target, with both advanced by the same 4 *
            // a floats so that they stay on the same pixel.
            watermark_blend(p.opacity, picture + 4 * a, float_texel(overlay, vx, vy),
                            target + 4 * a, b - a);
        });
    return status;
}

}  // namespace

const KernelDescription k_watermark = {
    "watermark",       FunctionType::kernel,    nullptr, 0, k_bindings, std::size(k_bindings),
    k_execution_width, k_max_threads_per_group, run};

}  // namespace palomir::kernels
