/*
 * Turns curves given as points into tables of positions, values and slopes, and applies them to
 * pixels as a pointwise node. Points are validated first, and each curve's interpolation then
 * decides how its slopes are found; the finished table no longer says which way was used. The
 * slope formulas divide by the distance between neighbouring points, so they depend on the
 * validation having enforced rising inputs. The GPU and CPU paths both start from the same
 * parameter block.
 */
#include <fmt/format.h>

#include <cmath>
#include <cstring>

#include "palomir/color/color_space.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/operators/curves.hpp"
#include "palomir/operators/kernel_dispatch.hpp"
#include "palomir/operators/monotone_interpolation.hpp"

namespace palomir::operators {

namespace {

// The slope functions read the first and the last interval, so they need at least two points.
constexpr std::size_t k_min_points = 2;
constexpr double k_min_step = 0.001;

bool within_unit(double value) { return std::isfinite(value) && value >= 0.0 && value <= 1.0; }

// Slopes of the natural cubic spline through the points: the second
// derivatives M solve a tridiagonal system whose end rows pin M to 0.
std::vector<double> natural_spline_slopes(std::span<const double> xs, std::span<const double> ys) {
    // Each inner point gives one equation: M before it times a, M at it times b and M after it
    // times c add up to d, the change of secant slope at the point. The first loop removes the M
    // before it, leaving M[i] = right[i] - upper[i] * M[i + 1].
    const std::size_t n = xs.size();
    std::vector<double> upper(n, 0.0);  // c'_i
    std::vector<double> right(n, 0.0);  // d'_i
    for (std::size_t i = 1; i + 1 < n; ++i) {
        const double h_before = xs[i] - xs[i - 1];
        const double h_after = xs[i + 1] - xs[i];
        const double a = h_before / 6.0;
        const double b = (xs[i + 1] - xs[i - 1]) / 3.0;
        const double c = h_after / 6.0;
        const double d = (ys[i + 1] - ys[i]) / h_after - (ys[i] - ys[i - 1]) / h_before;
        // Stays above zero while x rises: upper is never more than 1/2, so m is at least h_before
        // / 4 + h_after / 3, and no rows need swapping.
        const double m = b - a * upper[i - 1];
        upper[i] = c / m;
        right[i] = (d - a * right[i - 1]) / m;
    }
    std::vector<double> second(n, 0.0);
    // Runs from n - 2 down to 1 and leaves both ends at 0. The decrement sits in the condition so
    // that the unsigned index cannot wrap. With two points the body never runs, and the spline is
    // a straight line.
    for (std::size_t i = n - 1; i-- > 1;) second[i] = right[i] - upper[i] * second[i + 1];

    std::vector<double> slopes(n);
    // For the points (0, 0), (0.5, 0.75) and (1, 1), d is 0.5 - 1.5 = -1 and b is 1/3, so the
    // middle M is -3. The slopes come out as 1.75, 1 and, from the formula after the loop, 0.25.
    for (std::size_t i = 0; i + 1 < n; ++i) {
        const double h = xs[i + 1] - xs[i];
        slopes[i] = (ys[i + 1] - ys[i]) / h - (2.0 * second[i] + second[i + 1]) * h / 6.0;
    }
    // The last point starts no interval, so its slope is taken at the far end of the interval
    // before it.
    const double h = xs[n - 1] - xs[n - 2];
    slopes[n - 1] = (ys[n - 1] - ys[n - 2]) / h + (second[n - 2] + 2.0 * second[n - 1]) * h / 6.0;
    return slopes;
}

// Slopes of the Hermite spline: one-sided secants at the ends, centred ones
// between.
std::vector<double> hermite_slopes(std::span<const double> xs, std::span<const double> ys) {
    const std::size_t n = xs.size();
    std::vector<double> slopes(n);
    // The points (0, 0), (0.5, 0.75) and (1, 1) give the slopes 1.5, 1 and 0.5.
    slopes[0] = (ys[1] - ys[0]) / (xs[1] - xs[0]);
    for (std::size_t i = 1; i + 1 < n; ++i) {
        slopes[i] = (ys[i + 1] - ys[i - 1]) / (xs[i + 1] - xs[i - 1]);
    }
    slopes[n - 1] = (ys[n - 1] - ys[n - 2]) / (xs[n - 1] - xs[n - 2]);
    return slopes;
}

void hash_curve(Hasher& hasher, const Curve& curve) {
    hasher.add_uint8(static_cast<std::uint8_t>(curve.interpolation));
    // The count goes in ahead of the points, so that a point moved from the end of one curve to
    // the start of the next changes the hash input.
    hasher.add_uint64(curve.points.size());
    for (const CurvePoint& point : curve.points) hasher.add_double(point.x).add_double(point.y);
}

}  // namespace

Status validate_curve(std::string_view name, std::span<const CurvePoint> points) {
    const auto refused = [&](std::string reason) {
        return invalid_argument(std::string(name), std::move(reason), "the curve is not usable");
    };
    if (points.size() < k_min_points || points.size() > kernels::k_max_curve_points) {
        return refused(fmt::format("a curve has {} to {} points, not {}", k_min_points,
                                   kernels::k_max_curve_points, points.size()));
    }
    // Stops at the first bad point. A point's range is tested before its distance to the one
    // before, so the subtraction works on finite numbers.
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (!within_unit(points[i].x) || !within_unit(points[i].y)) {
            return refused(fmt::format("point {} is not within [0, 1] on both axes", i));
        }
        // Refuses duplicate and falling inputs as well as close ones. Since outputs lie in [0, 1],
        // the gap also keeps the secants between points to about 1000 at most.
        if (i > 0 && points[i].x - points[i - 1].x < k_min_step) {
            return refused(
                fmt::format("the input of point {} is not at least {} above the last", i, "0.001"));
        }
    }
    return {};
}

Result<CurvesData> curves_data(const CurvesSettings& settings) {
    const std::pair<const char*, const Curve*> curves[] = {
        {"tone", &settings.tone},
        {"red", &settings.red},
        {"green", &settings.green},
        {"blue", &settings.blue},
    };
    for (const auto& [name, curve] : curves) {
        if (Status valid = validate_curve(name, curve->points); !valid) {
            return std::move(valid).error();
        }
    }
    return CurvesData{settings, color::rec2020_to_xyz()};
}

kernels::shared::CurveTable curve_table(const Curve& curve) {
    // The slope functions index and divide without checks of their own, so an invalid curve must
    // not get past this line.
    PALOMIR_CHECK(validate_curve("curve", curve.points).has_value(), "the curve is valid");
    const std::size_t n = curve.points.size();
    std::vector<double> xs(n);
    std::vector<double> ys(n);
    for (std::size_t i = 0; i < n; ++i) {
        xs[i] = curve.points[i].x;
        ys[i] = curve.points[i].y;
    }
    std::vector<double> slopes;
    switch (curve.interpolation) {
        case CurveInterpolation::monotone_spline:
            slopes = detail::monotone_tangents(xs, ys);
            break;
        case CurveInterpolation::cubic_spline:
            slopes = natural_spline_slopes(xs, ys);
            break;
        case CurveInterpolation::hermite_spline:
            slopes = hermite_slopes(xs, ys);
            break;
    }
    // A value outside the enumeration matches no case and leaves the slopes empty; without this
    // check the loop below would read past their end.
    PALOMIR_CHECK(slopes.size() == n, "every curve interpolation is known");
    // Entries from count onwards stay zero.
    kernels::shared::CurveTable table{};
    for (std::size_t i = 0; i < n; ++i) {
        table.x[i] = static_cast<float>(xs[i]);
        table.y[i] = static_cast<float>(ys[i]);
        table.slope[i] = static_cast<float>(slopes[i]);
    }
    table.count = static_cast<std::uint32_t>(n);
    return table;
}

// True when each point lies exactly on the diagonal, where all secants are 1. Too few points count
// as no identity, because the loop would otherwise accept an empty curve.
bool is_identity(const Curve& curve) {
    if (curve.points.size() < k_min_points) return false;
    for (const CurvePoint& point : curve.points) {
        if (point.x != point.y) return false;
    }
    return true;
}

CurvesNode::CurvesNode(CurvesData data)
    : PointwiseNodeOf("curves", 1, detail::k_linear_rec2020, std::move(data)) {
    PALOMIR_CHECK(curves_data(data_.settings).has_value(), "the curves are valid");
}

kernels::shared::CurvesParameters CurvesNode::parameters(
    const kernels::shared::TileGeometry& geometry) const {
    const CurvesSettings& s = data_.settings;
    kernels::shared::CurvesParameters p{};
    p.geometry = geometry;
    p.tone = is_identity(s.tone) ? 0 : 1;
    // One curve that differs from the identity is enough to turn on all three channels. The tables
    // below are filled whatever the flags say, so even an identity curve has to be valid.
    p.color = is_identity(s.red) && is_identity(s.green) && is_identity(s.blue) ? 0 : 1;
    p.luminance = s.mode == ColorPreservation::luminance ? 1 : 0;
    const std::array<float, 3> row = detail::luminance_row(data_.rgb_to_xyz);
    std::memcpy(p.luminance_row, row.data(), sizeof p.luminance_row);
    p.tone_curve = curve_table(s.tone);
    p.red = curve_table(s.red);
    p.green = curve_table(s.green);
    p.blue = curve_table(s.blue);
    return p;
}

void CurvesNode::hash(Hasher& hasher) const {
    hash_curve(hasher, data_.settings.tone);
    hasher.add_uint8(static_cast<std::uint8_t>(data_.settings.mode));
    hash_curve(hasher, data_.settings.red);
    hash_curve(hasher, data_.settings.green);
    hash_curve(hasher, data_.settings.blue);
}

Status CurvesNode::encode_gpu(pipeline::GpuNodeContext& context) const {
    const kernels::shared::CurvesParameters block = parameters(detail::tile_geometry(context));
    const gpu::BytesBinding bytes[] = {detail::bytes_binding(0, block)};
    return detail::dispatch_kernel(context, "curves", {}, bytes);
}

void CurvesNode::run_cpu(pipeline::CpuNodeContext& context) const {
    const pipeline::CpuImage& in = *context.inputs[0];
    pipeline::CpuImage& out = *context.output;
    const pipeline::PixelRegion& region = out.region;
    // Prepared once for the region and shared by its rows, since this builds all four tables.
    const kernels::PreparedCurves curves = kernels::prepare_curves(parameters({}));
    for (std::uint32_t y = region.y; y < region.y + region.height; ++y) {
        kernels::curves_row(curves, detail::pixel_values(in, region.x, y),
                            detail::pixel_values(out, region.x, y), region.width);
    }
}

}  // namespace palomir::operators
