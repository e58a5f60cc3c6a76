/*
 * Finds stars in a luminance picture and pairs them between frames. Candidate pixels pass cheap
 * tests against the local noise before costlier ones, and those left get a subpixel centre and a
 * flux. The lists that result can then be rid of stars that stay at the same pixels across frames,
 * and two lists can be matched through predicted positions. Positions count pixel centres at half
 * integers, so the pixel in column 4 has its centre at 4.5. The functions share no state and work
 * on copies or read-only views.
 */
#include "palomir/merge/stars.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "palomir/foundation/check.hpp"

namespace palomir::merge::detail {
namespace {

constexpr std::size_t kTile = 32;
// Keeps the threshold above zero in a tile of constant brightness, where the median deviation is
// 0.
constexpr float kSigmaFloor = 0.000001f;
// Turns a median absolute deviation into the standard deviation of a normal distribution.
constexpr float kRobustSigma = 1.4826f;
constexpr double kThresholdSigmas = 5.0;
// 2 x 1.2^2: the centroid's Gaussian window of 1.2 pixels.
constexpr double kWindowSpread = 2.88;
constexpr int kCentroidSteps = 8;
// In pixels: a step shorter than this ends the centroid iteration.
constexpr double kCentroidSettled = 0.0001;
constexpr double kFixedRadius = 1.5;
// Stars the reference must keep after the removal, or the removal is undone for all frames.
constexpr std::size_t kFixedKeepAtLeast = 12;

// The element of rank floor(n / 2) in ascending order.
float star_median_of(std::vector<float>& values) {
    // Reorders the caller's vector and needs at least one value, since `middle` of an empty vector
    // is its end. An even count gives the upper of the two middle values, not their average: 1, 2,
    // 3, 4 gives 3.
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// Robust sigma of each 32 x 32 tile, row by row.
std::vector<float> tile_sigmas(const Luminance& picture, std::size_t tiles_x, std::size_t tiles_y) {
    const std::size_t w = picture.width;
    const std::size_t h = picture.height;
    std::vector<float> sigmas(tiles_x * tiles_y);
    std::vector<float> values;
    values.reserve(kTile * kTile);
    for (std::size_t ty = 0; ty < tiles_y; ++ty) {
        for (std::size_t tx = 0; tx < tiles_x; ++tx) {
            values.clear();
            // Tiles at the right and bottom edges may be cut short, but the tile counts are
            // rounded up from the size, so a tile still holds at least one pixel and the median
            // has a value to return.
            for (std::size_t y = ty * kTile; y < std::min(h, (ty + 1) * kTile); ++y) {
                const float* row = picture.values.data() + y * w;
                values.insert(values.end(), row + tx * kTile, row + std::min(w, (tx + 1) * kTile));
            }
            const float median = star_median_of(values);
            for (float& value : values) {
                // The values are copies and their order no longer matters, so the deviations can
                // take their place for the second median.
                value = std::abs(value - median);
            }
            const float deviation = star_median_of(values);
            sigmas[ty * tiles_x + tx] = std::max(kRobustSigma * deviation, kSigmaFloor);
        }
    }
    return sigmas;
}

// The lower tile, the upper tile and the weight of the upper one along one
// direction, for a pixel index.
struct TileBlend {
    std::size_t lower = 0;
    std::size_t upper = 0;
    double fraction = 0;
};

// Measures from tile centres, so the sigma changes smoothly across tile borders. Pixel 47 gives
// 47.5 / 32 - 0.5 = 0.984, nearly all tile 1; pixel 48 gives 1.016, just past the centre of tile
// 1. Pixel 0 would give -0.484 and is clamped to tile 0. Needs at least one tile, or `tiles - 1`
// wraps.
TileBlend tile_blend(std::size_t index, std::size_t tiles) {
    const double last = static_cast<double>(tiles - 1);
    const double u = std::clamp(
        (static_cast<double>(index) + 0.5) / static_cast<double>(kTile) - 0.5, 0.0, last);
    const double lower = std::floor(u);
    const auto i = static_cast<std::size_t>(lower);
    return {.lower = i, .upper = std::min(i + 1, tiles - 1), .fraction = u - lower};
}

}  // namespace

std::vector<Star> find_stars(const Luminance& picture, std::uint64_t most) {
    const std::size_t w = picture.width;
    const std::size_t h = picture.height;
    // The 9 x 9 square around a candidate needs nine pixels along both axes. Returning here also
    // keeps an empty picture from reaching `tile_blend` with zero tiles.
    if (w <= 8 || h <= 8) {
        return {};
    }
    PALOMIR_CHECK(picture.values.size() == w * h, "a picture holds width x height values");
    // Rounded up: a width of 100 gives 4 tiles, the last one 4 pixels wide.
    const std::size_t tiles_x = (w + kTile - 1) / kTile;
    const std::size_t tiles_y = (h + kTile - 1) / kTile;
    const std::vector<float> sigmas = tile_sigmas(picture, tiles_x, tiles_y);
    // The column blends are the same for all rows, so they are worked out once.
    std::vector<TileBlend> columns(w);
    for (std::size_t c = 0; c < w; ++c) {
        columns[c] = tile_blend(c, tiles_x);
    }
    const auto at = [&picture, w](std::size_t c, std::size_t r) {
        return picture.values[r * w + c];
    };

    std::vector<Star> stars;
    std::vector<float> ring(32);
    // Written as a sum because the indices are unsigned. The four pixels of margin let the square
    // tests read without bounds checks; a height of 9 leaves just row 4.
    for (std::size_t r = 4; r + 5 <= h; ++r) {
        const TileBlend row = tile_blend(r, tiles_y);
        const float* top = sigmas.data() + row.lower * tiles_x;
        const float* bottom = sigmas.data() + row.upper * tiles_x;
        for (std::size_t c = 4; c + 5 <= w; ++c) {
            const float p = at(c, r);
            const TileBlend& column = columns[c];
            const double upper_sigma =
                top[column.lower] + column.fraction * (top[column.upper] - top[column.lower]);
            const double lower_sigma =
                bottom[column.lower] +
                column.fraction * (bottom[column.upper] - bottom[column.lower]);
            const double sigma = upper_sigma + row.fraction * (lower_sigma - upper_sigma);
            const double threshold = kThresholdSigmas * sigma;
            // Clearly above the surroundings four pixels away.
            const float surroundings =
                std::min({at(c - 4, r), at(c + 4, r), at(c, r - 4), at(c, r + 4)});
            // Compares with the darkest of the four, so a bright neighbour on one side does not
            // reject a star here. The quartile test further down is stricter but costs more.
            if (p - threshold < surroundings) {
                continue;
            }
            // A peak of its 5 x 5 square, a flat top counted at its first pixel.
            bool peak = true;
            for (std::size_t y = r - 2; y <= r + 2 && peak; ++y) {
                for (std::size_t x = c - 2; x <= c + 2; ++x) {
                    // Pixels earlier in reading order must be strictly darker, later ones may be
                    // equal. Of two equal neighbours the left one passes and the right one fails,
                    // so a flat top yields one star instead of none or two.
                    const bool before = y < r || (y == r && x < c);
                    const bool after = y > r || (y == r && x > c);
                    if ((before && !(p > at(x, y))) || (after && p < at(x, y))) {
                        peak = false;
                        break;
                    }
                }
            }
            if (!peak) {
                continue;
            }
            // Background and upper quartile on the border of the 9 x 9 square.
            ring.clear();
            // Two rows of nine and two columns of seven make 32 values. The columns leave out the
            // corners, which the rows already added.
            for (std::size_t x = c - 4; x <= c + 4; ++x) {
                ring.push_back(at(x, r - 4));
                ring.push_back(at(x, r + 4));
            }
            for (std::size_t y = r - 3; y <= r + 3; ++y) {
                ring.push_back(at(c - 4, y));
                ring.push_back(at(c + 4, y));
            }
            // The first selection leaves nothing smaller than `ring[16]` behind it, so the second
            // can search from index 17 on and still find the element of rank 24 of the whole ring.
            std::nth_element(ring.begin(), ring.begin() + 16, ring.end());
            const float background = ring[16];
            std::nth_element(ring.begin() + 17, ring.begin() + 24, ring.end());
            const float quartile = ring[24];
            // Seven ring values may lie above the quartile, so a neighbouring star that touches a
            // few border pixels is tolerated, while an edge or a wide glow that lifts eight or
            // more close to the peak is not.
            if (p - quartile < threshold) {
                continue;
            }
            double flux = 0;
            for (std::size_t y = r - 2; y <= r + 2; ++y) {
                for (std::size_t x = c - 2; x <= c + 2; ++x) {
                    // Pixels darker than the background count as zero, so they do not reduce the
                    // flux.
                    flux += std::max(at(x, y) - background, 0.0f);
                }
            }
            if (!(flux > 0)) {
                continue;
            }
            // Centroid in a fixed 7 x 7 window, kept within a pixel of the peak.
            const double start_x = static_cast<double>(c) + 0.5;
            const double start_y = static_cast<double>(r) + 0.5;
            double cx = start_x;
            double cy = start_y;
            // The 49 pixels stay the same in all steps; just the centre of the Gaussian weight
            // moves. Leaving the loop early keeps the last accepted centre, and the star is
            // recorded all the same.
            for (int step = 0; step < kCentroidSteps; ++step) {
                double sum = 0;
                double sum_x = 0;
                double sum_y = 0;
                for (std::size_t y = r - 3; y <= r + 3; ++y) {
                    for (std::size_t x = c - 3; x <= c + 3; ++x) {
                        const double dx = static_cast<double>(x) + 0.5 - cx;
                        const double dy = static_cast<double>(y) + 0.5 - cy;
                        const double weight = std::exp(-(dx * dx + dy * dy) / kWindowSpread) *
                                              std::max(at(x, y) - background, 0.0f);
                        sum += weight;
                        sum_x += weight * dx;
                        sum_y += weight * dy;
                    }
                }
                if (!(sum > 0)) {
                    break;
                }
                // The window pulls the weighted mean towards its own centre. For a Gaussian star
                // as wide as the window the mean shows half the true offset, so it is doubled: a
                // star 0.4 pixels to the right gives 0.2, and the step becomes 0.4.
                const double nx = cx + 2.0 * sum_x / sum;
                const double ny = cy + 2.0 * sum_y / sum;
                // Measured from the peak pixel and not from the last centre, so small steps cannot
                // add up to a drift onto a neighbour.
                if (std::abs(nx - start_x) > 1.0 || std::abs(ny - start_y) > 1.0) {
                    break;
                }
                const double moved = std::hypot(nx - cx, ny - cy);
                cx = nx;
                cy = ny;
                if (moved < kCentroidSettled) {
                    break;
                }
            }
            stars.push_back(Star{.x = cx, .y = cy, .flux = flux});
        }
    }
    // Must come before the cut, so that the stars dropped are the faintest. The order of equal
    // fluxes is not fixed.
    std::sort(stars.begin(), stars.end(),
              [](const Star& a, const Star& b) { return a.flux > b.flux; });
    if (stars.size() > most) {
        stars.resize(static_cast<std::size_t>(most));
    }
    return stars;
}

// A star counts as fixed when the first and the last of the other frames both have a star within
// 1.5 pixels of the same position. Such a star does not move with the sky.
std::vector<FrameStars> drop_fixed_stars(std::span<const FrameStars> stars, std::size_t reference) {
    // This also rules out an empty span, for which `n - 1` below would wrap.
    PALOMIR_CHECK(reference < stars.size(), "the reference is one of the frames");
    std::vector<FrameStars> lists(stars.begin(), stars.end());
    const std::size_t n = stars.size();
    if (n < 2) {
        return lists;
    }
    // The outermost frames other than the reference: of five frames, reference 0 gives 1 and 4,
    // reference 4 gives 0 and 3. With two frames both are the one other frame.
    const std::size_t first = reference == 0 ? 1 : 0;
    const std::size_t last = reference == n - 1 ? n - 2 : n - 1;
    const auto near = [](const Star& a, const Star& b) {
        return std::hypot(a.x - b.x, a.y - b.y) <= kFixedRadius;
    };
    const auto seen_in = [&near](const Star& star, const FrameStars& list) {
        return std::any_of(list.begin(), list.end(),
                           [&](const Star& other) { return near(star, other); });
    };
    std::vector<Star> fixed;
    for (const Star& star : stars[reference]) {
        if (seen_in(star, stars[first]) && seen_in(star, stars[last])) {
            fixed.push_back(star);
        }
    }
    if (fixed.empty()) {
        return lists;
    }
    for (FrameStars& list : lists) {
        // Compares positions alone, so a moving star that happens to pass a fixed position in some
        // frame is dropped from that frame too.
        std::erase_if(list, [&](const Star& star) { return seen_in(star, fixed); });
    }
    // Of 15 reference stars, 3 fixed ones leave 12 and the removal stands; 4 leave 11 and the
    // lists are returned as they came.
    if (lists[reference].size() < kFixedKeepAtLeast) {
        return std::vector<FrameStars>(stars.begin(), stars.end());
    }
    return lists;
}

// The inverse of the sum of the inverse squares, so the fainter star decides: fluxes 10 and 1 give
// 100 / 101 = 0.99, fluxes 1 and 1 give 0.5. At least one flux must be non-zero; `find_stars`
// records just positive ones.
double star_match_weight(double first_flux, double second_flux) {
    const double a = first_flux * first_flux;
    const double b = second_flux * second_flux;
    return a * b / (a + b);
}

// Keeps a pair when both stars are each other's nearest, so a star appears in at most one match.
// The matches follow the order of `placed` and carry its original positions, not the predicted
// ones.
std::vector<FeatureMatch> match_stars(std::span<const Star> placed,
                                      std::span<const std::optional<Point>> predicted,
                                      std::span<const Star> other, double radius) {
    PALOMIR_CHECK(predicted.size() == placed.size(), "a predicted point for each placed star");
    const double reach = radius * radius;
    const auto squared = [](double x1, double y1, double x2, double y2) {
        const double dx = x1 - x2;
        const double dy = y1 - y2;
        return dx * dx + dy * dy;
    };
    // The nearest predicted point of each star of `other`, found when needed.
    constexpr std::size_t kUnknown = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> nearest_placed(other.size(), kUnknown);
    std::vector<FeatureMatch> matches;
    for (std::size_t s = 0; s < placed.size(); ++s) {
        // A star without a prediction is left out here and in the reverse search, so it cannot
        // take a partner away from another.
        if (!predicted[s]) {
            continue;
        }
        const Point p = *predicted[s];
        std::size_t candidate = kUnknown;
        double best = std::numeric_limits<double>::infinity();
        for (std::size_t t = 0; t < other.size(); ++t) {
            const double d = squared(other[t].x, other[t].y, p.x, p.y);
            // The radius itself is still within reach. At equal distances the later star of
            // `other` wins, whereas the reverse search keeps the earlier placed star.
            if (d <= reach && d <= best) {
                best = d;
                candidate = t;
            }
        }
        if (candidate == kUnknown) {
            continue;
        }
        if (nearest_placed[candidate] == kUnknown) {
            double closest = std::numeric_limits<double>::infinity();
            // Needs no radius: star `s` is already within reach of the candidate, so the nearest
            // one is too. The result is kept for later stars that choose the same candidate.
            for (std::size_t q = 0; q < placed.size(); ++q) {
                if (!predicted[q]) {
                    continue;
                }
                const double d = squared(predicted[q]->x, predicted[q]->y, other[candidate].x,
                                         other[candidate].y);
                if (d < closest) {
                    closest = d;
                    nearest_placed[candidate] = q;
                }
            }
        }
        // If two predictions lie 1.0 and 0.5 pixels from the same candidate, just the second gets
        // it. The first is dropped without trying its next nearest star.
        if (nearest_placed[candidate] != s) {
            continue;
        }
        const Star& t = other[candidate];
        matches.push_back(FeatureMatch{.x1 = placed[s].x,
                                       .y1 = placed[s].y,
                                       .x2 = t.x,
                                       .y2 = t.y,
                                       .weight = star_match_weight(placed[s].flux, t.flux)});
    }
    return matches;
}

}  // namespace palomir::merge::detail
