/*
 * Runs one direction of a separable Gaussian blur, horizontal or vertical as p.horizontal says, so
 * a full blur takes two dispatches. For each row span the entry works out which input texels the
 * taps can reach, checks them against the texture, then hands the weights and pointers to the
 * matching span function. Positions are kept in image coordinates and turned into texels by
 * subtracting the input origin.
 */
#include "kernels.hpp"
#include "palomir/kernels/dispatch_rows.hpp"
#include "palomir/kernels/gaussian.hpp"

namespace palomir::kernels {

namespace {

constexpr BindingDeclaration k_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::GaussianParameters), "parameters"),
    constant_binding(1, sizeof(float), "weights"),
};

int run(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::GaussianParameters p;
    if (!read_argument(dispatch, 0, p) || p.extent == 0) return k_bad_arguments;
    const BufferArgument& weight_bytes = dispatch.buffers[1];
    // A radius of 3 needs 7 weights, or 28 bytes. Widening before doubling keeps a large radius
    // from wrapping and passing the size test.
    const std::uint64_t taps = 2 * std::uint64_t{p.radius} + 1;
    if (weight_bytes.address == nullptr || weight_bytes.size < taps * sizeof(float)) {
        return k_bad_arguments;
    }
    const auto* weights = reinterpret_cast<const float*>(weight_bytes.address);
    const TextureArgument& in = dispatch.textures[0];
    const TextureArgument& out = dispatch.textures[1];
    const std::uint32_t channels = float_channels(in);
    // One channel count is passed on for both textures, so they must agree.
    if (channels == 0 || float_channels(out) != channels) return k_bad_arguments;
    const std::int64_t r = p.radius;
    const std::int64_t ix = p.geometry.input_x;
    const std::int64_t iy = p.geometry.input_y;
    int status = 0;
    for_each_row_span(
        dispatch, first, last,
        [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
            const std::uint64_t count = x1 - x0;
            const std::int64_t ox = static_cast<std::int64_t>(x0);
            const std::int64_t oy = static_cast<std::int64_t>(y);
            const std::int64_t x = p.geometry.x + ox;  // image coordinates
            const std::int64_t row = p.geometry.y + oy;
            if (!texels_inside(out, ox, oy, count)) {
                status = k_bad_arguments;
                return;
            }
            float* target = writable_texel(out, ox, oy);
            if (p.horizontal != 0) {
                // gaussian_tap maps the outermost taps using the image extent. For x = 10, count =
                // 4 and r = 3 the unmapped taps run from 7 to 16.
                const std::int64_t low = gaussian_tap(x - r, p.extent);
                const std::int64_t high =
                    gaussian_tap(x + static_cast<std::int64_t>(count) - 1 + r, p.extent);
                if (!texels_inside(in, low - ix, row - iy,
                                   static_cast<std::uint64_t>(high - low + 1))) {
                    status = k_bad_arguments;
                    return;
                }
                // Points at input column 0, not at x, so ix goes along separately.
                gaussian_horizontal_span(float_texel(in, 0, row - iy), ix, p.extent, weights,
                                         p.radius, channels, x, count, target);
            } else {
                const std::int64_t low = gaussian_tap(row - r, p.extent);
                const std::int64_t high = gaussian_tap(row + r, p.extent);
                if (!texels_inside(in, x - ix, low - iy, count) ||
                    !texels_inside(in, x - ix, high - iy, count)) {
                    status = k_bad_arguments;
                    return;
                }
                // Taps are whole rows here, so the span function asks for each by its image row
                // and gets a pointer already shifted to the span's first column.
                gaussian_vertical_span(
                    [&](std::int64_t image_row) { return float_texel(in, x - ix, image_row - iy); },
                    row, p.extent, weights, p.radius, channels, count, target);
            }
        });
    return status;
}

}  // namespace

const KernelDescription k_filters_gaussian = {
    "filters_gaussian", FunctionType::kernel,    nullptr, 0, k_bindings, std::size(k_bindings),
    k_execution_width,  k_max_threads_per_group, run};

}  // namespace palomir::kernels
