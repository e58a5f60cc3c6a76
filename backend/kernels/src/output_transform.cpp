#include "palomir/kernels/output_transform.hpp"

#include "pixel_pass.hpp"

namespace palomir::kernels {

namespace {

constexpr BindingDeclaration k_bindings[] = {
    texture_binding(0, BindingAccess::read_only, "input"),
    texture_binding(1, BindingAccess::write_only, "output"),
    constant_binding(0, sizeof(shared::OutputTransformParameters), "parameters"),
};

// The rows for AVX, AVX2 and AVX-512, everything they call inlined into
// them. On AVX-512 the row runs three interleaved groups of sixteen lanes and
// sets the pixels that need the compression's powers aside (measured on the
// pixels of exported photos: about a third less time than the AVX2 row, where
// three of eight pixels took the powers for one pixel of their run that
// needed them; two or four groups spill more or fill the core less).
__attribute__((target("avx"), flatten)) void output_transform_row_avx(
    const shared::OutputTransformSettings& s, const float* in, float* out, std::size_t count) {
    output_transform_row(s, in, out, count);
}

__attribute__((target("avx2"), flatten)) void output_transform_row_avx2(
    const shared::OutputTransformSettings& s, const float* in, float* out, std::size_t count) {
    output_transform_row(s, in, out, count);
}

__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten)) void
output_transform_row_avx512(const shared::OutputTransformSettings& s, const float* in, float* out,
                            std::size_t count) {
    output_transform_row_aside<fastmath::WideLanes, 3>(s, in, out, count);
}

void output_transform_row_baseline(const shared::OutputTransformSettings& s, const float* in,
                                   float* out, std::size_t count) {
    output_transform_row(s, in, out, count);
}

int run(const DispatchRecord& dispatch, std::uint64_t first, std::uint64_t last) {
    shared::OutputTransformParameters p;
    if (!read_argument(dispatch, 0, p)) return k_bad_arguments;
    const auto row = has_avx512() ? &output_transform_row_avx512
                     : has_avx2() ? &output_transform_row_avx2
                     : has_avx()  ? &output_transform_row_avx
                                  : &output_transform_row_baseline;
    return run_pixel_pass(dispatch, first, last, p,
                          [&](const float* in, float* out, std::uint64_t count, std::uint32_t,
                              std::uint32_t) { row(p.settings, in, out, count); });
}

}  // namespace

const KernelDescription k_output_transform = {
    "output_transform", FunctionType::kernel,    nullptr, 0, k_bindings, std::size(k_bindings),
    k_execution_width,  k_max_threads_per_group, run};

}  // namespace palomir::kernels
