#pragma once

// Distinctive points of a picture's luminance with descriptors that survive a
// turn of the picture, and the matching of two frames' points. Positions are in
// the picture's pixel coordinates, where the centre of pixel (column i, row j)
// is (i + 0.5, j + 0.5). Pure functions without failure, single-threaded: any
// thread may call them.

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "palomir/merge/luminance.hpp"

namespace palomir::merge::detail {

struct Feature {
    double x = 0;
    double y = 0;
    // Direction of the local brightness gradient, radians from atan2.
    double angle = 0;
    // 8 x 8 blurred log-luminance samples around the point, turned by `angle`,
    // row by row; mean 0 and standard deviation 1.
    std::array<float, 64> descriptor{};
};

// One correspondence: a point of the first frame and a point of the second.
struct FeatureMatch {
    double x1 = 0;
    double y1 = 0;
    double x2 = 0;
    double y2 = 0;
    // How much the match counts in a fit; matched features weigh 1.
    double weight = 1;
};

// At most `wanted` features of a linear luminance picture, the most isolated
// first (each stronger corner keeps its neighbourhood clear of weaker ones).
// Empty for a picture narrower or lower than 53 pixels, or when none is wanted.
std::vector<Feature> find_features(const Luminance& luminance, std::size_t wanted);

// The pairs of features that are each other's nearest (sum of squared
// descriptor differences) and clearly nearer than the second nearest, in the
// order of `first`. Empty when `second` has fewer than two features.
std::vector<FeatureMatch> match_features(std::span<const Feature> first,
                                         std::span<const Feature> second);

}  // namespace palomir::merge::detail
