#pragma once

// "test_values_source": a source kernel whose image is a block of floats held
// in a buffer, row-major with `channels` floats per pixel. Shared by the kernel
// and by the source node's CPU twin.

#include <cstddef>
#include <cstdint>

#include "palomir/kernels/shared/geometry.hpp"

namespace palomir::testing {

struct ValuesSourceParameters {
    kernels::shared::TileGeometry geometry;
    std::uint32_t image_width;
    std::uint32_t channels;  // 1 or 4
};
static_assert(sizeof(ValuesSourceParameters) == 32);

// The values of image pixels [x, x + count) of row y.
inline const float* source_values(const float* values, const ValuesSourceParameters& p,
                                  std::uint64_t x, std::uint64_t y) {
    return values + p.channels * (y * p.image_width + x);
}

}  // namespace palomir::testing
