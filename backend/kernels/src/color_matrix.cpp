/*
 * Applies a colour matrix to a rectangle of four-channel pixels, a row span at a time. A dispatch
 * picks one row function by the CPU's features before it visits the spans, then each span checks
 * both textures and passes raw row pointers to that function. Input and output may have different
 * origins, which the offsets dx and dy bridge.
 */
#include "palomir/kernels/color_matrix.hpp"

#include "pixel_pass.hpp"

namespace palomir::kernels {

namespace {

constexpr BindingDeclaration k_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::ColorMatrixParameters), "parameters"),
};

// The rows for AVX-512, AVX and AVX2, everything they call inlined into them:
// the same arithmetic as the baseline's, four pixels or two a register
// instead of one.
__attribute__((target("avx512f"), flatten)) void color_matrix_row_avx512(const float* matrix,
                                                                         const float* in,
                                                                         float* out,
                                                                         std::size_t count) {
    // The callee is compiled for the wider registers only because flatten pulls it into this
    // function; left as a separate call, it would keep the file's own target. This variant uses
    // the wide row function, the others the plain one.
    color_matrix_row_wide(matrix, in, out, count);
}

// Must be reached only when has_avx2() holds, since a CPU without AVX2 faults on its instructions;
// the same goes for the other variants and their features.
__attribute__((target("avx2"), flatten)) void color_matrix_row_avx2(const float* matrix,
                                                                    const float* in, float* out,
                                                                    std::size_t count) {
    color_matrix_row(matrix, in, out, count);
}

__attribute__((target("avx"), flatten)) void color_matrix_row_avx(const float* matrix,
                                                                  const float* in, float* out,
                                                                  std::size_t count) {
    color_matrix_row(matrix, in, out, count);
}

void color_matrix_row_baseline(const float* matrix, const float* in, float* out,
                               std::size_t count) {
    color_matrix_row(matrix, in, out, count);
}

int run(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::ColorMatrixParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    const TextureArgument& in = dispatch.textures[0];
    const TextureArgument& out = dispatch.textures[1];
    if (float_channels(in) != 4 || float_channels(out) != 4) return k_bad_arguments;
    // Widened to signed 64 bits before subtracting, so an input origin beyond the region gives a
    // negative offset instead of a wrapped one. With geometry.x 100 and input_x 96, dx is 4 and
    // thread 0 reads input column 4.
    const std::int64_t dx = std::int64_t{p.geometry.x} - p.geometry.input_x;
    const std::int64_t dy = std::int64_t{p.geometry.y} - p.geometry.input_y;
    // Tested from widest to narrowest: a CPU with AVX2 has AVX as well, so asking for AVX first
    // would hide the better variant.
    const auto row = has_avx512() ? &color_matrix_row_avx512
                     : has_avx2() ? &color_matrix_row_avx2
                     : has_avx()  ? &color_matrix_row_avx
                                  : &color_matrix_row_baseline;
    int status = 0;
    for_each_row_span(
        dispatch, first, last,
        [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y, std::uint64_t) {
            const std::int64_t ix = dx + static_cast<std::int64_t>(x0);
            const std::int64_t iy = dy + static_cast<std::int64_t>(y);
            const std::int64_t ox = static_cast<std::int64_t>(x0);
            const std::int64_t oy = static_cast<std::int64_t>(y);
            // Both whole spans are checked before either pointer is formed, because the row
            // function gets bare pointers and a count.
            if (!texels_inside(in, ix, iy, x1 - x0) || !texels_inside(out, ox, oy, x1 - x0)) {
                status = k_bad_arguments;
                return;
            }
            row(p.matrix, float_texel(in, ix, iy), writable_texel(out, ox, oy), x1 - x0);
        });
    return status;
}

}  // namespace

const KernelDescription k_color_matrix = {
    "color_matrix",    FunctionType::kernel,    nullptr, 0, k_bindings, std::size(k_bindings),
    k_execution_width, k_max_threads_per_group, run};

}  // namespace palomir::kernels
