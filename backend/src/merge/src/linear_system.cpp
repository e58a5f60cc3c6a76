/*
 * Solves a small dense linear system in place: elimination makes the matrix upper triangular while
 * rhs follows each step, then back substitution turns rhs into the solution.
 */
#include "linear_system.hpp"

#include <cmath>
#include <cstddef>
#include <utility>

#include "palomir/foundation/check.hpp"

namespace palomir::merge::detail {

bool solve_linear_system(std::span<double> matrix, std::span<double> rhs) {
    const std::size_t n = rhs.size();
    PALOMIR_CHECK(matrix.size() == n * n, "a linear system's matrix is square in its unknowns");
    const auto at = [&](std::size_t row, std::size_t column) -> double& {
        return matrix[row * n + column];
    };
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t pivot = i;
        for (std::size_t row = i + 1; row < n; ++row) {
            if (std::abs(at(row, i)) > std::abs(at(pivot, i))) {
                pivot = row;
            }
        }
        // Negated so that a NaN pivot fails as well.
        if (!(std::abs(at(pivot, i)) >= 1e-18)) {
            return false;
        }
        if (pivot != i) {
            for (std::size_t column = 0; column < n; ++column) {
                std::swap(at(i, column), at(pivot, column));
            }
            std::swap(rhs[i], rhs[pivot]);
        }
        for (std::size_t row = i + 1; row < n; ++row) {
            // Read before the inner loop, which starts at column i and overwrites this entry with
            // about zero.
            const double factor = at(row, i) / at(i, i);
            for (std::size_t column = i; column < n; ++column) {
                at(row, column) -= factor * at(i, column);
            }
            rhs[row] -= factor * rhs[i];
        }
    }
    // Runs from the last unknown up, so the rhs entries after i already hold solved values. The
    // decrement inside the test lets the unsigned index stop after 0.
    for (std::size_t i = n; i-- > 0;) {
        double sum = rhs[i];
        for (std::size_t column = i + 1; column < n; ++column) {
            sum -= at(i, column) * rhs[column];
        }
        rhs[i] = sum / at(i, i);
    }
    return true;
}

}  // namespace palomir::merge::detail
