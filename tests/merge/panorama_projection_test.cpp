/*
 * Checks the geometry that maps viewing directions to the panorama plane, the choice of
 * projection, the small linear solver, and the balancing of exposures between frames. The
 * projection tests send directions to the plane and back and probe the limits where no plane point
 * exists. The exposure tests render views with known gains, read them as frames, give them their
 * true rotations, pair them by features, and then ask for the gains to be recovered. Rotations
 * must be set before the exposures are matched, because pairs of unplaced frames do not count.
 */
#include "palomir/merge/panorama_projection.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "palomir/merge/panorama_frames.hpp"
#include "panorama_views.hpp"

namespace palomir::merge::detail {
namespace {

using testing::add_view;
using testing::camera_rotation;
using testing::Environment;
using testing::FakePhoto;
using testing::PanoramaShoot;
using testing::ViewOptics;

constexpr double kProjectionPi = std::numbers::pi;

// Divides by the length, so the direction must not be zero.
color::Vector3 unit(const color::Vector3& d) {
    const double length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    return color::Vector3{{d[0] / length, d[1] / length, d[2] / length}};
}

TEST(PanoramaProjection, DirectionsRoundTripThroughEveryProjection) {
    // The fixed seed repeats the same directions on each run, so the projection and k printed on
    // failure are enough to find the case again.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> spread(-1.0, 1.0);
    for (Projection projection :
         {Projection::rectilinear, Projection::cylindrical, Projection::spherical}) {
        for (int k = 0; k < 200; ++k) {
            // In front of the viewer for the flat projection, anywhere but
            // straight up or down for the others.
            const color::Vector3 d = unit(color::Vector3{{spread(random), 0.9 * spread(random),
                                                          projection == Projection::rectilinear
                                                              ? 0.2 + std::abs(spread(random))
                                                              : spread(random)}});
            const auto point = projected(projection, d);
            ASSERT_TRUE(point.has_value());
            // The plane point does not carry the length of the direction, so the way back can be
            // compared with d only because d was made a unit vector.
            const color::Vector3 back = unprojected(projection, *point);
            for (std::size_t c = 0; c < 3; ++c) {
                EXPECT_NEAR(back[c], d[c], 1e-12) << int(projection) << " " << k;
            }
        }
    }
}

// Negative y is up: a latitude of -pi/2 on the sphere gives (0, -1, 0). The longitudes 0.3 and
// -1.0 are arbitrary, since at a pole they must make no difference.
TEST(PanoramaProjection, PolesAndDirectionsWithoutAPlanePoint) {
    const color::Vector3 up = unprojected(Projection::spherical, {0.3, -kProjectionPi / 2});
    const color::Vector3 down = unprojected(Projection::spherical, {-1.0, kProjectionPi / 2});
    EXPECT_NEAR(up[0], 0.0, 1e-15);
    EXPECT_NEAR(up[1], -1.0, 1e-15);
    EXPECT_NEAR(up[2], 0.0, 1e-15);
    EXPECT_NEAR(down[1], 1.0, 1e-15);
    EXPECT_NEAR(down[2], 0.0, 1e-15);
    // The direction has length 2, which shows that the input need not be normalised.
    EXPECT_NEAR(projected(Projection::spherical, {{0.0, -2.0, 0.0}})->v, -kProjectionPi / 2, 1e-15);

    // The flat projection needs z above a small limit: 1e-9 is refused and 2e-9 accepted. A
    // direction behind the viewer is refused too, although dividing by its z would give a finite
    // point.
    EXPECT_FALSE(projected(Projection::rectilinear, {{0.5, 0.0, 1e-9}}).has_value());
    EXPECT_FALSE(projected(Projection::rectilinear, {{0.0, 0.0, -1.0}}).has_value());
    EXPECT_TRUE(projected(Projection::rectilinear, {{0.0, 0.0, 2e-9}}).has_value());
    // For the cylinder the limit applies to the distance from the vertical axis, here about
    // 1.4e-10, and not to z alone.
    EXPECT_FALSE(projected(Projection::cylindrical, {{1e-10, 1.0, 1e-10}}).has_value());
    EXPECT_TRUE(projected(Projection::cylindrical, {{0.0, 1.0, 2e-9}}).has_value());
    // Behind the viewer, the cylinder and the sphere still have a point.
    EXPECT_NEAR(projected(Projection::cylindrical, {{0.0, 0.0, -1.0}})->u, kProjectionPi, 1e-15);
}

// The limits are inclusive. Up to 100 by 90 degrees stays flat; past either limit the cylinder
// takes over, and a vertical angle above 110 needs the sphere. So 95 x 110 is cylindrical and 95 x
// 110.5 spherical.
TEST(PanoramaProjection, AutomaticProjectionAtItsThresholds) {
    struct Case {
        double horizontal;
        double vertical;
        Projection expected;
    };
    // Comparisons with NaN are false, so an unknown width must fail the test for the flat
    // projection and end at the cylinder.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {100.0, 90.0, Projection::rectilinear}, {100.0, 90.5, Projection::cylindrical},
        {100.5, 10.0, Projection::cylindrical}, {95.0, 85.0, Projection::rectilinear},
        {95.0, 100.0, Projection::cylindrical}, {95.0, 110.0, Projection::cylindrical},
        {95.0, 110.5, Projection::spherical},   {95.0, 120.0, Projection::spherical},
        {120.0, 60.0, Projection::cylindrical}, {360.0, 60.0, Projection::cylindrical},
        {nan, 10.0, Projection::cylindrical},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(automatic_projection(c.horizontal, c.vertical), c.expected)
            << c.horizontal << " x " << c.vertical;
    }
}

TEST(PanoramaProjection, SolveLinear) {
    // The matrix is stored row by row. Its first element is zero although it can be solved, so
    // elimination has to exchange rows before it can divide.
    const std::vector<double> m{0.0, 2.0, 1.0, 1.0, 1.0, 0.0, 3.0, 0.0, 1.0};
    const std::vector<double> x{1.0, -2.0, 4.0};
    std::vector<double> b(3, 0.0);
    // Builds the right side from the known answer: b becomes (0, -1, 7).
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t k = 0; k < 3; ++k) {
            b[i] += m[i * 3 + k] * x[k];
        }
    }
    const auto solved = solve_linear(m, b);
    ASSERT_TRUE(solved.has_value());
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR((*solved)[i], x[i], 1e-12);
    }
    // The second row is twice the first, and so is the right side. The system has endless
    // solutions, not none, and must still be reported as unsolved.
    EXPECT_FALSE(
        solve_linear(std::vector<double>{1.0, 2.0, 2.0, 4.0}, std::vector<double>{1.0, 2.0})
            .has_value());
    // A system without unknowns counts as solved, with an empty answer.
    EXPECT_TRUE(solve_linear({}, {})->empty());
}

// Five views 25 degrees apart, each exposed with its own gain; vignetting is
// recorded in the photos' lens correction when asked.
struct ExposureShoot {
    // Supplies the engine here; its own lists of frames and rotations are not filled by
    // shoot_exposures.
    PanoramaShoot shoot;
    std::vector<PanoramaFrame> frames;
    // The exposure given to each view, in the same order as frames. The first is 1, and the others
    // lie on both sides of it.
    std::vector<double> gains{1.0, 0.5, 1.7, 2.6, 0.8};
};

constexpr std::uint32_t kProjectionWidth = 480;
constexpr std::uint32_t kProjectionHeight = 320;
constexpr double kProjectionFocal = 415.0;

const Environment& projection_environment() {
    static const Environment shared = testing::panorama_environment(2608, 31);
    return shared;
}

// Appends to s.frames, so it expects a fresh shoot; frame i then belongs to gain i. A failed
// ASSERT leaves this helper but not the test that called it.
void shoot_exposures(ExposureShoot& s, double vignetting) {
    io::LensCorrection lens;
    // Samples 1 - vignetting x r^2 at six radii. For 0.4 the factors are 1, 0.975, 0.9, 0.775, 0.6
    // and 0.375.
    lens.vignetting =
        io::RadialProfile{{0.0, 0.25, 0.5, 0.75, 1.0, 1.25},
                          {1.0, 1.0 - vignetting * 0.0625, 1.0 - vignetting * 0.25,
                           1.0 - vignetting * 0.5625, 1.0 - vignetting, 1.0 - vignetting * 1.5625}};
    for (std::size_t i = 0; i < s.gains.size(); ++i) {
        const color::Matrix3 rotation = camera_rotation(25.0 * double(i), 0.0);
        const ViewOptics optics{.width = kProjectionWidth,
                                .height = kProjectionHeight,
                                .focal = kProjectionFocal,
                                .k1 = 0.0,
                                .k2 = 0.0,
                                .radius = 0.0,
                                .vignetting = vignetting,
                                .gain = s.gains[i]};
        const std::filesystem::path path = "exposure-" + std::to_string(i) + ".raw";
        // The lens correction is attached only when the picture was rendered with vignetting, so
        // the recorded falloff and the one in the light agree.
        s.shoot.engine.add_photo(
            path,
            FakePhoto{.full_size = {kProjectionWidth, kProjectionHeight},
                      .picture = testing::render_view(projection_environment(), rotation, optics),
                      .tint = {1.0f, 1.0f, 1.0f},
                      .facts = {},
                      .white = {0.3457, 0.3585},
                      .lens = vignetting > 0.0 ? std::optional(lens) : std::nullopt,
                      .rendered = false});
        const Frame frame{.path = path,
                          .document = document::default_document(document::DocumentSource{}),
                          .definitions = {}};
        auto read = read_panorama_frame(s.shoot.engine, frame, 1.0, {});
        ASSERT_TRUE(read.ok());
        // Reading leaves the rotation empty. The true one is filled in here, so the exposure tests
        // do not depend on solving the cameras first.
        read->rotation = rotation;
        s.frames.push_back(std::move(*read));
    }
}

std::vector<FramePair> pairs_of(const std::vector<PanoramaFrame>& frames) {
    std::vector<std::vector<Feature>> features;
    for (const PanoramaFrame& frame : frames) {
        features.push_back(frame.features);
    }
    // These frames are read at full scale, so the tolerance of 2 pixels needs no conversion.
    return match_frame_pairs(features, 2.0);
}

// Each gain undoes its frame's exposure: gain x exposure is the same for all.
double worst_error_in_stops(const ExposureShoot& s) {
    // Only ratios between frames can be recovered, so the products are measured against the first
    // frame's. Exposures 1 and 0.5 with gains 0.8 and 1.6 both give 0.8, an error of zero stops.
    const double reference = std::log2(s.frames[0].gain * s.gains[0]);
    double worst = 0.0;
    for (std::size_t i = 1; i < s.frames.size(); ++i) {
        worst = std::max(worst, std::abs(std::log2(s.frames[i].gain * s.gains[i]) - reference));
    }
    return worst;
}

TEST(PanoramaExposures, MatchingRecoversKnownGains) {
    for (const double vignetting : {0.0, 0.4}) {
        ExposureShoot s;
        shoot_exposures(s, vignetting);
        const std::vector<FramePair> pairs = pairs_of(s.frames);
        // Linking five frames takes at least four pairs. There may be more, since views 50 degrees
        // apart still share about 10 degrees.
        ASSERT_GE(pairs.size(), 4u);
        match_exposures(s.frames, pairs);
        // An error of 0.03 stops is about 2 percent of the light.
        EXPECT_LT(worst_error_in_stops(s), 0.03) << "vignetting " << vignetting;
    }
}

TEST(PanoramaExposures, WithoutAUsablePairEveryGainStaysOne) {
    ExposureShoot s;
    shoot_exposures(s, 0.0);
    // The pairs come from features alone, so they remain in place when the rotations are removed
    // below.
    const std::vector<FramePair> pairs = pairs_of(s.frames);
    ASSERT_FALSE(pairs.empty());
    // No frame placed: no pair counts.
    for (PanoramaFrame& frame : s.frames) {
        frame.rotation.reset();
    }
    match_exposures(s.frames, pairs);
    for (const PanoramaFrame& frame : s.frames) {
        // Exact equality is meant: without a measurement the gain must stay as it was, not come
        // back as a rounded 1 or a NaN.
        EXPECT_EQ(frame.gain, 1.0);
    }
    // Placed frames, but every match outside one frame's luminance.
    ExposureShoot t;
    shoot_exposures(t, 0.0);
    std::vector<FramePair> outside = pairs_of(t.frames);
    for (FramePair& pair : outside) {
        for (FeatureMatch& match : pair.inliers) {
            // Centred positions reach 240 pixels to either side, so 4800 is far outside the
            // picture and no light can be sampled there.
            match.x1 = 10.0 * kProjectionWidth;
        }
    }
    match_exposures(t.frames, outside);
    for (const PanoramaFrame& frame : t.frames) {
        EXPECT_EQ(frame.gain, 1.0);
    }
}

}  // namespace
}  // namespace palomir::merge::detail
