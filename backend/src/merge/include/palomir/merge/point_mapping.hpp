#pragma once

// A homography applied to a point. A homography is a color::Matrix3 of nine
// doubles h0 ... h8 in row order mapping (x, y) to
// ((h0 x + h1 y + h2) / w, (h3 x + h4 y + h5) / w), w = h6 x + h7 y + h8.
// Pure functions: any thread may call them.

#include <optional>

#include "palomir/color/matrix.hpp"

namespace palomir::merge::detail {

struct Point {
    double x = 0;
    double y = 0;

    friend bool operator==(const Point&, const Point&) = default;
};

// The image of (x, y); empty when w is not above 1e-9 (the point lies on or
// behind the homography's horizon).
std::optional<Point> map_point(const color::Matrix3& homography, double x, double y);

}  // namespace palomir::merge::detail
