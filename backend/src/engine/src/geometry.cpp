#include "palomir/engine/geometry.hpp"

#include <cmath>
#include <numbers>
#include <utility>

#include "palomir/foundation/check.hpp"

namespace palomir::engine::detail {

std::optional<color::Matrix3> homography_from_corners(const std::array<PlanePoint, 4>& from,
                                                      const std::array<PlanePoint, 4>& to) {
    // Two rows per pair: (x, y, 1, 0, 0, 0, -x·u, -y·u | u) and
    // (0, 0, 0, x, y, 1, -x·v, -y·v | v), unknowns h1 to h8.
    std::array<std::array<double, 9>, 8> rows{};
    for (std::size_t i = 0; i < 4; ++i) {
        const double x = from[i][0];
        const double y = from[i][1];
        const double u = to[i][0];
        const double v = to[i][1];
        rows[2 * i] = {x, y, 1.0, 0.0, 0.0, 0.0, -x * u, -y * u, u};
        rows[2 * i + 1] = {0.0, 0.0, 0.0, x, y, 1.0, -x * v, -y * v, v};
    }

    // Gauss–Jordan with partial pivoting; the first row wins ties.
    for (std::size_t column = 0; column < 8; ++column) {
        std::size_t pivot = column;
        for (std::size_t row = column + 1; row < 8; ++row) {
            if (std::abs(rows[row][column]) > std::abs(rows[pivot][column])) {
                pivot = row;
            }
        }
        // Written so that a NaN pivot also gives no result.
        if (!(std::abs(rows[pivot][column]) > 1e-12)) {
            return std::nullopt;
        }
        std::swap(rows[pivot], rows[column]);
        for (std::size_t row = 0; row < 8; ++row) {
            if (row == column) {
                continue;
            }
            const double factor = rows[row][column] / rows[column][column];
            if (factor == 0.0) {
                continue;
            }
            for (std::size_t k = column; k < 9; ++k) {
                rows[row][k] -= factor * rows[column][k];
            }
        }
    }

    color::Matrix3 result;
    for (std::size_t i = 0; i < 8; ++i) {
        result.elements[i] = rows[i][8] / rows[i][i];
    }
    result.elements[8] = 1.0;
    return result;
}

color::Matrix3 geometry_transform(const Geometry& geometry, pipeline::ImageSize size) {
    const color::Matrix3 flip =
        geometry.mirror ? color::Matrix3::diagonal({{-1.0, 1.0, 1.0}}) : color::Matrix3::identity();
    // Sends (x, y) to (-y, x): a quarter turn clockwise on screen, y pointing down.
    const color::Matrix3 quarter{{0.0, -1.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.0, 1.0}};
    const std::uint32_t turns = geometry.quarter_turns & 3U;
    color::Matrix3 oriented = flip;
    for (std::uint32_t i = 0; i < turns; ++i) {
        oriented = quarter * oriented;
    }

    const double radians = geometry.angle * std::numbers::pi / 180.0;
    const double cosine = std::cos(radians);
    const double sine = std::sin(radians);
    const color::Matrix3 rotation{{cosine, -sine, 0.0, sine, cosine, 0.0, 0.0, 0.0, 1.0}};

    // The trapezoid is built on the photo as it stands after the turns.
    const bool odd = (turns & 1U) != 0;
    const double width = odd ? size.height : size.width;
    const double height = odd ? size.width : size.height;
    const double d = width / 2.0;
    const double e = height / 2.0;
    const double cv = std::sqrt(std::exp2(geometry.vertical / 100.0));
    const double ch = std::sqrt(std::exp2(geometry.horizontal / 100.0));
    const std::optional<color::Matrix3> keystone = homography_from_corners(
        {{{-d, -e}, {d, -e}, {-d, e}, {d, e}}},
        {{{-d * cv, -e / ch}, {d * cv, -e * ch}, {-d / cv, e / ch}, {d / cv, e * ch}}});
    PALOMIR_CHECK(keystone.has_value(),
                  "the corners of an image and of a symmetric trapezoid determine a homography");

    // Stretches one axis and shrinks the other by the same factor, keeping areas.
    const double s = std::exp2(geometry.aspect / 200.0);
    const color::Matrix3 stretch = color::Matrix3::diagonal({{s, 1.0 / s, 1.0}});

    return stretch * *keystone * rotation * oriented;
}

}  // namespace palomir::engine::detail
