#include "palomir/style/curve_geometry.hpp"

#include <QtGlobal>
#include <algorithm>
#include <cmath>
#include <cstddef>

namespace palomir::style {
namespace {

using Values = std::vector<double>;

// d[k], the slope between points k and k + 1.
Values secants(const Values& xs, const Values& ys) {
    Values d(xs.size() - 1);
    for (std::size_t k = 0; k + 1 < xs.size(); ++k) {
        d[k] = (ys[k + 1] - ys[k]) / (xs[k + 1] - xs[k]);
    }
    return d;
}

// Fritsch–Carlson: mean secants, zero at extrema and flat neighbours, then each
// segment's pair of tangents pulled into the circle of radius 3 (in units of
// its secant), which keeps the segment monotone. Segments are limited in
// ascending order, each seeing the tangent its predecessor left.
Values monotoneTangents(const Values& d) {
    const std::size_t n = d.size() + 1;
    Values m(n);
    m[0] = d[0];
    m[n - 1] = d[n - 2];
    for (std::size_t i = 1; i + 1 < n; ++i) {
        // A NaN product fails the test too.
        m[i] = d[i - 1] * d[i] > 0.0 ? (d[i - 1] + d[i]) / 2.0 : 0.0;
    }
    for (std::size_t k = 0; k + 1 < n; ++k) {
        if (d[k] == 0.0) {
            m[k] = 0.0;
            m[k + 1] = 0.0;
            continue;
        }
        const double alpha = m[k] / d[k];
        const double beta = m[k + 1] / d[k];
        const double s = alpha * alpha + beta * beta;
        if (s > 9.0) {
            const double tau = 3.0 / std::sqrt(s);
            m[k] = tau * alpha * d[k];
            m[k + 1] = tau * beta * d[k];
        }
    }
    return m;
}

// The natural cubic spline's first derivatives at its knots, from the second
// derivatives M of the tridiagonal system (M = 0 at both ends), solved by the
// Thomas algorithm without pivoting: the inner rows are diagonally dominant for
// ascending distinct x.
Values naturalSplineTangents(const Values& xs, const Values& d) {
    const std::size_t n = xs.size();
    Values a(n, 0.0);
    Values b(n, 1.0);
    Values c(n, 0.0);
    Values r(n, 0.0);
    for (std::size_t i = 1; i + 1 < n; ++i) {
        a[i] = (xs[i] - xs[i - 1]) / 6.0;
        b[i] = (xs[i + 1] - xs[i - 1]) / 3.0;
        c[i] = (xs[i + 1] - xs[i]) / 6.0;
        r[i] = d[i] - d[i - 1];
    }
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double w = a[i + 1] / b[i];
        b[i + 1] -= w * c[i];
        r[i + 1] -= w * r[i];
    }
    Values second(n);
    second[n - 1] = r[n - 1] / b[n - 1];
    for (std::size_t i = n - 1; i-- > 0;) {
        second[i] = (r[i] - c[i] * second[i + 1]) / b[i];
    }
    Values t(n);
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double h = xs[i + 1] - xs[i];
        t[i] = d[i] - h * (2.0 * second[i] + second[i + 1]) / 6.0;
    }
    const double h = xs[n - 1] - xs[n - 2];
    t[n - 1] = d[n - 2] + h * (second[n - 2] + 2.0 * second[n - 1]) / 6.0;
    return t;
}

// End secants at the ends, chords between the neighbours inside.
Values chordTangents(const Values& xs, const Values& ys, const Values& d) {
    const std::size_t n = xs.size();
    Values t(n);
    t[0] = d[0];
    t[n - 1] = d[n - 2];
    for (std::size_t i = 1; i + 1 < n; ++i) {
        t[i] = (ys[i + 1] - ys[i - 1]) / (xs[i + 1] - xs[i - 1]);
    }
    return t;
}

}  // namespace

CurveGeometry::CurveGeometry(std::span<const CurvePoint> points, CurveInterpolation interpolation) {
    std::vector<CurvePoint> sorted(points.begin(), points.end());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const CurvePoint& a, const CurvePoint& b) { return a.x < b.x; });
    xs_.reserve(sorted.size());
    ys_.reserve(sorted.size());
    for (const CurvePoint& point : sorted) {
        xs_.push_back(point.x);
        ys_.push_back(point.y);
    }
    if (sorted.size() < 2) {
        if (sorted.size() == 1) {
            tangents_ = {1.0};
        }
        return;
    }
    const Values d = secants(xs_, ys_);
    switch (interpolation) {
        case CurveInterpolation::monotoneSpline:
            tangents_ = monotoneTangents(d);
            break;
        case CurveInterpolation::cubicSpline:
            tangents_ = naturalSplineTangents(xs_, d);
            break;
        case CurveInterpolation::hermiteSpline:
            tangents_ = chordTangents(xs_, ys_, d);
            break;
    }
}

double CurveGeometry::value(double x) const {
    const std::size_t n = xs_.size();
    if (n < 2) {
        return x;
    }
    Q_ASSERT(ys_.size() >= n && tangents_.size() >= n);
    if (x <= xs_[0]) {
        return ys_[0] + (x - xs_[0]);
    }
    if (x >= xs_[n - 1]) {
        return ys_[n - 1] + (x - xs_[n - 1]);
    }
    // The first inner point beyond x ends the segment, so the segment starts at
    // a point at or below x and never has zero width.
    std::size_t j = 1;
    while (j < n - 1 && !(xs_[j] > x)) {
        ++j;
    }
    const std::size_t k = j - 1;
    const double h = xs_[k + 1] - xs_[k];
    const double t = (x - xs_[k]) / h;
    const double t2 = t * t;
    const double t3 = t2 * t;
    const double h00 = 2.0 * t3 - 3.0 * t2 + 1.0;
    const double h10 = t3 - 2.0 * t2 + t;
    const double h01 = 3.0 * t2 - 2.0 * t3;
    const double h11 = t3 - t2;
    return h00 * ys_[k] + h * h10 * tangents_[k] + h01 * ys_[k + 1] + h * h11 * tangents_[k + 1];
}

}  // namespace palomir::style
