/*
 * Finds the level orientation shared by a set of camera rotations. level_rotation reads each
 * matrix's rows as the camera's right, down and forward axes. It takes up as the direction most
 * nearly perpendicular to all the right axes, found with symmetric_eigen, or as the opposite of
 * the mean down axis when the right axes spread too little. Forward is the mean view direction
 * made perpendicular to up, and right follows from those two.
 */
#include <algorithm>
#include <array>
#include <cmath>

#include "palomir/foundation/check.hpp"
#include "palomir/merge/camera_solution.hpp"

namespace palomir::merge::detail {
namespace {

using Vector = std::array<double, 3>;

Vector row(const color::Matrix3& m, std::size_t r) {
    return {m.elements[3 * r], m.elements[3 * r + 1], m.elements[3 * r + 2]};
}

double dot(const Vector& a, const Vector& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

Vector cross(const Vector& a, const Vector& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Normalised when its squared length is positive; unchanged otherwise.
Vector normalised_rotation(Vector v) {
    const double squared = dot(v, v);
    if (squared > 0.0) {
        const double length = std::sqrt(squared);
        for (double& value : v) {
            value /= length;
        }
    }
    return v;
}

struct Eigen {
    // Ascending.
    std::array<double, 3> values;
    // Column i of `vectors` belongs to values[i]; vectors[row][column].
    std::array<Vector, 3> vectors;
};

// Eigen decomposition of a symmetric 3 x 3 matrix by cyclic Jacobi rotations.
Eigen symmetric_eigen(std::array<Vector, 3> s) {
    std::array<Vector, 3> v{{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}};
    constexpr std::array<std::array<int, 2>, 3> planes{{{0, 1}, {0, 2}, {1, 2}}};
    for (int sweep = 0; sweep < 50; ++sweep) {
        // The limit is absolute, not relative to the matrix, so the sweep count is what bounds the
        // work for large entries.
        if (std::abs(s[0][1]) + std::abs(s[0][2]) + std::abs(s[1][2]) < 1e-15) {
            break;
        }
        for (const auto& [p, q] : planes) {
            // Skips an entry that is already zero, which would otherwise be divided by below.
            if (std::abs(s[p][q]) < 1e-300) {
                continue;
            }
            // The plane rotation that zeroes s[p][q].
            const double theta = (s[q][q] - s[p][p]) / (2.0 * s[p][q]);
            // The smaller root of the tangent equation, so the turn is at most 45 degrees. For
            // diagonal entries 2 and 2 with 1 beside them, theta is 0, t is 1, and the diagonal
            // becomes 1 and 3.
            const double t =
                (theta >= 0.0 ? 1.0 : -1.0) / (std::abs(theta) + std::sqrt(theta * theta + 1.0));
            const double c = 1.0 / std::sqrt(t * t + 1.0);
            const double sn = t * c;
            // Columns first, then rows: together they keep s symmetric. The same column turn
            // applied to v gathers the eigenvectors.
            for (int k = 0; k < 3; ++k) {
                const double skp = s[k][p];
                const double skq = s[k][q];
                s[k][p] = c * skp - sn * skq;
                s[k][q] = sn * skp + c * skq;
            }
            for (int k = 0; k < 3; ++k) {
                const double spk = s[p][k];
                const double sqk = s[q][k];
                s[p][k] = c * spk - sn * sqk;
                s[q][k] = sn * spk + c * sqk;
            }
            for (int k = 0; k < 3; ++k) {
                const double vkp = v[k][p];
                const double vkq = v[k][q];
                v[k][p] = c * vkp - sn * vkq;
                v[k][q] = sn * vkp + c * vkq;
            }
        }
    }
    // Sorts indices rather than values, so each eigenvector column moves along with its
    // eigenvalue.
    std::array<int, 3> order{0, 1, 2};
    std::sort(order.begin(), order.end(), [&](int a, int b) { return s[a][a] < s[b][b]; });
    Eigen result{};
    for (int i = 0; i < 3; ++i) {
        result.values[i] = s[order[i]][order[i]];
        for (int r = 0; r < 3; ++r) {
            result.vectors[r][i] = v[r][order[i]];
        }
    }
    return result;
}

}  // namespace

color::Matrix3 level_rotation(std::span<const color::Matrix3> rotations) {
    PALOMIR_CHECK(!rotations.empty(), "levelling needs at least one rotation");
    std::array<Vector, 3> s{};
    Vector down{};
    Vector forward_sum{};
    for (const color::Matrix3& rotation : rotations) {
        const Vector x = row(rotation, 0);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                // Sums the outer products of the right axes. The eigenvector of the smallest
                // eigenvalue is the direction they have least of.
                s[i][j] += x[i] * x[j];
            }
            down[i] += rotation.elements[3 + i];
            forward_sum[i] += rotation.elements[6 + i];
        }
    }
    down = normalised_rotation(down);
    const Vector fallback_up{-down[0], -down[1], -down[2]};

    const Eigen eigen = symmetric_eigen(s);
    const auto& lambda = eigen.values;
    Vector up = fallback_up;
    // The x axes of frames turned about one axis lie in a plane whose normal
    // is that axis; without a clear plane, up is the frames' mean.
    if (lambda[1] > 3.0 * std::max(lambda[0], 1e-12) && lambda[1] > 0.01 * lambda[2]) {
        up = {eigen.vectors[0][0], eigen.vectors[1][0], eigen.vectors[2][0]};
        // An eigenvector's sign is arbitrary; the mean up axis decides which way it points.
        if (dot(up, fallback_up) < 0.0) {
            up = {-up[0], -up[1], -up[2]};
        }
        up = normalised_rotation(up);
    }

    const double along = dot(up, forward_sum);
    Vector forward =
        normalised_rotation({forward_sum[0] - up[0] * along, forward_sum[1] - up[1] * along,
                             forward_sum[2] - up[2] * along});
    // The squared length is 1 after normalising, or 0 when nothing was left, as when views around
    // a full circle cancel out. Then the first frame's right axis gives the direction.
    if (!(dot(forward, forward) > 0.5)) {
        forward = normalised_rotation(cross(up, row(rotations.front(), 0)));
    }
    const Vector right = cross(forward, up);
    return color::Matrix3{
        {right[0], right[1], right[2], -up[0], -up[1], -up[2], forward[0], forward[1], forward[2]}};
}

}  // namespace palomir::merge::detail
