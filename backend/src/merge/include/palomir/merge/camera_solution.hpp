#pragma once

// Where each frame of a panorama looks: one rotation per frame and one focal
// length (optionally with a radial lens distortion), found from the pairwise
// homographies by bundle adjustment, and the levelling rotation that makes the
// panorama's horizon horizontal. Coordinates are those of panorama_frames.hpp:
// centred full-resolution frame points, rotations from world directions to
// camera directions.
//
// Radial distortion: with a normalising radius r0 and a centred point p,
// rho = |p|^2 / r0^2 and s(p) = 1 + k1 rho + k2 rho^2; p s(p) is the point as a
// distortion-free lens shows it.
//
// Pure functions without state, run on the merging thread.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "palomir/color/matrix.hpp"
#include "palomir/merge/panorama_frames.hpp"

namespace palomir::merge::detail {

struct CameraSolution {
    // One per frame: the reference frame's is the identity; unplaced frames
    // have none.
    std::vector<std::optional<color::Matrix3>> rotations;
    // Full-resolution pixels.
    double focal = 0.0;
    // Pixels between matched points and their predictions, over all inlier
    // matches of the placed pairs.
    double rms = 0.0;
    double k1 = 0.0;
    double k2 = 0.0;
    bool distortion = false;
};

// A solution with what choosing between models needs.
struct BundleResult {
    CameraSolution solution;
    // Sum of robust weight x residual^2.
    double cost = 0.0;
    // Residual count minus parameter count.
    double degrees_of_freedom = 0.0;
};

// What the bundle's parameters act on: the frames placed by the spanning tree
// and the pairs between them. Parameters are three per free frame (a rotation
// vector applied on top of its tree rotation), then the log of the focal
// length, then k1 and k2 when with distortion.
struct BundleProblem {
    std::span<const FramePair> pairs;
    // Indexes into `pairs` of those whose two frames are placed, in pair order.
    std::vector<std::size_t> used_pairs;
    // One per frame: the spanning tree's rotation of each placed frame.
    std::vector<std::optional<color::Matrix3>> tree_rotations;
    // The placed frames other than the reference, in index order.
    std::vector<std::size_t> free_frames;
    // The normalising radius r0 (1 without distortion).
    double radius = 1.0;
    bool distortion = false;
};

// The number of parameters of the problem.
std::size_t parameter_count(const BundleProblem& problem);

// The focal length that a homography between two frames turned about one
// point implies; nothing when neither of its two estimates is positive and
// finite.
std::optional<double> focal_estimate(const color::Matrix3& homography);

// The rotations of the frames at the parameters: the tree rotations, each free
// frame's turned by its rotation vector.
std::vector<std::optional<color::Matrix3>> rotations_from_parameters(
    const BundleProblem& problem, std::span<const double> parameters);

// Two residuals per inlier of every used pair, in pair and match order: the
// predicted second point minus the measured one, both through a
// distortion-free lens; 1000 for both when the point falls behind the second
// camera.
std::vector<double> bundle_residuals(const BundleProblem& problem,
                                     std::span<const double> parameters);

// The rotation by the angle |v| about the axis v (Rodrigues); below 1e-15 the
// first-order matrix I + [v]x.
color::Matrix3 rotation_from_vector(double a, double b, double c);

// Bundle adjustment from each focal candidate in turn (spanning tree, then
// Levenberg-Marquardt with robust weights); the lowest cost wins. Nothing when
// every candidate fails: the reference is in no pair, a homography is
// degenerate or no other frame can be placed.
std::optional<BundleResult> adjust_bundle(std::span<const double> focal_candidates,
                                          std::span<const FramePair> pairs, std::size_t frame_count,
                                          std::size_t reference, double radius, bool distortion);

// The rotations and focal length of the frames. A focal prior is the only
// starting value when given; otherwise the median of the pairs' estimates and
// 0.6, 1.0 and 1.6 times `fallback_focal`. With a distortion radius, a model
// with radial distortion replaces the plain one when it lowers the cost
// significantly. Frames outside the reference's connected set stay unplaced.
std::optional<CameraSolution> solve_cameras(std::span<const FramePair> pairs,
                                            std::size_t frame_count, std::size_t reference,
                                            std::optional<double> focal_prior,
                                            std::optional<double> distortion_radius,
                                            double fallback_focal);

// The rotation L that levels the frames: each frame's rotation R becomes
// R L^T. Up is the normal of the plane of the frames' x axes, or minus their
// mean down axis when they do not span a plane; forward is their mean viewing
// direction made perpendicular to up. Contract: at least one rotation.
color::Matrix3 level_rotation(std::span<const color::Matrix3> rotations);

color::Matrix3 transposed(const color::Matrix3& m);

// World directions (not normalised) of points along the frame's border,
// 33 a side: the top and bottom edge points, then the left and right, for
// each step in turn. Points without an undistorted position are skipped.
std::vector<color::Vector3> frame_outline_rays(const PanoramaFrame& frame,
                                               const color::Matrix3& rotation, double focal);

}  // namespace palomir::merge::detail
