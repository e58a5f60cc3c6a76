#include "palomir/merge/camera_solution.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "panorama_views.hpp"

namespace palomir::merge::detail {
namespace {

using testing::add_view;
using testing::camera_rotation;
using testing::Environment;
using testing::PanoramaShoot;
using testing::rotation_error_degrees;
using testing::ViewOptics;

// Views of 480 x 320 pixels with a 60 degree field of view, read at half their
// full size, as the panorama reads its frames small.
constexpr std::uint32_t kWidth = 480;
constexpr std::uint32_t kHeight = 320;
constexpr double kFocal = 415.0;
constexpr pipeline::ImageSize kFull{2 * kWidth, 2 * kHeight};
constexpr double kScale = 0.5;
constexpr double kTrueFocal = kFocal / kScale;

// What a solution must reach on clean synthetic frames: the features lie
// within about half a read pixel of the truth, and a focal length off by a
// share turns frames far from the reference by that share of their angle.
constexpr double kRotationFloorDegrees = 0.4;
constexpr double kFocalFloor = 0.01;
constexpr double kLevelFloorDegrees = 0.1;

const Environment& environment() {
    static const Environment shared = testing::panorama_environment(2608, 29);
    return shared;
}

ViewOptics optics(double k1 = 0.0) {
    return ViewOptics{.width = kWidth,
                      .height = kHeight,
                      .focal = kFocal,
                      .k1 = k1,
                      .k2 = 0.0,
                      .radius = 0.0,
                      .vignetting = 0.0,
                      .gain = 1.0};
}

struct Views {
    std::vector<color::Matrix3> truth;
    std::vector<FramePair> pairs;
};

Views views(const std::vector<color::Matrix3>& rotations, double k1 = 0.0) {
    auto shoot = std::make_unique<PanoramaShoot>();
    for (const color::Matrix3& rotation : rotations) {
        add_view(*shoot, environment(), rotation, optics(k1), kFull);
    }
    std::vector<std::vector<Feature>> features;
    for (const Frame& frame : shoot->frames) {
        auto read = read_panorama_frame(shoot->engine, frame, kScale, {});
        EXPECT_TRUE(read.ok());
        features.push_back(read->features);
    }
    return Views{.truth = rotations, .pairs = match_frame_pairs(features, 2.0 / kScale)};
}

// Five views across 140 degrees at varied heights, and a sixth looking back at
// what none of them sees.
std::vector<color::Matrix3> fan() {
    return {camera_rotation(-70, 8), camera_rotation(-35, -6), camera_rotation(0, 10),
            camera_rotation(35, -4), camera_rotation(70, 0),   camera_rotation(180, 0)};
}

// The largest angle between a solved rotation and the truth relative to the
// reference.
double worst_rotation_error(const CameraSolution& solution,
                            const std::vector<color::Matrix3>& truth, std::size_t reference) {
    double worst = 0.0;
    for (std::size_t i = 0; i < truth.size(); ++i) {
        if (solution.rotations[i]) {
            const color::Matrix3 relative = truth[i] * transposed(truth[reference]);
            worst = std::max(worst, rotation_error_degrees(*solution.rotations[i], relative));
        }
    }
    return worst;
}

double angle_degrees(const color::Vector3& a, const color::Vector3& b) {
    const double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    const double lengths = std::sqrt((a[0] * a[0] + a[1] * a[1] + a[2] * a[2]) *
                                     (b[0] * b[0] + b[1] * b[1] + b[2] * b[2]));
    return std::acos(std::clamp(dot / lengths, -1.0, 1.0)) * 180.0 / std::numbers::pi;
}

// How far the levelled frames' down direction lies from the true one.
double level_error(const color::Matrix3& level, const color::Matrix3& reference_truth) {
    // The solved world is the reference camera's; the true down in it,
    // levelled, should point down.
    const color::Vector3 down = level * (reference_truth * color::Vector3{{0.0, 1.0, 0.0}});
    return angle_degrees(down, color::Vector3{{0.0, 1.0, 0.0}});
}

std::vector<color::Matrix3> placed(const CameraSolution& solution) {
    std::vector<color::Matrix3> rotations;
    for (const auto& rotation : solution.rotations) {
        if (rotation) {
            rotations.push_back(*rotation);
        }
    }
    return rotations;
}

TEST(CameraSolution, SolvesTheRotationsAndFocalLengthAndLeavesAFrameOverlappingNothingUnplaced) {
    const Views fan_views = views(fan());
    const std::size_t reference = 3;
    const auto solution =
        solve_cameras(fan_views.pairs, 6, reference, std::nullopt, std::nullopt, 0.8 * kFull.width);
    ASSERT_TRUE(solution.has_value());
    ASSERT_EQ(solution->rotations.size(), 6u);
    EXPECT_EQ(solution->rotations[reference], color::Matrix3::identity());
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_TRUE(solution->rotations[i].has_value()) << i;
    }
    EXPECT_FALSE(solution->rotations[5].has_value());
    EXPECT_LT(worst_rotation_error(*solution, fan_views.truth, reference), kRotationFloorDegrees);
    EXPECT_LT(std::abs(solution->focal / kTrueFocal - 1.0), kFocalFloor);
    EXPECT_LT(solution->rms, 1.0);
    EXPECT_FALSE(solution->distortion);

    const color::Matrix3 level = level_rotation(placed(*solution));
    EXPECT_LT(level_error(level, fan_views.truth[reference]), kLevelFloorDegrees);
}

TEST(CameraSolution, AFullTurnCloses) {
    std::vector<color::Matrix3> rotations;
    for (int i = 0; i < 10; ++i) {
        rotations.push_back(camera_rotation(36.0 * i, i % 2 == 0 ? 3.0 : -3.0));
    }
    const Views turn = views(rotations);
    // Every neighbour, including the last with the first.
    std::size_t neighbours = 0;
    for (const FramePair& pair : turn.pairs) {
        neighbours += (pair.second - pair.first == 1 || (pair.first == 0 && pair.second == 9));
    }
    EXPECT_EQ(neighbours, 10u);
    const auto solution =
        solve_cameras(turn.pairs, 10, 5, std::nullopt, std::nullopt, 0.8 * kFull.width);
    ASSERT_TRUE(solution.has_value());
    EXPECT_EQ(placed(*solution).size(), 10u);
    EXPECT_LT(worst_rotation_error(*solution, turn.truth, 5), kRotationFloorDegrees);
    EXPECT_LT(std::abs(solution->focal / kTrueFocal - 1.0), kFocalFloor);
    const color::Matrix3 level = level_rotation(placed(*solution));
    EXPECT_LT(level_error(level, turn.truth[5]), kLevelFloorDegrees);
}

TEST(CameraSolution, AFocalPriorIsTheOnlyCandidateAndOnlyAStartingValue) {
    const Views fan_views = views(fan());
    const double prior = 1.25 * kTrueFocal;
    const auto solution =
        solve_cameras(fan_views.pairs, 6, 3, prior, std::nullopt, 0.8 * kFull.width);
    const std::vector<double> candidates{prior};
    const auto bundle = adjust_bundle(candidates, fan_views.pairs, 6, 3, 1.0, false);
    ASSERT_TRUE(solution.has_value());
    ASSERT_TRUE(bundle.has_value());
    EXPECT_EQ(solution->focal, bundle->solution.focal);
    EXPECT_EQ(solution->rotations, bundle->solution.rotations);
    EXPECT_LT(std::abs(solution->focal / kTrueFocal - 1.0), kFocalFloor);
}

TEST(CameraSolution, ARadialDistortionIsRecoveredWhenItMatters) {
    const double radius = std::hypot(kFull.width, kFull.height) / 2.0;
    std::vector<color::Matrix3> rotations;
    for (int i = 0; i < 5; ++i) {
        rotations.push_back(camera_rotation(-60.0 + 30.0 * i, i % 2 == 0 ? 6.0 : -6.0));
    }
    const double k1 = -0.06;
    const Views distorted = views(rotations, k1);
    const auto solution =
        solve_cameras(distorted.pairs, 5, 2, std::nullopt, radius, 0.8 * kFull.width);
    ASSERT_TRUE(solution.has_value());
    EXPECT_TRUE(solution->distortion);
    EXPECT_NEAR(solution->k1, k1, 0.01);
    EXPECT_LT(worst_rotation_error(*solution, distorted.truth, 2), kRotationFloorDegrees);
    EXPECT_LT(std::abs(solution->focal / kTrueFocal - 1.0), kFocalFloor);

    // Frames through a distortion-free lens keep the model without it.
    const Views plain = views(rotations);
    const auto undistorted =
        solve_cameras(plain.pairs, 5, 2, std::nullopt, radius, 0.8 * kFull.width);
    ASSERT_TRUE(undistorted.has_value());
    EXPECT_FALSE(undistorted->distortion);
    EXPECT_EQ(undistorted->k1, 0.0);
}

TEST(CameraSolution, NoSolutionWhenTheReferenceBelongsToNoPair) {
    const Views fan_views = views(fan());
    EXPECT_FALSE(
        solve_cameras(fan_views.pairs, 6, 5, std::nullopt, std::nullopt, 0.8 * kFull.width));
    EXPECT_FALSE(solve_cameras({}, 1, 0, std::nullopt, std::nullopt, 0.8 * kFull.width));
}

TEST(CameraSolution, AFocalEstimateComesFromARotationsHomography) {
    const double focal = 1234.0;
    const color::Matrix3 k{{focal, 0, 0, 0, focal, 0, 0, 0, 1}};
    const color::Matrix3 k_inverse{{1 / focal, 0, 0, 0, 1 / focal, 0, 0, 0, 1}};
    const color::Matrix3 homography = k * camera_rotation(25, 7, 2) * k_inverse;
    const auto estimate = focal_estimate(homography);
    ASSERT_TRUE(estimate.has_value());
    EXPECT_NEAR(*estimate, focal, 1e-6 * focal);
    // A pure shift implies no focal length.
    EXPECT_FALSE(focal_estimate(color::Matrix3{{1, 0, 5, 0, 1, 3, 0, 0, 1}}).has_value());
}

TEST(CameraSolution, APointBehindTheSecondCameraGivesResidualsOf1000) {
    const std::vector<FramePair> pairs{
        FramePair{.first = 0,
                  .second = 1,
                  .inliers = {FeatureMatch{.x1 = 10, .y1 = 5, .x2 = 0, .y2 = 0, .weight = 1},
                              FeatureMatch{.x1 = 0, .y1 = 0, .x2 = 0, .y2 = 0, .weight = 1}},
                  .homography = color::Matrix3::identity()}};
    BundleProblem problem{.pairs = pairs,
                          .used_pairs = {0},
                          .tree_rotations = {color::Matrix3::identity(), camera_rotation(180, 0)},
                          .free_frames = {1},
                          .radius = 1.0,
                          .distortion = false};
    const std::vector<double> parameters{0.0, 0.0, 0.0, std::log(500.0)};
    const std::vector<double> behind{1000, 1000, 1000, 1000};
    EXPECT_EQ(bundle_residuals(problem, parameters), behind);

    // Turned back by the parameters, the points are predicted exactly.
    const std::vector<double> turned{0.0, std::numbers::pi, 0.0, std::log(500.0)};
    const auto residuals = bundle_residuals(problem, turned);
    ASSERT_EQ(residuals.size(), 4u);
    EXPECT_NEAR(residuals[0], 10.0, 1e-9);
    EXPECT_NEAR(residuals[1], 5.0, 1e-9);
}

TEST(CameraSolution, RotationFromVector) {
    // Below 1e-15 the first-order matrix, not the identity.
    const double a = 1e-16, b = -2e-16, c = 3e-16;
    const color::Matrix3 first_order{{1, -c, b, c, 1, -a, -b, a, 1}};
    EXPECT_EQ(rotation_from_vector(a, b, c), first_order);

    // A turn about the down axis is the camera's turn the other way.
    const double angle = 0.7;
    EXPECT_LT(rotation_error_degrees(rotation_from_vector(0, -angle, 0),
                                     camera_rotation(angle * 180 / std::numbers::pi, 0)),
              1e-12);
    // Orthonormal with determinant 1 about any axis.
    const color::Matrix3 r = rotation_from_vector(0.3, -1.1, 0.4);
    const color::Matrix3 product = r * transposed(r);
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_NEAR(product.elements[i], color::Matrix3::identity().elements[i], 1e-15);
    }
}

TEST(CameraSolution, LevelingFallsBackToTheMeanUpWhenTheFramesShareOneHeading) {
    // The x axes are all parallel: no plane to take the normal of.
    const color::Matrix3 tilt = camera_rotation(20, 0, 5);
    const std::vector<color::Matrix3> rotations{camera_rotation(0, 12) * tilt,
                                                camera_rotation(0, -12) * tilt,
                                                camera_rotation(0, 30) * tilt};
    // Levelled down along the mean down axis.
    const color::Matrix3 level = level_rotation(rotations);
    color::Vector3 down{};
    for (const color::Matrix3& rotation : rotations) {
        for (std::size_t i = 0; i < 3; ++i) {
            down[i] += rotation.elements[3 + i];
        }
    }
    EXPECT_LT(angle_degrees(level * down, color::Vector3{{0, 1, 0}}), 1e-9);
}

TEST(CameraSolution, LevelingLooksAlongTheFirstFramesSideWithoutAMeanViewingDirection) {
    // Two frames looking opposite ways: their viewing directions cancel, and
    // forward is up x the first frame's x axis.
    const std::vector<color::Matrix3> rotations{color::Matrix3::identity(),
                                                color::Matrix3{{-1, 0, 0, 0, 1, 0, 0, 0, -1}}};
    const color::Matrix3 level = level_rotation(rotations);
    for (std::size_t i = 0; i < 9; ++i) {
        EXPECT_NEAR(level.elements[i], color::Matrix3::identity().elements[i], 1e-12);
    }
}

TEST(CameraSolution, OutlineRaysFollowTheFrameBorder) {
    PanoramaFrame frame;
    frame.description.full_size = kFull;
    const color::Matrix3 rotation = camera_rotation(30, 5);
    const auto rays = frame_outline_rays(frame, rotation, kTrueFocal);
    ASSERT_EQ(rays.size(), 132u);
    // The first is the top left corner, the fourth the right edge's top.
    const color::Vector3 top_left =
        world_direction(rotation, color::Vector3{{-480.0, -320.0, kTrueFocal}});
    const color::Vector3 top_right =
        world_direction(rotation, color::Vector3{{480.0, -320.0, kTrueFocal}});
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(rays[0][i], top_left[i], 1e-9);
        EXPECT_NEAR(rays[3][i], top_right[i], 1e-9);
    }
}

}  // namespace
}  // namespace palomir::merge::detail
