/*
 * Makes and reshapes lens corrections held as radial profiles: scaled by strengths, built from
 * manual settings, multiplied together, or turned with the picture. Each function returns a new
 * correction and leaves its inputs as they are. A missing profile stands for a factor of 1 at each
 * radius, and settings that have no effect leave the profile out rather than storing ones. Scaling
 * and manual settings are checked and can fail; combining and turning cannot report an error.
 */
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "palomir/operators/lens_geometry.hpp"
#include "palomir/operators/orientation.hpp"

namespace palomir::operators {

namespace {

Error unusable(std::string argument, std::string reason) {
    return invalid_argument(std::move(argument), std::move(reason),
                            "the lens correction is not usable");
}

// The radii r = i * 1.5 / 96, i = 0 ... 96, on which manual profiles are made
// and combined profiles are sampled besides their own radii.
std::vector<double> standard_radii() {
    std::vector<double> radii(97);
    for (int i = 0; i <= 96; ++i) radii[static_cast<std::size_t>(i)] = i * 1.5 / 96.0;
    return radii;
}

// Samples `value` on the standard radii. Entry 64 falls on r = 1 (64 * 1.5 / 96) and the last
// entry on r = 1.5.
template <typename Value>
io::RadialProfile standard_profile(Value&& value) {
    io::RadialProfile profile;
    profile.radii = standard_radii();
    profile.values.reserve(profile.radii.size());
    for (const double r : profile.radii) profile.values.push_back(value(r));
    return profile;
}

// A strength that is not a number fails both comparisons and is rejected with the values out of
// range.
bool strength_valid(double strength) { return strength >= 0.0 && strength <= 2.0; }

std::optional<io::RadialProfile> scaled_deviation(const std::optional<io::RadialProfile>& profile,
                                                  double strength) {
    // Strength 0 drops the profile, so lens_geometry can tell that there is nothing to resample.
    if (!profile || !(strength > 0.0)) return std::nullopt;
    io::RadialProfile result = *profile;
    // Scales the distance from the neutral 1: a value of 0.9 becomes 0.95 at strength 0.5 and 0.8
    // at strength 2.
    for (double& v : result.values) v = (v - 1.0) * strength + 1.0;
    return result;
}

std::optional<io::RadialProfile> combined(const std::optional<io::RadialProfile>& a,
                                          const std::optional<io::RadialProfile>& b) {
    // With one side missing the other is returned as it is, on its own radii; with both missing
    // the result is empty.
    if (!a) return b;
    if (!b) return a;
    io::RadialProfile result;
    result.radii = a->radii;
    // The union of both radius lists keeps the points at which either profile was recorded; the
    // standard radii add samples between them.
    result.radii.insert(result.radii.end(), b->radii.begin(), b->radii.end());
    const std::vector<double> standard = standard_radii();
    result.radii.insert(result.radii.end(), standard.begin(), standard.end());
    std::sort(result.radii.begin(), result.radii.end());
    // std::unique removes only neighbouring duplicates, so the sort has to come first. Radii that
    // differ in the last bit both stay.
    result.radii.erase(std::unique(result.radii.begin(), result.radii.end()), result.radii.end());
    result.values.reserve(result.radii.size());
    for (const double r : result.radii) result.values.push_back(a->at(r) * b->at(r));
    return result;
}

io::LensCentre oriented_centre(const io::LensCentre& centre, io::Orientation orientation) {
    const FractionPoint p = oriented_point(orientation, {centre.x, centre.y});
    return {p.x, p.y};
}

}  // namespace

Result<io::LensCorrection> scaled_lens_correction(const io::LensCorrection& correction,
                                                  const LensStrengths& strengths) {
    if (!strength_valid(strengths.distortion)) {
        return unusable("distortion", "the strength is not in [0, 2]");
    }
    if (!strength_valid(strengths.chromatic_aberration)) {
        return unusable("chromatic_aberration", "the strength is not in [0, 2]");
    }
    if (!strength_valid(strengths.vignetting)) {
        return unusable("vignetting", "the strength is not in [0, 2]");
    }
    io::LensCorrection result;
    result.source = correction.source;
    result.centre = correction.centre;
    result.vignetting_centre = correction.vignetting_centre;
    result.distortion = scaled_deviation(correction.distortion, strengths.distortion);
    result.chromatic_red =
        scaled_deviation(correction.chromatic_red, strengths.chromatic_aberration);
    result.chromatic_blue =
        scaled_deviation(correction.chromatic_blue, strengths.chromatic_aberration);
    if (correction.vignetting && strengths.vignetting > 0.0) {
        io::RadialProfile vignetting = *correction.vignetting;
        // Vignetting is scaled as a power: brightness 0.5 becomes 0.25 at strength 2, where
        // scaling the deviation would give 0, which has no usable gain. A brightness of 1 stays 1.
        for (double& v : vignetting.values) v = std::pow(v, strengths.vignetting);
        result.vignetting = std::move(vignetting);
    }
    return result;
}

Result<io::LensCorrection> manual_lens_correction(const ManualLensSettings& settings) {
    const std::pair<const char*, double> signed_settings[] = {
        {"distortion", settings.distortion},
        {"vignetting", settings.vignetting},
        {"red", settings.red},
        {"blue", settings.blue},
    };
    for (const auto& [name, value] : signed_settings) {
        // The first bad setting in the order of the list is the one reported; the midpoint is
        // tested after all of them.
        if (!(std::isfinite(value) && std::abs(value) <= 1.0)) {
            return unusable(name, "not in [-1, 1]");
        }
    }
    if (!(settings.vignetting_midpoint >= 0.0 && settings.vignetting_midpoint <= 1.0)) {
        return unusable("vignetting_midpoint", "not in [0, 1]");
    }
    io::LensCorrection result;
    result.source = io::LensCorrectionSource::manual;
    result.centre = {0.5, 0.5};
    result.vignetting_centre = {0.5, 0.5};
    if (settings.distortion != 0.0) {
        // At setting 1 the factor is 0.9 at r = 1 and 0.775 at r = 1.5. r times the factor still
        // rises over these radii, which lens_geometry requires.
        result.distortion =
            standard_profile([&](double r) { return 1.0 - 0.1 * settings.distortion * r * r; });
    }
    if (settings.red != 0.0) {
        // A ratio to the green channel, multiplied onto the distortion later: setting 1 gives
        // 1.002 at r = 1.
        result.chromatic_red =
            standard_profile([&](double r) { return 1.0 + 0.002 * settings.red * r * r; });
    }
    if (settings.blue != 0.0) {
        result.chromatic_blue =
            standard_profile([&](double r) { return 1.0 + 0.002 * settings.blue * r * r; });
    }
    if (settings.vignetting != 0.0) {
        // The exponent runs from 1 at midpoint 0 to 8 at midpoint 1. With vignetting 1 the
        // brightness at r = 0.5 is then about 0.71 or 0.997, so a high midpoint confines the
        // effect to the corners; at r = 1 it is 0.5 either way.
        const double exponent = 7.0 * settings.vignetting_midpoint + 1.0;
        result.vignetting = standard_profile(
            [&](double r) { return std::pow(2.0, -settings.vignetting * std::pow(r, exponent)); });
    }
    return result;
}

// The order of the arguments matters: the source and both centres come from `a`, and the profiles
// of `b` are then applied around the centres of `a`. The profiles themselves are multiplied.
io::LensCorrection combined_lens_correction(const io::LensCorrection& a,
                                            const io::LensCorrection& b) {
    io::LensCorrection result;
    result.source = a.source;
    result.centre = a.centre;
    result.vignetting_centre = a.vignetting_centre;
    result.distortion = combined(a.distortion, b.distortion);
    result.chromatic_red = combined(a.chromatic_red, b.chromatic_red);
    result.chromatic_blue = combined(a.chromatic_blue, b.chromatic_blue);
    result.vignetting = combined(a.vignetting, b.vignetting);
    return result;
}

io::LensCorrection oriented_lens_correction(const io::LensCorrection& correction,
                                            io::Orientation orientation) {
    // The profiles depend on the radius alone, so turning the picture moves just the two centres.
    io::LensCorrection result = correction;
    result.centre = oriented_centre(correction.centre, orientation);
    result.vignetting_centre = oriented_centre(correction.vignetting_centre, orientation);
    return result;
}

}  // namespace palomir::operators
