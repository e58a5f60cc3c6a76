#include "palomir/kernels/dither.hpp"

#include "pixel_pass.hpp"

namespace palomir::kernels {

namespace {

constexpr BindingDeclaration k_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::DitherParameters), "parameters"),
};

// The row for AVX2, whose 32-bit multiplies let the hashes run eight lanes at
// a time; integer hashing and the same float operations give the same bits.
__attribute__((target("avx2"), flatten)) void dither_row_avx2(float step, std::uint32_t x0,
                                                              std::uint32_t y, const float* in,
                                                              float* out, std::size_t count) {
    dither_row(step, x0, y, in, out, count);
}

// The row for AVX-512: sixteen lanes a register, the same operations.
__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten)) void dither_row_avx512(
    float step, std::uint32_t x0, std::uint32_t y, const float* in, float* out, std::size_t count) {
    dither_row_wide(step, x0, y, in, out, count);
}

int run(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::DitherParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    const auto row = has_avx512() ? &dither_row_avx512
                     : has_avx2() ? &dither_row_avx2
                                  : &dither_row;
    return run_pixel_pass(dispatch, first, last, p,
                          [&](const float* in, float* out, std::uint64_t count, std::uint32_t x,
                              std::uint32_t y) { row(p.step, x, y, in, out, count); });
}

}  // namespace

const KernelDescription k_dither = {
    "dither",          FunctionType::kernel,    nullptr, 0, k_bindings, std::size(k_bindings),
    k_execution_width, k_max_threads_per_group, run};

}  // namespace palomir::kernels
