/*
 * Compiles the selection and exposure row kernels with AVX2 code generation behind plain functions
 * that a test can call by name or through a pointer. The wrappers pass their arguments straight to
 * the kernel and do not ask what the processor supports, so a caller has to find that out first.
 */
#include "selection_widths_rows.hpp"

namespace palomir::operators::width_rows {

// The target attribute covers only the body of the function that carries it. flatten asks the
// compiler to inline the calls made there, which brings the kernel's own loop under AVX2 code
// generation. Without it a wrapper could merely call a copy of the kernel built for the baseline,
// and comparing the two widths would show nothing.
#define PALOMIR_AVX2 __attribute__((target("avx2"), flatten))

PALOMIR_AVX2 void lightness_avx2(const kernels::shared::LightnessParameters& p, const float* in,
                                 float* out, std::size_t n) {
    kernels::selection::lightness_row(p, in, out, n);
}

PALOMIR_AVX2 void luminance_avx2(const kernels::shared::LuminanceSelectionParameters& p,
                                 const float* in, float* out, std::size_t n) {
    kernels::selection::luminance_row(p, in, out, n);
}

PALOMIR_AVX2 void blend_avx2(const float* unadjusted, const float* adjusted, const float* weight,
                             float* out, std::size_t n) {
    kernels::selection::local_blend_row(unadjusted, adjusted, weight, out, n);
}

PALOMIR_AVX2 void exposure_avx2(float scale, const float* in, float* out, std::size_t n) {
    kernels::exposure_row(scale, in, out, n);
}

PALOMIR_AVX2 void color_blend_avx2(const kernels::shared::LocalColorBlendParameters& p,
                                   const float* unadjusted, const float* weight, float* out,
                                   std::size_t n) {
    kernels::selection::local_color_blend_row(p, unadjusted, weight, out, n);
}

PALOMIR_AVX2 void stack_avx2(const kernels::shared::LocalStackParameters& p,
                             const kernels::shared::LocalStackEntry* entries,
                             const kernels::selection::StackLuminances& zones,
                             const float* unadjusted, const float* picture, float* out,
                             std::size_t n) {
    kernels::selection::local_stack_row(p, entries, zones, unadjusted, picture, out, n);
}

PALOMIR_AVX2 void stack_lightness_avx2(const kernels::shared::LocalStackParameters& p,
                                       const kernels::shared::LocalStackEntry* entries,
                                       const float* unadjusted, const float* lightness, float* out,
                                       std::size_t n) {
    kernels::selection::local_stack_lightness_row(p, entries, unadjusted, lightness, out, n);
}

#undef PALOMIR_AVX2

}  // namespace palomir::operators::width_rows
