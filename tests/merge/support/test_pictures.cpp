/*
 * Generates repeatable test pictures: layered noise and hard-edged shapes, computed from hashed
 * integer cells and so defined across a plane rather than per picture. A view is cut by mapping
 * its corners to that plane, rendering the texture around them and resampling it through the
 * matrix, so views of one seed show the same scene. The remaining helpers alter a picture with
 * noise, exposure or a painted square, pack it as RGBA, or build and compare 3 by 3 mappings.
 * Random state lives inside single calls, so the same arguments give the same result.
 */
#include "test_pictures.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <numbers>
#include <random>

#include "palomir/merge/point_mapping.hpp"

namespace palomir::merge::testing {
namespace {

// Folds in the words one by one, multiplying and shifting between them, so their order counts:
// cells (1, 2) and (2, 1) are hashed differently. Unsigned overflow wraps by rule and is relied on
// here.
std::uint32_t mix(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
    std::uint64_t h = 0x9E3779B97F4A7C15ull;
    for (const std::uint32_t v : {a, b, c, d}) {
        h ^= v + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        h *= 0xBF58476D1CE4E5B9ull;
        h ^= h >> 31;
    }
    return static_cast<std::uint32_t>(h >> 32);
}

double unit(std::uint32_t bits) { return static_cast<double>(bits) / 4294967296.0; }

// Goes through a signed integer because converting a negative double straight to unsigned is
// undefined. Cell -1 becomes 4294967295, and adding 1 wraps to 0, so the lattice continues without
// a break across zero.
std::uint32_t cell_index(double coordinate) {
    return static_cast<std::uint32_t>(static_cast<std::int32_t>(std::floor(coordinate)));
}

// Smoothly interpolated random values on a lattice of `cell` pixels.
double value_noise(double x, double y, double cell, std::uint32_t octave, std::uint32_t seed) {
    const double gx = x / cell;
    const double gy = y / cell;
    const double fx0 = std::floor(gx);
    const double fy0 = std::floor(gy);
    const double fx = gx - fx0;
    const double fy = gy - fy0;
    const double sx = fx * fx * (3.0 - 2.0 * fx);
    const double sy = fy * fy * (3.0 - 2.0 * fy);
    const std::uint32_t ix = cell_index(fx0);
    const std::uint32_t iy = cell_index(fy0);
    const auto lattice = [&](std::uint32_t i, std::uint32_t j) {
        return unit(mix(i, j, octave, seed));
    };
    const double top = lattice(ix, iy) + sx * (lattice(ix + 1, iy) - lattice(ix, iy));
    const double bottom =
        lattice(ix, iy + 1) + sx * (lattice(ix + 1, iy + 1) - lattice(ix, iy + 1));
    return top + sy * (bottom - top);
}

constexpr double kShapeCell = 96.0;

// One turned rectangle or triangle per lattice cell of kShapeCell pixels.
struct Shape {
    double cx = 0;
    double cy = 0;
    double size = 0;
    double cosine = 1;
    double sine = 0;
    double factor = 1;
    bool triangle = false;

    // The brightness factor at (x, y): 1 outside the shape.
    double factor_at(double x, double y) const {
        const double u = cosine * (x - cx) + sine * (y - cy);
        const double v = -sine * (x - cx) + cosine * (y - cy);
        const bool inside = triangle
                                // corners (-size, size), (size, size) and (0, -size)
                                ? v <= size && 2.0 * std::abs(u) <= v + size
                                : std::abs(u) <= size && std::abs(v) <= 0.6 * size;
        return inside ? factor : 1.0;
    }
};

Shape shape_of_cell(std::int32_t i, std::int32_t j, std::uint32_t seed) {
    // Each property has its own salt, so they vary independently. The 100 keeps these hashes apart
    // from the noise layers, which pass octaves 0 to 4 in the same place.
    const auto key = [&](std::uint32_t salt) {
        return unit(
            mix(static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(j), 100 + salt, seed));
    };
    Shape shape;
    shape.cx = (i + 0.15 + 0.7 * key(0)) * kShapeCell;
    shape.cy = (j + 0.15 + 0.7 * key(1)) * kShapeCell;
    shape.size = 14.0 + 26.0 * key(2);
    const double angle = key(3) * std::numbers::pi;
    shape.cosine = std::cos(angle);
    shape.sine = std::sin(angle);
    shape.factor = key(4) < 0.5 ? 0.45 : 1.7;
    shape.triangle = key(5) >= 0.5;
    return shape;
}

std::int32_t shape_cell(double coordinate) {
    return static_cast<std::int32_t>(std::floor(coordinate / kShapeCell));
}

// The shapes of the cells around a region of the plane, looked up by cell.
class ShapeField {
  public:
    // Holds one ring of cells more than the region on each side, for the neighbours that factor_at
    // reads: x from 0 to 200 lies in cells 0 to 2, so cells -1 to 3 are stored, 5 columns.
    ShapeField(double left, double top, double right, double bottom, std::uint32_t seed)
        : first_i_(shape_cell(left) - 1),
          first_j_(shape_cell(top) - 1),
          columns_(shape_cell(right) + 2 - first_i_),
          rows_(shape_cell(bottom) + 2 - first_j_) {
        for (std::int32_t j = 0; j < rows_; ++j) {
            for (std::int32_t i = 0; i < columns_; ++i) {
                shapes_.push_back(shape_of_cell(first_i_ + i, first_j_ + j, seed));
            }
        }
    }

    // The product of the factors of the shapes of the point's cell and its
    // eight neighbours (a shape reaches at most 40 pixels beyond its cell).
    double factor_at(double x, double y) const {
        // The point must lie in the region given to the constructor, or the index can leave the
        // list. One ring of neighbours is enough, as a shape's farthest corner is under 57 pixels
        // from its centre and a cell is 96 wide. Overlapping factors multiply: 0.45 and 1.7 give
        // 0.765.
        const std::int32_t ci = shape_cell(x) - first_i_;
        const std::int32_t cj = shape_cell(y) - first_j_;
        double factor = 1.0;
        for (std::int32_t j = cj - 1; j <= cj + 1; ++j) {
            for (std::int32_t i = ci - 1; i <= ci + 1; ++i) {
                factor *= shapes_[static_cast<std::size_t>(j * columns_ + i)].factor_at(x, y);
            }
        }
        return factor;
    }

  private:
    // Declared before the counts, because members are initialised in this order and the counts are
    // computed from the first cells.
    std::int32_t first_i_;
    std::int32_t first_j_;
    std::int32_t columns_;
    std::int32_t rows_;
    std::vector<Shape> shapes_;
};

double noise_value(double x, double y, std::uint32_t seed) {
    static constexpr double kCells[] = {64.0, 32.0, 16.0, 8.0, 4.0};
    static constexpr double kAmplitudes[] = {1.0, 0.7, 0.5, 0.35, 0.25};
    double sum = 0;
    double total = 0;
    for (std::uint32_t o = 0; o < 5; ++o) {
        sum += kAmplitudes[o] * value_noise(x, y, kCells[o], o, seed);
        total += kAmplitudes[o];
    }
    // The weighted mean lies between 0 and 1, so the result runs from 2^-5 = 0.031 to 2^-1.5 =
    // 0.354 and stays above 0; a mean of 0.5 gives 0.105.
    return std::exp2(-5.0 + 3.5 * (sum / total));
}

}  // namespace

detail::Luminance textured_picture(std::uint32_t width, std::uint32_t height, std::uint32_t seed,
                                   double left, double top) {
    detail::Luminance picture{width, height, std::vector<float>(std::size_t{width} * height)};
    const ShapeField shapes(left, top, left + width, top + height, seed);
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            const double px = left + x + 0.5;
            const double py = top + y + 0.5;
            picture.values[std::size_t{y} * width + x] =
                static_cast<float>(noise_value(px, py, seed) * shapes.factor_at(px, py));
        }
    }
    return picture;
}

WarpedPicture warp(const detail::Luminance& source, const color::Matrix3& to_source,
                   std::uint32_t width, std::uint32_t height, float outside) {
    WarpedPicture result{{width, height, std::vector<float>(std::size_t{width} * height, outside)},
                         std::vector<std::uint8_t>(std::size_t{width} * height, 0)};
    const std::size_t sw = source.width;
    const std::size_t sh = source.height;
    if (sw == 0 || sh == 0) {
        return result;
    }
    const auto at = [&](std::size_t x, std::size_t y) {
        return static_cast<double>(source.values[y * sw + x]);
    };
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            // Going from the output back to the source leaves no holes. The 0.5 converts between
            // indices and pixel centres: under the identity, pixel 3 maps 3.5 to 3.5, fx is 3, and
            // the source pixel is copied exactly.
            const auto point = detail::map_point(to_source, x + 0.5, y + 0.5);
            if (!point) {
                continue;
            }
            const double fx = point->x - 0.5;
            const double fy = point->y - 0.5;
            // Accepts points between the outermost source centres, and a NaN fails the test as
            // well; this is also what lets the plain casts below round down.
            if (!(fx >= 0.0 && fx <= static_cast<double>(sw - 1) && fy >= 0.0 &&
                  fy <= static_cast<double>(sh - 1))) {
                continue;
            }
            const auto x0 = static_cast<std::size_t>(fx);
            const auto y0 = static_cast<std::size_t>(fy);
            const std::size_t x1 = std::min(x0 + 1, sw - 1);
            const std::size_t y1 = std::min(y0 + 1, sh - 1);
            const double tx = fx - static_cast<double>(x0);
            const double ty = fy - static_cast<double>(y0);
            const double top = at(x0, y0) + tx * (at(x1, y0) - at(x0, y0));
            const double bottom = at(x0, y1) + tx * (at(x1, y1) - at(x0, y1));
            const std::size_t index = std::size_t{y} * width + x;
            result.picture.values[index] = static_cast<float>(top + ty * (bottom - top));
            result.covered[index] = 1;
        }
    }
    return result;
}

WarpedPicture camera_view(std::uint32_t seed, const color::Matrix3& to_plane, std::uint32_t width,
                          std::uint32_t height) {
    // The view's bounds on the plane, with room for the bilinear neighbours.
    double left = std::numeric_limits<double>::infinity();
    double top = left;
    double right = -left;
    double bottom = -left;
    for (const auto& [x, y] :
         {std::pair{0.0, 0.0}, std::pair{1.0 * width, 0.0}, std::pair{0.0, 1.0 * height},
          std::pair{1.0 * width, 1.0 * height}}) {
        const auto corner = detail::map_point(to_plane, x, y);
        if (!corner) {
            return {};
        }
        left = std::min(left, corner->x);
        right = std::max(right, corner->x);
        top = std::min(top, corner->y);
        bottom = std::max(bottom, corner->y);
    }
    // Rounded to whole pixels, so the texture is sampled on the same grid whatever the view;
    // otherwise views of one seed would interpolate different samples. A left bound of 10.3
    // becomes 8, and that plane point lies at 2.3 in the surroundings.
    left = std::floor(left) - 2.0;
    top = std::floor(top) - 2.0;
    const detail::Luminance surroundings = textured_picture(
        static_cast<std::uint32_t>(std::ceil(right) + 2.0 - left),
        static_cast<std::uint32_t>(std::ceil(bottom) + 2.0 - top), seed, left, top);
    return warp(surroundings, translation(-left, -top) * to_plane, width, height);
}

detail::Luminance noisy_crop(std::uint32_t seed, const color::Matrix3& to_plane,
                             std::uint32_t width, std::uint32_t height, double sigma,
                             std::uint64_t noise_seed) {
    detail::Luminance crop = camera_view(seed, to_plane, width, height).picture;
    // Added after the resampling, whose interpolation would otherwise smooth the noise and tie
    // neighbouring pixels together. Values may fall below 0.
    add_gaussian_noise(crop.values, sigma, noise_seed);
    return crop;
}

detail::Luminance bracket(const detail::Luminance& picture, double stops, float clip) {
    detail::Luminance result = picture;
    const auto gain = static_cast<float>(std::exp2(stops));
    for (float& value : result.values) {
        // The gain comes before the limit, so highlights saturate: 0.3 at 2 stops is 1.2 and is
        // cut to a `clip` of 1.
        value = std::min(value * gain, clip);
    }
    return result;
}

void paint_object(detail::Luminance& picture, std::uint32_t left, std::uint32_t top,
                  std::uint32_t side, float value) {
    for (std::uint32_t y = top; y < std::min(top + side, picture.height); ++y) {
        for (std::uint32_t x = left; x < std::min(left + side, picture.width); ++x) {
            picture.values[std::size_t{y} * picture.width + x] = value;
        }
    }
}

void add_gaussian_noise(std::vector<float>& values, double sigma, std::uint64_t seed) {
    std::mt19937_64 generator(seed);
    // Uniform in (0, 1], from the top 53 bits.
    const auto uniform = [&] { return (static_cast<double>(generator() >> 11) + 1.0) * 0x1p-53; };
    for (std::size_t i = 0; i < values.size(); i += 2) {
        // The Box-Muller transform: two uniform numbers give two independent normal ones, from the
        // cosine and the sine of one turn. The uniform numbers exclude 0, whose logarithm is
        // infinite. For an odd count the last sine is dropped.
        const double radius = std::sqrt(-2.0 * std::log(uniform()));
        const double turn = 2.0 * std::numbers::pi * uniform();
        values[i] += static_cast<float>(sigma * radius * std::cos(turn));
        if (i + 1 < values.size()) {
            values[i + 1] += static_cast<float>(sigma * radius * std::sin(turn));
        }
    }
}

void scale_values(std::vector<float>& values, float gain) {
    for (float& value : values) {
        value *= gain;
    }
}

std::vector<float> rgba_rendition(const detail::Luminance& picture,
                                  const std::vector<std::uint8_t>& covered) {
    std::vector<float> samples(picture.values.size() * 4);
    for (std::size_t i = 0; i < picture.values.size(); ++i) {
        const float value = picture.values[i];
        samples[4 * i] = value;
        samples[4 * i + 1] = value;
        samples[4 * i + 2] = value;
        // An empty `covered` stands for full coverage; otherwise it needs an entry per pixel.
        // Uncovered pixels keep their colour and get alpha 0.
        samples[4 * i + 3] = covered.empty() || covered[i] != 0 ? 1.0f : 0.0f;
    }
    return samples;
}

color::Matrix3 rotation_about(double cx, double cy, double degrees) {
    const double angle = degrees * std::numbers::pi / 180.0;
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const color::Matrix3 turn{{c, -s, 0.0, s, c, 0.0, 0.0, 0.0, 1.0}};
    // From right to left: the centre moves to the origin, the turn is made, and the centre moves
    // back. About (10, 10) by 90 degrees, (12, 10) becomes (2, 0), then (0, 2) and finally (10,
    // 12).
    return translation(cx, cy) * turn * translation(-cx, -cy);
}

color::Matrix3 translation(double dx, double dy) {
    return {{1.0, 0.0, dx, 0.0, 1.0, dy, 0.0, 0.0, 1.0}};
}

double mapping_error(const color::Matrix3& estimated, const color::Matrix3& truth,
                     std::uint32_t width, std::uint32_t height) {
    // Checks a 9 by 9 grid that includes the borders, every 100 pixels for a width of 800, and
    // keeps the worst distance, so an error in one corner is not averaged away.
    double largest = 0;
    for (int j = 0; j <= 8; ++j) {
        for (int i = 0; i <= 8; ++i) {
            const double x = width * (i / 8.0);
            const double y = height * (j / 8.0);
            const auto a = detail::map_point(estimated, x, y);
            const auto b = detail::map_point(truth, x, y);
            if (!a || !b) {
                return std::numeric_limits<double>::infinity();
            }
            largest = std::max(largest, std::hypot(a->x - b->x, a->y - b->y));
        }
    }
    return largest;
}

}  // namespace palomir::merge::testing
