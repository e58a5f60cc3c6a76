#pragma once

// 3x3 matrices and 3-vectors in double precision: the small linear algebra of
// the colour code. Plain values, passed and returned by value; every function
// is pure and callable from any thread.

#include <array>
#include <cstddef>
#include <optional>

namespace palomir::color {

// Three values: X, Y, Z or red, green, blue, by context.
struct Vector3 {
    std::array<double, 3> values{};

    double& operator[](std::size_t index) { return values[index]; }
    double operator[](std::size_t index) const { return values[index]; }

    friend bool operator==(const Vector3&, const Vector3&) = default;
};

// Row-major: element (row, column) is elements[row * 3 + column]. Matrices act
// on column vectors.
struct Matrix3 {
    std::array<double, 9> elements{};

    // Contract: row and column are below 3.
    double at(std::size_t row, std::size_t column) const;

    static Matrix3 identity();
    // `values` on the diagonal, zeros elsewhere.
    static Matrix3 diagonal(const Vector3& values);

    friend bool operator==(const Matrix3&, const Matrix3&) = default;
};

// The product a·b: b is applied to a vector first.
Matrix3 operator*(const Matrix3& a, const Matrix3& b);
// The three row dot products.
Vector3 operator*(const Matrix3& m, const Vector3& v);

// Empty when an element is not finite, or when the determinant is 0 or smaller
// in magnitude than 1e-12 times the cube of the largest element magnitude.
std::optional<Matrix3> inverse(const Matrix3& m);

}  // namespace palomir::color
