#pragma once

// The colour adjustments' row functions built for each register width, for
// adjustment_widths_test.cpp. Each is a file of its own (the heavier kernels
// one per width), so that the fully inlined bodies compile apart.

#include <cstddef>

#include "palomir/kernels/color_balance.hpp"
#include "palomir/kernels/curves.hpp"
#include "palomir/kernels/hsl.hpp"

namespace palomir::operators::width_rows {

void curves_wide(const kernels::PreparedCurves& c, const float* in, float* out, std::size_t n);
void curves_avx2(const kernels::PreparedCurves& c, const float* in, float* out, std::size_t n);
void curves_baseline(const kernels::PreparedCurves& c, const float* in, float* out, std::size_t n);

void hsl_wide(const kernels::shared::HslParameters& p, const float* tables, const float* in,
              float* out, std::size_t n);
void hsl_avx2(const kernels::shared::HslParameters& p, const float* tables, const float* in,
              float* out, std::size_t n);
void hsl_baseline(const kernels::shared::HslParameters& p, const float* tables, const float* in,
                  float* out, std::size_t n);

void color_balance_wide(const kernels::shared::ColorBalanceParameters& p, const float* gamut,
                        const float* in, float* out, std::size_t n);
void color_balance_avx2(const kernels::shared::ColorBalanceParameters& p, const float* gamut,
                        const float* in, float* out, std::size_t n);
void color_balance_baseline(const kernels::shared::ColorBalanceParameters& p, const float* gamut,
                            const float* in, float* out, std::size_t n);

}  // namespace palomir::operators::width_rows
