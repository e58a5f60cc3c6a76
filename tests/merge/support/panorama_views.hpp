#pragma once

// Synthetic panoramas for the panorama tests and benchmarks: a procedural
// environment stored as an equirectangular picture, and the frames a camera
// turning about one point sees of it through known rotations and a known focal
// length, optionally through a radial lens distortion, with vignetting and an
// exposure gain. Conventions are the panorama's: a rotation maps a world
// direction (x right, y down, z forward) to the camera's direction, and the
// camera direction of a centred frame point (x, y) is (x, y, focal). Pure
// functions: the same arguments always give the same pictures.

#include <cstdint>
#include <vector>

#include "fake_engine.hpp"
#include "merged_dng.hpp"
#include "palomir/color/matrix.hpp"
#include "palomir/merge/luminance.hpp"
#include "palomir/merge/merge.hpp"
#include "palomir/merge/panorama_projection.hpp"

namespace palomir::merge::testing {

// Columns run through the longitude atan2(x, z) from -pi to pi, rows through
// the latitude asin(y / |d|) from -pi/2 (up) to pi/2; width = 2 height.
struct Environment {
    detail::Luminance picture;
};

// The textured picture of `seed` as an environment `width` pixels around.
Environment panorama_environment(std::uint32_t width, std::uint32_t seed);

// The environment's bilinear sample in a direction (any length above 0),
// wrapping in longitude.
float sample_environment(const Environment& environment, const color::Vector3& direction);

// The rotation of a camera turned `yaw` degrees to the right, then `pitch`
// degrees up, then `roll` degrees clockwise about its viewing direction.
color::Matrix3 camera_rotation(double yaw, double pitch, double roll = 0.0);

// The angle in degrees between two rotations.
double rotation_error_degrees(const color::Matrix3& a, const color::Matrix3& b);

struct ViewOptics {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // Pixels of this view.
    double focal = 0.0;
    // A recorded centred point p shows what a distortion-free lens shows at
    // p (1 + k1 rho + k2 rho^2), rho = |p|^2 / radius^2; radius 0 stands for
    // half the diagonal.
    double k1 = 0.0;
    double k2 = 0.0;
    double radius = 0.0;
    // Light falls off by 1 - vignetting (r / half diagonal)^2.
    double vignetting = 0.0;
    double gain = 1.0;
};

// What a camera with `rotation` records of the environment.
detail::Luminance render_view(const Environment& environment, const color::Matrix3& rotation,
                              const ViewOptics& optics);

// A panorama's frames as a fake engine reads them, with the true rotations.
struct PanoramaShoot {
    FakeEngine engine;
    std::vector<Frame> frames;
    std::vector<color::Matrix3> rotations;
};

// Renders a view and adds it as the next frame of the shoot, its full size
// `full_size` (the view is stretched over it, so a view of half the full size
// is read at scale 0.5 pixel for pixel).
void add_view(PanoramaShoot& shoot, const Environment& environment, const color::Matrix3& rotation,
              const ViewOptics& optics, pipeline::ImageSize full_size);

// Where a written panorama lies on its projection's plane, as far as its
// merge tells.
struct PanoramaPlacement {
    detail::Projection projection = detail::Projection::cylindrical;
    // Picture pixels per unit of the plane.
    double focal = 1.0;
    // The true rotation of the camera that looks along the plane point (0, 0).
    color::Matrix3 reference = color::Matrix3::identity();
    // The plane point of the picture's top-left corner times `focal`, as
    // expected, and the pixels either way around it that are searched.
    double left = 0.0;
    double top = 0.0;
    std::uint32_t search = 3;
};

// The PSNR of a written panorama (its green samples) against the environment
// seen in the placement's projection, at the corner searched that fits best:
// over averages of squares of pixels from coarse to fine while the search
// reaches further than 3 pixels, then pixel by pixel within 3. Rows within 8
// of the top and the bottom do not count; of the others, every `step`-th
// pixel of every `step`-th row.
double panorama_psnr(const MergedDng& dng, const Environment& environment,
                     const PanoramaPlacement& placement, std::uint32_t step);

// The PSNR of a written full turn, a cylinder closing on itself around
// `reference`, the frame that looks straight ahead; its top is searched
// around half its height above the horizon.
double full_turn_psnr(const MergedDng& dng, const Environment& environment,
                      const color::Matrix3& reference, std::uint32_t step);

}  // namespace palomir::merge::testing
