/*
 * Checks the settings of a retouch spot and turns them from shares of the picture into pixel
 * geometry for the kernels. retouch_data must accept the settings first, since the later steps
 * divide by radii and read the first point of each stroke without looking again. spot_shape builds
 * the ellipse or the brush strokes with their bounding boxes, and boundary_points places points
 * just outside that shape for healing. The hash covers the settings alone, not the picture's size.
 */
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "palomir/operators/retouch.hpp"

namespace palomir::operators {

namespace {

namespace shared = kernels::shared;

constexpr const char* k_message = "the retouch spot cannot be applied";
// Caps the list for ellipses and brushes alike, and with it the width of the row of measures that
// a heal computes.
constexpr std::size_t k_max_boundary_points = 1024;

// NaN fails every comparison, so these refuse it with the infinities; -0
// passes wherever 0 does.
bool within(double value, double low, double high) { return value >= low && value <= high; }
// A radius is a share of the long edge. Zero is refused because spot_shape stores 1 / rx and 1 /
// ry.
bool usable_radius(double radius) { return radius > 0.0 && radius <= 0.25; }
// The picture spans 0 to 1, so a spot may lie well outside it; pixel_box and the region code cut
// it back later.
bool usable_position(double value) { return within(value, -4.0, 5.0); }

Error shape_error(const char* reason) { return invalid_argument("shape", reason, k_message); }

// Each accepted stroke has at least one point, which brush_boundary needs when it reads p[0]. A
// pressure of 0 is allowed and gives a point of radius 0.
Status check_brush(const RetouchBrush& brush) {
    if (brush.strokes.empty()) return shape_error("the brush has no strokes");
    for (const RetouchStroke& stroke : brush.strokes) {
        if (!usable_radius(stroke.radius) || stroke.points.empty()) {
            return shape_error(
                "a stroke's radius is outside its range, or the stroke has no points");
        }
        for (const BrushPoint& point : stroke.points) {
            if (!usable_position(point.x) || !usable_position(point.y) ||
                !within(point.pressure, 0.0, 1.0)) {
                return shape_error("a point or its pressure is outside its range");
            }
        }
    }
    return {};
}

Status check_ellipse(const RetouchEllipse& ellipse) {
    if (!usable_position(ellipse.centre_x) || !usable_position(ellipse.centre_y) ||
        !usable_radius(ellipse.radius_x) || !usable_radius(ellipse.radius_y) ||
        !within(ellipse.rotation, -360.0, 360.0)) {
        return shape_error("the ellipse's centre, radii, or rotation are outside their ranges");
    }
    return {};
}

// Radii on both axes are scaled by this one length, so a circle stays round in a picture that is
// not square: 0.01 of a 6000 by 4000 picture is 60 pixels across and down.
double long_edge(pipeline::ImageSize size) { return std::max(size.width, size.height); }

}  // namespace

// The first failing group is reported, in the order shape, offset, then feather and opacity. On
// success the data comes back unchanged, so checking it a second time gives the same answer.
Result<RetouchData> retouch_data(const RetouchData& data) {
    const Status shape = std::holds_alternative<RetouchBrush>(data.shape)
                             ? check_brush(std::get<RetouchBrush>(data.shape))
                             : check_ellipse(std::get<RetouchEllipse>(data.shape));
    if (!shape.ok()) return shape.error();
    const RetouchOffset& offset = data.offset;
    if (data.method == RetouchMethod::remove) {
        // The comparison with 0 also refuses NaN here, since NaN is unequal to everything.
        if (offset.x != 0.0 || offset.y != 0.0) {
            return invalid_argument("offset", "a removal has no source, so its offset is zero",
                                    k_message);
        }
    } else if (!within(offset.x, -1.0, 1.0) || !within(offset.y, -1.0, 1.0) ||
               (offset.x == 0.0 && offset.y == 0.0)) {
        return invalid_argument("offset", "the offset is not finite, larger than the grid, or zero",
                                k_message);
    }
    if (!within(data.feather, 0.0, 1.0) || !within(data.opacity, 0.0, 1.0)) {
        return invalid_argument("feather", "the feather or the opacity is not from 0 to 1",
                                k_message);
    }
    return data;
}

// Lengths are computed as doubles and narrowed to float when stored for the kernels. An ellipse
// fills only the header; a brush also fills the lists of strokes and points.
SpotShape spot_shape(const RetouchData& data, pipeline::ImageSize size) {
    const double w = size.width;
    const double h = size.height;
    const double l = long_edge(size);
    SpotShape shape;
    shared::SpotShapeHeader& header = shape.header;
    // Feather 0.25 gives hardness 0.75. A brush copies the same value into each of its strokes.
    header.hardness = static_cast<float>(1.0 - data.feather);
    if (const auto* ellipse = std::get_if<RetouchEllipse>(&data.shape)) {
        const double cx = ellipse->centre_x * w;
        const double cy = ellipse->centre_y * h;
        const double rx = ellipse->radius_x * l;
        const double ry = ellipse->radius_y * l;
        const double angle = ellipse->rotation * std::numbers::pi / 180.0;
        const double c = std::cos(angle);
        const double s = std::sin(angle);
        // Half the width and height of the box around the turned ellipse, plus one pixel of
        // margin. With rx 30, ry 40 and a rotation of 90 degrees, ex is 41 and ey is 31: the axes
        // change places.
        const double ex = std::hypot(c * rx, s * ry) + 1.0;
        const double ey = std::hypot(s * rx, c * ry) + 1.0;
        header.kind = shared::k_spot_ellipse;
        header.centre_x = static_cast<float>(cx);
        header.centre_y = static_cast<float>(cy);
        header.cos = static_cast<float>(c);
        header.sin = static_cast<float>(s);
        header.inverse_rx = static_cast<float>(1.0 / rx);
        header.inverse_ry = static_cast<float>(1.0 / ry);
        header.x0 = static_cast<float>(cx - ex);
        header.y0 = static_cast<float>(cy - ey);
        header.x1 = static_cast<float>(cx + ex);
        header.y1 = static_cast<float>(cy + ey);
        return shape;
    }
    const RetouchBrush& brush = std::get<RetouchBrush>(data.shape);
    constexpr float k_infinity = std::numeric_limits<float>::infinity();
    header.kind = shared::k_spot_brush;
    // A brush has no rotation, so the header holds the identity.
    header.cos = 1.0f;
    header.sin = 0.0f;
    header.stroke_count = static_cast<std::uint32_t>(brush.strokes.size());
    // The box starts inside out, so the first stroke replaces it through min and max. If no stroke
    // comes, pixel_box finds right <= left and returns an empty region.
    header.x0 = k_infinity;
    header.y0 = k_infinity;
    header.x1 = -k_infinity;
    header.y1 = -k_infinity;
    for (const RetouchStroke& stroke : brush.strokes) {
        shared::SpotStroke record{};
        // Taken before this stroke's points are appended. The points of all strokes lie in one
        // list, one run after the other: strokes of 3 and 2 points get first 0 and 3.
        record.first = static_cast<std::uint32_t>(shape.points.size());
        record.count = static_cast<std::uint32_t>(stroke.points.size());
        record.strength = 1.0f;
        record.hardness = header.hardness;
        record.x0 = k_infinity;
        record.y0 = k_infinity;
        record.x1 = -k_infinity;
        record.y1 = -k_infinity;
        for (const BrushPoint& point : stroke.points) {
            // Pressure scales the radius of the single point: a radius of 0.01 on a long edge of
            // 6000 at pressure 0.5 is 30 pixels.
            const shared::SpotPoint p{static_cast<float>(point.x * w),
                                      static_cast<float>(point.y * h),
                                      static_cast<float>(stroke.radius * l * point.pressure)};
            shape.points.push_back(p);
            // The box takes in the whole disc around each point and one pixel more, like the box
            // of the ellipse.
            record.x0 = std::min(record.x0, p.x - p.radius - 1.0f);
            record.y0 = std::min(record.y0, p.y - p.radius - 1.0f);
            record.x1 = std::max(record.x1, p.x + p.radius + 1.0f);
            record.y1 = std::max(record.y1, p.y + p.radius + 1.0f);
        }
        header.x0 = std::min(header.x0, record.x0);
        header.y0 = std::min(header.y0, record.y0);
        header.x1 = std::max(header.x1, record.x1);
        header.y1 = std::max(header.y1, record.y1);
        shape.strokes.push_back(record);
    }
    return shape;
}

float spot_weight(const SpotShape& shape, double x, double y) {
    return kernels::retouch::spot_weight(shape.header, shape.strokes.data(), shape.points.data(),
                                         static_cast<float>(x), static_cast<float>(y));
}

namespace {

// ceil(pi R) candidates on a circle of radius R, 8 to 256, those where the
// spot has no weight kept.
void add_circle(const SpotShape& shape, double cx, double cy, double radius,
                std::vector<BoundaryPoint>& points) {
    // Candidates lie about two pixels apart: a radius of 10 gives ceil(31.4) = 32 of them. Small
    // circles still get 8, and beyond a radius of about 81 the cap of 256 lets the spacing grow.
    const double wanted = std::ceil(std::numbers::pi * radius);
    const int count = static_cast<int>(std::clamp(wanted, 8.0, 256.0));
    for (int i = 0; i < count; ++i) {
        const double phi = 2.0 * std::numbers::pi * i / count;
        const BoundaryPoint p{static_cast<float>(cx + radius * std::cos(phi)),
                              static_cast<float>(cy + radius * std::sin(phi))};
        // The weight is that of the whole spot, so a candidate that falls inside a neighbouring
        // circle or another stroke is dropped and the outline of the union remains. The test uses
        // the rounded float position, which is the one stored.
        if (spot_weight(shape, p.x, p.y) == 0.0f) points.push_back(p);
    }
}

// Follows each stroke as a chain of circles 1.5 pixels larger than the brush, with the radius
// running evenly from one point to the next. The list can grow far beyond the cap; boundary_points
// thins it.
std::vector<BoundaryPoint> brush_boundary(const SpotShape& shape) {
    std::vector<BoundaryPoint> points;
    for (const shared::SpotStroke& stroke : shape.strokes) {
        const shared::SpotPoint* p = shape.points.data() + stroke.first;
        // The first point gets its circle here, since the loop over segments adds only the circles
        // after a segment's start. That also gives a stroke of one point its boundary.
        add_circle(shape, p[0].x, p[0].y, double{p[0].radius} + 1.5, points);
        for (std::uint32_t j = 1; j < stroke.count; ++j) {
            const shared::SpotPoint& a = p[j - 1];
            const shared::SpotPoint& b = p[j];
            const double length = std::hypot(double{b.x} - a.x, double{b.y} - a.y);
            // Half the smaller radius, but at least one pixel, so that points with radius 0 do not
            // make the step vanish. Radii 10 and 6 over a length of 20 give a step of 3 and m = 7.
            const double step = std::max(std::min<double>(a.radius, b.radius) * 0.5, 1.0);
            const double m = std::ceil(length / step);
            // Starts at 1 because the circle at a belongs to the segment before, or to the call
            // above. Two points at the same place give m = 0, so the loop is skipped and k / m is
            // never 0 / 0.
            for (double k = 1.0; k <= m; k += 1.0) {
                const double t = k / m;
                add_circle(shape, a.x + (double{b.x} - a.x) * t, a.y + (double{b.y} - a.y) * t,
                           a.radius + (double{b.radius} - a.radius) * t + 1.5, points);
            }
        }
    }
    return points;
}

}  // namespace

// Deterministic for the same data and size, which the two heal nodes depend on when they match
// measures to points by index. Points may lie outside the picture.
std::vector<BoundaryPoint> boundary_points(const RetouchData& data, pipeline::ImageSize size) {
    std::vector<BoundaryPoint> points;
    if (const auto* ellipse = std::get_if<RetouchEllipse>(&data.shape)) {
        const double l = long_edge(size);
        const double cx = ellipse->centre_x * size.width;
        const double cy = ellipse->centre_y * size.height;
        const double rx = ellipse->radius_x * l + 1.5;
        const double ry = ellipse->radius_y * l + 1.5;
        const double angle = ellipse->rotation * std::numbers::pi / 180.0;
        const double c = std::cos(angle);
        const double s = std::sin(angle);
        // Pi times the root mean square of the radii is about half the perimeter, so points lie
        // roughly two pixels apart. Enlarged radii of 30 and 40 give ceil(111.07) = 112 points.
        const double wanted = std::ceil(std::numbers::pi * std::sqrt((rx * rx + ry * ry) / 2.0));
        const auto n = static_cast<std::size_t>(
            std::clamp(wanted, 16.0, static_cast<double>(k_max_boundary_points)));
        points.reserve(n);
        for (std::size_t j = 0; j < n; ++j) {
            const double phi =
                2.0 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(n);
            const double u = rx * std::cos(phi);
            const double v = ry * std::sin(phi);
            // Turns (u, v) by the rotation and moves it to the centre. No weight test is needed as
            // for a brush, because there is no other shape that could cover the point.
            points.push_back(
                {static_cast<float>(cx + c * u - s * v), static_cast<float>(cy + s * u + c * v)});
        }
        return points;
    }
    points = brush_boundary(spot_shape(data, size));
    if (points.size() <= k_max_boundary_points) return points;
    std::vector<BoundaryPoint> kept(k_max_boundary_points);
    for (std::size_t k = 0; k < k_max_boundary_points; ++k) {
        // Multiplying before dividing spreads the choice over the whole list: of 3000 points it
        // keeps 0, 2, 5, 8 and so on. Dividing first would step by 2 and leave out the end of the
        // last strokes.
        kept[k] = points[k * points.size() / k_max_boundary_points];
    }
    return kept;
}

// Rounds outwards, so a pixel that is partly covered counts. Bounds from -3.4 to 12.2 on an axis
// of 100 pixels give left 0 and right 13.
pipeline::PixelRegion pixel_box(pipeline::ImageSize size, double x0, double y0, double x1,
                                double y1) {
    // Clamped as doubles first: bounds may be infinite (a brush without
    // strokes) or far outside the picture.
    const auto edge = [](double v, std::uint32_t extent) {
        // Written as a negation so that NaN ends up at 0 together with negative values; converting
        // either to unsigned would be undefined.
        if (!(v > 0.0)) return std::uint32_t{0};
        return static_cast<std::uint32_t>(std::min(v, static_cast<double>(extent)));
    };
    const std::uint32_t left = edge(std::floor(x0), size.width);
    const std::uint32_t top = edge(std::floor(y0), size.height);
    const std::uint32_t right = edge(std::ceil(x1), size.width);
    const std::uint32_t bottom = edge(std::ceil(y1), size.height);
    // Tested before the subtractions, which are unsigned and would wrap round.
    if (right <= left || bottom <= top) return {};
    return {left, top, right - left, bottom - top};
}

// A field added to RetouchData that changes the result must be added here too, or two different
// spots would hash alike.
void hash_retouch_data(Hasher& hasher, const RetouchData& data) {
    hasher.add_uint64(static_cast<std::uint64_t>(data.method));
    // Tells a brush from an ellipse before their numbers follow.
    hasher.add_uint64(data.shape.index());
    if (const auto* brush = std::get_if<RetouchBrush>(&data.shape)) {
        hasher.add_uint64(brush->strokes.size());
        for (const RetouchStroke& stroke : brush->strokes) {
            hasher.add_double(stroke.radius);
            // The counts mark where a stroke ends, so the same numbers split differently between
            // strokes feed the hasher a different sequence.
            hasher.add_uint64(stroke.points.size());
            for (const BrushPoint& point : stroke.points) {
                hasher.add_double(point.x).add_double(point.y).add_double(point.pressure);
            }
        }
    } else {
        const RetouchEllipse& ellipse = std::get<RetouchEllipse>(data.shape);
        hasher.add_double(ellipse.centre_x)
            .add_double(ellipse.centre_y)
            .add_double(ellipse.radius_x)
            .add_double(ellipse.radius_y)
            .add_double(ellipse.rotation);
    }
    hasher.add_double(data.offset.x)
        .add_double(data.offset.y)
        .add_double(data.feather)
        .add_double(data.opacity);
}

}  // namespace palomir::operators
