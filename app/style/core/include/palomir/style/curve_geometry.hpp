#pragma once

// A tone curve in evaluated form: control points sorted by input, with one
// slope per point, evaluated by cubic Hermite interpolation between them and
// as lines of slope 1 outside them.
//
// Plain values: copied freely and usable from any thread. Nothing is checked or
// clamped: points with equal x give secants that are infinite or NaN, and the
// tangents and values next to them inherit that.

#include <span>
#include <vector>

#include "palomir/style/curve_point.hpp"

namespace palomir::style {

// How a curve passes through its points; the numbers are the case order.
enum class CurveInterpolation {
    // Fritsch–Carlson monotone cubic: never overshoots between points, flat
    // where neighbouring secants change sign.
    monotoneSpline = 0,
    // Natural cubic spline: continuous second derivative, no curvature at the
    // end points.
    cubicSpline = 1,
    // Chord tangents: each inner tangent is the slope between its neighbours.
    hermiteSpline = 2,
};

class CurveGeometry {
  public:
    // Sorts the points by x, keeping the given order of equal x (a NaN x leaves
    // the order unspecified), and works out the tangents. One point gets the
    // tangent 1; two points give the straight line through them under every
    // rule.
    CurveGeometry(std::span<const CurvePoint> points, CurveInterpolation interpolation);

    // The points' x values in ascending order, their y values in the same
    // order, and the slope dy/dx at each.
    const std::vector<double>& xs() const { return xs_; }
    const std::vector<double>& ys() const { return ys_; }
    const std::vector<double>& tangents() const { return tangents_; }

    // The curve's output at x. Fewer than two points give the identity; beyond
    // the first and last point the curve continues with slope 1, unclamped. An
    // x exactly on an inner point evaluates in the segment starting there.
    double value(double x) const;

  private:
    std::vector<double> xs_;
    std::vector<double> ys_;
    std::vector<double> tangents_;
};

}  // namespace palomir::style
