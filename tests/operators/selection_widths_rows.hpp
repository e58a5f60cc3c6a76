/*
 * Declares row functions whose parameters follow those of the kernels, so that one width can take
 * another's place behind a function pointer and have its output compared bit by bit. The caller
 * owns the buffers and must know that the processor has the instruction set before it calls.
 */
#pragma once

// The local adjustments' per-pixel row functions built for AVX2, and the
// stack's for AVX-512 (sixteen lanes a register), for
// selection_widths_test.cpp; the test builds the baseline ones itself, as the
// nodes' CPU twins are built.

#include <cstddef>
#include <cstdint>

#include "palomir/kernels/exposure.hpp"
#include "palomir/kernels/selection.hpp"
#include "palomir/kernels/selection_combine.hpp"

namespace palomir::operators::width_rows {

// Reads four floats a pixel and writes one, so `in` holds 4 * n floats and `out` holds n.
void lightness_avx2(const kernels::shared::LightnessParameters& p, const float* in, float* out,
                    std::size_t n);
void luminance_avx2(const kernels::shared::LuminanceSelectionParameters& p, const float* in,
                    float* out, std::size_t n);
// The three pixel rows hold 4 * n floats and `weight` holds n. `out` may be the `unadjusted` row
// itself.
void blend_avx2(const float* unadjusted, const float* adjusted, const float* weight, float* out,
                std::size_t n);
void exposure_avx2(float scale, const float* in, float* out, std::size_t n);
void color_blend_avx2(const kernels::shared::LocalColorBlendParameters& p, const float* unadjusted,
                      const float* weight, float* out, std::size_t n);
void stack_avx2(const kernels::shared::LocalStackParameters& p,
                const kernels::shared::LocalStackEntry* entries,
                const kernels::selection::StackLuminances& zones, const float* unadjusted,
                const float* picture, float* out, std::size_t n);
// Takes one ready lightness a pixel in place of a picture, and so needs no StackLuminances.
void stack_lightness_avx2(const kernels::shared::LocalStackParameters& p,
                          const kernels::shared::LocalStackEntry* entries, const float* unadjusted,
                          const float* lightness, float* out, std::size_t n);

void stack_wide(const kernels::shared::LocalStackParameters& p,
                const kernels::shared::LocalStackEntry* entries,
                const kernels::selection::StackLuminances& zones, const float* unadjusted,
                const float* picture, float* out, std::size_t n);
void stack_lightness_wide(const kernels::shared::LocalStackParameters& p,
                          const kernels::shared::LocalStackEntry* entries, const float* unadjusted,
                          const float* lightness, float* out, std::size_t n);

}  // namespace palomir::operators::width_rows
