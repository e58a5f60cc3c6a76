#pragma once

// The panorama's canvas mathematics: the three projections from world
// directions to plane points and back, the choice among them, the canvas and
// the region of it each frame is rendered onto, the warp with which the engine
// renders a frame straight onto its region, and the matching of exposures
// between frames. Coordinates are those of panorama_frames.hpp: frame points
// in centred full-resolution pixels (y down), rotations from world directions
// to camera directions.
//
// Pure functions: the warp is called on the engine's render thread while the
// merging thread waits, and only reads what it was given.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "palomir/color/matrix.hpp"
#include "palomir/merge/panorama_frames.hpp"
#include "palomir/operators/image_point.hpp"
#include "palomir/pipeline/region.hpp"

namespace palomir::merge::detail {

// How a world direction (x, y, z), y down and z the panorama's forward
// direction, becomes a plane point (u, v).
enum class Projection : std::uint8_t {
    rectilinear = 0,
    cylindrical = 1,
    spherical = 2,
};

struct PlanePoint {
    double u = 0.0;
    double v = 0.0;
};

struct PanoramaCanvas {
    Projection projection = Projection::rectilinear;
    // Canvas pixels per unit of the projection plane.
    double focal = 1.0;
    // The canvas origin on the plane times `focal`: the plane point (u, v)
    // lies at canvas pixel (u focal - left, v focal - top).
    double left = 0.0;
    double top = 0.0;
    pipeline::ImageSize size;
    // A full turn that closes on itself: columns are taken modulo the width.
    bool wraps = false;
};

// The part of the canvas one frame is rendered onto.
struct CanvasRegion {
    // A multiple of 4; below 0 or past the width only on a wrapping canvas.
    std::int64_t left = 0;
    std::uint32_t top = 0;
    // The engine's scaled size of the region.
    pipeline::ImageSize size;
};

// Rectilinear up to 100 degrees wide and 90 high, cylindrical up to 110 high,
// spherical beyond. A horizontal span that is not a number counts as wide.
Projection automatic_projection(double horizontal_degrees, double vertical_degrees);

// Nothing for a rectilinear direction with z <= 1e-9 and a cylindrical one
// with hypot(x, z) <= 1e-9.
std::optional<PlanePoint> projected(Projection projection, const color::Vector3& direction);

// The direction of length 1 that a plane point stands for.
color::Vector3 unprojected(Projection projection, PlanePoint point);

// The plane point at the centre of a canvas pixel position (column + 0.5 and
// row + 0.5 given as x and y).
PlanePoint canvas_plane_point(const PanoramaCanvas& canvas, double x, double y);

// The full-resolution pixel position (not centred) of the frame's photo that
// shows a world direction, through the frame's lens geometry when it has one;
// nothing when the direction lies behind the camera. Contract: the frame has
// a rotation.
std::optional<operators::ImagePoint> frame_pixel(const PanoramaFrame& frame, double focal,
                                                 const color::Vector3& direction);

// 1 / a, a the vignetting profile of the frame's lens correction at a pixel
// position of its photo, when it has one and a > 0; otherwise 1.
double vignetting_factor(const PanoramaFrame& frame, operators::ImagePoint pixel);

// The frame's smoothed luminance at a centred frame point, compensated for
// vignetting; nothing outside the grid's half-pixel border or at 1e-5 and
// below.
std::optional<double> sample_luminance(const PanoramaFrame& frame, operators::ImagePoint point);

// The solution of M x = b (M row-major n x n) by Gaussian elimination with
// partial pivoting; nothing when a pivot's magnitude is below 1e-18.
std::optional<std::vector<double>> solve_linear(std::span<const double> matrix,
                                                std::span<const double> right);

// Sets every frame's gain from the brightness ratios of the inlier matches
// of pairs whose frames both have rotations, solved in log2 with a light pull
// towards 1. Never fails: without usable samples every gain stays 1.
void match_exposures(std::span<PanoramaFrame> frames, std::span<const FramePair> pairs);

// The warp's point function for one frame: for an output point of the region
// (centred full-resolution pixels of the region at the merge's `scale`), the
// centred full-resolution frame point whose light belongs there. Contract:
// the frame has a rotation. The frame and canvas must outlive the callable.
std::function<std::optional<operators::ImagePoint>(operators::ImagePoint)> frame_warp(
    const PanoramaFrame& frame, const PanoramaCanvas& canvas, const CanvasRegion& region,
    double focal, double scale);

}  // namespace palomir::merge::detail
