/*
 * Maps a point through a row-major homography, returning nothing unless the divisor exceeds 1e-9,
 * which also rejects not-a-number.
 */
#include "palomir/merge/point_mapping.hpp"

namespace palomir::merge::detail {

std::optional<Point> map_point(const color::Matrix3& homography, double x, double y) {
    const auto& h = homography.elements;
    const double w = h[6] * x + h[7] * y + h[8];
    if (!(w > 1e-9)) {
        return std::nullopt;
    }
    return Point{(h[0] * x + h[1] * y + h[2]) / w, (h[3] * x + h[4] * y + h[5]) / w};
}

}  // namespace palomir::merge::detail
