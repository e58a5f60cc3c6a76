/*
 * Estimates how far a picture is tilted from the straight edges in it that run within 12° of
 * horizontal or vertical. estimate_level smooths the lightness, takes gradients, thins them to
 * edge points and sorts these into near-horizontal and near-vertical ones. Each group goes through
 * detect_lines, a vote over angle and offset that gives back the strongest lines. The lines of
 * both groups become weighted candidates on one scale of tilt, and the heaviest cluster of
 * agreeing tilts decides. There is no estimate when the picture is small, no line is found, or the
 * cluster is weak or has a strong rival.
 */
#include "palomir/engine/level.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <numbers>

#include "palomir/foundation/check.hpp"

namespace palomir::engine {

namespace {

constexpr int k_bins = 241;       // -12° to 12° in steps of 0.1°
constexpr int k_vote_reach = 10;  // a point votes within ±1° of its own direction
constexpr int k_max_lines = 80;
constexpr double k_sin_one_degree = 0.01745240643728351;
constexpr double k_near_level = 12.0;  // degrees from horizontal or vertical
// Compared with the raw 3x3 gradient sums, which are not divided by their weights: a steady ramp
// of s per pixel gives 8s, so 0.06 stands for a slope of 0.0075 per pixel.
constexpr double k_gradient_floor = 0.06;
constexpr double k_percentile = 0.85;
constexpr double k_cluster_reach = 0.4;   // degrees
constexpr double k_rival_distance = 1.0;  // degrees

// Bin 0 is -12°, bin 120 is level and bin 240 is 12°.
double bin_angle(int bin) { return bin * 0.1 - 12.0; }

// (1, 2, 1) / 4, the missing neighbour at either end replaced by the sample.
void smooth_line(const float* in, float* out, std::size_t count, std::size_t stride) {
    for (std::size_t i = 0; i < count; ++i) {
        const float centre = in[i * stride];
        const float before = i == 0 ? centre : in[(i - 1) * stride];
        const float after = i + 1 == count ? centre : in[(i + 1) * stride];
        // The next step still reads this input sample as its neighbour, so `in` and `out` must not
        // overlap.
        out[i * stride] = (before + 2.0f * centre + after) * 0.25f;
    }
}

struct Candidate {
    double angle = 0.0;
    double weight = 0.0;
};

// Sums the weights of the candidates close to `angle`, itself included if it is one of them. With
// the flag set, candidates within a degree of `level` are left out, so a rival cannot borrow
// weight from the winning cluster.
double weight_near(const std::vector<Candidate>& candidates, double angle, double level,
                   bool only_away_from_level) {
    double sum = 0.0;
    for (const Candidate& other : candidates) {
        if (std::abs(other.angle - angle) > k_cluster_reach) {
            continue;
        }
        if (only_away_from_level && !(std::abs(other.angle - level) > k_rival_distance)) {
            continue;
        }
        sum += other.weight;
    }
    return sum;
}

}  // namespace

namespace detail {

// Finds near-horizontal lines in points whose x runs over `along` and y over `across`. A line is
// the set of points with equal y cos a - x sin a; each point votes for that value at the angles
// near its own, and the fullest cell is taken as a line, again and again. The lines come out by
// falling vote count.
std::vector<DetectedLine> detect_lines(const std::vector<EdgePoint>& points, double along,
                                       double across) {
    std::array<double, k_bins> sines{};
    std::array<double, k_bins> cosines{};
    for (int i = 0; i < k_bins; ++i) {
        const double radians = bin_angle(i) * std::numbers::pi / 180.0;
        sines[static_cast<std::size_t>(i)] = std::sin(radians);
        cosines[static_cast<std::size_t>(i)] = std::cos(radians);
    }

    // The offset can be negative, since x sin a reaches about a fifth of `along` at 12°. Adding
    // `along` and 2 keeps the column index from going below zero, and the extent leaves the same
    // kind of room at the upper end.
    const long long base = static_cast<long long>(std::trunc(along));
    const long long extent = static_cast<long long>(std::trunc(2.0 * along + across)) + 4;
    const auto columns = static_cast<std::size_t>(extent);
    std::vector<std::uint32_t> votes(static_cast<std::size_t>(k_bins) * columns, 0);

    for (const EdgePoint& point : points) {
        // An angle of 2.04° gives bin 140, so the point votes in bins 130 to 150, which are 1° to
        // 3°.
        const int own = static_cast<int>(std::round((point.angle + 12.0) / 0.1));
        const int first = std::max(own - k_vote_reach, 0);
        const int last = std::min(own + k_vote_reach, k_bins - 1);
        for (int i = first; i <= last; ++i) {
            const auto bin = static_cast<std::size_t>(i);
            const long long index =
                base +
                static_cast<long long>(std::round(point.y * cosines[bin] - point.x * sines[bin])) +
                2;
            if (index >= 0 && index < extent) {
                ++votes[bin * columns + static_cast<std::size_t>(index)];
            }
        }
    }

    // Turning a line by a degree shifts its far end by along * sin 1°, so the votes of one line
    // spread over about that many columns. For a length of 1000 this is 18 + 4 = 22 columns to
    // either side.
    const long long reach = static_cast<long long>(std::ceil(along * k_sin_one_degree)) + 4;
    std::vector<DetectedLine> lines;
    while (lines.size() < static_cast<std::size_t>(k_max_lines)) {
        // max_element gives the first of equal maxima: bin after bin in row order.
        const auto peak = std::max_element(votes.begin(), votes.end());
        const double count = *peak;
        // A line needs votes worth 8% of the length. This also ends the loop once the table is all
        // zeros, as `along` is positive.
        if (count < 0.08 * along) {
            break;
        }
        const auto position = static_cast<std::size_t>(peak - votes.begin());
        const int bin = static_cast<int>(position / columns);
        const long long index = static_cast<long long>(position % columns);
        const double degrees = bin_angle(bin);
        const double radians = degrees * std::numbers::pi / 180.0;
        const double half_across = across / 2.0;
        // The line's height at the middle of its length, as a distance from the picture's centre
        // in units of half the height: 0 is through the centre, 1 at the border.
        const double offset = std::abs(static_cast<double>(index - base - 2) / std::cos(radians) +
                                       (along / 2.0) * std::tan(radians) - half_across) /
                              half_across;
        lines.push_back({degrees, count, offset});

        const int first_bin = std::max(bin - k_vote_reach, 0);
        const int last_bin = std::min(bin + k_vote_reach, k_bins - 1);
        const auto first_index = static_cast<std::size_t>(std::max(index - reach, 0LL));
        const auto last_index = static_cast<std::size_t>(std::min(index + reach, extent - 1));
        // Clearing the neighbourhood keeps the next round from finding the same line again at a
        // slightly different angle or offset.
        for (int i = first_bin; i <= last_bin; ++i) {
            auto row =
                votes.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(i) * columns);
            std::fill(row + static_cast<std::ptrdiff_t>(first_index),
                      row + static_cast<std::ptrdiff_t>(last_index + 1), 0U);
        }
    }
    return lines;
}

}  // namespace detail

std::optional<double> estimate_level(const LevelPicture& picture) {
    PALOMIR_CHECK(picture.lightness.size() == std::size_t{picture.width} * picture.height,
                  "a level picture holds a value per pixel");
    // Nine pixels a side leave at least a 3x3 block inside the margin below, and keep the unsigned
    // height - 4 and width - 4 from wrapping around.
    if (picture.width < 9 || picture.height < 9) {
        return std::nullopt;
    }
    const std::size_t width = picture.width;
    const std::size_t height = picture.height;
    const std::size_t count = width * height;

    std::vector<float> rows_smoothed(count);
    for (std::size_t y = 0; y < height; ++y) {
        smooth_line(picture.lightness.data() + y * width, rows_smoothed.data() + y * width, width,
                    1);
    }
    std::vector<float> smoothed(count);
    for (std::size_t x = 0; x < width; ++x) {
        smooth_line(rows_smoothed.data() + x, smoothed.data() + x, height, width);
    }
    rows_smoothed = {};

    std::vector<float> gx(count, 0.0f);
    std::vector<float> gy(count, 0.0f);
    for (std::size_t y = 1; y + 1 < height; ++y) {
        const float* above = smoothed.data() + (y - 1) * width;
        const float* middle = smoothed.data() + y * width;
        const float* below = smoothed.data() + (y + 1) * width;
        for (std::size_t x = 1; x + 1 < width; ++x) {
            gx[y * width + x] = (above[x + 1] + 2.0f * middle[x + 1] + below[x + 1]) -
                                (above[x - 1] + 2.0f * middle[x - 1] + below[x - 1]);
            gy[y * width + x] = (below[x - 1] + 2.0f * below[x] + below[x + 1]) -
                                (above[x - 1] + 2.0f * above[x] + above[x + 1]);
        }
    }

    // A margin of three pixels keeps the picture's border out of the edges.
    std::vector<float> magnitude(count, 0.0f);
    for (std::size_t y = 3; y <= height - 4; ++y) {
        for (std::size_t x = 3; x <= width - 4; ++x) {
            magnitude[y * width + x] = std::hypot(gx[y * width + x], gy[y * width + x]);
        }
    }

    double threshold = k_gradient_floor;
    {
        std::vector<float> sorted = magnitude;
        // The rank counts the zeros of the margin too. For 10000 pixels it is 8499, so at most
        // about 15% of them can pass; in a flat picture the floor takes over.
        const auto rank =
            static_cast<std::size_t>(std::floor(static_cast<double>(count - 1) * k_percentile));
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(rank),
                         sorted.end());
        threshold = std::max(static_cast<double>(sorted[rank]), k_gradient_floor);
    }

    std::vector<detail::EdgePoint> horizontal;
    std::vector<detail::EdgePoint> vertical;
    for (std::size_t y = 1; y + 1 < height; ++y) {
        for (std::size_t x = 1; x + 1 < width; ++x) {
            const std::size_t at = y * width + x;
            const float strength = magnitude[at];
            if (!(static_cast<double>(strength) > threshold)) {
                continue;
            }
            // Thins an edge to its crest by comparing with the two neighbours along the stronger
            // gradient axis. Equal neighbours both stay.
            const bool across_columns = std::abs(gx[at]) >= std::abs(gy[at]);
            const bool peak =
                across_columns
                    ? strength >= magnitude[at - 1] && strength >= magnitude[at + 1]
                    : strength >= magnitude[at - width] && strength >= magnitude[at + width];
            if (!peak) {
                continue;
            }
            // The edge line is perpendicular to the gradient; fold it into [-90, 90).
            double direction =
                std::fmod(std::atan2(static_cast<double>(gy[at]), static_cast<double>(gx[at])) *
                                  180.0 / std::numbers::pi +
                              90.0 + 90.0,
                          180.0);
            if (direction < 0.0) {
                direction += 180.0;
            }
            direction -= 90.0;

            const auto column = static_cast<double>(x);
            const auto row = static_cast<double>(y);
            if (std::abs(direction) <= k_near_level) {
                horizontal.push_back({column, row, direction});
                continue;
            }
            // A direction of 88° becomes -2° and one of -88° becomes 2°, so tilts on both sides of
            // vertical meet around zero.
            const double from_vertical = direction > 0.0 ? direction - 90.0 : direction + 90.0;
            if (std::abs(from_vertical) <= k_near_level) {
                // Turned by a quarter so that its line is near-horizontal.
                vertical.push_back({row, column, -from_vertical});
            }
        }
    }

    const double w = picture.width;
    const double h = picture.height;
    std::vector<Candidate> candidates;
    for (const detail::DetectedLine& line : detail::detect_lines(horizontal, w, h)) {
        // One unit is a tenth of the width in votes: at 1000 pixels, 300 votes weigh 3, and from
        // 600 on the weight stays at 6, so that a single long line cannot outweigh everything
        // else.
        candidates.push_back({line.angle, std::min(line.votes / (0.1 * w), 6.0)});
    }
    for (const detail::DetectedLine& line : detail::detect_lines(vertical, h, w)) {
        // A line near the left or right side counts a tenth of one through the centre.
        const double placement = 1.0 - 0.9 * std::min(line.offset, 1.0);
        // The minus undoes the sign change made when the axes were swapped, so both groups measure
        // tilt the same way.
        candidates.push_back({-line.angle, placement * std::min(line.votes / (0.1 * h), 6.0)});
    }
    if (candidates.empty()) {
        return std::nullopt;
    }

    double best_weight = -1.0;
    double best_angle = 0.0;
    for (const Candidate& candidate : candidates) {
        const double weight = weight_near(candidates, candidate.angle, 0.0, false);
        // Strictly greater, so the first of equal clusters wins; horizontal lines come first in
        // the list.
        if (weight > best_weight) {
            best_weight = weight;
            best_angle = candidate.angle;
        }
    }

    double weighted = 0.0;
    double total = 0.0;
    for (const Candidate& candidate : candidates) {
        if (std::abs(candidate.angle - best_angle) <= k_cluster_reach) {
            weighted += candidate.angle * candidate.weight;
            total += candidate.weight;
        }
    }
    // The total is above zero, because the candidate at best_angle is in its own cluster and every
    // weight is positive.
    const double level = weighted / total;

    double rival = 0.0;
    for (const Candidate& candidate : candidates) {
        if (std::abs(candidate.angle - level) > k_rival_distance) {
            rival = std::max(rival, weight_near(candidates, candidate.angle, level, true));
        }
    }

    // The cluster must weigh at least 2, as one horizontal line with votes for a fifth of the
    // width does, and at least twice its strongest rival: 5 against 2.4 passes, 5 against 2.6 does
    // not. The result is the opposite of the tilt, so lines at 1.5° give -1.5.
    if (best_weight >= std::max(2.0 * rival, 2.0)) {
        return -level;
    }
    return std::nullopt;
}

}  // namespace palomir::engine
