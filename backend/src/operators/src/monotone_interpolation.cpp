#include "palomir/operators/monotone_interpolation.hpp"

#include <cmath>
#include <cstddef>

#include "palomir/foundation/check.hpp"

namespace palomir::operators::detail {

// Fritsch-Carlson: average the neighbouring secants, zero the tangent at local
// extrema, then pull each interval's pair of tangents back inside the circle of
// radius 3 (in units of the interval's secant), which keeps the cubic monotone.
std::vector<double> monotone_tangents(std::span<const double> xs, std::span<const double> ys) {
    const std::size_t count = xs.size();
    PALOMIR_CHECK(count >= 2 && ys.size() == count,
                  "a monotone interpolation has at least two points");
    for (std::size_t i = 0; i + 1 < count; ++i) {
        PALOMIR_CHECK(xs[i + 1] > xs[i], "the inputs of a monotone interpolation increase");
    }

    std::vector<double> secants(count - 1);
    for (std::size_t i = 0; i + 1 < count; ++i) {
        secants[i] = (ys[i + 1] - ys[i]) / (xs[i + 1] - xs[i]);
    }

    std::vector<double> m(count);
    m.front() = secants.front();
    m.back() = secants.back();
    for (std::size_t k = 1; k + 1 < count; ++k) {
        const double before = secants[k - 1];
        const double after = secants[k];
        m[k] = before * after > 0.0 ? (before + after) / 2.0 : 0.0;
    }

    // Each interval works on the tangents as the interval before left them.
    for (std::size_t i = 0; i + 1 < count; ++i) {
        const double d = secants[i];
        if (d == 0.0) {
            m[i] = 0.0;
            m[i + 1] = 0.0;
            continue;
        }
        const double a = m[i] / d;
        const double b = m[i + 1] / d;
        const double radius_squared = a * a + b * b;
        if (!(radius_squared > 9.0)) continue;
        if (std::isfinite(radius_squared)) {
            const double t = 3.0 / std::sqrt(radius_squared);
            m[i] = t * a * d;
            m[i + 1] = t * b * d;
        } else {
            // A secant tiny next to its neighbour's tangent makes a or b (or
            // their squares) overflow, and t·a·d would give 0·inf = NaN. The
            // same scaling without the ratios: t·a·d = 3|d| · m_i / hypot(m_i, m_i+1).
            const double length = std::hypot(m[i], m[i + 1]);
            const double radius = 3.0 * std::fabs(d);
            m[i] = radius * (m[i] / length);
            m[i + 1] = radius * (m[i + 1] / length);
        }
    }
    return m;
}

}  // namespace palomir::operators::detail
