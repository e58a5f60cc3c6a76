#pragma once

// "raw_source_uint16" and "half4_source": the kernels of the source nodes,
// which copy a region of an image held in a sample buffer (rows back to back,
// `width` pixels a row) into the node's texture. Shared by the kernels and by
// the nodes' CPU twins, so both give the same values.
//
// Pure functions; any thread.

#include <cstddef>
#include <cstdint>

#include "palomir/kernels/half.hpp"
#include "palomir/kernels/shared/geometry.hpp"

namespace palomir::kernels {

namespace shared {

// Both kernels' block at buffer index 1 (the samples are at index 0): 28 bytes.
struct SourceParameters {
    TileGeometry geometry;
    std::uint32_t width;  // of the image: the sample buffer's row stride in pixels
};
static_assert(sizeof(SourceParameters) == 28);

}  // namespace shared

// `count` 16-bit mosaic samples widened to floats (0 to 65535, unscaled).
inline void raw_source_uint16_row(const std::uint16_t* samples, float* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<float>(samples[i]);
}

// `count` pixels of four half floats widened to four floats each.
inline void half4_source_row(const std::uint16_t* samples, float* out, std::size_t count) {
    halves_to_floats(samples, out, 4 * count);
}

}  // namespace palomir::kernels
