#pragma once

// "watermark": an overlay laid over the picture inside a rectangle and
// blended with an opacity, the overlay's colour taken as premultiplied by its
// alpha. Shared by the kernel and by the node's CPU twin, so both compute
// the same bits.
//
// Pure functions; any thread.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "palomir/kernels/shared/geometry.hpp"

namespace palomir::kernels {

namespace shared {

// The kernel's block at buffer index 0: 108 bytes. The picture is input 0,
// the overlay (of the rectangle's size) input 1; both four channels.
struct WatermarkParameters {
    TileGeometry geometry;
    InputOrigins origins;
    std::uint32_t rect_x;
    std::uint32_t rect_y;
    std::uint32_t rect_width;
    std::uint32_t rect_height;
    float opacity;
};
static_assert(sizeof(WatermarkParameters) == 108);

}  // namespace shared

// `count` pixels inside the rectangle: each colour channel becomes
// opacity × max(overlay, 0) + picture × (1 − opacity × clamp(overlay alpha,
// 0, 1)); the picture's alpha stays.
inline void watermark_blend(float opacity, const float* picture, const float* overlay, float* out,
                            std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const float* p = picture + 4 * i;
        const float* o = overlay + 4 * i;
        float* t = out + 4 * i;
        const float keep = 1.0f - opacity * std::clamp(o[3], 0.0f, 1.0f);
        for (int c = 0; c < 3; ++c) t[c] = opacity * std::max(o[c], 0.0f) + p[c] * keep;
        t[3] = p[3];
    }
}

// The columns [first, last) of the row span [x0, x0 + count) at image row y
// that lie inside the rectangle, relative to x0; first == last when none do.
inline void watermark_columns(const shared::WatermarkParameters& p, std::uint64_t x0,
                              std::uint64_t y, std::uint64_t count, std::uint64_t& first,
                              std::uint64_t& last) {
    first = last = 0;
    if (y < p.rect_y || y >= std::uint64_t{p.rect_y} + p.rect_height) return;
    const std::uint64_t begin = std::max<std::uint64_t>(x0, p.rect_x);
    const std::uint64_t end =
        std::min<std::uint64_t>(x0 + count, std::uint64_t{p.rect_x} + p.rect_width);
    if (begin >= end) return;
    first = begin - x0;
    last = end - x0;
}

}  // namespace palomir::kernels
