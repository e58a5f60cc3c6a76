#pragma once

// What a panorama keeps of each frame (description, lens geometry, smoothed
// luminance, feature points) and the pairs of frames that overlap, with the
// homography between them. Also the panorama's coordinate conversions: a frame
// point is in centred, undistorted full-resolution pixels (x right, y down,
// origin at the centre of the full picture); a rotation maps a world direction
// to the frame's camera direction, and the camera direction of a frame point
// (x, y) at focal length f is (x, y, f).
//
// Threads: everything runs on the merging thread; the band sink of the frame
// reading runs on the engine's render thread while the merging thread waits.
// The records are plain values.

#include <cstddef>
#include <optional>
#include <span>
#include <stop_token>
#include <vector>

#include "palomir/color/matrix.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/merge/features.hpp"
#include "palomir/merge/luminance.hpp"
#include "palomir/merge/merge.hpp"
#include "palomir/merge/merge_engine.hpp"
#include "palomir/operators/image_point.hpp"
#include "palomir/operators/lens_geometry.hpp"

namespace palomir::merge::detail {

struct PanoramaFrame {
    // As the engine read the frame; `full_size` is the full-resolution size
    // every frame point refers to.
    FrameDescription description;
    // From the description's lens correction at the full size; absent when it
    // has none.
    std::optional<operators::LensGeometry> geometry;
    // At the reading scale, smoothed.
    Luminance luminance;
    // Positions in centred, undistorted full-resolution pixels.
    std::vector<Feature> features;
    // Set for the frames the camera solution places.
    std::optional<color::Matrix3> rotation;
    // Exposure factor of the frame.
    double gain = 1.0;
};

// Two frames that overlap, first < second.
struct FramePair {
    std::size_t first = 0;
    std::size_t second = 0;
    // The matches the homography explains, in match order.
    std::vector<FeatureMatch> inliers;
    // First-frame points to second-frame points.
    color::Matrix3 homography = color::Matrix3::identity();
};

// A full-resolution pixel position (pixel centres at +0.5) as a centred frame
// point, and back.
operators::ImagePoint centred_point(pipeline::ImageSize full_size, operators::ImagePoint pixel);
operators::ImagePoint pixel_point(pipeline::ImageSize full_size, operators::ImagePoint centred);

// The camera direction of a centred frame point at `focal` pixels.
color::Vector3 camera_direction(operators::ImagePoint centred, double focal);

// The world direction a frame with `rotation` looks along for a camera
// direction: the transposed rotation applied to it.
color::Vector3 world_direction(const color::Matrix3& rotation, const color::Vector3& camera);

// Reads the frame at `scale` and reduces it to what the panorama needs: the
// luminance (0.2627 R + 0.678 G + 0.0593 B), at most 600 feature points moved
// to centred, undistorted full-resolution pixels (points without an
// undistorted position are dropped), then the luminance blurred with sigma
// 1.5. Errors: the engine's and the lens geometry's, unchanged.
Result<PanoramaFrame> read_panorama_frame(MergeEngine& engine, const Frame& frame, double scale,
                                          std::stop_token stop);

// Every pair i < j whose feature matches a consensus homography explains (at
// least 20 inliers within `threshold` full-resolution pixels, and more than
// 0.3 x matches + 8), in pair order.
std::vector<FramePair> match_frame_pairs(std::span<const std::vector<Feature>> features,
                                         double threshold);

}  // namespace palomir::merge::detail
