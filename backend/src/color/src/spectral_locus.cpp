#include "palomir/color/spectral_locus.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "cie_tables.hpp"
#include "palomir/foundation/check.hpp"

namespace palomir::color {
namespace {

bool is_finite(double a, double b) { return std::isfinite(a) && std::isfinite(b); }

// (b - a) x (c - a): positive when a, b, c turn counter-clockwise.
double cross(const UvChromaticity& a, const UvChromaticity& b, const UvChromaticity& c) {
    return (b.u - a.u) * (c.v - a.v) - (b.v - a.v) * (c.u - a.u);
}

double cross(double au, double av, double bu, double bv) { return au * bv - av * bu; }

std::vector<Chromaticity> make_locus() {
    std::vector<Chromaticity> locus;
    for (const detail::ObserverRow& row : detail::cie1931_observer_1nm()) {
        const double sum = row.x + row.y + row.z;
        locus.push_back(Chromaticity{row.x / sum, row.y / sum});
    }
    return locus;
}

// Andrew's monotone chain; collinear points are dropped.
std::vector<UvChromaticity> make_hull() {
    std::vector<UvChromaticity> points;
    for (const Chromaticity& xy : spectral_locus()) {
        points.push_back(uv_of_chromaticity(xy));
    }
    std::sort(points.begin(), points.end(), [](const UvChromaticity& a, const UvChromaticity& b) {
        return a.u < b.u || (a.u == b.u && a.v < b.v);
    });
    std::vector<UvChromaticity> hull;
    const auto add = [&hull](const UvChromaticity& p, std::size_t chain_start) {
        while (hull.size() >= chain_start + 2 &&
               cross(hull[hull.size() - 2], hull.back(), p) <= 0.0) {
            hull.pop_back();
        }
        hull.push_back(p);
    };
    for (const UvChromaticity& p : points) {
        add(p, 0);
    }
    // The upper chain starts from the lower chain's last point, the rightmost.
    const std::size_t upper_start = hull.size() - 1;
    for (auto it = points.rbegin() + 1; it != points.rend(); ++it) {
        add(*it, upper_start);
    }
    hull.pop_back();  // repeats the first point
    return hull;
}

const std::vector<UvChromaticity>& hull() {
    static const std::vector<UvChromaticity> made = make_hull();
    return made;
}

}  // namespace

UvChromaticity uv_of_chromaticity(const Chromaticity& chromaticity) {
    const double denominator = 1.5 - chromaticity.x + 6.0 * chromaticity.y;
    PALOMIR_CHECK(is_finite(chromaticity.x, chromaticity.y) && denominator > 0.0,
                  "the chromaticity has no uv coordinates");
    return UvChromaticity{2.0 * chromaticity.x / denominator, 3.0 * chromaticity.y / denominator};
}

Chromaticity chromaticity_of_uv(const UvChromaticity& uv) {
    const double denominator = uv.u - 4.0 * uv.v + 2.0;
    PALOMIR_CHECK(is_finite(uv.u, uv.v) && denominator > 0.0,
                  "the uv chromaticity has no xy coordinates");
    return Chromaticity{1.5 * uv.u / denominator, uv.v / denominator};
}

std::span<const Chromaticity> spectral_locus() {
    static const std::vector<Chromaticity> made = make_locus();
    return made;
}

bool is_inside_hull(const UvChromaticity& uv) {
    const std::vector<UvChromaticity>& h = hull();
    for (std::size_t i = 0; i < h.size(); ++i) {
        if (cross(h[i], h[(i + 1) % h.size()], uv) < 0.0) {
            return false;
        }
    }
    return true;
}

bool is_real_chromaticity(const Chromaticity& chromaticity) {
    PALOMIR_CHECK(is_finite(chromaticity.x, chromaticity.y),
                  "a chromaticity needs finite coordinates");
    if (chromaticity.x < 0.0 || chromaticity.y < 0.0) {
        return false;
    }
    return is_inside_hull(uv_of_chromaticity(chromaticity));
}

bool is_real_uv(const UvChromaticity& uv) {
    if (!is_finite(uv.u, uv.v) || !is_inside_hull(uv)) {
        return false;
    }
    // Inside the uv hull, and still inside after the round trip through xy,
    // so that the chromaticity handed out is itself real.
    const Chromaticity chromaticity = chromaticity_of_uv(uv);
    PALOMIR_CHECK(is_finite(chromaticity.x, chromaticity.y),
                  "a chromaticity needs finite coordinates");
    if (chromaticity.x < 0.0 || chromaticity.y < 0.0) {
        return false;
    }
    return is_inside_hull(uv_of_chromaticity(chromaticity));
}

Chromaticity limit_to_real_chromaticities(const UvChromaticity& origin,
                                          const UvChromaticity& direction, double distance) {
    PALOMIR_CHECK(is_finite(origin.u, origin.v) && is_inside_hull(origin),
                  "the line must start at a real chromaticity");
    PALOMIR_CHECK(is_finite(direction.u, direction.v) && (direction.u != 0.0 || direction.v != 0.0),
                  "the direction must be finite and not zero");
    PALOMIR_CHECK(std::isfinite(distance), "the distance must be finite");

    const UvChromaticity target{origin.u + distance * direction.u,
                                origin.v + distance * direction.v};
    if (is_real_uv(target)) {
        return chromaticity_of_uv(target);
    }

    // The fraction g of the segment at which it first crosses a hull edge.
    const double du = distance * direction.u;
    const double dv = distance * direction.v;
    double g = 1.0;
    const std::vector<UvChromaticity>& h = hull();
    for (std::size_t i = 0; i < h.size(); ++i) {
        const UvChromaticity& p = h[i];
        const UvChromaticity& q = h[(i + 1) % h.size()];
        const double ru = q.u - p.u;
        const double rv = q.v - p.v;
        const double den = cross(du, dv, ru, rv);
        if (den == 0.0) {
            continue;
        }
        // origin + a * D = p + b * r
        const double wu = p.u - origin.u;
        const double wv = p.v - origin.v;
        const double a = cross(wu, wv, ru, rv) / den;
        const double b = cross(wu, wv, du, dv) / den;
        if (a >= 0.0 && a <= 1.0 && b >= 0.0 && b <= 1.0 && a < g) {
            g = a;
        }
    }

    // The intersection may round to a point just outside: step back towards
    // the origin one representable distance at a time.
    const auto point_at = [&](double along) {
        return UvChromaticity{origin.u + along * direction.u, origin.v + along * direction.v};
    };
    double m = distance * g;
    double outside = m;
    for (int step = 0; step < 64; ++step) {
        if (is_real_uv(point_at(m))) {
            return chromaticity_of_uv(point_at(m));
        }
        outside = m;
        m = std::nextafter(m, 0.0);
    }
    // Where the line grazes the hull, or the distance is so large that the
    // computed crossing is far off, the boundary lies further back: bisect
    // between the origin and the last point found outside. No real point lies
    // a uv distance of 1 or more from the origin, so the search starts no
    // further out than that.
    if (!is_real_uv(origin)) {
        return chromaticity_of_uv(origin);
    }
    const double reach = 1.0 / std::hypot(direction.u, direction.v);
    double inside = 0.0;
    if (const double near = std::clamp(outside, -reach, reach); !is_real_uv(point_at(near))) {
        outside = near;
    }
    for (;;) {
        const double middle = inside + (outside - inside) / 2.0;
        if (middle == inside || middle == outside) {
            break;
        }
        if (is_real_uv(point_at(middle))) {
            inside = middle;
        } else {
            outside = middle;
        }
    }
    return chromaticity_of_uv(point_at(inside));
}

namespace detail {
std::span<const UvChromaticity> real_chromaticity_hull() { return hull(); }
}  // namespace detail

}  // namespace palomir::color
