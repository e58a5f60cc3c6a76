#pragma once

// Small dense linear systems of the fits (eight or nine unknowns). Internal to
// this module.

#include <span>

namespace palomir::merge::detail {

// Solves matrix x = rhs by Gaussian elimination with partial pivoting (the
// first row of largest magnitude in the column on a tie) and back substitution;
// the solution replaces rhs. False, with both spans garbled, when a pivot's
// magnitude is below 1e-18 (or not a number).
// Contract: matrix holds n x n values row by row, n = rhs.size().
bool solve_linear_system(std::span<double> matrix, std::span<double> rhs);

}  // namespace palomir::merge::detail
