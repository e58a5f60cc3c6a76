#pragma once

// The geometric adjustments of a document (orientation, straightening angle,
// perspective and aspect) as one projective transform of the photo's pixels.
// The warp plan hands it to the warp operator; the coordinate mapping builds
// its warp data the same way.
//
// Plain values and pure functions: any thread.

#include <array>
#include <cstdint>
#include <optional>

#include "palomir/color/matrix.hpp"
#include "palomir/pipeline/region.hpp"

namespace palomir::engine::detail {

// The document's values as it holds them, unscaled.
struct Geometry {
    // Only the two lowest bits count: 0 to 3 quarter turns.
    std::uint32_t quarter_turns = 0;
    // Mirrored left to right.
    bool mirror = false;
    // Straightening angle, degrees.
    double angle = 0.0;
    // Perspective corrections.
    double vertical = 0.0;
    double horizontal = 0.0;
    double aspect = 0.0;
};

// x, y.
using PlanePoint = std::array<double, 2>;

// The transform in pixels measured from the photo's centre (x to the right,
// y downwards), acting on column vectors (x, y, 1): mirror, then the quarter
// turns, then the straightening rotation, then the perspective, then the
// aspect stretch. `size` is the photo's size before the quarter turns.
// Contract: the perspective trapezoid determines a homography, which holds
// for every non-empty size and the adjustments' ranges.
color::Matrix3 geometry_transform(const Geometry& geometry, pipeline::ImageSize size);

// The projective matrix (last element 1) that sends each `from` point to the
// `to` point of the same index; empty when the eight equations are singular.
std::optional<color::Matrix3> homography_from_corners(const std::array<PlanePoint, 4>& from,
                                                      const std::array<PlanePoint, 4>& to);

}  // namespace palomir::engine::detail
