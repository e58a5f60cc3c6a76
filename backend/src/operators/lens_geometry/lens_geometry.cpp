/*
 * Turns the radial profiles of a lens correction into one factor table per colour channel and a
 * zoom that keeps the corrected frame filled, and maps points between the corrected and the
 * recorded photo. lens_geometry first rejects profiles that would fold the picture, then searches
 * the zoom, then samples the tables over the radii that zoom reaches. The point functions read
 * only the finished LensGeometry, never the profiles, so both directions agree on the same
 * interpolated factors.
 */
#include "palomir/operators/lens_geometry.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

namespace palomir::operators {

namespace {

constexpr std::uint32_t k_last_entry = kernels::shared::k_lens_factor_count - 1;

Error unusable(std::string argument, std::string reason) {
    return invalid_argument(std::move(argument), std::move(reason),
                            "the lens correction is not usable");
}

double value_or_one(const std::optional<io::RadialProfile>& profile, double radius) {
    return profile ? profile->at(radius) : 1.0;
}

// The factor F of channel c (0 red, 1 green, 2 blue) at radius r: the
// distortion times, for red and blue, their chromatic ratio.
double profile_factor(const io::LensCorrection& correction, std::uint32_t channel, double r) {
    const double distortion = value_or_one(correction.distortion, r);
    if (channel == 0) return distortion * value_or_one(correction.chromatic_red, r);
    if (channel == 2) return distortion * value_or_one(correction.chromatic_blue, r);
    return distortion;
}

// Whether r * F(r) rises strictly on r = j / 256, j = 1 ... 512, from above 0.
bool increasing(const io::LensCorrection& correction, std::uint32_t channel) {
    double previous = 0.0;
    // Radii up to 2 are covered because the zoom search tries zooms up to 2 on distances up to 1.
    for (int j = 1; j <= 512; ++j) {
        const double r = j / 256.0;
        const double mapped = r * profile_factor(correction, channel, r);
        // Starting from 0 also demands a positive factor at the first radius, and the negated
        // comparison rejects equal neighbours.
        if (!std::isfinite(mapped) || !(mapped > previous)) return false;
        previous = mapped;
    }
    return true;
}

// Whether the frame's edge, at normalised distances from h to 1, is taken from
// no farther out than itself under the zoom b.
bool fills_frame(const io::LensCorrection& correction, double b, double h) {
    for (int k = 0; k <= 255; ++k) {
        const double rho = h + (1.0 - h) * k / 255.0;
        for (std::uint32_t channel = 0; channel < 3; ++channel) {
            // The edge point at rho is read from b * rho * F(b * rho), which must not exceed rho.
            // Dividing by rho leaves this test, which also works when the centre lies on an edge
            // and rho is 0.
            if (b * profile_factor(correction, channel, b * rho) > 1.0) return false;
        }
    }
    return true;
}

double table_position(const LensGeometry& geometry, double radius) {
    double t = radius / geometry.extent;
    // Written as a negation so that a value that is not a number also goes to the start of the
    // table.
    if (!(t > 0.0)) t = 0.0;
    if (t > 1.0) t = 1.0;
    return t * k_last_entry;
}

const LensFactorTable& table_of(const LensGeometry& geometry, std::uint32_t channel) {
    // A channel above 2 reads the blue table instead of running past the array.
    return geometry.factors[std::min(channel, std::uint32_t{2})];
}

}  // namespace

Result<std::optional<LensGeometry>> lens_geometry(const io::LensCorrection& correction,
                                                  pipeline::ImageSize size) {
    if (size.width == 0 || size.height == 0) return unusable("size", "the image is empty");
    if (size.width > k_max_geometry_side || size.height > k_max_geometry_side) {
        return unusable("size", "the image is larger than 16777216 pixels on a side");
    }
    const io::LensCentre& centre = correction.centre;
    if (!(centre.x >= 0.0 && centre.x <= 1.0 && centre.y >= 0.0 && centre.y <= 1.0)) {
        return unusable("correction", "the optical centre lies outside the image");
    }
    // Success without a value: no lens resampling is needed, even if the correction has
    // vignetting. The size and the centre are checked before this, so a bad one is an error here
    // too.
    if (!correction.distortion && !correction.chromatic_red && !correction.chromatic_blue) {
        return std::optional<LensGeometry>();
    }
    // The zoom search below relies on this: with r * F(r) rising, a larger zoom always reads from
    // farther out, so the zooms that fill the frame lie below those that do not.
    for (std::uint32_t channel = 0; channel < 3; ++channel) {
        if (!increasing(correction, channel)) {
            return unusable("correction", "it does not map radii to increasing radii");
        }
    }

    LensGeometry geometry;
    const double width = size.width;
    const double height = size.height;
    geometry.centre_x = centre.x * width;
    geometry.centre_y = centre.y * height;
    const double far_x = std::max(geometry.centre_x, width - geometry.centre_x);
    const double far_y = std::max(geometry.centre_y, height - geometry.centre_y);
    // The distance to the farthest corner, so points of the frame have normalised radii up to 1.
    // For 6000 x 4000 pixels with the centre in the middle it is about 3605.6, and h below is 2000
    // / 3605.6, about 0.555.
    geometry.radius = std::sqrt(far_x * far_x + far_y * far_y);
    const double nearest_edge = std::min({geometry.centre_x, width - geometry.centre_x,
                                          geometry.centre_y, height - geometry.centre_y});
    const double h = nearest_edge / geometry.radius;

    double lower = 0.0;
    double upper = 2.0;
    // Bisection: `lower` is the last zoom that passed, `upper` the last that failed. Since `lower`
    // starts at an untested 0, finding it still 0 afterwards means that no tried zoom filled the
    // frame.
    for (int step = 0; step < 60; ++step) {
        const double b = (lower + upper) / 2.0;
        if (fills_frame(correction, b, h)) {
            lower = b;
        } else {
            upper = b;
        }
    }
    if (!(lower > 0.0)) return unusable("correction", "no zoom fills the frame");
    geometry.zoom = lower;
    // The farthest corner sits at radius 1 before the zoom and at `lower` after it, so the tables
    // need to reach no farther.
    geometry.extent = lower;

    for (std::uint32_t channel = 0; channel < 3; ++channel) {
        for (std::uint32_t k = 0; k <= k_last_entry; ++k) {
            const double r = lower * k / k_last_entry;
            const auto factor = static_cast<float>(profile_factor(correction, channel, r));
            // A factor of 0 or below at the centre, which the radii above it
            // do not reveal, would fold the picture there as well.
            if (!std::isfinite(factor) || !(factor > 0.0f)) {
                return unusable("correction", "it does not map radii to increasing radii");
            }
            geometry.factors[channel][k] = factor;
        }
    }
    return std::optional<LensGeometry>(geometry);
}

double radial_factor(const LensGeometry& geometry, std::uint32_t channel, double radius) {
    return kernels::lens_table_factor(table_of(geometry, channel).data(),
                                      table_position(geometry, radius));
}

// The zoom applies before the factor is looked up: an offset of 1000 pixels with zoom 1.02 becomes
// 1020, and a factor of 0.95 there gives 969 pixels from the centre.
ImagePoint distorted_point(const LensGeometry& geometry, std::uint32_t channel, ImagePoint point) {
    const double dx = (point.x - geometry.centre_x) * geometry.zoom;
    const double dy = (point.y - geometry.centre_y) * geometry.zoom;
    const double position = kernels::lens_table_position(dx, dy, geometry.radius, geometry.extent);
    const double factor = kernels::lens_table_factor(table_of(geometry, channel).data(), position);
    return {geometry.centre_x + dx * factor, geometry.centre_y + dy * factor};
}

std::optional<ImagePoint> undistorted_point(const LensGeometry& geometry, ImagePoint point) {
    if (!std::isfinite(point.x) || !std::isfinite(point.y)) return std::nullopt;
    const double ex = point.x - geometry.centre_x;
    const double ey = point.y - geometry.centre_y;
    const double e = std::sqrt(ex * ex + ey * ey);
    // The centre maps to itself, and the direction ex / e below would be 0 / 0.
    if (e == 0.0) return point;
    if (!std::isfinite(e)) return std::nullopt;
    // r * factor(r), r a zoomed offset in pixels, is the recorded radius.
    const auto mapped = [&](double r) {
        return r * radial_factor(geometry, 1, r / geometry.radius);
    };
    double s = geometry.radius;
    // Doubles `s` until it brackets the answer. Past the table's end the factor stays at its last,
    // positive entry, so the mapped radius keeps growing with `s`.
    while (e > mapped(s)) {
        s *= 2.0;
        if (!std::isfinite(s)) return std::nullopt;
    }
    double lower = 0.0;
    double upper = s;
    while (upper - lower > 1e-9) {
        const double m = (lower + upper) / 2.0;
        // Far from the centre the interval cannot shrink to 1e-9 pixels: stop
        // where the midpoint no longer moves.
        if (m == lower || m == upper) break;
        if (mapped(m) < e) {
            lower = m;
        } else {
            upper = m;
        }
    }
    // Undoes the zoom last, the reverse of distorted_point: a recorded radius of 969 gives 1020,
    // then 1000 at zoom 1.02. The direction from the centre is unchanged.
    const double output_radius = (lower + upper) / 2.0 / geometry.zoom;
    return ImagePoint{geometry.centre_x + ex / e * output_radius,
                      geometry.centre_y + ey / e * output_radius};
}

}  // namespace palomir::operators
