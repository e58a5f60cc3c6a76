/*
 * Fits a homography to matches that contain outliers. Random samples of four matches each propose
 * a model, the one with the most inliers is kept, and the number of rounds shrinks as better
 * models turn up. The winner is then refitted to all its inliers until that set stops changing.
 * Both phases score against the full list of matches, so the returned flags follow its order.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <random>

#include "palomir/merge/homography_fit.hpp"

namespace palomir::merge::detail {
namespace {

// A fixed seed makes repeated runs on the same matches draw the same samples.
constexpr std::uint32_t kSeed = 24301;
constexpr std::size_t kMaxIterations = 4000;
constexpr std::size_t kMaxRefits = 8;
// ln(0.001): the chance of never drawing an all-inlier sample that is accepted.
constexpr double kLogMissChance = -6.907755278982137;
// Twice the area of a triangle of sample points below which the sample is
// taken as degenerate.
constexpr double kSmallestDoubledArea = 1.0;

// A homography with its verdict on the matches: one flag per match, and an rms taken over the
// inliers alone.
struct Model {
    color::Matrix3 homography;
    std::vector<std::uint8_t> inliers;
    std::size_t count = 0;
    double rms = 0;
};

Model score(const color::Matrix3& homography, std::span<const FeatureMatch> matches,
            double threshold) {
    Model model{homography, std::vector<std::uint8_t>(matches.size(), 0), 0, 0.0};
    double squares = 0;
    for (std::size_t i = 0; i < matches.size(); ++i) {
        const double distance = reprojection_distance(homography, matches[i]);
        // A distance that is not a number fails this test and counts as an outlier.
        if (distance <= threshold) {
            model.inliers[i] = 1;
            ++model.count;
            squares += distance * distance;
        }
    }
    model.rms = model.count > 0 ? std::sqrt(squares / static_cast<double>(model.count)) : 0.0;
    return model;
}

// Absolute cross product of two sides: (0,0), (4,0), (0,3) gives 12. Points on one line give 0.
double doubled_area(double ax, double ay, double bx, double by, double cx, double cy) {
    return std::abs((bx - ax) * (cy - ay) - (by - ay) * (cx - ax));
}

// Whether every three of the four points span a triangle of some size, on
// both sides of the matches.
bool spread_out(const std::array<FeatureMatch, 4>& sample) {
    static constexpr std::array<std::array<std::size_t, 3>, 4> kTriples{
        {{0, 1, 2}, {0, 1, 3}, {0, 2, 3}, {1, 2, 3}}};
    for (const auto& [i, j, k] : kTriples) {
        const FeatureMatch& a = sample[i];
        const FeatureMatch& b = sample[j];
        const FeatureMatch& c = sample[k];
        // Three points on a line, on either side, leave the homography undetermined. The negated
        // tests also reject coordinates that are not numbers.
        if (!(doubled_area(a.x1, a.y1, b.x1, b.y1, c.x1, c.y1) >= kSmallestDoubledArea) ||
            !(doubled_area(a.x2, a.y2, b.x2, b.y2, c.x2, c.y2) >= kSmallestDoubledArea)) {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<HomographyFit> ransac_homography(std::span<const FeatureMatch> matches,
                                               std::size_t min_inliers, double threshold) {
    const std::size_t n = matches.size();
    // Four matches are the least that determine a homography. This also keeps n - 1 from wrapping
    // and lets the redraw loop below find four distinct indices.
    const std::size_t required = std::max<std::size_t>(min_inliers, 4);
    if (n < required) {
        return std::nullopt;
    }
    std::mt19937 generator(kSeed);
    std::uniform_int_distribution<std::size_t> draw(0, n - 1);

    std::optional<Model> best;
    std::size_t limit = kMaxIterations;
    // Samples skipped as degenerate still use up an iteration, so the loop ends even if no sample
    // is usable.
    for (std::size_t iteration = 0; iteration < std::min(limit, kMaxIterations); ++iteration) {
        std::array<std::size_t, 4> picked{};
        for (std::size_t i = 0; i < 4; ++i) {
            std::size_t index = draw(generator);
            while (std::find(picked.begin(), picked.begin() + static_cast<std::ptrdiff_t>(i),
                             index) != picked.begin() + static_cast<std::ptrdiff_t>(i)) {
                index = draw(generator);
            }
            picked[i] = index;
        }
        const std::array<FeatureMatch, 4> sample{matches[picked[0]], matches[picked[1]],
                                                 matches[picked[2]], matches[picked[3]]};
        if (!spread_out(sample)) {
            continue;
        }
        const std::optional<color::Matrix3> homography = fit_homography(sample);
        if (!homography) {
            continue;
        }
        Model model = score(*homography, matches, threshold);
        // On a tie the earlier model stays; the rms is not compared.
        if (best && best->count >= model.count) {
            continue;
        }
        best = std::move(model);
        // Approximate chance that four draws are all inliers. With half the matches inliers p is
        // 0.0625, and ln(0.001) / ln(0.9375) is about 107.03, so 108 iterations suffice.
        const double p = std::pow(static_cast<double>(best->count) / static_cast<double>(n), 4.0);
        if (p >= 1.0) {
            // Every match fits, so the search ends here, which also avoids the logarithm of zero.
            limit = iteration + 1;
        } else if (p > 0.0) {
            // Beyond the cap the exact count no longer matters (and 1 - p can
            // round to 1, making the quotient infinite).
            const double needed = std::ceil(kLogMissChance / std::log(1.0 - p));
            limit = std::isfinite(needed) && needed < static_cast<double>(kMaxIterations)
                        ? static_cast<std::size_t>(needed)
                        : kMaxIterations;
        }
    }
    if (!best || best->count < required) {
        return std::nullopt;
    }

    std::vector<FeatureMatch> inliers;
    // Four points carry their own noise into the model, so it is refitted to all inliers. The set
    // may grow or shrink from round to round, and a smaller one is accepted as long as it holds
    // the required count.
    for (std::size_t refit = 0; refit < kMaxRefits; ++refit) {
        inliers.clear();
        for (std::size_t i = 0; i < n; ++i) {
            if (best->inliers[i] != 0) {
                inliers.push_back(matches[i]);
            }
        }
        const std::optional<color::Matrix3> homography = fit_homography(inliers);
        if (!homography) {
            break;
        }
        Model refined = score(*homography, matches, threshold);
        // On a failed fit or too few inliers the last good model stands.
        if (refined.count < required) {
            break;
        }
        const bool settled = refined.inliers == best->inliers;
        // Stored before the loop may end, so an unchanged inlier set still gets the homography
        // fitted to it.
        best = std::move(refined);
        if (settled) {
            break;
        }
    }
    return HomographyFit{best->homography, std::move(best->inliers), best->count, best->rms};
}

}  // namespace palomir::merge::detail
