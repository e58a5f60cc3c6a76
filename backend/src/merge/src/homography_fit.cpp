/*
 * Fits a homography to weighted point matches by linear least squares and measures how far a match
 * lies from a given one. The fit normalises both point sets, gathers 8 x 8 normal equations,
 * solves them and maps the result back to the original coordinates. Degenerate input gives no
 * result instead of an unusable matrix.
 */
#include "palomir/merge/homography_fit.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "linear_system.hpp"
#include "palomir/merge/point_mapping.hpp"

namespace palomir::merge::detail {
namespace {

constexpr double kSqrt2 = 1.4142135623730951;

// Moves the points' centroid to the origin and scales their mean distance from
// it to sqrt(2), which keeps the normal equations well conditioned.
template <typename PointOf>
color::Matrix3 normalising(std::span<const FeatureMatch> matches, PointOf point_of) {
    const auto n = static_cast<double>(matches.size());
    double cx = 0;
    double cy = 0;
    for (const FeatureMatch& match : matches) {
        const auto [x, y] = point_of(match);
        cx += x;
        cy += y;
    }
    cx /= n;
    cy /= n;
    double mean = 0;
    for (const FeatureMatch& match : matches) {
        const auto [x, y] = point_of(match);
        mean += std::hypot(x - cx, y - cy);
    }
    mean /= n;
    // When all points coincide the mean distance is 0, and a scale of 1 avoids the division.
    const double s = mean > 0.0 ? kSqrt2 / mean : 1.0;
    // Maps x to s * (x - cx). The corners of a square from (0, 0) to (2, 2) have centroid (1, 1)
    // and mean distance sqrt(2), so s is 1 and (2, 2) becomes (1, 1).
    return {{s, 0.0, -s * cx, 0.0, s, -s * cy, 0.0, 0.0, 1.0}};
}

}  // namespace

double reprojection_distance(const color::Matrix3& homography, const FeatureMatch& match) {
    const std::optional<Point> mapped = map_point(homography, match.x1, match.y1);
    if (!mapped) {
        // Infinity exceeds any finite threshold, so a point that cannot be mapped does not pass as
        // a close match.
        return std::numeric_limits<double>::infinity();
    }
    return std::hypot(mapped->x - match.x2, mapped->y - match.y2);
}

std::optional<color::Matrix3> fit_homography(std::span<const FeatureMatch> matches) {
    // Eight unknowns need four matches, as each gives two equations. The check also keeps
    // normalising from dividing by zero matches.
    if (matches.size() < 4) {
        return std::nullopt;
    }
    const color::Matrix3 t1 = normalising(matches, [](const FeatureMatch& m) {
        return std::array<double, 2>{m.x1, m.y1};
    });
    const color::Matrix3 t2 = normalising(matches, [](const FeatureMatch& m) {
        return std::array<double, 2>{m.x2, m.y2};
    });
    const auto& p = t1.elements;
    const auto& q = t2.elements;

    std::array<double, 64> normal{};
    std::array<double, 8> rhs{};
    const auto add = [&](const std::array<double, 8>& row, double value, double weight) {
        for (std::size_t i = 0; i < 8; ++i) {
            const double wi = weight * row[i];
            for (std::size_t j = 0; j < 8; ++j) {
                normal[i * 8 + j] += wi * row[j];
            }
            rhs[i] += wi * value;
        }
    };
    for (const FeatureMatch& match : matches) {
        const double x = p[0] * match.x1 + p[2];
        const double y = p[4] * match.y1 + p[5];
        const double u = q[0] * match.x2 + q[2];
        const double v = q[4] * match.y2 + q[5];
        // Multiplying u = (h0 x + h1 y + h2) / (h6 x + h7 y + 1) by its denominator makes it
        // linear in the unknowns. The fit therefore minimises this algebraic error, not the
        // distance that reprojection_distance returns.
        add({x, y, 1.0, 0.0, 0.0, 0.0, -x * u, -y * u}, u, match.weight);
        add({0.0, 0.0, 0.0, x, y, 1.0, -x * v, -y * v}, v, match.weight);
    }
    if (!solve_linear_system(normal, rhs)) {
        return std::nullopt;
    }
    const color::Matrix3 normalised{
        {rhs[0], rhs[1], rhs[2], rhs[3], rhs[4], rhs[5], rhs[6], rhs[7], 1.0}};
    const std::optional<color::Matrix3> t2_inverse = color::inverse(t2);
    if (!t2_inverse) {
        return std::nullopt;
    }
    // Read from the right: normalise the first point, apply the fit, then undo the second set's
    // normalisation.
    color::Matrix3 h = *t2_inverse * normalised * t1;
    for (const double element : h.elements) {
        if (!std::isfinite(element)) {
            return std::nullopt;
        }
    }
    const double last = h.elements[8];
    // The finite test has to come first, since a NaN would pass this comparison. The product no
    // longer ends in 1, hence the division below.
    if (std::abs(last) < 1e-15) {
        return std::nullopt;
    }
    for (double& element : h.elements) {
        element /= last;
    }
    return h;
}

}  // namespace palomir::merge::detail
