/*
 * Evaluates, checks and prunes the sampled radial profiles that make up a lens correction. The DNG
 * reader passes each finished profile through checked_profile and then unless_identity, and the
 * whole correction through unless_empty last. The functions share no state, and bad data comes
 * back as a decode_failed error that repeats the reason as a detail.
 */
#include "palomir/io/lens_correction.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "lens_data.hpp"
#include "palomir/foundation/check.hpp"

namespace palomir::io {

// Linear interpolation between the two points around `radius`, with the end values held outside
// them. With radii 0, 0.5, 1 and values 1, 1.02, 1.1, a radius of 0.75 gives i = 2, t = 0.5 and
// 1.06.
double RadialProfile::at(double radius) const {
    PALOMIR_CHECK(!radii.empty() && radii.size() == values.size(),
                  "a radial profile has at least one point and one value per radius");
    const auto above = std::upper_bound(radii.begin(), radii.end(), radius);
    if (above == radii.begin()) return values.front();
    if (above == radii.end()) return values.back();
    const auto i = static_cast<std::size_t>(above - radii.begin());
    const double r0 = radii[i - 1];
    const double r1 = radii[i];
    const double t = (radius - r0) / (r1 - r0);
    return values[i - 1] + (values[i] - values[i - 1]) * t;
}

Error lens_data_error(std::string reason) {
    Error error(ErrorCode::decode_failed, "the lens correction data are not usable: " + reason);
    error.with_detail("reason", std::move(reason));
    return error;
}

Result<RadialProfile> checked_profile(RadialProfile profile) {
    if (profile.radii.empty() || profile.radii.size() != profile.values.size()) {
        return lens_data_error("a profile has no points, or not one value per radius");
    }
    for (std::size_t i = 0; i < profile.radii.size(); ++i) {
        const bool finite = std::isfinite(profile.radii[i]) && std::isfinite(profile.values[i]);
        // The binary search in at() relies on this order.
        const bool increasing = i == 0 || profile.radii[i] > profile.radii[i - 1];
        if (!finite || !increasing) {
            return lens_data_error("a profile's radii do not increase, or a value is not finite");
        }
    }
    return profile;
}

std::vector<double> inverted_radii(const RadialProfile& distortion, double largest_radius) {
    std::vector<double> radii;
    radii.reserve(33);
    for (int s = 0; s <= 32; ++s) {
        // The ratio is read at `a` itself, without iteration: a = 0.5 with a ratio of 1.25 gives
        // 0.4.
        const double a = largest_radius * s / 32.0;
        radii.push_back(a / distortion.at(a));
    }
    return radii;
}

namespace detail {

std::optional<RadialProfile> unless_identity(std::optional<RadialProfile> profile) {
    if (!profile) return std::nullopt;
    const bool identity = std::all_of(profile->values.begin(), profile->values.end(),
                                      [](double v) { return v == 1.0; });
    if (identity) return std::nullopt;
    return profile;
}

std::optional<LensCorrection> unless_empty(LensCorrection correction) {
    // Centres and source do not count: without a profile they have nothing to act on.
    if (!correction.distortion && !correction.chromatic_red && !correction.chromatic_blue &&
        !correction.vignetting) {
        return std::nullopt;
    }
    return correction;
}

}  // namespace detail

}  // namespace palomir::io
