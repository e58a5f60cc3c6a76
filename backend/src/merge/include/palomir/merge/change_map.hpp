#pragma once

// Where an aligned frame differs from the reference frame beyond their noise,
// and how noisy a single frame is. Both work on the small FrameLuminance
// renditions of screening, in base-2 log units. Pure functions without
// failure: any thread may call them; every case in which nothing can be
// measured gives a neutral answer.

#include <cstdint>
#include <span>
#include <vector>

#include "palomir/merge/alignment.hpp"

namespace palomir::merge::detail {

struct ChangeMap {
    // The size of the reference frame's FrameLuminance.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // width x height, row by row: 1 where the frame agrees with the reference,
    // falling to 0 over and around where it changed.
    std::vector<float> weights;
    // Share of the pixels the frame covers that lie in the widened change
    // mask, 0 to 1.
    double changed = 0.0;
};

// The mean of the square window of 2 radius + 1 pixels around each value,
// clipped to the picture, from a summed-area table in double precision (so the
// cost does not depend on the radius). A negative radius counts as 0.
// Contract: values holds width x height floats.
std::vector<float> local_mean(std::span<const float> values, std::uint32_t width,
                              std::uint32_t height, int radius);

// The picture's noise as a standard deviation in log2 units: the smallest
// robust spread, over eight brightness bands of the usable pixels, of the
// values' differences from their 3 x 3 means. 0 with fewer than 128 usable
// pixels.
double noise_level(const FrameLuminance& luminance);

// Compares `frame`, brought onto the reference by `alignment` (its homography
// and offset), with `reference`. A difference counts where it exceeds 3.5
// times the two frames' joint noise in its brightness band (at least 0.02);
// isolated differences are dropped, the rest widened by two pixels and
// feathered. A singular homography or fewer than 128 compared pixels give
// every weight 1 and changed 0.
ChangeMap change_map(const FrameLuminance& reference, const FrameLuminance& frame,
                     const Alignment& alignment);

}  // namespace palomir::merge::detail
