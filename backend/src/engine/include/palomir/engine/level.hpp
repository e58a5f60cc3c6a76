#pragma once

// Level estimation: the rotation that makes a photo's dominant near-horizontal
// and near-vertical lines straight, found in a lightness picture of the photo
// rendered without crop and rotation.
//
// Pure functions: any thread.

#include <cstdint>
#include <optional>
#include <vector>

namespace palomir::engine {

struct LevelPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // One value a pixel, row by row from the top-left: the Rec. 709 luma of
    // an 8-bit rendering with each channel divided by 255, so in [0, 1].
    std::vector<float> lightness;
};

// The straightening angle in degrees, in [-12, 12], or nothing when the
// picture is too small, holds too few edges or two competing directions.
// Contract: `lightness` holds width × height values.
std::optional<double> estimate_level(const LevelPicture& picture);

namespace detail {

// A pixel on an edge: column, row and the direction of the edge line through
// it in degrees (0 is horizontal).
struct EdgePoint {
    double x = 0.0;
    double y = 0.0;
    double angle = 0.0;
};

struct DetectedLine {
    // Degrees, in [-12, 12].
    double angle = 0.0;
    double votes = 0.0;
    // Distance of the line, at the middle of its extent, from the picture's
    // centre line, in halves of the extent across the lines.
    double offset = 0.0;
};

// A Hough transform over ±12° in steps of 0.1°: the lines through `points`,
// whose lines are near-horizontal, in the order found (strongest first).
// `along` is the picture's extent along the lines, `across` across them.
std::vector<DetectedLine> detect_lines(const std::vector<EdgePoint>& points, double along,
                                       double across);

}  // namespace detail

}  // namespace palomir::engine
