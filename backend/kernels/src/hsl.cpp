/*
 * Applies hsl_row to the pixels of a dispatch with the widest vector code the processor supports.
 * The same row template is built four times under different instruction-set targets; run picks one
 * build per call and run_pixel_pass feeds it the rows.
 */
#include "palomir/kernels/hsl.hpp"

#include "pixel_pass.hpp"

namespace palomir::kernels {

namespace {

constexpr BindingDeclaration k_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::HslParameters), "parameters"),
    constant_binding(1, sizeof(float), "tables"),
};

// The rows for AVX, AVX2 and AVX-512, everything they call inlined into them.
__attribute__((target("avx"), flatten)) void hsl_row_avx(const shared::HslParameters& p,
                                                         const float* tables, const float* in,
                                                         float* out, std::size_t count) {
    // The target attribute covers only this function, so hsl_row has to be inlined here to be
    // built with AVX; an ordinary call would reach a copy built for the default target.
    hsl_row(p, tables, in, out, count);
}

__attribute__((target("avx2"), flatten)) void hsl_row_avx2(const shared::HslParameters& p,
                                                           const float* tables, const float* in,
                                                           float* out, std::size_t count) {
    hsl_row(p, tables, in, out, count);
}

__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten)) void hsl_row_avx512(
    const shared::HslParameters& p, const float* tables, const float* in, float* out,
    std::size_t count) {
    // WideLanes is named explicitly because the other three builds use the template's default
    // lanes.
    hsl_row<fastmath::WideLanes>(p, tables, in, out, count);
}

void hsl_row_baseline(const shared::HslParameters& p, const float* tables, const float* in,
                      float* out, std::size_t count) {
    hsl_row(p, tables, in, out, count);
}

int run(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::HslParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    // The binding declares only the size of one float, so the required length is given here.
    const float* tables = float_table(dispatch, 1, k_hsl_table_floats);
    if (tables == nullptr) return k_bad_arguments;
    // Tested from widest to narrowest: a processor with AVX-512 also has AVX2 and AVX, and would
    // otherwise stop at a narrower row.
    const auto row = has_avx512() ? &hsl_row_avx512
                     : has_avx2() ? &hsl_row_avx2
                     : has_avx()  ? &hsl_row_avx
                                  : &hsl_row_baseline;
    // The image coordinates stay unnamed because the result for a pixel does not depend on its
    // position.
    return run_pixel_pass(dispatch, first, last, p,
                          [&](const float* in, float* out, std::uint64_t count, std::uint32_t,
                              std::uint32_t) { row(p, tables, in, out, count); });
}

}  // namespace

const KernelDescription k_hsl = {
    "hsl",      FunctionType::kernel,  nullptr,           0,
    k_bindings, std::size(k_bindings), k_execution_width, k_max_threads_per_group,
    run};

}  // namespace palomir::kernels
