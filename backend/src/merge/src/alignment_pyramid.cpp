/*
 * Builds coarse-to-fine image pyramids for two frames by repeatedly averaging 2x2 blocks, each new
 * level computed from the one before. Both pyramids grow in lockstep, so they hold the same number
 * of levels, and neither contains the full-size input.
 */
#include "palomir/merge/alignment_pyramid.hpp"

#include <algorithm>
#include <cstddef>

namespace palomir::merge::detail {
namespace {

// Alignment is coarse enough once a level's smaller side falls below this.
constexpr std::uint32_t kCoarsestSide = 96;

// The limit is inclusive: a smaller side of 96 is still halved, to 48, while 95 stops.
bool can_halve(const FrameLuminance& level) {
    return std::min(level.width, level.height) >= kCoarsestSide;
}

}  // namespace

// An odd last row or column is dropped, so a width of 5 gives 2. Both output arrays share one
// row-major layout.
FrameLuminance halve_level(const FrameLuminance& level) {
    FrameLuminance half;
    half.width = level.width / 2;
    half.height = level.height / 2;
    const std::size_t w = half.width;
    const std::size_t source_width = level.width;
    half.values.resize(w * half.height);
    half.usable.resize(w * half.height);
    for (std::size_t y = 0; y < half.height; ++y) {
        const float* top = level.values.data() + 2 * y * source_width;
        const float* bottom = top + source_width;
        const std::uint8_t* top_usable = level.usable.data() + 2 * y * source_width;
        const std::uint8_t* bottom_usable = top_usable + source_width;
        float* out = half.values.data() + y * w;
        std::uint8_t* out_usable = half.usable.data() + y * w;
        for (std::size_t x = 0; x < w; ++x) {
            const float a = top[2 * x];
            const float b = top[2 * x + 1];
            const float c = bottom[2 * x];
            const float d = bottom[2 * x + 1];
            const bool ua = top_usable[2 * x] != 0;
            const bool ub = top_usable[2 * x + 1] != 0;
            const bool uc = bottom_usable[2 * x] != 0;
            const bool ud = bottom_usable[2 * x + 1] != 0;
            const int count = int{ua} + int{ub} + int{uc} + int{ud};
            const float usable_sum =
                (ua ? a : 0.0f) + (ub ? b : 0.0f) + (uc ? c : 0.0f) + (ud ? d : 0.0f);
            const float all_sum = a + b + c + d;
            // Usable pixels alone set the value: usable 0.2 and 0.4 beside two unusable ones give
            // 0.3. With none usable, the plain mean avoids dividing by zero.
            out[x] = count > 0 ? usable_sum / static_cast<float>(count) : all_sum * 0.25f;
            // One usable pixel still supplies the value, but the result is marked unusable.
            out_usable[x] = static_cast<std::uint8_t>(count >= 2);
        }
    }
    return half;
}

AlignmentPyramids build_pyramids(const FrameLuminance& reference, const FrameLuminance& frame) {
    AlignmentPyramids pyramids;
    const FrameLuminance* last_reference = &reference;
    const FrameLuminance* last_frame = &frame;
    // A 400x300 pair stores 200x150 and 100x75, then stops; inputs already below the limit give
    // empty pyramids.
    while (can_halve(*last_reference) && can_halve(*last_frame)) {
        pyramids.reference.push_back(halve_level(*last_reference));
        pyramids.frame.push_back(halve_level(*last_frame));
        // Both pointers move to the newest level, so no address of an older element is used after
        // a later push.
        last_reference = &pyramids.reference.back();
        last_frame = &pyramids.frame.back();
    }
    return pyramids;
}

}  // namespace palomir::merge::detail
