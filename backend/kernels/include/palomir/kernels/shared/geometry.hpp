#pragma once

// The geometry that the operators' kernels and the nodes that dispatch them
// share. A node dispatches one thread per pixel of its output region; thread
// (gx, gy) computes output texel (gx, gy), which is image pixel (x + gx,
// y + gy). Input i's texture holds a region of its image whose top-left pixel
// is the input's origin, so image pixel (X, Y) of input i is texel (X - origin
// x, Y - origin y).
//
// Parameter blocks are plain records of 32-bit fields without gaps, laid out
// alike on both sides; most begin with TileGeometry.

#include <array>
#include <cstddef>
#include <cstdint>

namespace palomir::kernels::shared {

// The output region in image coordinates and the origin of the region held by
// the first input's texture (0, 0 without inputs).
struct TileGeometry {
    std::uint32_t x;
    std::uint32_t y;
    std::uint32_t width;
    std::uint32_t height;
    std::uint32_t input_x;
    std::uint32_t input_y;
};
static_assert(sizeof(TileGeometry) == 24);

inline constexpr std::size_t k_max_inputs = 8;

// The origins of the regions held by up to eight inputs; entries past the
// last input are 0.
struct InputOrigins {
    std::array<std::uint32_t, k_max_inputs> x;
    std::array<std::uint32_t, k_max_inputs> y;
};
static_assert(sizeof(InputOrigins) == 64);

}  // namespace palomir::kernels::shared
