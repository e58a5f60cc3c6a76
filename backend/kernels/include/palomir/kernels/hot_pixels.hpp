#pragma once

// "hot_pixels": a photosite of a prepared mosaic that is above its colour's
// threshold (times its gain) and more than `ratio` times brighter than its
// nearest same-colour neighbours is replaced by the brightest of those darker
// neighbours. Shared by the kernel and by the node's CPU twin, so both compute
// the same bits.
//
// Pure functions; any thread.

#include <cstddef>
#include <cstdint>

#include "palomir/kernels/gain_lookup.hpp"
#include "palomir/kernels/shared/geometry.hpp"

namespace palomir::kernels {

// Four neighbour offsets per CFA site, as (dx, dy) pairs.
inline constexpr std::size_t k_hot_pixel_neighbours = 4;
inline constexpr std::size_t k_offsets_per_site = 2 * k_hot_pixel_neighbours;

namespace shared {

// The kernel's block at buffer index 0: 76 bytes. Buffers 1 to 4 hold the
// neighbour offsets (int32, eight per site), the site colours (uint32), the
// gain map entries and the gains.
struct HotPixelsParameters {
    TileGeometry geometry;
    std::uint32_t image_width;
    std::uint32_t image_height;
    std::uint32_t cfa_width;
    std::uint32_t cfa_height;
    float thresholds[3];  // red, green, blue
    float ratio;
    std::uint32_t pairs;  // 1: a hot partner next to a hot photosite is allowed
    GainLookupHeader gains;
};
static_assert(sizeof(HotPixelsParameters) == 76);

}  // namespace shared

// The photosites of a prepared mosaic, read at image coordinates: `at(x, y)`
// must hold every photosite within two of the computed ones that lies inside
// the image.
// The value of photosite (x, y) after hot-pixel removal.
template <typename Read>
inline float hot_pixel(const shared::HotPixelsParameters& p, const std::int32_t* offsets,
                       const std::uint32_t* colors, const GainLookupView& lookup, std::uint32_t x,
                       std::uint32_t y, Read&& at) {
    const float v = at(x, y);
    const std::size_t site = (x % p.cfa_width) + std::size_t{p.cfa_width} * (y % p.cfa_height);
    const std::uint32_t c = colors[site];
    const float threshold = c == 0 ? p.thresholds[0] : c == 1 ? p.thresholds[1] : p.thresholds[2];
    const float g = gain_at(lookup, x, y);
    if (!(v > g * threshold)) return v;
    const std::int32_t* offset = offsets + k_offsets_per_site * site;
    std::uint32_t present = 0;
    std::uint32_t darker = 0;
    float brightest = 0.0f;
    for (std::size_t k = 0; k < k_hot_pixel_neighbours; ++k) {
        const std::int64_t nx = std::int64_t{x} + offset[2 * k];
        const std::int64_t ny = std::int64_t{y} + offset[2 * k + 1];
        if (nx < 0 || ny < 0 || nx >= p.image_width || ny >= p.image_height) continue;
        ++present;
        const float n = at(static_cast<std::uint32_t>(nx), static_cast<std::uint32_t>(ny));
        if (v > p.ratio * n) {
            ++darker;
            if (n > brightest) brightest = n;
        }
    }
    const std::uint32_t limit = p.pairs != 0 ? 3 : 2;
    const std::uint32_t required = present <= limit ? 2 : present - (p.pairs != 0 ? 1 : 0);
    return darker >= required ? brightest : v;
}

}  // namespace palomir::kernels
