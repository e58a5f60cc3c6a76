/*
 * Converts between world directions, the flat plane of a projection, canvas pixels and frame
 * pixels, and evens out exposures between overlapping frames. Rendering runs backwards: a canvas
 * position becomes a plane point, then a direction, then a pixel of the frame to read. Exposure
 * matching samples both frames of a pair at their matched points and solves for all gains
 * together. Rotations have to be set before a frame is warped, while matching passes over pairs
 * that lack one.
 */
#include "palomir/merge/panorama_projection.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "linear_system.hpp"

namespace palomir::merge::detail {
namespace {

// Smallest divisor accepted when projecting. The tests against it are negated, so a value that is
// not a number is refused as well.
constexpr double kBehind = 1e-9;
// Gains are pulled towards 1 by this share of the mean sample count a frame.
constexpr double kGainPull = 0.01;

// Does not guard against a zero vector; both callers pass one of length 1 or more.
color::Vector3 normalised(double x, double y, double z) {
    const double length = std::sqrt(x * x + y * y + z * z);
    return color::Vector3{{x / length, y / length, z / length}};
}

}  // namespace

Projection automatic_projection(double horizontal_degrees, double vertical_degrees) {
    // Comparisons written so that a horizontal span that is not a number
    // fails the test for a flat projection.
    if (vertical_degrees <= 90.0 && horizontal_degrees <= 100.0) {
        return Projection::rectilinear;
    }
    // A narrow but tall view also arrives here: 80 by 100 degrees is cylindrical, 80 by 120
    // spherical.
    if (vertical_degrees <= 110.0) {
        return Projection::cylindrical;
    }
    return Projection::spherical;
}

// The direction need not have unit length, since each case divides it out. A flat plane shows just
// what lies ahead, a cylinder fails straight up and down, and a sphere takes any direction but the
// zero vector.
std::optional<PlanePoint> projected(Projection projection, const color::Vector3& direction) {
    const double x = direction[0];
    const double y = direction[1];
    const double z = direction[2];
    switch (projection) {
        case Projection::rectilinear:
            if (!(z > kBehind)) {
                return std::nullopt;
            }
            return PlanePoint{x / z, y / z};
        case Projection::cylindrical: {
            const double h = std::hypot(x, z);
            if (!(h > kBehind)) {
                return std::nullopt;
            }
            return PlanePoint{std::atan2(x, z), y / h};
        }
        case Projection::spherical: {
            const double length = std::sqrt(x * x + y * y + z * z);
            // Rounding can push the quotient slightly past 1, where asin has no value, hence the
            // clamp.
            return PlanePoint{std::atan2(x, z), std::asin(std::clamp(y / length, -1.0, 1.0))};
        }
    }
    return std::nullopt;
}

// Inverse of projected, giving unit vectors. In the cylindrical case the horizontal part has
// length 1 before scaling, so y / h gives back v.
color::Vector3 unprojected(Projection projection, PlanePoint point) {
    const double u = point.u;
    const double v = point.v;
    switch (projection) {
        case Projection::rectilinear:
            return normalised(u, v, 1.0);
        case Projection::cylindrical:
            return normalised(std::sin(u), v, std::cos(u));
        case Projection::spherical:
            return color::Vector3{
                {std::sin(u) * std::cos(v), std::sin(v), std::cos(u) * std::cos(v)}};
    }
    return color::Vector3{{0.0, 0.0, 1.0}};
}

// The canvas focal length is the number of pixels per plane unit: with left = -1000 and focal =
// 2000, x = 1000 maps to 0 and x = 3000 to 1.
PlanePoint canvas_plane_point(const PanoramaCanvas& canvas, double x, double y) {
    return PlanePoint{(x + canvas.left) / canvas.focal, (y + canvas.top) / canvas.focal};
}

// The frame must have a rotation, as it is dereferenced unchecked. The pixel may lie outside the
// frame; callers have to check the bounds themselves.
std::optional<operators::ImagePoint> frame_pixel(const PanoramaFrame& frame, double focal,
                                                 const color::Vector3& direction) {
    const color::Vector3 camera = *frame.rotation * direction;
    if (!(camera[2] > kBehind)) {
        return std::nullopt;
    }
    const pipeline::ImageSize full = frame.description.full_size;
    operators::ImagePoint pixel{focal * camera[0] / camera[2] + full.width / 2.0,
                                focal * camera[1] / camera[2] + full.height / 2.0};
    if (frame.geometry) {
        // The pinhole position is lens-corrected while the frame's own pixels are not, so the
        // distortion is put back before reading.
        pixel = operators::distorted_point(*frame.geometry, 1, pixel);
    }
    return pixel;
}

double vignetting_factor(const PanoramaFrame& frame, operators::ImagePoint pixel) {
    const std::optional<io::LensCorrection>& lens = frame.description.lens;
    if (!lens || !lens->vignetting) {
        return 1.0;
    }
    const double w = frame.description.full_size.width;
    const double h = frame.description.full_size.height;
    const double cx = lens->vignetting_centre.x * w;
    const double cy = lens->vignetting_centre.y * h;
    // Radius of the corner farthest from the vignetting centre, so the profile is read between 0
    // and 1 inside the frame. The floor of 1 prevents a division by zero.
    const double largest = std::max(std::hypot(std::max(cx, w - cx), std::max(cy, h - cy)), 1.0);
    const double a = lens->vignetting->at(std::hypot(pixel.x - cx, pixel.y - cy) / largest);
    // The profile gives the share of light kept, so 0.8 becomes a factor of 1.25. A value of zero
    // or below leaves the pixel unchanged.
    return a > 0.0 ? 1.0 / a : 1.0;
}

// Takes a centred, lens-corrected point, the form in which features are stored, and reads the
// luminance picture bilinearly there.
std::optional<double> sample_luminance(const PanoramaFrame& frame, operators::ImagePoint point) {
    const double w = frame.description.full_size.width;
    const double h = frame.description.full_size.height;
    operators::ImagePoint pixel{point.x + w / 2.0, point.y + h / 2.0};
    if (frame.geometry) {
        pixel = operators::distorted_point(*frame.geometry, 1, pixel);
    }
    const Luminance& luminance = frame.luminance;
    const std::uint32_t lw = luminance.width;
    const std::uint32_t lh = luminance.height;
    if (lw < 2 || lh < 2 || !(w > 0.0) || !(h > 0.0)) {
        return std::nullopt;
    }
    const double sx = pixel.x * lw / w;
    const double sy = pixel.y * lh / h;
    if (!(sx >= 0.5 && sx <= lw - 0.5 && sy >= 0.5 && sy <= lh - 0.5)) {
        return std::nullopt;
    }
    // Sample centres lie at half positions. At the right edge of a picture 100 wide, sx = 99.5
    // would give column 99, so it is held at 98 with fx = 1, and the right-hand neighbour stays
    // inside the row.
    const auto column = std::min(static_cast<std::uint32_t>(std::floor(sx - 0.5)), lw - 2);
    const auto row = std::min(static_cast<std::uint32_t>(std::floor(sy - 0.5)), lh - 2);
    const auto fx = static_cast<float>(sx - 0.5 - column);
    const auto fy = static_cast<float>(sy - 0.5 - row);
    const float* top = luminance.values.data() + std::size_t{row} * lw + column;
    const float* bottom = top + lw;
    const float upper = top[0] + fx * (top[1] - top[0]);
    const float lower = bottom[0] + fx * (bottom[1] - bottom[0]);
    const double value = upper + fy * (lower - upper);
    // Nearly black samples are refused because match_exposures divides by them and takes a
    // logarithm.
    if (!(value > 1e-5)) {
        return std::nullopt;
    }
    return value * vignetting_factor(frame, pixel);
}

std::optional<std::vector<double>> solve_linear(std::span<const double> matrix,
                                                std::span<const double> right) {
    // The solver overwrites its arguments and leaves the solution in `x`, so it works on copies.
    std::vector<double> m(matrix.begin(), matrix.end());
    std::vector<double> x(right.begin(), right.end());
    if (x.empty()) {
        return x;
    }
    if (!solve_linear_system(m, x)) {
        return std::nullopt;
    }
    return x;
}

// Least squares on the logarithms of the gains: each pair asks that x_i - x_j equal the median of
// log2(s2 / s1), weighted by its sample count. Suppose two frames share 100 samples and the second
// is twice as bright. The diagonal becomes 100.5, the solution about 0.499 and -0.499, and the
// gains about 1.41 and 0.71.
void match_exposures(std::span<PanoramaFrame> frames, std::span<const FramePair> pairs) {
    const std::size_t n = frames.size();
    std::vector<double> a(n * n, 0.0);
    std::vector<double> b(n, 0.0);
    double total = 0.0;
    std::vector<double> ratios;
    for (const FramePair& pair : pairs) {
        const std::size_t i = pair.first;
        const std::size_t j = pair.second;
        if (i >= n || j >= n || !frames[i].rotation || !frames[j].rotation) {
            continue;
        }
        ratios.clear();
        for (const FeatureMatch& match : pair.inliers) {
            const std::optional<double> s1 = sample_luminance(frames[i], {match.x1, match.y1});
            const std::optional<double> s2 = sample_luminance(frames[j], {match.x2, match.y2});
            if (s1 && s2) {
                ratios.push_back(std::log2(*s2 / *s1));
            }
        }
        if (ratios.empty()) {
            continue;
        }
        // The median keeps a few wrong matches from skewing the pair. For an even count this is
        // the upper of the two middle values.
        const std::size_t rank = ratios.size() / 2;
        std::nth_element(ratios.begin(), ratios.begin() + static_cast<std::ptrdiff_t>(rank),
                         ratios.end());
        const double median = ratios[rank];
        const auto m = static_cast<double>(ratios.size());
        a[i * n + i] += m;
        a[j * n + j] += m;
        a[i * n + j] -= m;
        a[j * n + i] -= m;
        b[j] -= median * m;
        b[i] += median * m;
        total += m;
    }
    if (total == 0.0) {
        return;
    }
    // Pair equations fix just the differences between gains, so without this pull the matrix would
    // be singular. A frame that has no usable pair gets a gain of exactly 1.
    for (std::size_t k = 0; k < n; ++k) {
        a[k * n + k] += kGainPull * total / static_cast<double>(n);
    }
    const std::optional<std::vector<double>> x = solve_linear(a, b);
    if (!x) {
        return;
    }
    for (std::size_t k = 0; k < n; ++k) {
        frames[k].gain = std::exp2((*x)[k]);
    }
}

// The returned function holds references to `frame` and `canvas`, so both must outlive it; the
// region is folded into the shifts. Input is measured from the region's centre in units of `scale`
// canvas pixels, output from the frame's centre.
std::function<std::optional<operators::ImagePoint>(operators::ImagePoint)> frame_warp(
    const PanoramaFrame& frame, const PanoramaCanvas& canvas, const CanvasRegion& region,
    double focal, double scale) {
    // With width 1000, region left 200 and canvas left -1500 the shift is -800, the region's
    // centre relative to the projection's origin.
    const double shift_x = region.size.width / 2.0 + static_cast<double>(region.left) + canvas.left;
    const double shift_y = region.size.height / 2.0 + double(region.top) + canvas.top;
    return [&frame, &canvas, focal, scale, shift_x,
            shift_y](operators::ImagePoint q) -> std::optional<operators::ImagePoint> {
        const PlanePoint plane{(q.x * scale + shift_x) / canvas.focal,
                               (q.y * scale + shift_y) / canvas.focal};
        const std::optional<operators::ImagePoint> pixel =
            frame_pixel(frame, focal, unprojected(canvas.projection, plane));
        if (!pixel) {
            return std::nullopt;
        }
        const pipeline::ImageSize full = frame.description.full_size;
        return operators::ImagePoint{pixel->x - full.width / 2.0, pixel->y - full.height / 2.0};
    };
}

}  // namespace palomir::merge::detail
