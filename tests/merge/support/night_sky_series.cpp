/*
 * Draws a star field from the scene's seed, turns and distorts it for a given frame, and either
 * lists the visible stars or paints them into a picture. scene_stars and night_frame both take
 * their stars from recorded_stars, which rebuilds the same field on each call, so the list matches
 * the picture without shared state. Painting goes in layers whose order matters: sky, stars,
 * ground, hot pixels, noise.
 */
#include "night_sky_series.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "palomir/merge/point_mapping.hpp"
#include "test_pictures.hpp"

namespace palomir::merge::testing {
namespace {

// The stars of the whole sky at frame 0, undistorted: spread over a region
// larger than the frame so that turning brings new stars in.
std::vector<detail::Star> sky_stars(const NightScene& scene) {
    // The frame index plays no part here, so all frames share one sky. Each star draws x, y and
    // then flux; changing that order changes the whole field for a given seed.
    std::mt19937_64 generator(scene.seed);
    std::uniform_real_distribution<double> across(-0.25, 1.25);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::vector<detail::Star> stars;
    stars.reserve(scene.star_count);
    for (std::size_t s = 0; s < scene.star_count; ++s) {
        const double x = across(generator) * scene.width;
        const double y = across(generator) * scene.height;
        // Many faint stars, few bright ones.
        const double u = unit(generator);
        // Squaring u pushes the exponent towards 0. With fluxes from 0.4 to 4, u = 0.5 gives 0.4 *
        // 10^0.25, about 0.71, so about half the stars are fainter than that. faintest must be
        // above zero.
        const double flux = scene.faintest * std::pow(scene.brightest / scene.faintest, u * u);
        stars.push_back(detail::Star{.x = x, .y = y, .flux = flux});
    }
    return stars;
}

std::vector<detail::Star> recorded_stars(const NightScene& scene, std::size_t index) {
    const color::Matrix3 turn = sky_turn(scene, 0, index);
    std::vector<detail::Star> stars;
    for (const detail::Star& star : sky_stars(scene)) {
        const auto moved = detail::map_point(turn, star.x, star.y);
        // Distortion comes after the turn because it is fixed to the frame, not to the sky.
        const detail::Point at = distorted(scene, *moved);
        stars.push_back(detail::Star{.x = at.x, .y = at.y, .flux = star.flux});
    }
    return stars;
}

bool is_ground(const NightScene& scene, double x, double y) { return y >= horizon_at(scene, x); }

}  // namespace

double horizon_at(const NightScene& scene, double x) {
    // Rows count downwards, so a positive swing lowers the horizon. With the defaults it is at row
    // 148 for x = 64 and at row 132 for x = 192.
    return scene.horizon + scene.swing * std::sin(x / scene.width * 2 * std::numbers::pi);
}

detail::Point distorted(const NightScene& scene, detail::Point point) {
    const double cx = scene.width / 2.0;
    const double cy = scene.height / 2.0;
    const double half_diagonal = std::hypot(cx, cy);
    const double r = std::hypot(point.x - cx, point.y - cy) / half_diagonal;
    // r is 1 in the corners, so k1 = 0.1 moves a corner outwards by a tenth of its distance from
    // the centre, while k1 = 0 leaves points unchanged.
    const double s = 1 + scene.k1 * r * r;
    return {.x = cx + (point.x - cx) * s, .y = cy + (point.y - cy) * s};
}

color::Matrix3 sky_turn(const NightScene& scene, std::size_t from, std::size_t to) {
    // Converted before subtracting because unsigned values would wrap when going back: from 3 to 1
    // is -2 frames, or -1 degree by default.
    const double frames = static_cast<double>(to) - static_cast<double>(from);
    return rotation_about(scene.pole_x, scene.pole_y, frames * scene.degrees_per_frame);
}

detail::FrameStars scene_stars(const NightScene& scene, std::size_t index) {
    detail::FrameStars stars;
    for (const detail::Star& star : recorded_stars(scene, index)) {
        // Judges the recorded centre alone. A star just outside the frame is not listed, though
        // its outer light can still reach pixels in night_frame.
        if (star.x >= 0 && star.y >= 0 && star.x < scene.width && star.y < scene.height &&
            !is_ground(scene, star.x, star.y)) {
            stars.push_back(star);
        }
    }
    std::sort(stars.begin(), stars.end(),
              [](const detail::Star& a, const detail::Star& b) { return a.flux > b.flux; });
    return stars;
}

std::vector<detail::Star> hot_pixels(const NightScene& scene) {
    // A generator of its own keeps the hot pixels in place when star_count changes.
    std::mt19937_64 generator(scene.seed + 1000);
    // Drawing half coordinates and doubling them puts each block on an even column and row. A
    // width of 256 gives left columns from 8 to 248, clear of the border. Both sides must be at
    // least 16 for the ranges to be valid.
    std::uniform_int_distribution<std::uint32_t> column(4, scene.width / 2 - 4);
    std::uniform_int_distribution<std::uint32_t> row(4, scene.height / 2 - 4);
    std::vector<detail::Star> pixels;
    for (std::size_t h = 0; h < scene.hot_pixels; ++h) {
        const double x = 2.0 * column(generator) + 0.5;
        const double y = 2.0 * row(generator) + 0.5;
        // The flux is the light of all four pixels in the block.
        pixels.push_back(detail::Star{.x = x, .y = y, .flux = 4.0 * scene.hot_value});
    }
    return pixels;
}

detail::Luminance night_frame(const NightScene& scene, std::size_t index, bool noisy) {
    const std::size_t w = scene.width;
    const std::size_t h = scene.height;
    detail::Luminance frame{.width = scene.width, .height = scene.height, .values = {}};
    frame.values.assign(w * h, scene.sky_level);
    const detail::Luminance ground =
        textured_picture(scene.width, scene.height, static_cast<std::uint32_t>(scene.seed));
    const double sigma = scene.star_sigma;
    // Scales the Gaussian so that its whole light equals the star's flux.
    const double norm = 1.0 / (2 * std::numbers::pi * sigma * sigma);
    // At four sigma the Gaussian has fallen to exp(-8), about 0.0003 of its peak, so the rest is
    // left out.
    const auto reach = static_cast<long>(std::ceil(4 * sigma));
    for (const detail::Star& star : recorded_stars(scene, index)) {
        // Stars can lie left of or above the frame. floor takes -0.5 to -1, where a plain cast
        // would give 0, and the signed type keeps the loop bounds right.
        const auto cx = static_cast<long>(std::floor(star.x));
        const auto cy = static_cast<long>(std::floor(star.y));
        for (long y = cy - reach; y <= cy + reach; ++y) {
            for (long x = cx - reach; x <= cx + reach; ++x) {
                if (x < 0 || y < 0 || x >= static_cast<long>(w) || y >= static_cast<long>(h)) {
                    continue;
                }
                const double dx = static_cast<double>(x) + 0.5 - star.x;
                const double dy = static_cast<double>(y) + 0.5 - star.y;
                frame.values[static_cast<std::size_t>(y) * w + static_cast<std::size_t>(x)] +=
                    static_cast<float>(star.flux * norm *
                                       std::exp(-(dx * dx + dy * dy) / (2 * sigma * sigma)));
            }
        }
    }
    // Replaces instead of adding, so starlight that spilled below the horizon vanishes. This has
    // to follow the stars.
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            if (is_ground(scene, static_cast<double>(x) + 0.5, static_cast<double>(y) + 0.5)) {
                frame.values[y * w + x] = 0.05f + 0.4f * ground.values[y * w + x];
            }
        }
    }
    // Added after the ground so that blocks below the horizon survive. The cast drops the half:
    // 8.5 gives column 8, the block's left one.
    for (const detail::Star& hot : hot_pixels(scene)) {
        const auto x = static_cast<std::size_t>(hot.x);
        const auto y = static_cast<std::size_t>(hot.y);
        for (std::size_t dy = 0; dy < 2; ++dy) {
            for (std::size_t dx = 0; dx < 2; ++dx) {
                frame.values[(y + dy) * w + x + dx] += scene.hot_value;
            }
        }
    }
    // The index shifts the noise seed, so each frame gets its own noise yet repeats exactly: seed
    // 7 gives 55433 for frame 0 and 55434 for frame 1.
    if (noisy && scene.noise > 0) {
        add_gaussian_noise(frame.values, scene.noise, scene.seed * 7919 + index);
    }
    return frame;
}

}  // namespace palomir::merge::testing
