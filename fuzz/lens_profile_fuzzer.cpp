// Reads each input as a lens profile file and, when it reads, makes the
// corrections of a few shots from it. Beyond not crashing: a profile keeps
// the invariants its readers promise (usable models only, lens and camera
// lists without repeats), and a correction holds only finite, positive
// curves on the 65 common radii with finite centres.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <span>
#include <string>

#include "palomir/io/lens_profile.hpp"
#include "palomir/io/lens_profile_correction.hpp"

namespace {

using namespace palomir;
using namespace palomir::io;

// The abort is what libFuzzer sees as a crash, so a broken promise is reported together with the
// input that broke it. Since the function never returns, code after a failed check can rely on
// that check having held.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// NaN compares false with both bounds and is refused without a test of its own; 0 and 1 themselves
// pass.
bool inside(double c) { return c >= 0.0 && c <= 1.0; }
// The comparison refuses zero, negative numbers and NaN, which leaves isfinite to refuse positive
// infinity.
bool usable_focal(double f) { return f > 0.0 && std::isfinite(f); }

void check_profile(const LensProfile& profile) {
    if (profile.measurements.empty()) fail("a profile without measurements was read");
    std::set<std::string> keys;
    for (const std::string& lens : profile.lenses) {
        // Repeats are judged by the key and not by the listed name, so two spellings that share a
        // key count as one lens.
        const std::string key = lens_name_key(lens);
        if (key.empty() || !keys.insert(key).second) fail("a lens is listed twice or unnamed");
    }
    // Cameras, unlike lenses, are compared as plain strings. The set drops repeats, so a smaller
    // size than the list's reveals one.
    const std::set<std::string> cameras(profile.cameras.begin(), profile.cameras.end());
    if (cameras.size() != profile.cameras.size() || cameras.count("") != 0) {
        fail("a camera is listed twice or unnamed");
    }
    for (const LensMeasurement& m : profile.measurements) {
        if (!usable_focal(m.focal_length_x) || !usable_focal(m.focal_length_y)) {
            fail("a model has no usable focal length");
        }
        if (!inside(m.center_x) || !inside(m.center_y)) fail("a model's centre lies outside");
        if (m.fisheye && m.radial[2] != 0) fail("a fisheye model has a third coefficient");
        for (const std::optional<double>& v :
             {m.sensor_format_factor, m.focal_length, m.focus_distance}) {
            // An absent number passes. The negated form makes NaN fail, because NaN > 0 is false.
            if (v && !(*v > 0 && std::isfinite(*v))) fail("a measured number is not positive");
        }
        for (const std::optional<ChromaticModel>& c : {m.red_green, m.blue_green}) {
            if (!c) continue;
            if (!inside(c->center_x) || !inside(c->center_y) || !(c->scale > 0) ||
                !usable_focal(c->focal_length_x) || !usable_focal(c->focal_length_y)) {
                fail("a chromatic model is not usable");
            }
        }
        if (m.vignette && (!inside(m.vignette->center_x) || !inside(m.vignette->center_y))) {
            fail("a vignetting model's centre lies outside");
        }
    }
}

void check_curve(const std::optional<RadialProfile>& curve, bool vignetting) {
    if (!curve) return;
    // This must come before the loop, which indexes both vectors up to 64.
    if (curve->radii.size() != 65 || curve->values.size() != 65) fail("a curve has not 65 points");
    for (std::size_t i = 0; i < 65; ++i) {
        // Exact comparison is sound here: dividing by 64, a power of two, loses nothing. Index 1
        // gives 0.015625 and index 64 gives 1.
        if (curve->radii[i] != static_cast<double>(i) / 64) fail("a curve has other radii");
        const double v = curve->values[i];
        if (!(v > 0) || !std::isfinite(v)) fail("a curve value is not finite and positive");
        // The slack of 1e-12 lets values at either end of 0.05 to 1 be off by rounding. The other
        // curves have no upper limit beyond being finite.
        if (vignetting && (v < 0.05 - 1e-12 || v > 1 + 1e-12)) fail("vignetting leaves its range");
    }
}

void check_correction(const LensProfile& profile, const LensShot& shot) {
    const std::optional<LensCorrection> c = lens_profile_correction(profile, shot);
    // Having no correction for a shot is an accepted answer.
    if (!c) return;
    if (c->source != LensCorrectionSource::profile) fail("a correction has another source");
    if (!c->distortion && !c->chromatic_red && !c->chromatic_blue && !c->vignetting) {
        fail("an empty correction was returned");
    }
    if (!std::isfinite(c->centre.x) || !std::isfinite(c->centre.y) ||
        !std::isfinite(c->vignetting_centre.x) || !std::isfinite(c->vignetting_centre.y)) {
        fail("a centre is not finite");
    }
    // Distortion may come alone, but a red or blue curve may not come without it.
    if (!c->distortion && (c->chromatic_red || c->chromatic_blue)) {
        fail("chromatic aberration without distortion");
    }
    check_curve(c->distortion, false);
    check_curve(c->chromatic_red, false);
    check_curve(c->chromatic_blue, false);
    check_curve(c->vignetting, true);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::span<const std::byte> file(reinterpret_cast<const std::byte*>(bytes), size);
    const Result<LensProfile> profile = read_lens_profile(file);
    if (!profile) {
        if (profile.error().code() != ErrorCode::decode_failed)
            fail("a failure is not decode_failed");
        return 0;
    }
    // This has to run first: it proves that there is a measurement, which front() below needs.
    check_profile(*profile);

    LensShot shot;
    shot.width = 6000;
    shot.height = 4000;
    check_correction(*profile, shot);
    // Two values of raw and three focal lengths make six shots, with the other settings held
    // fixed.
    for (const bool raw : {true, false}) {
        shot.raw = raw;
        for (const double focal : {10.0, 35.0, 200.0}) {
            shot.focal_length = focal;
            shot.aperture = 5.6;
            shot.focus_distance = 3.0;
            shot.sensor_format_factor = 1.5;
            check_correction(*profile, shot);
        }
    }
    // The first measurement's own settings, which give a weight of exactly 1.
    const LensMeasurement& first = profile->measurements.front();
    shot.focal_length = first.focal_length;
    shot.focus_distance = first.focus_distance;
    // The stored aperture value is logarithmic, and the f-number is 2^(value / 2): 4 gives f/4,
    // and 5 gives about f/5.66.
    shot.aperture =
        first.aperture_value ? std::optional(std::exp2(*first.aperture_value / 2)) : std::nullopt;
    shot.sensor_format_factor = first.sensor_format_factor;
    // A width of 1 beside the height of 4000 tries an extreme aspect ratio, where curves and
    // centres must still be finite. The shot's raw is still false from the loop's last pass.
    shot.width = 1;
    check_correction(*profile, shot);
    return 0;
}
