#pragma once

// The RAW preparation row at each register width its kernel chooses
// (AVX-512, AVX, baseline), everything it calls inlined into it, as the
// kernel library builds it. For the widths test and the rows benchmark.

#include <cstddef>
#include <cstdint>

#include "palomir/kernels/gain_lookup.hpp"
#include "palomir/kernels/raw_prepare.hpp"

namespace palomir::operators::testing {

__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten)) inline void
raw_prepare_avx512(const kernels::shared::RawPrepareParameters& p, const float* blacks,
                   const std::uint32_t* colors, const kernels::GainLookupView& lookup,
                   std::uint32_t x, std::uint32_t y, const float* in, float* out,
                   std::size_t count) {
    kernels::raw_prepare_row(p, blacks, colors, lookup, x, y, in, out, count);
}
__attribute__((target("avx"), flatten)) inline void raw_prepare_avx(
    const kernels::shared::RawPrepareParameters& p, const float* blacks,
    const std::uint32_t* colors, const kernels::GainLookupView& lookup, std::uint32_t x,
    std::uint32_t y, const float* in, float* out, std::size_t count) {
    kernels::raw_prepare_row(p, blacks, colors, lookup, x, y, in, out, count);
}
inline void raw_prepare_baseline(const kernels::shared::RawPrepareParameters& p,
                                 const float* blacks, const std::uint32_t* colors,
                                 const kernels::GainLookupView& lookup, std::uint32_t x,
                                 std::uint32_t y, const float* in, float* out, std::size_t count) {
    kernels::raw_prepare_row(p, blacks, colors, lookup, x, y, in, out, count);
}

}  // namespace palomir::operators::testing
