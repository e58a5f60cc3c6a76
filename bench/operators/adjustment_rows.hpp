#pragma once

// The colour adjustments' row functions at each register width, for
// adjustment_rows_bench.cpp, in files of their own (the heavier kernels one
// per width), so that the fully inlined bodies compile apart.

#include <cstddef>

#include "palomir/kernels/color_balance.hpp"
#include "palomir/kernels/curves.hpp"
#include "palomir/kernels/hsl.hpp"

namespace palomir::operators::bench_rows {

void curves_avx2(const kernels::PreparedCurves& p, const float* in, float* out, std::size_t n);
void curves_avx512(const kernels::PreparedCurves& p, const float* in, float* out, std::size_t n);
void curves_baseline(const kernels::PreparedCurves& p, const float* in, float* out, std::size_t n);
void hsl_avx2(const kernels::shared::HslParameters& p, const float* tables, const float* in,
              float* out, std::size_t n);
void hsl_avx512(const kernels::shared::HslParameters& p, const float* tables, const float* in,
                float* out, std::size_t n);
void hsl_baseline(const kernels::shared::HslParameters& p, const float* tables, const float* in,
                  float* out, std::size_t n);
void color_balance_avx2(const kernels::shared::ColorBalanceParameters& p, const float* gamut,
                        const float* in, float* out, std::size_t n);
void color_balance_avx512(const kernels::shared::ColorBalanceParameters& p, const float* gamut,
                          const float* in, float* out, std::size_t n);
void color_balance_baseline(const kernels::shared::ColorBalanceParameters& p, const float* gamut,
                            const float* in, float* out, std::size_t n);

}  // namespace palomir::operators::bench_rows
