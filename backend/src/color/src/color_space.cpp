/*
 * Builds the matrices between RGB spaces and XYZ from primaries and a white, adapts colours
 * between whites, and measures how far a target space's channels can fall below the largest one.
 * The working-space matrices come from rgb_to_xyz and are kept in function-local statics, the
 * inverse being derived from the forward matrix so that the two stay a pair. Bad caller input
 * gives an empty optional, while a failure on the built-in primaries is a failed check. The
 * distance limits are found from a finite set of points, with no sampling.
 */
#include "palomir/color/color_space.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "palomir/foundation/check.hpp"

namespace palomir::color {

Vector3 xyz_of(const Chromaticity& chromaticity) {
    const double x = chromaticity.x;
    const double y = chromaticity.y;
    // Y is fixed at 1. For D65, x = 0.3127 and y = 0.329 give about (0.9505, 1, 1.0891).
    return Vector3{{x / y, 1.0, (1.0 - x - y) / y}};
}

std::optional<Chromaticity> chromaticity_of(const Vector3& xyz) {
    if (!std::isfinite(xyz[0]) || !std::isfinite(xyz[1]) || !std::isfinite(xyz[2])) {
        return std::nullopt;
    }
    const double s = xyz[0] + xyz[1] + xyz[2];
    // Black has a sum of 0 and so no chromaticity. A single negative component is accepted as long
    // as the sum stays positive.
    if (!(s > 0.0)) {
        return std::nullopt;
    }
    return Chromaticity{xyz[0] / s, xyz[1] / s};
}

std::optional<Matrix3> rgb_to_xyz(const Primaries& primaries, const Vector3& white) {
    const Chromaticity corners[3] = {primaries.red, primaries.green, primaries.blue};
    for (const Chromaticity& p : corners) {
        // A zero y has to be caught here because xyz_of divides by it.
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || p.y == 0.0) {
            return std::nullopt;
        }
    }
    // Each column holds the XYZ of one primary at Y = 1; their relative strengths are still
    // unknown at this point.
    Matrix3 p;
    for (std::size_t column = 0; column < 3; ++column) {
        const Vector3 xyz = xyz_of(corners[column]);
        for (std::size_t row = 0; row < 3; ++row) {
            p.elements[row * 3 + column] = xyz[row];
        }
    }
    const std::optional<Matrix3> p_inverse = inverse(p);
    if (!p_inverse) {
        return std::nullopt;
    }
    // Scale each primary so that the three together make the white.
    const Vector3 s = *p_inverse * white;
    // Multiplying by a diagonal on the right scales the columns, one factor per primary. RGB (1,
    // 1, 1) then gives p * s, which is the white by the way s was solved.
    return p * Matrix3::diagonal(s);
}

const Matrix3& rec2020_to_xyz() {
    static const Matrix3 derived = [] {
        const std::optional<Matrix3> matrix = rgb_to_xyz(k_rec2020_primaries, xyz_of(k_d65_white));
        PALOMIR_CHECK(matrix.has_value(), "the Rec.2020 primaries form a valid RGB space");
        return *matrix;
    }();
    return derived;
}

const Matrix3& srgb_to_xyz() {
    static const Matrix3 matrix = [] {
        const std::optional<Matrix3> derived = rgb_to_xyz(k_srgb_primaries, xyz_of(k_d65_white));
        PALOMIR_CHECK(derived.has_value(), "the sRGB primaries form an RGB space");
        return *derived;
    }();
    return matrix;
}

const Matrix3& xyz_to_rec2020() {
    static const Matrix3 matrix = [] {
        // Calling rec2020_to_xyz here initialises its static first if needed. The dependency runs
        // one way only, and must stay so, since re-entering a static's own initialisation is
        // undefined.
        const std::optional<Matrix3> inverted = inverse(rec2020_to_xyz());
        PALOMIR_CHECK(inverted.has_value(), "the Rec.2020 matrix is invertible");
        return *inverted;
    }();
    return matrix;
}

std::optional<Matrix3> adaptation_matrix(const Matrix3& cone, const Vector3& source_white,
                                         const Vector3& destination_white) {
    const std::optional<Matrix3> cone_inverse = inverse(cone);
    if (!cone_inverse) {
        return std::nullopt;
    }
    const Vector3 rho_from = cone * source_white;
    const Vector3 rho_to = cone * destination_white;
    // The source responses are divisors below, and a positive destination response keeps each gain
    // above zero unless the division underflows.
    for (std::size_t i = 0; i < 3; ++i) {
        if (!std::isfinite(rho_from[i]) || !std::isfinite(rho_to[i]) || !(rho_from[i] > 0.0) ||
            !(rho_to[i] > 0.0)) {
            return std::nullopt;
        }
    }
    const Vector3 r{{rho_to[0] / rho_from[0], rho_to[1] / rho_from[1], rho_to[2] / rho_from[2]}};
    // Exactly the identity for equal whites, rather than its rounded product.
    if (r[0] == 1.0 && r[1] == 1.0 && r[2] == 1.0) {
        return Matrix3::identity();
    }
    // Read from the right: XYZ goes to cone responses, each response is scaled by its gain, and
    // the result returns to XYZ.
    return *cone_inverse * (Matrix3::diagonal(r) * cone);
}

namespace {

// The running maxima of the distance limits over the colours examined so far.
class DistanceLimits {
  public:
    // Only a reference to the matrix is kept, so the matrix must outlive this object.
    explicit DistanceLimits(const Matrix3& to_target) : to_target_(to_target) {}

    void evaluate(const Vector3& rec2020) {
        const Vector3 v = to_target_ * rec2020;
        const double m = std::max(std::max(v[0], v[1]), v[2]);
        // The ratio below needs a positive m. One failing colour marks the whole result as empty,
        // and later colours cannot undo that.
        if (!(m > 0.0)) {
            all_positive_ = false;
            return;
        }
        for (std::size_t k = 0; k < 3; ++k) {
            // For v = (1, 0.25, -0.5), m is 1 and the distances are 0, 0.75 and 1.5; a value above
            // 1 means a negative channel. Limits start at 0 and only grow, so examining a colour
            // twice does no harm.
            limits_[k] = std::max(limits_[k], (m - v[k]) / m);
        }
    }

    std::optional<Vector3> result() const {
        if (!all_positive_) {
            return std::nullopt;
        }
        return limits_;
    }

  private:
    const Matrix3& to_target_;
    Vector3 limits_{};
    bool all_positive_ = true;
};

// Both ends are included, so a crossing that falls on a corner is accepted and simply examined
// again.
bool in_unit_interval(double t) { return t >= 0.0 && t <= 1.0; }

}  // namespace

std::optional<Vector3> distance_limits(const Matrix3& rec2020_to_target) {
    const auto& e = rec2020_to_target.elements;
    if (!std::all_of(e.begin(), e.end(), [](double x) { return std::isfinite(x); })) {
        return std::nullopt;
    }
    DistanceLimits limits(rec2020_to_target);
    constexpr std::size_t k_pairs[3][2] = {{0, 1}, {0, 2}, {1, 2}};

    // Three faces are enough: scaling a colour by a positive factor leaves (m - v_k) / m
    // unchanged, so any non-black colour in the cube can be scaled until its largest component is
    // 1.
    for (std::size_t i = 0; i < 3; ++i) {
        // The indices wrap around: i = 1 gives j = 2 and k = 0, so point(0.25, 0.5) is (0.5, 1,
        // 0.25).
        const std::size_t j = (i + 1) % 3;
        const std::size_t k = (i + 2) % 3;
        // The colour on face i at (c_j, c_k).
        const auto point = [&](double cj, double ck) {
            Vector3 c;
            c[i] = 1.0;
            c[j] = cj;
            c[k] = ck;
            return c;
        };

        constexpr double k_corners[4][2] = {{0.0, 0.0}, {1.0, 0.0}, {0.0, 1.0}, {1.0, 1.0}};
        // While one channel stays the largest, each distance is 1 minus a ratio of two linear
        // functions, so its extremes lie at the vertices of that channel's region. Those vertices
        // are face corners, crossings on edges, or the point where all three channels meet, which
        // are the three kinds examined in this loop.
        for (const auto& corner : k_corners) {
            limits.evaluate(point(corner[0], corner[1]));
        }

        // Along each edge, where two target channels cross the maximum may
        // change hands: evaluate the crossing points.
        const std::pair<Vector3, Vector3> edges[4] = {
            {point(0.0, 0.0), point(1.0, 0.0)},
            {point(0.0, 1.0), point(1.0, 1.0)},
            {point(0.0, 0.0), point(0.0, 1.0)},
            {point(1.0, 0.0), point(1.0, 1.0)},
        };
        for (const auto& [start, end] : edges) {
            const Vector3 v_start = rec2020_to_target * start;
            const Vector3 v_end = rec2020_to_target * end;
            for (const auto& pair : k_pairs) {
                const double d_start = v_start[pair[0]] - v_start[pair[1]];
                const double d_end = v_end[pair[0]] - v_end[pair[1]];
                // Equal differences mean the two channels never cross on this edge or coincide
                // along all of it. Skipping avoids a division by zero and loses nothing, as the
                // edge's ends are corners already examined.
                if (d_start == d_end) {
                    continue;
                }
                // The difference is linear along the edge, so this is its zero: 0.3 at the start
                // and -0.1 at the end give t = 0.75. A t outside 0 to 1 lies beyond the edge.
                const double t = d_start / (d_start - d_end);
                if (in_unit_interval(t)) {
                    Vector3 c;
                    for (std::size_t n = 0; n < 3; ++n) {
                        c[n] = start[n] + t * (end[n] - start[n]);
                    }
                    limits.evaluate(c);
                }
            }
        }

        // Inside the face, the one point where all three target channels are
        // equal (Cramer's rule over the face's two parameters).
        const Vector3 a = rec2020_to_target * point(0.0, 0.0);
        const Vector3 b = rec2020_to_target * point(1.0, 0.0);
        const Vector3 c = rec2020_to_target * point(0.0, 1.0);
        // A point of the face maps to a + s(b - a) + t(c - a). The first equation, a11 s + a12 t =
        // b1, sets channels 0 and 1 equal; the second does the same for channels 1 and 2.
        const double a11 = (b[0] - a[0]) - (b[1] - a[1]);
        const double a12 = (c[0] - a[0]) - (c[1] - a[1]);
        const double b1 = -(a[0] - a[1]);
        const double a21 = (b[1] - a[1]) - (b[2] - a[2]);
        const double a22 = (c[1] - a[1]) - (c[2] - a[2]);
        const double b2 = -(a[1] - a[2]);
        const double det = a11 * a22 - a12 * a21;
        // A zero determinant means the two equations have no single common solution, so there is
        // no interior point to add.
        if (det != 0.0) {
            const double s = (b1 * a22 - a12 * b2) / det;
            const double t = (a11 * b2 - b1 * a21) / det;
            if (in_unit_interval(s) && in_unit_interval(t)) {
                limits.evaluate(point(s, t));
            }
        }
    }
    return limits.result();
}

}  // namespace palomir::color
