/*
 * Implements 3x3 matrix and vector arithmetic in double precision. Elements are stored row by row
 * and vectors act as columns, so a * b applied to a colour performs b first and a second.
 */
#include "palomir/color/matrix.hpp"

#include <algorithm>
#include <cmath>

#include "palomir/foundation/check.hpp"

namespace palomir::color {

double Matrix3::at(std::size_t row, std::size_t column) const {
    PALOMIR_CHECK(row < 3 && column < 3, "a 3x3 matrix element has row and column below 3");
    // Row 1, column 2 is element 5.
    return elements[row * 3 + column];
}

Matrix3 Matrix3::identity() { return Matrix3{{1, 0, 0, 0, 1, 0, 0, 0, 1}}; }

Matrix3 Matrix3::diagonal(const Vector3& values) {
    return Matrix3{{values[0], 0, 0, 0, values[1], 0, 0, 0, values[2]}};
}

Matrix3 operator*(const Matrix3& a, const Matrix3& b) {
    Matrix3 product;
    for (std::size_t row = 0; row < 3; ++row) {
        for (std::size_t column = 0; column < 3; ++column) {
            product.elements[row * 3 + column] = a.elements[row * 3] * b.elements[column] +
                                                 a.elements[row * 3 + 1] * b.elements[3 + column] +
                                                 a.elements[row * 3 + 2] * b.elements[6 + column];
        }
    }
    return product;
}

Vector3 operator*(const Matrix3& m, const Vector3& v) {
    const auto& e = m.elements;
    return Vector3{{e[0] * v[0] + e[1] * v[1] + e[2] * v[2],
                    e[3] * v[0] + e[4] * v[1] + e[5] * v[2],
                    e[6] * v[0] + e[7] * v[1] + e[8] * v[2]}};
}

std::optional<Matrix3> inverse(const Matrix3& m) {
    const auto& e = m.elements;
    // A NaN has to be caught here, because it would make both comparisons of the determinant below
    // false and so pass as invertible.
    if (!std::all_of(e.begin(), e.end(), [](double x) { return std::isfinite(x); })) {
        return std::nullopt;
    }
    const double m00 = e[0], m01 = e[1], m02 = e[2];
    const double m10 = e[3], m11 = e[4], m12 = e[5];
    const double m20 = e[6], m21 = e[7], m22 = e[8];
    // The cofactors of the first row serve twice: they give the determinant and, transposed, the
    // first column of the inverse.
    const double c0 = m11 * m22 - m12 * m21;
    const double c1 = m12 * m20 - m22 * m10;
    const double c2 = m21 * m10 - m11 * m20;
    const double det = m00 * c0 + m01 * c1 + m02 * c2;

    // A determinant tiny against the cube of the largest element is the
    // rounding noise of a singular matrix, whatever the matrix's scale.
    double largest = 0.0;
    for (const double x : e) {
        largest = std::max(largest, std::abs(x));
    }
    // A diagonal of 1, 1, 1e-13 has determinant 1e-13, below the limit of 1e-12, and is refused. A
    // diagonal of three times 1e-5 has determinant 1e-15 but a limit of about 1e-27, and is
    // inverted. The test for exact zero covers the zero matrix, whose limit is zero as well.
    if (det == 0.0 || std::abs(det) < largest * (largest * (largest * 1e-12))) {
        return std::nullopt;
    }
    const double q = 1.0 / det;
    return Matrix3{{c0 * q, (m21 * m02 - m22 * m01) * q, (m12 * m01 - m11 * m02) * q, c1 * q,
                    (m22 * m00 - m20 * m02) * q, (m10 * m02 - m12 * m00) * q, c2 * q,
                    (m20 * m01 - m21 * m00) * q, (m11 * m00 - m10 * m01) * q}};
}

}  // namespace palomir::color
