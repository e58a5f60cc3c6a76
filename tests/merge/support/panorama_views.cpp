#include "panorama_views.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "palomir/merge/camera_solution.hpp"
#include "palomir/merge/panorama_projection.hpp"
#include "test_pictures.hpp"

namespace palomir::merge::testing {
namespace {

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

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
    const double u =
        (longitude + std::numbers::pi) / (2.0 * std::numbers::pi) * picture.width - 0.5;
    const double v = (latitude + std::numbers::pi / 2.0) / std::numbers::pi * picture.height - 0.5;
    const double column = std::floor(u);
    const double row = std::clamp(std::floor(v), 0.0, double(picture.height) - 2.0);
    const double fx = u - column;
    const double fy = std::clamp(v - row, 0.0, 1.0);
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
            const double s = 1.0 + optics.k1 * rho + optics.k2 * rho * rho;
            const double cx = x * s;
            const double cy = y * s;
            const double cz = optics.focal;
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

double full_turn_psnr(const MergedDng& dng, const Environment& environment,
                      const color::Matrix3& reference, std::uint32_t step) {
    constexpr double pi = std::numbers::pi;
    const double focal = dng.width / (2.0 * pi);
    const color::Matrix3 to_world = detail::transposed(reference);
    double best = 0.0;
    for (int shift_y = -3; shift_y <= 3; ++shift_y) {
        for (int shift_x = -3; shift_x <= 3; ++shift_x) {
            const double top = -std::floor(dng.height / 2.0) + shift_y;
            double error = 0.0;
            std::size_t count = 0;
            for (std::uint32_t y = 8; y + 8 < dng.height; y += step) {
                for (std::uint32_t x = 0; x < dng.width; x += step) {
                    const float value = dng.light[(std::size_t{y} * dng.width + x) * 3 + 1];
                    if (!(value > 0.0f)) {
                        continue;
                    }
                    const detail::PlanePoint plane{(x + 0.5 + shift_x) / focal - pi,
                                                   (y + 0.5 + top) / focal};
                    const double truth = sample_environment(
                        environment,
                        to_world * detail::unprojected(detail::Projection::cylindrical, plane));
                    error += (value - truth) * (value - truth);
                    ++count;
                }
            }
            if (count > 0) {
                best = std::max(best, 10.0 * std::log10(1.0 / (error / double(count))));
            }
        }
    }
    return best;
}

}  // namespace palomir::merge::testing
