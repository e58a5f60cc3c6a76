#pragma once

// The colour matrix, tone mapping, output transform and dither rows at each
// register width their kernels choose from, everything they call inlined into
// them: the colour matrix and tone mapping on AVX-512 (four pixels a
// register, four groups of sixteen lanes), AVX2 and baseline instructions, the
// output transform on AVX-512 (three groups of sixteen lanes, the pixels that
// need the compression's powers set aside), AVX2 and baseline instructions,
// the dither on AVX-512 (sixteen pixels a register), AVX2 and baseline
// instructions. For the widths test and the rows benchmark.

#include <cstddef>
#include <cstdint>

#include "palomir/kernels/color_matrix.hpp"
#include "palomir/kernels/dither.hpp"
#include "palomir/kernels/fastmath.hpp"
#include "palomir/kernels/output_transform.hpp"
#include "palomir/kernels/tone_mapping.hpp"

namespace palomir::operators::testing {

__attribute__((target("avx512f"), flatten)) inline void color_matrix_avx512(const float* matrix,
                                                                            const float* in,
                                                                            float* out,
                                                                            std::size_t n) {
    kernels::color_matrix_row_wide(matrix, in, out, n);
}
__attribute__((target("avx2"), flatten)) inline void color_matrix_avx2(const float* matrix,
                                                                       const float* in, float* out,
                                                                       std::size_t n) {
    kernels::color_matrix_row(matrix, in, out, n);
}
inline void color_matrix_baseline(const float* matrix, const float* in, float* out, std::size_t n) {
    kernels::color_matrix_row(matrix, in, out, n);
}

__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten)) inline void
output_transform_avx512(const kernels::shared::OutputTransformSettings& s, const float* in,
                        float* out, std::size_t n) {
    kernels::output_transform_row_aside<kernels::fastmath::WideLanes, 3>(s, in, out, n);
}
__attribute__((target("avx2"), flatten)) inline void output_transform_avx2(
    const kernels::shared::OutputTransformSettings& s, const float* in, float* out, std::size_t n) {
    kernels::output_transform_row(s, in, out, n);
}
inline void output_transform_baseline(const kernels::shared::OutputTransformSettings& s,
                                      const float* in, float* out, std::size_t n) {
    kernels::output_transform_row(s, in, out, n);
}

__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten)) inline void
tone_mapping_avx512(const kernels::shared::ToneMappingParameters& p, float white, const float* in,
                    float* out, std::size_t n) {
    kernels::tone_mapping_row<kernels::fastmath::WideLanes>(p, white, in, out, n);
}
__attribute__((target("avx2"), flatten)) inline void tone_mapping_avx2(
    const kernels::shared::ToneMappingParameters& p, float white, const float* in, float* out,
    std::size_t n) {
    kernels::tone_mapping_row(p, white, in, out, n);
}
inline void tone_mapping_baseline(const kernels::shared::ToneMappingParameters& p, float white,
                                  const float* in, float* out, std::size_t n) {
    kernels::tone_mapping_row(p, white, in, out, n);
}

__attribute__((target("avx512f,avx512vl,avx512dq,avx512bw"), flatten)) inline void dither_avx512(
    float step, std::uint32_t x0, std::uint32_t y, const float* in, float* out, std::size_t n) {
    kernels::dither_row_wide(step, x0, y, in, out, n);
}
__attribute__((target("avx2"), flatten)) inline void dither_avx2(float step, std::uint32_t x0,
                                                                 std::uint32_t y, const float* in,
                                                                 float* out, std::size_t n) {
    kernels::dither_row(step, x0, y, in, out, n);
}
inline void dither_baseline(float step, std::uint32_t x0, std::uint32_t y, const float* in,
                            float* out, std::size_t n) {
    kernels::dither_row(step, x0, y, in, out, n);
}

}  // namespace palomir::operators::testing
