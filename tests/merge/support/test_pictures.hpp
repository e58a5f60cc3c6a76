#pragma once

// Pictures for the merge tests: a deterministic textured picture, warps by known
// homographies, Gaussian noise of a known sigma, and the measure of how far an
// estimated mapping lies from the true one. Pixel centres are at +0.5, as in the
// merge code. Pure functions: the same arguments always give the same pictures.

#include <cstdint>
#include <vector>

#include "palomir/color/matrix.hpp"
#include "palomir/merge/luminance.hpp"

namespace palomir::merge::testing {

// Linear luminance between about 0.02 and 0.6: several octaves of value noise
// (features from 4 to 64 pixels across) overlaid with sharp-edged rectangles and
// triangles, so the picture has texture, edges and corners everywhere. `seed`
// picks the noise and the shapes; the picture is a function of continuous
// coordinates sampled at pixel centres, so pictures of different sizes with one
// seed agree where they overlap. The picture's top-left corner lies at
// (left, top) of the underlying plane, so a larger picture around another can
// supply a frame's surroundings.
detail::Luminance textured_picture(std::uint32_t width, std::uint32_t height, std::uint32_t seed,
                                   double left = 0.0, double top = 0.0);

// A picture whose pixel at p is the source's bilinear sample at to_source(p)
// (pixel centres, edge neighbours clamped). `covered` is 1 where that point lies
// inside the source's sampling range and 0 elsewhere; uncovered pixels hold
// `outside`.
struct WarpedPicture {
    detail::Luminance picture;
    std::vector<std::uint8_t> covered;
};
WarpedPicture warp(const detail::Luminance& source, const color::Matrix3& to_source,
                   std::uint32_t width, std::uint32_t height, float outside = 0.0f);

// A width x height frame of the textured plane of `seed` as a camera turned or
// moved against the reference (textured_picture(reference size, seed)) sees
// it: the frame's pixel at p shows the plane at to_plane(p). It is sampled
// bilinearly from a picture of the plane around the frame's whole view, so it
// is covered everywhere (given that its corners map).
WarpedPicture camera_view(std::uint32_t seed, const color::Matrix3& to_plane, std::uint32_t width,
                          std::uint32_t height);

// A frame of the camera_view kind with noise of standard deviation `sigma`
// added: a noisy crop of the plane, shifted or turned by `to_plane`.
detail::Luminance noisy_crop(std::uint32_t seed, const color::Matrix3& to_plane,
                             std::uint32_t width, std::uint32_t height, double sigma,
                             std::uint64_t noise_seed);

// The picture exposed `stops` brighter (negative: darker), its values clipped
// at `clip` as a sensor saturates.
detail::Luminance bracket(const detail::Luminance& picture, double stops, float clip = 1.0f);

// Paints a square object of a flat `value` with its top-left corner at
// (left, top) and `side` pixels across (clipped to the picture): the same
// object placed elsewhere in another frame is one that moved.
void paint_object(detail::Luminance& picture, std::uint32_t left, std::uint32_t top,
                  std::uint32_t side, float value);

// Adds noise of standard deviation `sigma` (Box-Muller on a fixed generator:
// the same on every platform).
void add_gaussian_noise(std::vector<float>& values, double sigma, std::uint64_t seed);

// Multiplies every value by `gain`.
void scale_values(std::vector<float>& values, float gain);

// Four floats a pixel (grey red, green and blue = the luminance, coverage 1 or
// 0), as the engine delivers a frame.
std::vector<float> rgba_rendition(const detail::Luminance& picture,
                                  const std::vector<std::uint8_t>& covered);

// Homographies of the plane: a turn by `degrees` (clockwise on screen, rows
// pointing down) about (cx, cy); a shift; the product of the two.
color::Matrix3 rotation_about(double cx, double cy, double degrees);
color::Matrix3 translation(double dx, double dy);

// The largest distance in pixels between the images of a point under
// `estimated` and under `truth`, over the four corners of a width x height
// picture and a 9 x 9 grid across it. Infinity when a point has no image under
// either.
double mapping_error(const color::Matrix3& estimated, const color::Matrix3& truth,
                     std::uint32_t width, std::uint32_t height);

}  // namespace palomir::merge::testing
