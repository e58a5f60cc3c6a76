/*
 * Builds the correction curves for one shot from a lens profile, by interpolating between the
 * measurements taken nearest the shot's conditions. The geometric pass brackets the shot's focal
 * length with two measurements, blends their distortion curves, then evaluates red and blue
 * against green along that blended distortion. The vignetting pass stands apart and averages the
 * measurements with a vignette model by inverse distance. Both scale a model to the shot's frame,
 * sample it from the blended centre to the farthest corner, and drop a curve that is unusable or
 * changes nothing. The pointers passed between the steps refer into the profile, which must stay
 * unchanged during the call.
 */
#include "palomir/io/lens_profile_correction.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <optional>
#include <vector>

namespace palomir::io {
namespace {

// Every curve is sampled at the radii k / 64, k = 0 ... 64.
constexpr std::size_t k_intervals = 64;
// One more than the intervals, so that both the centre (k = 0) and the farthest corner (k = 64)
// are samples.
constexpr std::size_t k_points = k_intervals + 1;
using Samples = std::array<double, k_points>;

// Sample 16 lies at 16 / 64 = 0.25 of the way to the corner. Without the casts the integer
// division would give 0 for every sample but the last.
double radius_fraction(std::size_t i) {
    return static_cast<double>(i) / static_cast<double>(k_intervals);
}

// How much larger the shot's crop factor is than the measuring camera's.
double crop_ratio(const LensMeasurement& m, const LensShot& shot) {
    // A shot at 1.5 against a measurement at 1.0 gives 1.5.
    if (shot.sensor_format_factor && m.sensor_format_factor) {
        return *shot.sensor_format_factor / *m.sensor_format_factor;
    }
    // With either factor unknown the model is applied at its own scale.
    return 1.0;
}

// A model's centre as seen in the shot's frame: its offset from the middle
// grows with the crop ratio.
LensCentre centre_for_shot(double center_x, double center_y, double ratio) {
    // A centre of 0.52 with a ratio of 1.5 becomes 0.02 * 1.5 + 0.5 = 0.53; a centre of exactly
    // 0.5 stays put whatever the ratio.
    return {(center_x - 0.5) * ratio + 0.5, (center_y - 0.5) * ratio + 0.5};
}

// A model's focal length in pixels of the shot.
double focal_pixels(double focal_length_x, double focal_length_y, double ratio,
                    const LensShot& shot) {
    // The model's focal lengths are fractions of the longer side, and their geometric mean stands
    // for both axes. With 1.0 on each axis, a ratio of 1.5 and a 6000 by 4000 shot this is 9000
    // pixels. Radii divided by it must be in pixels of the shot as well.
    return ratio * std::sqrt(focal_length_x * focal_length_y) *
           static_cast<double>(std::max(shot.width, shot.height));
}

// Far focus (1000 and beyond) and unknown focus both count as infinity.
double inverse_focus(std::optional<double> distance) {
    // Working with inverses puts far distances close together: 500 differs from infinity by 0.002,
    // while 1 differs from 2 by 0.5.
    return distance && *distance < 1000.0 ? 1.0 / *distance : 0.0;
}

// Takes the longer way to an edge on each axis, which together lead to the farthest corner. A
// centred 6000 by 4000 shot gives hypot(3000, 2000), about 3606 pixels. A centre outside the frame
// works too: at x = 1.2 the larger term is 1.2.
double farthest_corner(const LensCentre& c, const LensShot& shot) {
    return std::hypot(std::max(c.x, 1.0 - c.x) * shot.width,
                      std::max(c.y, 1.0 - c.y) * shot.height);
}

bool is_finite(const LensCentre& c) { return std::isfinite(c.x) && std::isfinite(c.y); }

// An empty result means either that a sample is unusable or that the curve is 1 throughout;
// callers treat both as no correction.
std::optional<RadialProfile> profile_of(const Samples& samples) {
    bool identity = true;
    for (const double value : samples) {
        // One bad sample rejects the whole curve, since a reader interpolating across it would
        // spread the damage to its neighbours.
        if (!std::isfinite(value) || !(value > 0.0)) return std::nullopt;
        // The tolerance absorbs rounding, so a model with zero coefficients still counts as
        // changing nothing.
        if (std::abs(value - 1.0) > 1e-9) identity = false;
    }
    if (identity) return std::nullopt;
    RadialProfile profile;
    profile.radii.reserve(k_points);
    for (std::size_t i = 0; i < k_points; ++i) profile.radii.push_back(radius_fraction(i));
    profile.values.assign(samples.begin(), samples.end());
    return profile;
}

// Sample i of both curves must refer to the same radius, so callers compute them with one shared
// corner. Values 1.00 and 1.04 with t = 0.25 give 1.01.
Samples blend(const Samples& lower, const Samples& upper, double t) {
    Samples blended{};
    for (std::size_t i = 0; i < k_points; ++i) blended[i] = lower[i] + t * (upper[i] - lower[i]);
    return blended;
}

// Here u is a squared radius, so the coefficients belong to the second, fourth and sixth powers of
// the radius. The result at the centre is 1.
double polynomial(double u, const std::array<double, 3>& k) {
    return 1.0 + u * (k[0] + u * (k[1] + u * k[2]));
}

// The measurements that satisfy `fits`, those made on the shot's kind of data
// (raw or rendered) when there are any.
template <typename Predicate>
std::vector<const LensMeasurement*> candidates(const LensProfile& profile, const LensShot& shot,
                                               Predicate fits) {
    std::vector<const LensMeasurement*> same;
    std::vector<const LensMeasurement*> other;
    for (const LensMeasurement& m : profile.measurements) {
        if (!fits(m)) continue;
        (m.raw == shot.raw ? same : other).push_back(&m);
    }
    // The two kinds are never mixed: a single match of the shot's kind outweighs any number of the
    // other. Both lists keep the profile's order, which later settles ties.
    return same.empty() ? other : same;
}

// When one measurement serves alone, both pointers name it and t is 0, so callers can blend
// without a special case.
struct FocalPair {
    const LensMeasurement* lower = nullptr;
    const LensMeasurement* upper = nullptr;
    double t = 0;  // 0 at lower, 1 at upper
};

// The two measurements that bracket the shot's focal length, one per focal
// length (the one focused nearest the shot's distance), and where the shot
// lies between them on a logarithmic scale.
std::optional<FocalPair> focal_pair(const std::vector<const LensMeasurement*>& from,
                                    const LensShot& shot) {
    // Once one measurement states a focal length, those without are left out. If none does, all
    // share the key 0 and collapse into one entry, chosen by focus distance alone.
    const bool keyed = std::any_of(from.begin(), from.end(),
                                   [](const LensMeasurement* m) { return m->focal_length; });
    const double shot_focus = inverse_focus(shot.focus_distance);
    struct Keyed {
        double key;
        const LensMeasurement* m;
    };
    std::vector<Keyed> keys;
    for (const LensMeasurement* m : from) {
        if (keyed && !m->focal_length) continue;
        const double key = keyed ? *m->focal_length : 0.0;
        // Keys are compared exactly, so focal lengths that differ by a rounding error stay
        // separate entries.
        const auto same =
            std::find_if(keys.begin(), keys.end(), [&](const Keyed& k) { return k.key == key; });
        if (same == keys.end()) {
            keys.push_back({key, m});
        } else if (std::abs(inverse_focus(m->focus_distance) - shot_focus) <
                   std::abs(inverse_focus(same->m->focus_distance) - shot_focus)) {
            // Replaced only when strictly nearer in focus, so the earlier measurement wins a tie.
            same->m = m;
        }
    }
    if (keys.empty()) return std::nullopt;
    // A lone entry needs no focal length from the shot, so this comes before the check that
    // demands one.
    if (keys.size() == 1) return FocalPair{keys[0].m, keys[0].m, 0.0};
    // A focal length that is not a number brackets nothing.
    if (!shot.focal_length || std::isnan(*shot.focal_length)) return std::nullopt;
    std::sort(keys.begin(), keys.end(),
              [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
    const double f = *shot.focal_length;
    // Outside the measured range the end measurement is used as it is; nothing is extrapolated.
    if (f <= keys.front().key) return FocalPair{keys.front().m, keys.front().m, 0.0};
    if (f >= keys.back().key) return FocalPair{keys.back().m, keys.back().m, 0.0};
    // The two returns above leave f strictly between the first and last keys, so this finds
    // neither the beginning nor the end, and the entry before it exists.
    const auto upper = std::upper_bound(keys.begin(), keys.end(), f,
                                        [](double value, const Keyed& k) { return value < k.key; });
    const auto lower = upper - 1;
    // Between 25 and 100, a focal length of 50 gives log 2 / log 4 = 0.5, where a linear scale
    // would give 0.33.
    return FocalPair{lower->m, upper->m,
                     std::log(f / lower->key) / std::log(upper->key / lower->key)};
}

LensCentre model_centre(const LensMeasurement& m, const LensShot& shot) {
    return centre_for_shot(m.center_x, m.center_y, crop_ratio(m, shot));
}

// The corner is passed in rather than taken from this measurement's own centre, so that two
// measurements yield samples at equal radii.
Samples distortion_samples(const LensMeasurement& m, const LensShot& shot, double corner) {
    const double ratio = crop_ratio(m, shot);
    const double focal = focal_pixels(m.focal_length_x, m.focal_length_y, ratio, shot);
    Samples samples{};
    for (std::size_t i = 0; i < k_points; ++i) {
        const double rho = corner * radius_fraction(i);
        if (m.fisheye) {
            const double x = rho / focal;
            // At the centre the expression below would be 0 / 0; its limit is 1.
            if (x < 1e-9) {
                samples[i] = 1.0;
            } else {
                // The angle from the axis replaces its tangent x, and only the first two radial
                // coefficients take part. With both zero and x = 1, the sample is atan(1) / 1,
                // about 0.785.
                const double theta = std::atan(x);
                const double theta2 = theta * theta;
                samples[i] = theta * (1.0 + theta2 * (m.radial[0] + theta2 * m.radial[1])) / x;
            }
        } else {
            // With rho = 3600 and a focal length of 7200, u is 0.25; radial terms of -0.1, 0 and 0
            // then give 0.975.
            const double u = (rho / focal) * (rho / focal);
            samples[i] = polynomial(u, m.radial);
        }
    }
    return samples;
}

// The ratio of one colour's radius to green's, evaluated at the distorted
// radius about the common centre; 1 throughout without the model.
Samples chromatic_samples(const LensMeasurement& m, const std::optional<ChromaticModel>& model,
                          const LensShot& shot, double corner, const Samples& distortion) {
    Samples samples{};
    // The neutral curve lets a measurement without this model be blended with one that has it,
    // which weakens the correction in proportion.
    samples.fill(1.0);
    if (!model) return samples;
    const double focal =
        focal_pixels(model->focal_length_x, model->focal_length_y, crop_ratio(m, shot), shot);
    for (std::size_t i = 0; i < k_points; ++i) {
        const double r = corner * distortion[i] * radius_fraction(i) / focal;
        // The scale applies at the centre as well, so this curve need not start at 1.
        samples[i] = model->scale * polynomial(r * r, model->radial);
    }
    return samples;
}

void add_geometry(const LensProfile& profile, const LensShot& shot, LensCorrection& correction) {
    const std::optional<FocalPair> pair =
        focal_pair(candidates(profile, shot, [](const LensMeasurement&) { return true; }), shot);
    // Returning early leaves the correction without geometry; vignetting is still tried
    // afterwards.
    if (!pair) return;
    const LensCentre low = model_centre(*pair->lower, shot);
    const LensCentre high = model_centre(*pair->upper, shot);
    const LensCentre centre{low.x + pair->t * (high.x - low.x), low.y + pair->t * (high.y - low.y)};
    // Crop factors far apart can push a centre out of range; such a shot gets
    // no geometric correction rather than a centre that is not a number.
    if (!is_finite(centre)) return;
    // Measured from the blended centre, and used for the distortion and both colours so that their
    // samples line up.
    const double corner = farthest_corner(centre, shot);
    const Samples distortion = blend(distortion_samples(*pair->lower, shot, corner),
                                     distortion_samples(*pair->upper, shot, corner), pair->t);
    correction.centre = centre;
    correction.distortion = profile_of(distortion);
    // The colour curves are evaluated along the distortion, so none are built when that curve was
    // dropped.
    if (!correction.distortion) return;

    // The pair is chosen afresh among measurements with a colour model, so it may differ from the
    // distortion pair, and so may its t.
    const std::optional<FocalPair> colour_pair =
        focal_pair(candidates(profile, shot,
                              [](const LensMeasurement& m) { return m.red_green || m.blue_green; }),
                   shot);
    if (!colour_pair) return;
    const LensMeasurement& lower = *colour_pair->lower;
    const LensMeasurement& upper = *colour_pair->upper;
    correction.chromatic_red = profile_of(
        blend(chromatic_samples(lower, lower.red_green, shot, corner, distortion),
              chromatic_samples(upper, upper.red_green, shot, corner, distortion), colour_pair->t));
    correction.chromatic_blue = profile_of(blend(
        chromatic_samples(lower, lower.blue_green, shot, corner, distortion),
        chromatic_samples(upper, upper.blue_green, shot, corner, distortion), colour_pair->t));
}

// How far from the shot a measurement was taken, in stops of focal length and
// aperture and in inverse focus distance; only terms known on both sides count.
double vignetting_distance(const LensMeasurement& m, const LensShot& shot) {
    // A sum of squares, not its root. If no term is known on both sides it stays 0, which the
    // caller takes for an exact match.
    double distance = 0;
    if (shot.focal_length && m.focal_length) {
        // Doubling the focal length counts as two stops: 100 against 50 gives d = 2 and adds 4.
        const double d = 2.0 * std::log2(*shot.focal_length / *m.focal_length);
        distance += d * d;
    }
    if (shot.aperture && *shot.aperture > 0 && m.aperture_value) {
        // The measurement stores its aperture on a logarithmic scale already: f/4 becomes 2 *
        // log2(4) = 4, and against a stored 5 it adds 1. The check for a positive aperture keeps
        // the logarithm defined.
        const double d = 2.0 * std::log2(*shot.aperture) - *m.aperture_value;
        distance += d * d;
    }
    if (shot.focus_distance && m.focus_distance) {
        const double d = inverse_focus(shot.focus_distance) - inverse_focus(m.focus_distance);
        distance += d * d;
    }
    return distance;
}

void add_vignetting(const LensProfile& profile, const LensShot& shot, LensCorrection& correction) {
    const std::vector<const LensMeasurement*> from =
        candidates(profile, shot, [](const LensMeasurement& m) { return m.vignette.has_value(); });
    if (from.empty()) return;
    std::vector<double> distances;
    distances.reserve(from.size());
    for (const LensMeasurement* m : from) distances.push_back(vignetting_distance(*m, shot));
    // An exact match would divide by zero below. When there is one, the exact matches share the
    // weight equally and the others get none.
    const bool exact =
        std::any_of(distances.begin(), distances.end(), [](double d) { return d < 1e-12; });
    std::vector<double> weights;
    weights.reserve(from.size());
    double total = 0;
    for (const double d : distances) {
        // As d is already a square, the weight falls with the fourth power of the real distance.
        // Values of 1 and 4 weigh 1 and 1/16, or about 94 and 6 percent.
        weights.push_back(exact ? (d < 1e-12 ? 1.0 : 0.0) : 1.0 / (d * d));
        total += weights.back();
    }
    // Distances so large that every weight vanishes leave nothing to blend.
    if (!(total > 0) || !std::isfinite(total)) return;

    LensCentre centre{0, 0};
    for (std::size_t k = 0; k < from.size(); ++k) {
        const VignetteModel& v = *from[k]->vignette;
        const LensCentre c = centre_for_shot(v.center_x, v.center_y, crop_ratio(*from[k], shot));
        centre.x += weights[k] * c.x / total;
        centre.y += weights[k] * c.y / total;
    }
    if (!is_finite(centre)) return;
    // As with the geometry, one corner serves all the models, so the centre has to be blended
    // before any curve is sampled.
    const double corner = farthest_corner(centre, shot);
    Samples blended{};
    for (std::size_t k = 0; k < from.size(); ++k) {
        const VignetteModel& v = *from[k]->vignette;
        const double focal =
            focal_pixels(v.focal_length_x, v.focal_length_y, crop_ratio(*from[k], shot), shot);
        for (std::size_t i = 0; i < k_points; ++i) {
            const double r = corner * radius_fraction(i) / focal;
            // The limits hold each model, before blending, to darkening only and above zero: 1.2
            // becomes 1 and -0.3 becomes 0.05. One runaway polynomial thus cannot make the blended
            // curve fail the test for positive values.
            const double sample = std::clamp(polynomial(r * r, v.params), 0.05, 1.0);
            blended[i] += weights[k] * sample / total;
        }
    }
    correction.vignetting_centre = centre;
    correction.vignetting = profile_of(blended);
}

}  // namespace

std::optional<LensCorrection> lens_profile_correction(const LensProfile& profile,
                                                      const LensShot& shot) {
    // A frame without area has no corner to measure radii to.
    if (shot.width == 0 || shot.height == 0) return std::nullopt;
    LensCorrection correction;
    correction.source = LensCorrectionSource::profile;
    add_geometry(profile, shot, correction);
    add_vignetting(profile, shot, correction);
    // Either pass may have set a centre and then dropped its curve; a centre alone is not worth
    // returning.
    if (!correction.distortion && !correction.chromatic_red && !correction.chromatic_blue &&
        !correction.vignetting) {
        return std::nullopt;
    }
    return correction;
}

}  // namespace palomir::io
