/*
 * Sharpens a picture with two kernels: one derives a one-channel lightness from the four-channel
 * input, the other combines the input, a lightness and a blurred texture into the output. The
 * second reads the lightness as a finished texture, so the first has to be complete before it
 * runs. Both take their parameters from buffer 0, check channel counts once and then bounds span
 * by span; a span that fails is skipped and turns the returned status into an error.
 */
#include "palomir/kernels/sharpen.hpp"

#include "kernels.hpp"
#include "palomir/kernels/dispatch_rows.hpp"
#include "pixel_pass.hpp"

namespace palomir::kernels {

namespace {

// run_lightness uses these slots as plain indices: input 0, output 1.
constexpr BindingDeclaration k_lightness_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::write_only, "lightness"),
    constant_binding(0, sizeof(shared::SharpenLightnessParameters), "parameters"),
};

// run_sharpen loops over slots 0 to 2 against k_channels and p.origins, so those lists have to
// keep this order.
constexpr BindingDeclaration k_sharpen_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::read_only, "lightness"),
    texture_binding(2, BindingAccess::read_only, "blurred"),
    texture_binding(3, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::SharpenParameters), "parameters"),
};

// The lightness rows for AVX2, everything they call inlined into them.
__attribute__((target("avx2"), flatten)) void lightness_row_avx2(const float* luminance,
                                                                 const float* in, float* out,
                                                                 std::size_t count) {
    // Inlining is what brings the shared code under the AVX2 target; left as a call it would be
    // compiled for the default one.
    sharpen_lightness_row(luminance, in, out, count);
}

void lightness_row_baseline(const float* luminance, const float* in, float* out,
                            std::size_t count) {
    sharpen_lightness_row(luminance, in, out, count);
}

int run_lightness(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::SharpenLightnessParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    const TextureArgument& in = dispatch.textures[0];
    const TextureArgument& out = dispatch.textures[1];
    if (float_channels(in) != 4 || float_channels(out) != 1) return k_bad_arguments;
    // Offset from output texels to input texels. A tile at 128 over an input starting at 120 gives
    // dx = 8, so output texel 0 reads input texel 8; signed 64 bits let the offset be negative.
    const std::int64_t dx = std::int64_t{p.geometry.x} - p.geometry.input_x;
    const std::int64_t dy = std::int64_t{p.geometry.y} - p.geometry.input_y;
    // Chosen once per call; the AVX2 version would fault on a processor without it.
    const auto row = has_avx2() ? &lightness_row_avx2 : &lightness_row_baseline;
    int status = 0;
    for_each_row_span(dispatch, first, last,
                      [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
                          const auto ox = static_cast<std::int64_t>(x0);
                          const auto oy = static_cast<std::int64_t>(y);
                          // Both ranges are checked over the full span first, because the row
                          // function sees bare pointers.
                          if (!texels_inside(in, dx + ox, dy + oy, x1 - x0) ||
                              !texels_inside(out, ox, oy, x1 - x0)) {
                              status = k_bad_arguments;
                              return;
                          }
                          row(p.luminance, float_texel(in, dx + ox, dy + oy),
                              writable_texel(out, ox, oy), x1 - x0);
                      });
    return status;
}

int run_sharpen(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::SharpenParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    const TextureArgument& out = dispatch.textures[3];
    // Channels of input, lightness and blurred, in slot order; the output is checked apart.
    constexpr std::uint32_t k_channels[] = {4, 1, 1};
    for (std::size_t i = 0; i < 3; ++i) {
        if (float_channels(dispatch.textures[i]) != k_channels[i]) return k_bad_arguments;
    }
    if (float_channels(out) != 4) return k_bad_arguments;
    int status = 0;
    for_each_row_span(
        dispatch, first, last,
        [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
            const std::uint64_t count = x1 - x0;
            const auto ox = static_cast<std::int64_t>(x0);
            const auto oy = static_cast<std::int64_t>(y);
            // Output texels are counted from the tile's corner, without an origin.
            if (!texels_inside(out, ox, oy, count)) {
                status = k_bad_arguments;
                return;
            }
            const float* inputs[3] = {};
            for (std::size_t i = 0; i < 3; ++i) {
                // Each input has an origin of its own, so one image pixel can lie at different
                // texels. At image x 200, origins of 190 and 180 give texels 10 and 20.
                const std::int64_t ix = std::int64_t{p.geometry.x} + ox - p.origins.x[i];
                const std::int64_t iy = std::int64_t{p.geometry.y} + oy - p.origins.y[i];
                if (!texels_inside(dispatch.textures[i], ix, iy, count)) {
                    // Leaves the lambda before sharpen_row, so a span with one missing input is
                    // not written at all.
                    status = k_bad_arguments;
                    return;
                }
                inputs[i] = float_texel(dispatch.textures[i], ix, iy);
            }
            sharpen_row(p.amount, p.threshold, inputs[0], inputs[1], inputs[2],
                        writable_texel(out, ox, oy), count);
        });
    return status;
}

}  // namespace

const KernelDescription k_sharpen_lightness = {"sharpen_lightness",
                                               FunctionType::kernel,
                                               nullptr,
                                               0,
                                               k_lightness_bindings,
                                               std::size(k_lightness_bindings),
                                               k_execution_width,
                                               k_max_threads_per_group,
                                               run_lightness};

const KernelDescription k_sharpen = {
    "sharpen",          FunctionType::kernel,          nullptr,           0,
    k_sharpen_bindings, std::size(k_sharpen_bindings), k_execution_width, k_max_threads_per_group,
    run_sharpen};

}  // namespace palomir::kernels
