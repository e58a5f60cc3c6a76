#pragma once

// "analysis_block_sum": the sums of 16 x 16 blocks of a four-channel image,
// one output pixel per block. Shared by the kernel and by the CPU twin of the
// block-sum node, so both compute the same bits.
//
// Pure functions; any thread.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "palomir/kernels/shared/geometry.hpp"

namespace palomir::kernels {

namespace shared {

// The kernel's block at buffer index 0: 32 bytes.
struct BlockSumParameters {
    TileGeometry geometry;
    std::uint32_t input_width;
    std::uint32_t input_height;
};
static_assert(sizeof(BlockSumParameters) == 32);

}  // namespace shared

inline constexpr std::uint32_t k_block_size = 16;

// The sums of blocks [i_begin, i_end) of block row j of a `width` x `height`
// image, four floats per block into `out`. Each block (i, j) adds the input
// pixels (x, y) with 16i <= x < min(16i + 16, width) and 16j <= y <
// min(16j + 16, height) in float, row by row and from left to right; a block
// wholly outside the image sums to 0. `row(y)` returns input row y as a pointer
// to its pixel at column 16 * i_begin (four floats per pixel); it is called
// only for rows of the image, and only pixels left of `width` are read.
template <typename Row>
void block_sum_span(Row&& row, std::uint64_t i_begin, std::uint64_t i_end, std::uint64_t j,
                    std::uint32_t width, std::uint32_t height, float* out) {
    std::fill(out, out + 4 * (i_end - i_begin), 0.0f);
    const std::uint64_t y_begin = k_block_size * j;
    const std::uint64_t y_end = std::min<std::uint64_t>(y_begin + k_block_size, height);
    const std::uint64_t origin = k_block_size * i_begin;
    for (std::uint64_t y = y_begin; y < y_end; ++y) {
        const float* pixels = row(y);
        for (std::uint64_t i = i_begin; i < i_end; ++i) {
            const std::uint64_t x_begin = k_block_size * i;
            const std::uint64_t x_end = std::min<std::uint64_t>(x_begin + k_block_size, width);
            float* sum = out + 4 * (i - i_begin);
            float s0 = sum[0], s1 = sum[1], s2 = sum[2], s3 = sum[3];
            for (std::uint64_t x = x_begin; x < x_end; ++x) {
                const float* p = pixels + 4 * (x - origin);
                s0 += p[0];
                s1 += p[1];
                s2 += p[2];
                s3 += p[3];
            }
            sum[0] = s0;
            sum[1] = s1;
            sum[2] = s2;
            sum[3] = s3;
        }
    }
}

}  // namespace palomir::kernels
