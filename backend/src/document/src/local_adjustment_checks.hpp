#pragma once

// Number tests shared by the validations of local adjustments and retouch
// spots. Range tests are written as comparisons that NaN fails, and negative
// zero counts as 0 in all of them.

#include <cmath>
#include <string>

#include "palomir/document/local_adjustment.hpp"

namespace palomir::document::detail {

// lo <= value <= hi.
inline bool within(double value, double lo, double hi) { return lo <= value && value <= hi; }

// 0 < value <= hi.
inline bool above_zero_at_most(double value, double hi) { return 0 < value && value <= hi; }

// Points may lie up to four photo sizes beyond each edge of the photo, which
// spans 0 to 1.
inline bool is_coordinate(double value) { return std::isfinite(value) && within(value, -4, 5); }

// Degrees, at most one full turn either way.
inline bool is_rotation(double value) { return std::isfinite(value) && std::abs(value) <= 360; }

// A point of a brush stroke, with its pressure from 0 to 1.
inline bool is_brush_point(const BrushPoint& point) {
    return is_coordinate(point.x) && is_coordinate(point.y) && within(point.pressure, 0, 1);
}

// The reason of an identifier that breaks the identifier rule.
std::string identifier_reason();

}  // namespace palomir::document::detail
