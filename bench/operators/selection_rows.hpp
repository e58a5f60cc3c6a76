/*
 * Declares two families of row functions that run the same kind of adjustment stack over n pixels.
 * The first receives the merged zones of the bands and the picture they are measured on, the
 * second a lightness already worked out per pixel. Signatures within a family match, so a
 * benchmark picks a width through one function pointer, after checking that the processor has the
 * instructions.
 */
#pragma once

// The stack of luminance-range adjustments' row function at each register
// width, for selection_rows_bench.cpp, in a file of its own so that the fully
// inlined bodies compile apart.

#include <cstddef>

#include "palomir/kernels/selection_combine.hpp"

namespace palomir::operators::bench_rows {

// The entries pointer carries no length: p.count has to match it, and p.zone_count has to match
// the zones.
void stack_avx512(const kernels::shared::LocalStackParameters& p,
                  const kernels::shared::LocalStackEntry* entries,
                  const kernels::selection::StackLuminances& zones, const float* unadjusted,
                  const float* picture, float* out, std::size_t n);
void stack_avx2(const kernels::shared::LocalStackParameters& p,
                const kernels::shared::LocalStackEntry* entries,
                const kernels::selection::StackLuminances& zones, const float* unadjusted,
                const float* picture, float* out, std::size_t n);
void stack_baseline(const kernels::shared::LocalStackParameters& p,
                    const kernels::shared::LocalStackEntry* entries,
                    const kernels::selection::StackLuminances& zones, const float* unadjusted,
                    const float* picture, float* out, std::size_t n);

// Pixels advance by four floats but lightness by one, so a block starting at pixel 1000 passes
// unadjusted at float 4000 and lightness at float 1000.
void stack_lightness_avx512(const kernels::shared::LocalStackParameters& p,
                            const kernels::shared::LocalStackEntry* entries,
                            const float* unadjusted, const float* lightness, float* out,
                            std::size_t n);
void stack_lightness_avx2(const kernels::shared::LocalStackParameters& p,
                          const kernels::shared::LocalStackEntry* entries, const float* unadjusted,
                          const float* lightness, float* out, std::size_t n);
void stack_lightness_baseline(const kernels::shared::LocalStackParameters& p,
                              const kernels::shared::LocalStackEntry* entries,
                              const float* unadjusted, const float* lightness, float* out,
                              std::size_t n);

}  // namespace palomir::operators::bench_rows
