/*
 * Runs the two warp kernels, which compute each output pixel by sampling the input at another
 * position, with or without lens data. Both entry points read their constants and go through one
 * dispatcher, which picks an AVX2 or a plain build of the same loop. The loop works in photo
 * coordinates, and offsets from the geometry turn these into texel positions in the input.
 */
#include "palomir/kernels/warp.hpp"

#include <array>

#include "kernels.hpp"
#include "palomir/kernels/dispatch_rows.hpp"
#include "pixel_pass.hpp"

namespace palomir::kernels {

namespace {

using Factors = std::array<float, shared::k_lens_factor_floats>;

constexpr BindingDeclaration k_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::WarpParameters), "parameters"),
};

// Extends k_bindings with constants 1 and 2, which run_lens reads by these indices. The textures
// keep their places, so run_warp can serve both kernels.
constexpr BindingDeclaration k_lens_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::WarpParameters), "parameters"),
    constant_binding(1, sizeof(shared::WarpLensParameters), "lens"),
    constant_binding(2, sizeof(Factors), "factors"),
};

// lens and factors are either both null, from run, or both set, from run_lens. They are handed on
// unchanged to warp_output_pixel for each pixel.
int run_warp(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last,
             const shared::WarpParameters& p, const shared::WarpLensParameters* lens,
             const float* factors) {
    const TextureArgument& in = dispatch.textures[0];
    const TextureArgument& out = dispatch.textures[1];
    if (float_channels(in) != 4 || float_channels(out) != 4) return k_bad_arguments;
    if (p.input_width == 0 || p.input_height == 0) return k_bad_arguments;
    // The sampler reads only the photo's pixels that the input texture holds.
    const SampleWindow window{
        p.geometry.input_x, p.geometry.input_y,
        std::min<std::int64_t>(std::int64_t{p.geometry.input_x} + in.width, p.input_width),
        std::min<std::int64_t>(std::int64_t{p.geometry.input_y} + in.height, p.input_height)};
    // The right and bottom edges are exclusive. An input texture 50 wide at input_x 100 of a photo
    // 120 wide gives columns 100 to 119. At input_x 120 the right edge is also 120, so the window
    // is empty and there is no pixel to sample.
    if (window.left >= window.right || window.top >= window.bottom) return k_bad_arguments;
    // Takes photo coordinates and shifts them into the texture: with input_x 100, photo column 105
    // is texel 5. The lambda tests no range itself and relies on callers staying inside window.
    const auto texel = [&](std::int64_t x, std::int64_t y) {
        return float_texel(in, x - p.geometry.input_x, y - p.geometry.input_y);
    };
    int status = 0;
    for_each_row_span(dispatch, first, last,
                      [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
                          // After a failure the remaining spans of this call are skipped, so the
                          // first error is what gets returned.
                          if (status != 0) return;
                          // Only the output is checked per span. The input positions depend on the
                          // warp and are bounded by window instead.
                          if (!texels_inside(out, static_cast<std::int64_t>(x0),
                                             static_cast<std::int64_t>(y), x1 - x0)) {
                              status = k_bad_arguments;
                              return;
                          }
                          // The row's place in the whole photo, not in the output texture, so a
                          // tile is warped just as the same pixels would be in a full image.
                          const auto image_y = static_cast<std::uint32_t>(p.geometry.y + y);
                          for (std::uint64_t x = x0; x < x1; ++x) {
                              warp_output_pixel(p, lens, factors, texel, window,
                                                static_cast<std::uint32_t>(p.geometry.x + x),
                                                image_y,
                                                writable_texel(out, static_cast<std::int64_t>(x),
                                                               static_cast<std::int64_t>(y)));
                          }
                      });
    return status;
}

// The rows for AVX2, everything they call inlined into them.
__attribute__((target("avx2"), flatten)) int run_warp_avx2(const DispatchRecord& dispatch,
                                                           std::uint64_t first, std::uint64_t last,
                                                           const shared::WarpParameters& p,
                                                           const shared::WarpLensParameters* lens,
                                                           const float* factors) {
    return run_warp(dispatch, first, last, p, lens, factors);
}

// Both branches run the same source, so a change to run_warp reaches both. The CPU check must come
// first, as the AVX2 build can't run without that support.
int run_warp_chosen(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last,
                    const shared::WarpParameters& p, const shared::WarpLensParameters* lens,
                    const float* factors) {
    return has_avx2() ? run_warp_avx2(dispatch, first, last, p, lens, factors)
                      : run_warp(dispatch, first, last, p, lens, factors);
}

int run(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::WarpParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    // The null pointers mark a warp without lens data.
    return run_warp_chosen(dispatch, first, last, p, nullptr, nullptr);
}

int run_lens(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::WarpParameters p;
    shared::WarpLensParameters lens;
    Factors factors;
    // Short-circuits at the first constant that can't be read, so no partly filled set reaches the
    // warp.
    if (!read_argument(dispatch, 0, p) || !read_argument(dispatch, 1, lens) ||
        !read_argument(dispatch, 2, factors)) {
        return k_bad_arguments;
    }
    // The pointers refer to locals of this function. That holds because the warp finishes before
    // the call returns; they must not be kept for later.
    return run_warp_chosen(dispatch, first, last, p, &lens, factors.data());
}

}  // namespace

const KernelDescription k_warp = {
    "warp",     FunctionType::kernel,  nullptr,           0,
    k_bindings, std::size(k_bindings), k_execution_width, k_max_threads_per_group,
    run};

const KernelDescription k_warp_lens = {
    "warp_lens",     FunctionType::kernel,       nullptr,           0,
    k_lens_bindings, std::size(k_lens_bindings), k_execution_width, k_max_threads_per_group,
    run_lens};

}  // namespace palomir::kernels
