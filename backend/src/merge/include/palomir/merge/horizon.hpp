#pragma once

// Where a night sky ends: for every pixel of the reference frame, whether it
// shows sky or ground. A point of the sky moves with the stars from frame to
// frame while the ground stays put, so the frames agree better along the
// sky's motion where there is sky and at a fixed place where there is ground.
// The mask weighs the two, finds the horizon line across the picture that
// separates them best, and decides the pixels near that line one by one from
// how their brightness resembles the sky and the ground nearby.
//
// Threads: sky_mask runs on its caller's thread and calls the sources there;
// SkyMask is a plain value.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "palomir/foundation/error.hpp"
#include "palomir/merge/luminance.hpp"
#include "palomir/merge/point_mapping.hpp"

namespace palomir::merge::detail {

// Where one frame shows the sky that lies at a point of the reference frame,
// both in pixels of the mask grid; nothing where the frame does not show it.
using SkySource = std::function<std::optional<Point>(double x, double y)>;

struct SkyMask {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // 1 for sky, 0 for ground, one a pixel, row by row.
    std::vector<float> values;

    // The bilinear sample at (x, y) in mask pixels; points outside take the
    // nearest edge's value.
    float at(double x, double y) const;
};

// The reference frame's sky mask, of its size. Errors: out_of_memory "the
// merge does not fit in memory" when its working planes do not fit.
// Contracts: a source for each frame and the reference among them; the
// frames are of one size.
Result<SkyMask> sky_mask(std::span<const Luminance> frames, std::span<const SkySource> sources,
                         std::size_t reference);

}  // namespace palomir::merge::detail
