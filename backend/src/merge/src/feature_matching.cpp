#include <cstddef>
#include <limits>

#include "palomir/merge/features.hpp"

namespace palomir::merge::detail {
namespace {

// A match must be this much nearer than the second nearest (in squared
// descriptor distance, 0.7 in plain distance).
constexpr double kRatio = 0.49;

// Sum of squared differences, in eight lanes summed pairwise, so the order of
// the additions is fixed and the loop vectorises.
float descriptor_distance(const Feature& a, const Feature& b) {
    float lanes[8] = {};
    for (std::size_t q = 0; q < 8; ++q) {
        for (std::size_t k = 0; k < 8; ++k) {
            const float d = a.descriptor[q * 8 + k] - b.descriptor[q * 8 + k];
            lanes[k] += d * d;
        }
    }
    return ((lanes[0] + lanes[1]) + (lanes[2] + lanes[3])) +
           ((lanes[4] + lanes[5]) + (lanes[6] + lanes[7]));
}

}  // namespace

std::vector<FeatureMatch> match_features(std::span<const Feature> first,
                                         std::span<const Feature> second) {
    if (second.size() < 2 || first.empty()) {
        return {};
    }
    constexpr float kFar = std::numeric_limits<float>::infinity();
    // For each feature of the second list, its nearest of the first list (the
    // first on ties), found in the same sweep as the first list's nearest.
    std::vector<float> back_distance(second.size(), kFar);
    std::vector<std::size_t> back_nearest(second.size(), first.size());
    std::vector<std::size_t> nearest(first.size());
    std::vector<float> nearest_distance(first.size());
    std::vector<float> second_distance(first.size());
    std::vector<float> row(second.size());
    for (std::size_t i = 0; i < first.size(); ++i) {
        for (std::size_t j = 0; j < second.size(); ++j) {
            row[j] = descriptor_distance(first[i], second[j]);
        }
        std::size_t best = 0;
        float best_distance = kFar;
        float runner_up = kFar;
        for (std::size_t j = 0; j < second.size(); ++j) {
            const float d = row[j];
            if (d < best_distance) {
                runner_up = best_distance;
                best_distance = d;
                best = j;
            } else if (d < runner_up) {
                runner_up = d;
            }
            if (d < back_distance[j]) {
                back_distance[j] = d;
                back_nearest[j] = i;
            }
        }
        nearest[i] = best;
        nearest_distance[i] = best_distance;
        second_distance[i] = runner_up;
    }
    std::vector<FeatureMatch> matches;
    for (std::size_t i = 0; i < first.size(); ++i) {
        const std::size_t j = nearest[i];
        if (static_cast<double>(nearest_distance[i]) <
                kRatio * static_cast<double>(second_distance[i]) &&
            back_nearest[j] == i) {
            matches.push_back({first[i].x, first[i].y, second[j].x, second[j].y, 1.0});
        }
    }
    return matches;
}

}  // namespace palomir::merge::detail
