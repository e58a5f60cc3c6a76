#pragma once

// A synthetic night for the night-sky tests and benchmark: a dark noisy sky
// with Gaussian stars of known positions and fluxes turning about a pole by a
// fixed angle a frame, a still textured ground below a known horizon, a few
// hot pixels at the same places in every frame, and an optional radial lens
// distortion s(r) = 1 + k1 r^2 (r in half-diagonals from the centre). Pixel
// centres at +0.5. Pure functions: the same scene always gives the same frames.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "palomir/color/matrix.hpp"
#include "palomir/merge/luminance.hpp"
#include "palomir/merge/stars.hpp"

namespace palomir::merge::testing {

struct NightScene {
    std::uint32_t width = 256;
    std::uint32_t height = 192;
    // Of the stars, in pixels; fluxes are the stars' whole light.
    double star_sigma = 1.0;
    std::size_t star_count = 220;
    double faintest = 0.4;
    double brightest = 4.0;
    // The sky turns about the pole by this much between frames (clockwise on
    // screen), in pixels and degrees.
    double pole_x = 100;
    double pole_y = -150;
    double degrees_per_frame = 0.5;
    // The ground starts at horizon + swing * sin(x / width * 2 pi) rows.
    double horizon = 140;
    double swing = 8;
    float sky_level = 0.02f;
    double noise = 0.002;
    std::size_t hot_pixels = 5;
    float hot_value = 0.6f;
    double k1 = 0;
    std::uint64_t seed = 7;
};

// The row at which the ground starts in column position x (pixels).
double horizon_at(const NightScene& scene, double x);

// Frame `index`'s stars as recorded (turned, distorted), those whose centre
// lies inside the frame and above the horizon, brightest first.
detail::FrameStars scene_stars(const NightScene& scene, std::size_t index);

// The hot pixels' positions (pixel centres of the top-left pixel of each 2 x 2
// block), the same in every frame.
std::vector<detail::Star> hot_pixels(const NightScene& scene);

// Frame `index` of the series, with noise when `noisy`.
detail::Luminance night_frame(const NightScene& scene, std::size_t index, bool noisy = true);

// The sky's motion from frame `from` to frame `to` without distortion.
color::Matrix3 sky_turn(const NightScene& scene, std::size_t from, std::size_t to);

// The recorded point of an undistorted point under the scene's distortion.
detail::Point distorted(const NightScene& scene, detail::Point point);

}  // namespace palomir::merge::testing
