/*
 * Renders the frames a turning camera sees of a synthetic environment and scores a merged panorama
 * against that same environment. Both meet in one bilinear sampler: a view looks up a world
 * direction per pixel, and the scoring looks up the direction a panorama pixel stands for. Scoring
 * first has to find where the picture lies on its plane, so it compares averaged squares at ever
 * finer sizes, carrying an accumulated pixel offset from level to level, then tries whole-pixel
 * offsets and keeps the best result. A shoot's engine, frames and rotations grow together as views
 * are added.
 */
#include "panorama_views.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <string>

#include "palomir/merge/camera_solution.hpp"
#include "palomir/merge/panorama_projection.hpp"
#include "test_pictures.hpp"

namespace palomir::merge::testing {
namespace {

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// Rows this near the top and the bottom are left out of the PSNR.
constexpr std::uint32_t kEdgeRows = 8;
// Candidates either way at the coarsest level of the search, and at each
// finer one.
constexpr std::uint32_t kCoarseReach = 32;
constexpr std::uint32_t kFineReach = 4;
// Pixels either way searched one by one at full resolution.
constexpr std::uint32_t kFullReach = 3;

// A picture averaged over squares of `side` pixels; a square counts when it
// is covered.
struct Squares {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<float> values;
    std::vector<std::uint8_t> covered;
};

// The written green samples averaged over squares; a square with a pixel of
// no light is not covered.
Squares panorama_squares(const MergedDng& dng, std::uint32_t side) {
    Squares squares{dng.width / side, dng.height / side, {}, {}};
    const std::size_t count = std::size_t{squares.width} * squares.height;
    squares.values.assign(count, 0.0f);
    squares.covered.assign(count, 1);
    for (std::uint32_t y = 0; y < squares.height * side; ++y) {
        for (std::uint32_t x = 0; x < squares.width * side; ++x) {
            const float value = dng.light[(std::size_t{y} * dng.width + x) * 3 + 1];
            const std::size_t at = std::size_t{y / side} * squares.width + x / side;
            if (value > 0.0f) {
                squares.values[at] += value;
            } else {
                squares.covered[at] = 0;
            }
        }
    }
    const auto area = static_cast<float>(side) * static_cast<float>(side);
    for (float& value : squares.values) {
        value /= area;
    }
    return squares;
}

// The environment in the placement's projection, its top-left corner moved
// by (dx, dy) pixels, averaged over squares of `side` pixels from `margin`
// squares before the picture's corner on; every square of it covered.
Squares environment_squares(const Environment& environment, const PanoramaPlacement& placement,
                            double dx, double dy, std::uint32_t side, std::uint32_t width,
                            std::uint32_t height, std::uint32_t margin) {
    Squares squares{width + 2 * margin, height + 2 * margin, {}, {}};
    squares.values.resize(std::size_t{squares.width} * squares.height);
    squares.covered.assign(squares.values.size(), 1);
    // The reference rotates world directions into the camera; the transpose of a rotation is its
    // inverse and brings them back.
    const color::Matrix3 to_world = detail::transposed(placement.reference);
    // Averaging a few points a square is enough to compare textures.
    const std::uint32_t points = std::clamp<std::uint32_t>(side / 2, 1, 4);
    // Side 2 takes 1 point in the middle of the square, side 4 takes 2 by 2, and 8 and above take
    // 4 by 4, so at side 16 the points are 4 pixels apart.
    const double spacing = double(side) / points;
    for (std::uint32_t row = 0; row < squares.height; ++row) {
        for (std::uint32_t column = 0; column < squares.width; ++column) {
            const double x0 = (double(column) - margin) * side + placement.left + dx;
            const double y0 = (double(row) - margin) * side + placement.top + dy;
            double sum = 0.0;
            for (std::uint32_t j = 0; j < points; ++j) {
                for (std::uint32_t i = 0; i < points; ++i) {
                    const detail::PlanePoint plane{(x0 + (i + 0.5) * spacing) / placement.focal,
                                                   (y0 + (j + 0.5) * spacing) / placement.focal};
                    sum += sample_environment(
                        environment, to_world * detail::unprojected(placement.projection, plane));
                }
            }
            squares.values[std::size_t{row} * squares.width + column] =
                static_cast<float>(sum / (points * points));
        }
    }
    return squares;
}

struct Shift {
    std::int64_t x = 0;
    std::int64_t y = 0;
};

// The shift, within `reach` squares either way, at which the picture's
// covered squares differ least from the reference, which starts `reach`
// squares before it.
Shift closest_shift(const Squares& picture, const Squares& reference, std::uint32_t reach) {
    // The reference has to be `reach` squares larger than the picture on each side, or the indices
    // below leave it. The sums need no division by a count, as the same covered squares enter at
    // every shift.
    Shift best;
    double lowest = std::numeric_limits<double>::infinity();
    const auto r = static_cast<std::int64_t>(reach);
    for (std::int64_t sy = -r; sy <= r; ++sy) {
        for (std::int64_t sx = -r; sx <= r; ++sx) {
            double error = 0.0;
            for (std::uint32_t y = 0; y < picture.height; ++y) {
                const std::size_t from = std::size_t{y} * picture.width;
                const std::size_t to =
                    static_cast<std::size_t>(y + r + sy) * reference.width + (r + sx);
                for (std::uint32_t x = 0; x < picture.width; ++x) {
                    if (picture.covered[from + x] != 0) {
                        const double d = picture.values[from + x] - reference.values[to + x];
                        error += d * d;
                    }
                }
            }
            if (error < lowest) {
                lowest = error;
                best = Shift{sx, sy};
            }
        }
    }
    return best;
}

}  // namespace

Environment panorama_environment(std::uint32_t width, std::uint32_t seed) {
    return Environment{textured_picture(width, width / 2, seed)};
}

float sample_environment(const Environment& environment, const color::Vector3& direction) {
    const detail::Luminance& picture = environment.picture;
    const double length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] +
                                    direction[2] * direction[2]);
    const double longitude = std::atan2(direction[0], direction[2]);
    const double latitude = std::asin(std::clamp(direction[1] / length, -1.0, 1.0));
    // Pixel centres lie at half steps, hence the 0.5. Straight ahead, at longitude 0 in a picture
    // 1000 wide, u is 499.5, and columns 499 and 500 share the sample equally.
    const double u =
        (longitude + std::numbers::pi) / (2.0 * std::numbers::pi) * picture.width - 0.5;
    const double v = (latitude + std::numbers::pi / 2.0) / std::numbers::pi * picture.height - 0.5;
    const double column = std::floor(u);
    // Latitude does not wrap, so the upper row stops at the last but one and the lower row exists
    // too; this needs a picture of at least 2 rows. Past the outermost centres fy is clamped and
    // the edge row alone counts: v = -0.5 gives row 0 and fy 0.
    const double row = std::clamp(std::floor(v), 0.0, double(picture.height) - 2.0);
    const double fx = u - column;
    const double fy = std::clamp(v - row, 0.0, 1.0);
    // In C++ the result of % keeps the sign of the dividend, so the width is added before the
    // second one: column -1 of 1000 becomes 999, which joins the two ends of the turn.
    const auto wrap = [&](double c) {
        const auto w = static_cast<std::int64_t>(picture.width);
        return static_cast<std::size_t>(((static_cast<std::int64_t>(c) % w) + w) % w);
    };
    const std::size_t x0 = wrap(column);
    const std::size_t x1 = wrap(column + 1.0);
    const auto y0 = static_cast<std::size_t>(row);
    const std::size_t y1 = y0 + 1;
    const auto at = [&](std::size_t x, std::size_t y) {
        return double(picture.values[y * picture.width + x]);
    };
    const double top = at(x0, y0) * (1.0 - fx) + at(x1, y0) * fx;
    const double bottom = at(x0, y1) * (1.0 - fx) + at(x1, y1) * fx;
    return static_cast<float>(top * (1.0 - fy) + bottom * fy);
}

// The factors apply from right to left: yaw, then pitch, then roll. Each matrix carries world
// directions into the camera, so it turns them against the camera's own motion: at yaw 90 the
// world's right, (1, 0, 0), becomes (0, 0, 1), straight ahead.
color::Matrix3 camera_rotation(double yaw, double pitch, double roll) {
    const double cy = std::cos(radians(yaw)), sy = std::sin(radians(yaw));
    const double cp = std::cos(radians(pitch)), sp = std::sin(radians(pitch));
    const double cr = std::cos(radians(roll)), sr = std::sin(radians(roll));
    const color::Matrix3 turn{{cy, 0.0, -sy, 0.0, 1.0, 0.0, sy, 0.0, cy}};
    const color::Matrix3 tilt{{1.0, 0.0, 0.0, 0.0, cp, sp, 0.0, -sp, cp}};
    const color::Matrix3 spin{{cr, sr, 0.0, -sr, cr, 0.0, 0.0, 0.0, 1.0}};
    return spin * tilt * turn;
}

double rotation_error_degrees(const color::Matrix3& a, const color::Matrix3& b) {
    // trace(a b^T) = 1 + 2 cos(angle).
    double trace = 0.0;
    for (std::size_t i = 0; i < 3; ++i) {
        for (std::size_t k = 0; k < 3; ++k) {
            trace += a.elements[3 * i + k] * b.elements[3 * i + k];
        }
    }
    // For equal rotations rounding can leave the trace just above 3, and acos of more than 1 would
    // be NaN. A trace of 1 gives 90 degrees.
    return std::acos(std::clamp((trace - 1.0) / 2.0, -1.0, 1.0)) * 180.0 / std::numbers::pi;
}

detail::Luminance render_view(const Environment& environment, const color::Matrix3& rotation,
                              const ViewOptics& optics) {
    detail::Luminance view{optics.width, optics.height,
                           std::vector<float>(std::size_t{optics.width} * optics.height)};
    const double half_diagonal = std::hypot(optics.width, optics.height) / 2.0;
    const double radius = optics.radius > 0.0 ? optics.radius : half_diagonal;
    const auto& r = rotation.elements;
    for (std::uint32_t row = 0; row < optics.height; ++row) {
        for (std::uint32_t column = 0; column < optics.width; ++column) {
            const double x = column + 0.5 - optics.width / 2.0;
            const double y = row + 0.5 - optics.height / 2.0;
            const double rho = (x * x + y * y) / (radius * radius);
            // With k1 = -0.1 and k2 = 0 a point at the radius, where rho is 1, gets s = 0.9 and
            // shows what an undistorted lens has a tenth nearer the centre. The focal length is
            // not scaled.
            const double s = 1.0 + optics.k1 * rho + optics.k2 * rho * rho;
            const double cx = x * s;
            const double cy = y * s;
            const double cz = optics.focal;
            // Reading the elements by columns multiplies by the transpose, the inverse of the
            // rotation, so the camera's ray becomes a world direction.
            const color::Vector3 world{{r[0] * cx + r[3] * cy + r[6] * cz,
                                        r[1] * cx + r[4] * cy + r[7] * cz,
                                        r[2] * cx + r[5] * cy + r[8] * cz}};
            const double edge = std::hypot(x, y) / half_diagonal;
            const double light = optics.gain * (1.0 - optics.vignetting * edge * edge);
            view.values[std::size_t{row} * optics.width + column] =
                static_cast<float>(sample_environment(environment, world) * light);
        }
    }
    return view;
}

void add_view(PanoramaShoot& shoot, const Environment& environment, const color::Matrix3& rotation,
              const ViewOptics& optics, pipeline::ImageSize full_size) {
    // The path carries the number of frames so far, so it has to be built before the frame is
    // added: the first view becomes view-0.raw. The same path goes to the engine and to the frame.
    const std::filesystem::path path = "view-" + std::to_string(shoot.frames.size()) + ".raw";
    shoot.engine.add_photo(path, FakePhoto{.full_size = full_size,
                                           .picture = render_view(environment, rotation, optics),
                                           .tint = {1.0f, 1.0f, 1.0f},
                                           .facts = {},
                                           .white = {0.3457, 0.3585},
                                           .lens = std::nullopt,
                                           .rendered = false});
    shoot.frames.push_back(Frame{.path = path,
                                 .document = document::default_document(document::DocumentSource{}),
                                 .definitions = {}});
    shoot.rotations.push_back(rotation);
}

double panorama_psnr(const MergedDng& dng, const Environment& environment,
                     const PanoramaPlacement& placement, std::uint32_t step) {
    double dx = 0.0;
    double dy = 0.0;
    // For a search of 300 pixels the side doubles to 16, where 300 / 16 = 18 is within the coarse
    // reach; the margin added below makes the reach 19 squares, or 304 pixels. After that come
    // side 4, with 4 squares either way, and the pixel search.
    if (placement.search > kFullReach) {
        std::uint32_t side = 2;
        while (placement.search / side > kCoarseReach) {
            side *= 2;
        }
        std::uint32_t reach = (placement.search + side - 1) / side;
        // Each level leaves the corner within half a square: the next one,
        // four times finer, reaches past that, and the last, of squares of
        // at most 4 pixels, leaves it within the pixel search's reach.
        for (;;) {
            const Squares picture = panorama_squares(dng, side);
            // Sampled anew at each level, around the offset found so far and with a margin of this
            // level's reach, which is what closest_shift expects.
            const Squares reference = environment_squares(environment, placement, dx, dy, side,
                                                          picture.width, picture.height, reach);
            const Shift shift = closest_shift(picture, reference, reach);
            dx += double(shift.x) * side;
            dy += double(shift.y) * side;
            if (side <= 4) {
                break;
            }
            side /= 4;
            reach = kFineReach;
        }
    }
    const color::Matrix3 to_world = detail::transposed(placement.reference);
    const auto reach = static_cast<int>(std::min(placement.search, kFullReach));
    // Also the lower bound of the result: a picture with no counted pixel, or with a mean squared
    // error above 1, gets 0.
    double best = 0.0;
    for (int shift_y = -reach; shift_y <= reach; ++shift_y) {
        for (int shift_x = -reach; shift_x <= reach; ++shift_x) {
            const double left = placement.left + dx + shift_x;
            const double top = placement.top + dy + shift_y;
            double error = 0.0;
            std::size_t count = 0;
            // The edge is added to y rather than taken from the height, which would wrap around
            // for a picture under 8 rows. `step` must be at least 1 for the loops to advance.
            for (std::uint32_t y = kEdgeRows; y + kEdgeRows < dng.height; y += step) {
                for (std::uint32_t x = 0; x < dng.width; x += step) {
                    const float value = dng.light[(std::size_t{y} * dng.width + x) * 3 + 1];
                    if (!(value > 0.0f)) {
                        continue;
                    }
                    const detail::PlanePoint plane{(x + 0.5 + left) / placement.focal,
                                                   (y + 0.5 + top) / placement.focal};
                    const double truth = sample_environment(
                        environment, to_world * detail::unprojected(placement.projection, plane));
                    error += (value - truth) * (value - truth);
                    ++count;
                }
            }
            if (count > 0) {
                // The peak is 1.0, so a mean squared error of 0.001 gives 30 dB and one of 0.0001
                // gives 40.
                best = std::max(best, 10.0 * std::log10(1.0 / (error / double(count))));
            }
        }
    }
    return best;
}

double full_turn_psnr(const MergedDng& dng, const Environment& environment,
                      const color::Matrix3& reference, std::uint32_t step) {
    // A full turn spreads 2 pi radians over the width, which fixes the focal length and puts the
    // left edge at -pi times it, half the width before the centre. At 6283 columns the focal
    // length is about 1000. The search equals the pixel reach, so the levels of squares are
    // skipped.
    const double focal = dng.width / (2.0 * std::numbers::pi);
    return panorama_psnr(dng, environment,
                         PanoramaPlacement{.projection = detail::Projection::cylindrical,
                                           .focal = focal,
                                           .reference = reference,
                                           .left = -std::numbers::pi * focal,
                                           .top = -std::floor(dng.height / 2.0),
                                           .search = kFullReach},
                         step);
}

}  // namespace palomir::merge::testing
