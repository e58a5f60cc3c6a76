/*
 * Finds the homography that takes each frame's stars to those of a reference frame. It walks
 * outwards from the reference in both directions, and a vote between a frame and the last one
 * placed gives a first guess of the movement. That guess only predicts where the stars should be:
 * the final motion is fitted against the reference itself, so errors do not pile up along the
 * chain. A frame that fails gets a reason instead of a motion and is passed over as an anchor.
 */
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "palomir/foundation/check.hpp"
#include "palomir/merge/homography_fit.hpp"
#include "palomir/merge/stars.hpp"

namespace palomir::merge::detail {
namespace {

// Stars of each frame that take part in the vote between neighbours.
constexpr std::size_t kVoteStars = 150;
// Offsets are voted for in cells of 2 x 2 pixels.
constexpr double kVoteCell = 2.0;
// Rounding puts an offset at most half a cell from its cell's centre, so 1.5 cells cover the
// winning cell and its eight neighbours.
constexpr double kVoteReach = 1.5;
constexpr std::size_t kFewestVotes = 3;
constexpr double kStepRadius = 3.0;
constexpr std::size_t kStepInliers = 8;
constexpr double kStepThreshold = 1.5;
// Compared with a step between neighbours, the fit to the reference searches a little wider, 4
// pixels instead of 3, but is stricter about the result: 12 inliers instead of 8, within 1 pixel
// instead of 1.5.
constexpr double kReferenceRadius = 4.0;
constexpr std::size_t kReferenceInliers = 12;
constexpr double kReferenceThreshold = 1.0;
// The search radius of the vote is this share of the picture's diagonal.
constexpr double kDiagonalShare = 1.0 / 20.0;

using Cell = std::pair<long, long>;

// The homography that takes `frame`'s stars to `anchor`'s: a common shift
// found by a vote over star pairs, refined on mutual nearest matches. Empty
// when either list is empty or no shift gathers three votes.
std::optional<color::Matrix3> step_between(const FrameStars& frame, const FrameStars& anchor,
                                           double radius) {
    if (frame.empty() || anchor.empty()) {
        return std::nullopt;
    }
    // The vote looks at each pair of stars, so the limit holds it to 150 x 150 = 22,500 pairs. The
    // stars at the front of each list take part, so the order of the lists matters.
    const std::size_t frame_count = std::min(frame.size(), kVoteStars);
    const std::size_t anchor_count = std::min(anchor.size(), kVoteStars);
    std::map<Cell, std::size_t> votes;
    for (std::size_t s = 0; s < frame_count; ++s) {
        for (std::size_t t = 0; t < anchor_count; ++t) {
            const double dx = anchor[t].x - frame[s].x;
            const double dy = anchor[t].y - frame[s].y;
            if (std::hypot(dx, dy) <= radius) {
                // True pairs share nearly the same offset and gather in one place, while chance
                // pairs scatter. An offset of (7.2, -3.1) is divided to (3.6, -1.55) and votes for
                // cell (4, -2).
                ++votes[Cell{std::lround(dx / kVoteCell), std::lround(dy / kVoteCell)}];
            }
        }
    }
    const auto count_at = [&votes](long x, long y) {
        const auto found = votes.find(Cell{x, y});
        return found == votes.end() ? std::size_t{0} : found->second;
    };
    std::size_t best_count = 0;
    Cell best{0, 0};
    for (const auto& [cell, count] : votes) {
        // The votes of a true shift can straddle a cell border, so each cell is judged together
        // with its neighbours.
        std::size_t block = 0;
        for (long y = cell.second - 1; y <= cell.second + 1; ++y) {
            for (long x = cell.first - 1; x <= cell.first + 1; ++x) {
                block += count_at(x, y);
            }
        }
        // The strict comparison keeps the first of equally good cells in the map's sorted order,
        // so the choice is repeatable.
        if (block > best_count) {
            best_count = block;
            best = cell;
        }
    }
    if (best_count < kFewestVotes) {
        return std::nullopt;
    }
    double sum_x = 0;
    double sum_y = 0;
    std::size_t pairs = 0;
    for (std::size_t s = 0; s < frame_count; ++s) {
        for (std::size_t t = 0; t < anchor_count; ++t) {
            const double dx = anchor[t].x - frame[s].x;
            const double dy = anchor[t].y - frame[s].y;
            // Averages the offsets around the winning cell for a shift finer than the 2-pixel
            // grid. The pairs that voted in the block pass this test, so `pairs` is at least 3 and
            // the division is defined.
            if (std::abs(dx / kVoteCell - static_cast<double>(best.first)) <= kVoteReach &&
                std::abs(dy / kVoteCell - static_cast<double>(best.second)) <= kVoteReach) {
                sum_x += dx;
                sum_y += dy;
                ++pairs;
            }
        }
    }
    const double shift_x = sum_x / static_cast<double>(pairs);
    const double shift_y = sum_y / static_cast<double>(pairs);
    std::vector<std::optional<Point>> predicted;
    predicted.reserve(frame.size());
    // The refinement uses the whole list, not just the stars that voted.
    for (const Star& star : frame) {
        predicted.push_back(Point{.x = star.x + shift_x, .y = star.y + shift_y});
    }
    const std::vector<FeatureMatch> matches = match_stars(frame, predicted, anchor, kStepRadius);
    if (const std::optional<HomographyFit> fit =
            ransac_homography(matches, kStepInliers, kStepThreshold)) {
        return fit->homography;
    }
    // Too few matches for a homography do not fail the step: the voted shift alone is still good
    // enough as a prediction.
    color::Matrix3 shift = color::Matrix3::identity();
    shift.elements[2] = shift_x;
    shift.elements[5] = shift_y;
    return shift;
}

}  // namespace

std::vector<SkyMotion> sky_motions(std::span<const FrameStars> stars, std::size_t reference,
                                   double diagonal) {
    PALOMIR_CHECK(reference < stars.size(), "the reference is one of the frames");
    std::vector<SkyMotion> motions(stars.size());
    // The reference maps to itself, and its full star count is reported as matched, taken before
    // fixed stars are dropped.
    motions[reference] = SkyMotion{.motion = color::Matrix3::identity(),
                                   .reason = {},
                                   .matched = stars[reference].size(),
                                   .rms = 0.0};
    if (stars.size() == 1) {
        return motions;
    }
    const std::vector<FrameStars> lists = drop_fixed_stars(stars, reference);
    // For a diagonal of 5000 pixels the vote accepts shifts of up to 250.
    const double radius = diagonal * kDiagonalShare;
    const FrameStars& reference_stars = lists[reference];
    const auto n = static_cast<std::ptrdiff_t>(stars.size());
    // The index is signed so that the walk towards the first frame can end at -1, where an
    // unsigned one would wrap around.
    for (const std::ptrdiff_t direction : {std::ptrdiff_t{-1}, std::ptrdiff_t{1}}) {
        // Both walks start afresh from the reference, so a failure on one side does not affect the
        // other.
        std::size_t anchor = reference;
        color::Matrix3 anchor_motion = color::Matrix3::identity();
        for (std::ptrdiff_t l = static_cast<std::ptrdiff_t>(reference) + direction; l >= 0 && l < n;
             l += direction) {
            const auto frame = static_cast<std::size_t>(l);
            SkyMotion& outcome = motions[frame];
            const std::optional<color::Matrix3> step =
                step_between(lists[frame], lists[anchor], radius);
            if (!step) {
                outcome.reason = k_stars_did_not_move_together;
                // The anchor stays where it was, so the next frame is compared across a wider gap
                // but with the same search radius.
                continue;
            }
            // The step applies first, from the frame to the anchor, then the anchor's motion on to
            // the reference. The other order would mix the two coordinate systems.
            const color::Matrix3 chained = anchor_motion * *step;
            std::vector<std::optional<Point>> predicted;
            predicted.reserve(lists[frame].size());
            for (const Star& star : lists[frame]) {
                // A star that cannot be mapped stays in the list as an empty entry, so predictions
                // and stars keep the same indices.
                predicted.push_back(map_point(chained, star.x, star.y));
            }
            const std::vector<FeatureMatch> matches =
                match_stars(lists[frame], predicted, reference_stars, kReferenceRadius);
            const std::optional<HomographyFit> fit =
                ransac_homography(matches, kReferenceInliers, kReferenceThreshold);
            if (!fit) {
                outcome.reason = k_too_few_stars_matched;
                continue;
            }
            outcome = SkyMotion{.motion = fit->homography,
                                .reason = {},
                                .matched = fit->inlier_count,
                                .rms = fit->rms};
            // The anchor and its motion change together, and only after a successful fit, so that
            // the chain is built on frames tied to the reference.
            anchor = frame;
            anchor_motion = fit->homography;
        }
    }
    return motions;
}

}  // namespace palomir::merge::detail
