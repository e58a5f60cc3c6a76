/*
 * Separates sky from ground in a series of equally sized frames by asking whether a pixel varies
 * less at a fixed place or along the sky's motion. That evidence gives a horizon row for each
 * column, found by dynamic programming. Pixels near the line are then decided again by comparing
 * their brightness with that of the sky and ground around them. sky_mask checks the input and the
 * memory need before make_mask runs these steps, and at samples the finished mask. Large working
 * planes are dropped as soon as later steps no longer need them.
 */
#include "palomir/merge/horizon.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <vector>

#include "merge_errors.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/merge/filters.hpp"

namespace palomir::merge::detail {
namespace {

// Following the sky must change the spread by more than e^0.7 to count.
constexpr float kEvidenceMargin = 0.7f;
// Multiplies the median variance at fixed places, so that differences around the level of ordinary
// noise give little evidence.
constexpr double kNoiseFloorFactor = 4.0;
constexpr double kRowChangeCost = 0.1;
constexpr double kDiagonalStep = 1.4142135623730951;
// Keeps the logarithm finite: a black pixel becomes log2(0.0001), about -13.3.
constexpr float kDarkest = 0.0001f;
// Added to the variances before they are used as divisors, so a perfectly flat surrounding does
// not divide by zero. It equals a deviation of 0.1 stop.
constexpr float kVarianceFloor = 0.01f;
// Three standard deviations, squared: the limit for belonging to the only label found nearby.
constexpr float kOneSided = 9.0f;
constexpr float kSkyEvidenceWeight = 20.0f;
constexpr std::uint8_t kGround = 0;
constexpr std::uint8_t kSky = 1;
// Used only between the first labelling and the final decision; the returned mask holds just 0 and
// 1.
constexpr std::uint8_t kUndecided = 2;
// Bytes a mask pixel holds in the working planes: two running statistics
// (20 each), displacement 8, evidences 8, labels 2, distance 8, brightness 4,
// two label statistics (12 each), decision 4 and the indicator products 12;
// the back-pointer table comes on top.
constexpr std::uint64_t kHorizonBytesPerPixel = 110;

// Running mean and spread of the values a pixel receives (Welford).
struct MovingStats {
    std::vector<double> mean;
    std::vector<double> squares;
    std::vector<std::uint32_t> count;

    explicit MovingStats(std::size_t pixels) : mean(pixels), squares(pixels), count(pixels) {}

    // The product uses the deviation from the mean before and after the update, so no samples need
    // storing. Adding 1 and then 3 gives mean 2 and squares 2 * (3 - 2) = 2, a variance of 2.
    void add(std::size_t p, double value) {
        count[p] += 1;
        const double d = value - mean[p];
        mean[p] += d / count[p];
        squares[p] += d * (value - mean[p]);
    }

    double variance(std::size_t p) const {
        // A single value has no spread, and the divisor would be zero.
        return count[p] >= 2 ? squares[p] / (count[p] - 1) : 0.0;
    }
};

// Mean and variance are meaningful only where weight is above 0; elsewhere they were never divided
// by it.
struct LabelStats {
    std::vector<float> mean;
    std::vector<float> variance;
    std::vector<float> weight;
};

// The bilinear sample of a plane, as SkyMask::at samples.
float sample(std::span<const float> values, std::uint32_t width, std::uint32_t height, double x,
             double y) {
    // Pixel centres lie at half coordinates: x = 0.5 is exactly column 0, and x = 2 mixes columns
    // 1 and 2 equally. Places beyond the edge take the edge value. The plane must have at least
    // one pixel, or the clamp bounds cross.
    const double u = std::clamp(x - 0.5, 0.0, static_cast<double>(width) - 1.0);
    const double v = std::clamp(y - 0.5, 0.0, static_cast<double>(height) - 1.0);
    const auto i = static_cast<std::size_t>(u);
    const auto j = static_cast<std::size_t>(v);
    const std::size_t i1 = std::min<std::size_t>(i + 1, width - 1);
    const std::size_t j1 = std::min<std::size_t>(j + 1, height - 1);
    const auto tx = static_cast<float>(u - static_cast<double>(i));
    const auto ty = static_cast<float>(v - static_cast<double>(j));
    const std::size_t w = width;
    return (1 - ty) * ((1 - tx) * values[j * w + i] + tx * values[j * w + i1]) +
           ty * ((1 - tx) * values[j1 * w + i] + tx * values[j1 * w + i1]);
}

// Takes statistics over only the pixels of one label in each window. Box means of the masked
// values are divided by the box mean of the mask: if two of four pixels carry the label, with 4
// and 6, then 2.5 / 0.5 gives their mean of 5.
LabelStats label_stats(const std::vector<std::uint8_t>& labels, std::uint8_t label,
                       const std::vector<float>& brightness, std::uint32_t width,
                       std::uint32_t height, int radius) {
    const std::size_t pixels = labels.size();
    std::vector<float> indicator(pixels);
    std::vector<float> first(pixels);
    std::vector<float> second(pixels);
    for (std::size_t p = 0; p < pixels; ++p) {
        indicator[p] = labels[p] == label ? 1.0f : 0.0f;
        first[p] = indicator[p] * brightness[p];
        second[p] = indicator[p] * brightness[p] * brightness[p];
    }
    LabelStats stats{.mean = box_mean(first, width, height, radius),
                     .variance = box_mean(second, width, height, radius),
                     .weight = box_mean(indicator, width, height, radius)};
    for (std::size_t p = 0; p < pixels; ++p) {
        const float weight = stats.weight[p];
        if (weight > 0) {
            const float mean = stats.mean[p] / weight;
            // Rounding can push the difference of these two close numbers slightly below zero.
            stats.variance[p] = std::max(stats.variance[p] / weight - mean * mean, 0.0f);
            stats.mean[p] = mean;
        }
    }
    return stats;
}

// The horizon row of every column: rows above it sky, the rest ground, the
// path through the columns that costs least for evidence on its wrong side
// and 0.1 a row of change between neighbouring columns.
std::vector<std::uint32_t> horizon_rows(const std::vector<float>& sky,
                                        const std::vector<float>& ground, std::uint32_t width,
                                        std::uint32_t height) {
    const std::size_t w = width;
    const std::size_t h = height;
    // A column of h pixels has h + 1 possible horizons, from 0 (no sky) to h (all sky).
    std::vector<std::uint32_t> back(w * (h + 1));
    std::vector<double> total(h + 1);
    std::vector<double> relaxed(h + 1);
    std::vector<std::uint32_t> predecessor(h + 1);
    std::vector<double> cost(h + 1);
    for (std::size_t x = 0; x < w; ++x) {
        // cost(h) = ground evidence of rows above h + sky evidence from h down.
        double above = 0;
        // With sky evidence 2, 1, 0 and ground evidence 0, 0, 3 from the top down, the costs of
        // horizons 0 to 3 are 3, 1, 0, 3, so the cheapest puts two pixels in the sky.
        for (std::size_t row = 0; row <= h; ++row) {
            cost[row] = above;
            if (row < h) {
                above += ground[row * w + x];
            }
        }
        double below = 0;
        for (std::size_t row = h + 1; row-- > 0;) {
            if (row < h) {
                below += sky[row * w + x];
            }
            cost[row] += below;
        }
        if (x == 0) {
            // The first column has no predecessor. Its back entries stay unset, and the walk back
            // never reads them.
            total = cost;
            continue;
        }
        // Two sweeps, down and then up, find for each row the cheapest previous row including the
        // cost of change. This takes time proportional to h, where comparing all pairs would take
        // h squared.
        relaxed = total;
        for (std::size_t row = 0; row <= h; ++row) {
            predecessor[row] = static_cast<std::uint32_t>(row);
        }
        for (std::size_t row = 1; row <= h; ++row) {
            // The strict comparison keeps the current predecessor on a tie, so the horizon does
            // not move without a gain.
            if (relaxed[row - 1] + kRowChangeCost < relaxed[row]) {
                relaxed[row] = relaxed[row - 1] + kRowChangeCost;
                predecessor[row] = predecessor[row - 1];
            }
        }
        for (std::size_t row = h; row-- > 0;) {
            if (relaxed[row + 1] + kRowChangeCost < relaxed[row]) {
                relaxed[row] = relaxed[row + 1] + kRowChangeCost;
                predecessor[row] = predecessor[row + 1];
            }
        }
        for (std::size_t row = 0; row <= h; ++row) {
            total[row] = relaxed[row] + cost[row];
            back[x * (h + 1) + row] = predecessor[row];
        }
    }
    std::vector<std::uint32_t> rows(w);
    // Of equally cheap horizons the first, and so the highest in the picture, is taken. This needs
    // w of at least 1, which make_mask ensures.
    rows[w - 1] =
        static_cast<std::uint32_t>(std::min_element(total.begin(), total.end()) - total.begin());
    // Each column's best row depends on the choice to its right, so the path is read from the last
    // column backwards.
    for (std::size_t x = w - 1; x > 0; --x) {
        rows[x - 1] = back[x * (h + 1) + rows[x]];
    }
    return rows;
}

// Chamfer distance of every pixel to the border between the labels: 0.5 on
// pixels with a 4-neighbour of the other label, infinity where there is none.
std::vector<double> distance_to_line(const std::vector<std::uint8_t>& labels, std::uint32_t width,
                                     std::uint32_t height) {
    const std::size_t w = width;
    const std::size_t h = height;
    constexpr double kFar = std::numeric_limits<double>::infinity();
    std::vector<double> distance(w * h, kFar);
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            const std::uint8_t own = labels[y * w + x];
            // The picture's own edge is not a border, so a picture with a single label keeps
            // infinity throughout.
            const bool border = (x > 0 && labels[y * w + x - 1] != own) ||
                                (x + 1 < w && labels[y * w + x + 1] != own) ||
                                (y > 0 && labels[(y - 1) * w + x] != own) ||
                                (y + 1 < h && labels[(y + 1) * w + x] != own);
            if (border) {
                distance[y * w + x] = 0.5;
            }
        }
    }
    // The forward pass brings distances from the left and above, the backward pass from the right
    // and below. Both rely on neighbours already updated in the same pass, so the scan directions
    // matter.
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            double& d = distance[y * w + x];
            if (x > 0) d = std::min(d, distance[y * w + x - 1] + 1.0);
            if (y > 0) {
                d = std::min(d, distance[(y - 1) * w + x] + 1.0);
                if (x > 0) d = std::min(d, distance[(y - 1) * w + x - 1] + kDiagonalStep);
                if (x + 1 < w) d = std::min(d, distance[(y - 1) * w + x + 1] + kDiagonalStep);
            }
        }
    }
    for (std::size_t y = h; y-- > 0;) {
        for (std::size_t x = w; x-- > 0;) {
            double& d = distance[y * w + x];
            if (x + 1 < w) d = std::min(d, distance[y * w + x + 1] + 1.0);
            if (y + 1 < h) {
                d = std::min(d, distance[(y + 1) * w + x] + 1.0);
                if (x + 1 < w) d = std::min(d, distance[(y + 1) * w + x + 1] + kDiagonalStep);
                if (x > 0) d = std::min(d, distance[(y + 1) * w + x - 1] + kDiagonalStep);
            }
        }
    }
    return distance;
}

SkyMask make_mask(std::span<const Luminance> frames, std::span<const SkySource> sources,
                  std::size_t reference) {
    const std::uint32_t width = frames[reference].width;
    const std::uint32_t height = frames[reference].height;
    const std::size_t w = width;
    const std::size_t h = height;
    const std::size_t pixels = w * h;
    SkyMask mask{.width = width, .height = height, .values = std::vector<float>(pixels, 0.0f)};
    // The median, the maximum and the walk back from the last column below all need at least one
    // pixel.
    if (pixels == 0) {
        return mask;
    }

    // Spread of every pixel at a fixed place and along the sky's motion.
    MovingStats fixed(pixels);
    MovingStats following(pixels);
    std::vector<double> displacement(pixels, 0.0);
    for (std::size_t l = 0; l < frames.size(); ++l) {
        const Luminance& frame = frames[l];
        const SkySource& source = sources[l];
        for (std::size_t y = 0; y < h; ++y) {
            for (std::size_t x = 0; x < w; ++x) {
                const std::size_t p = y * w + x;
                fixed.add(p, frame.values[p]);
                const double px = static_cast<double>(x) + 0.5;
                const double py = static_cast<double>(y) + 0.5;
                const std::optional<Point> seen = source(px, py);
                if (!seen) {
                    continue;
                }
                // Recorded before the bounds test, so motion that leads out of the picture still
                // widens the undecided band and the window.
                displacement[p] = std::max(displacement[p], std::hypot(seen->x - px, seen->y - py));
                // Without this test, sample would repeat edge pixels for places outside the frame
                // and feed false values into the spread.
                if (seen->x >= 0 && seen->x <= static_cast<double>(w) && seen->y >= 0 &&
                    seen->y <= static_cast<double>(h)) {
                    following.add(p, sample(frame.values, width, height, seen->x, seen->y));
                }
            }
        }
    }

    std::vector<float> sky(pixels);
    std::vector<float> ground(pixels);
    {
        // A copy, because nth_element reorders it. The block releases it before the horizon table
        // is allocated.
        std::vector<double> spreads(pixels);
        for (std::size_t p = 0; p < pixels; ++p) {
            spreads[p] = fixed.variance(p);
        }
        const auto middle = spreads.begin() + static_cast<std::ptrdiff_t>(pixels / 2);
        std::nth_element(spreads.begin(), middle, spreads.end());
        // The smallest positive double keeps the ratio below from becoming 0 / 0 when the frames
        // are identical.
        const double floor =
            std::max(kNoiseFloorFactor * *middle, std::numeric_limits<double>::min());
        for (std::size_t p = 0; p < pixels; ++p) {
            // Positive where following the sky lowers the spread. With floor 1, fixed 7 and
            // following 1, r = ln(8 / 2) = 1.39, which gives sky evidence 0.69 and ground evidence
            // 0. At most one of the two is above zero.
            const auto r = static_cast<float>(
                std::log((floor + fixed.variance(p)) / (floor + following.variance(p))));
            sky[p] = std::max(r - kEvidenceMargin, 0.0f);
            ground[p] = std::max(-kEvidenceMargin - r, 0.0f);
        }
    }
    following = MovingStats(0);

    const std::vector<std::uint32_t> horizon = horizon_rows(sky, ground, width, height);
    std::vector<std::uint8_t> labels(pixels);
    for (std::size_t y = 0; y < h; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            labels[y * w + x] = y < horizon[x] ? kSky : kGround;
        }
    }
    // Keeps the plain result of the line, since labels is overwritten next and an exact tie in the
    // decision falls back to it.
    const std::vector<std::uint8_t> line_labels = labels;
    {
        const std::vector<double> distance = distance_to_line(labels, width, height);
        for (std::size_t p = 0; p < pixels; ++p) {
            // A pixel displaced by 3 is reopened when it lies within 8 pixels of the line. Without
            // any border the distance is infinite, and finite displacements leave the labels as
            // they are.
            if (distance[p] <= 2 * displacement[p] + 2) {
                labels[p] = kUndecided;
            }
        }
    }

    std::vector<float> brightness(pixels);
    for (std::size_t p = 0; p < pixels; ++p) {
        // Uses the mean over the frames, so it has to run before fixed is dropped below. In log2,
        // brightness differences are in stops.
        brightness[p] = std::log2(std::max(static_cast<float>(fixed.mean[p]), 0.0f) + kDarkest);
    }
    fixed = MovingStats(0);
    const double farthest = *std::max_element(displacement.begin(), displacement.end());
    // A window wider than the picture is clipped to it anyway: the cap keeps
    // the radius an int whatever the sources report.
    const double widest = static_cast<double>(std::max(width, height)) + 1;
    // The band reaches at most 2 * farthest + 2 to each side of the line, so twice that plus one
    // lets a window at one side of the band reach decided pixels beyond the other. A farthest
    // motion of 3 gives 17.
    const int radius = static_cast<int>(std::min(std::ceil(4 * farthest + 4) + 1, widest));
    displacement = {};
    // Undecided pixels match neither label, so they do not blur the statistics they are about to
    // be judged by.
    const LabelStats sky_stats = label_stats(labels, kSky, brightness, width, height, radius);
    const LabelStats ground_stats = label_stats(labels, kGround, brightness, width, height, radius);

    std::vector<float> decision(pixels);
    for (std::size_t p = 0; p < pixels; ++p) {
        const float v = brightness[p];
        const bool has_sky = sky_stats.weight[p] > 0;
        const bool has_ground = ground_stats.weight[p] > 0;
        const float ms = sky_stats.mean[p];
        const float vs = sky_stats.variance[p] + kVarianceFloor;
        const float mg = ground_stats.mean[p];
        const float vg = ground_stats.variance[p] + kVarianceFloor;
        float c = 0;
        if (has_sky && has_ground) {
            // Compares how well two normal distributions explain v; a positive result favours sky.
            // With both variances 1, sky mean 0, ground mean 2 and v = 0.5, it is 2.25 - 0.25 = 2.
            c = (std::log(vg) + (v - mg) * (v - mg) / vg) -
                (std::log(vs) + (v - ms) * (v - ms) / vs);
        } else if (has_sky) {
            // With only sky nearby, v counts as sky within three deviations: 0.5 off at variance
            // 0.04 gives 9 - 6.25 = 2.75.
            c = kOneSided - (v - ms) * (v - ms) / vs;
        } else if (has_ground) {
            c = (v - mg) * (v - mg) / vg - kOneSided;
        }
        // Motion evidence can only push towards sky here. An amount of 0.5 adds 10, enough to
        // outweigh the one-sided limit.
        decision[p] = c + kSkyEvidenceWeight * sky[p];
    }
    // Averaging with the direct neighbours suppresses single pixels that differ from their
    // surroundings.
    decision = box_mean(decision, width, height, 1);

    for (std::size_t p = 0; p < pixels; ++p) {
        bool is_sky = labels[p] == kSky;
        // Pixels far from the line keep their label whatever their brightness says.
        if (labels[p] == kUndecided) {
            is_sky = decision[p] > 0 || (decision[p] == 0 && line_labels[p] == kSky);
        }
        mask.values[p] = is_sky ? 1.0f : 0.0f;
    }
    return mask;
}

}  // namespace

float SkyMask::at(double x, double y) const { return sample(values, width, height, x, y); }

Result<SkyMask> sky_mask(std::span<const Luminance> frames, std::span<const SkySource> sources,
                         std::size_t reference) {
    PALOMIR_CHECK(!frames.empty() && sources.size() == frames.size() && reference < frames.size(),
                  "a source for each frame, and the reference among them");
    const std::uint32_t width = frames[reference].width;
    const std::uint32_t height = frames[reference].height;
    for (const Luminance& frame : frames) {
        // make_mask indexes each frame with the reference's dimensions, so a smaller frame would
        // be read out of bounds.
        PALOMIR_CHECK(frame.width == width && frame.height == height, "the frames are of one size");
    }
    const std::uint64_t pixels = std::uint64_t{width} * height;
    const std::uint64_t table = std::uint64_t{width} * (std::uint64_t{height} + 1);
    constexpr std::uint64_t kMost = std::numeric_limits<std::size_t>::max();
    // The first two tests divide, so they cannot overflow, and they bound both products before the
    // third one multiplies them.
    if (pixels > kMost / kHorizonBytesPerPixel || table > kMost / sizeof(std::uint32_t) ||
        pixels * kHorizonBytesPerPixel > kMost - table * sizeof(std::uint32_t)) {
        // The byte count itself may not fit in 64 bits here, so the largest value is reported.
        return too_large(std::numeric_limits<std::uint64_t>::max());
    }
    try {
        return make_mask(frames, sources, reference);
    } catch (const std::bad_alloc&) {
        // Reports the estimated need, not the allocation that failed. For 6000 x 4000 it is
        // 2,640,000,000 bytes of planes plus 96,024,000 for the table.
        return too_large(pixels * kHorizonBytesPerPixel + table * sizeof(std::uint32_t));
    }
}

}  // namespace palomir::merge::detail
