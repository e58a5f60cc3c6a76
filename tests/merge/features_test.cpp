#include "palomir/merge/features.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "palomir/color/matrix.hpp"
#include "palomir/merge/homography_fit.hpp"
#include "test_pictures.hpp"

namespace palomir::merge::detail {
namespace {

using testing::add_gaussian_noise;
using testing::rotation_about;
using testing::textured_picture;
using testing::translation;
using testing::warp;

// Matches between a picture and its turned, shifted, noisy copy: the share
// that agrees with the true mapping to within 1.5 pixels, and how many there
// are (out of 300 features a side).
constexpr double kAgreeingShareFloor = 0.95;
constexpr std::size_t kMatchCountFloor = 190;

Luminance flat_luminance(std::uint32_t width, std::uint32_t height, float value) {
    return {width, height, std::vector<float>(std::size_t{width} * height, value)};
}

// A bright square of side `side` with its top-left pixel at (x0, y0).
void add_square(Luminance& picture, std::uint32_t x0, std::uint32_t y0, std::uint32_t side,
                float value) {
    for (std::uint32_t y = y0; y < y0 + side; ++y) {
        for (std::uint32_t x = x0; x < x0 + side; ++x) {
            picture.values[std::size_t{y} * picture.width + x] = value;
        }
    }
}

TEST(FindFeatures, PicturesTooSmallOrNothingWantedGiveNone) {
    EXPECT_TRUE(find_features(textured_picture(52, 1000, 3), 100).empty());
    EXPECT_TRUE(find_features(textured_picture(1000, 52, 3), 100).empty());
    EXPECT_TRUE(find_features(textured_picture(200, 200, 3), 0).empty());
    EXPECT_TRUE(find_features(Luminance{}, 10).empty());
}

TEST(FindFeatures, SmallestPictureHasOnePlaceForAFeature) {
    // A small bright blob centred on the middle pixel: only column 26, row 26
    // lies 26 pixels from every edge.
    Luminance picture = flat_luminance(53, 53, 0.05f);
    add_square(picture, 25, 25, 3, 0.5f);
    const std::vector<Feature> features = find_features(picture, 10);
    ASSERT_EQ(features.size(), 1u);
    EXPECT_NEAR(features[0].x, 26.5, 1e-4);
    EXPECT_NEAR(features[0].y, 26.5, 1e-4);
    EXPECT_TRUE(find_features(textured_picture(53, 53, 9), 10).size() <= 1);
}

TEST(FindFeatures, FlatPictureHasNoFeatures) {
    EXPECT_TRUE(find_features(flat_luminance(120, 90, 0.3f), 50).empty());
    EXPECT_TRUE(find_features(flat_luminance(120, 90, 0.0f), 50).empty());
}

TEST(FindFeatures, EquallyStrongCornersComeBeforeWeakerIsolatedOnes) {
    // Two equal blobs 40 pixels apart and a weaker one far from both. The second
    // equal blob is not suppressed by the first, so it comes before the weaker
    // blob even though that one lies farther from everything.
    // Blobs of 3 x 3 pixels have one corner strength peak, at their middle.
    Luminance picture = flat_luminance(300, 120, 0.05f);
    add_square(picture, 41, 61, 3, 0.6f);
    add_square(picture, 81, 61, 3, 0.6f);
    add_square(picture, 241, 61, 3, 0.1f);
    const std::vector<Feature> features = find_features(picture, 2);
    ASSERT_EQ(features.size(), 2u);
    EXPECT_NEAR(features[0].x, 42.5, 1e-4);
    EXPECT_NEAR(features[1].x, 82.5, 1e-4);
    EXPECT_NEAR(features[0].y, 62.5, 1e-4);
    EXPECT_NEAR(features[1].y, 62.5, 1e-4);

    const std::vector<Feature> three = find_features(picture, 3);
    ASSERT_EQ(three.size(), 3u);
    EXPECT_NEAR(three[2].x, 242.5, 1e-4);
}

TEST(FindFeatures, DescriptorsAreNormalisedAndFeaturesInsideTheBorder) {
    const Luminance picture = textured_picture(320, 240, 5);
    const std::vector<Feature> features = find_features(picture, 150);
    ASSERT_EQ(features.size(), 150u);
    for (const Feature& feature : features) {
        EXPECT_GE(feature.x, 26.0);
        EXPECT_LE(feature.x, 320.0 - 26.0);
        EXPECT_GE(feature.y, 26.0);
        EXPECT_LE(feature.y, 240.0 - 26.0);
        double sum = 0;
        double squares = 0;
        for (const float value : feature.descriptor) {
            sum += value;
            squares += double{value} * value;
        }
        EXPECT_NEAR(sum / 64.0, 0.0, 1e-5);
        EXPECT_NEAR(squares / 64.0, 1.0, 1e-5);
    }
}

TEST(FindFeatures, MatchesOfATurnedShiftedNoisyCopyAgreeWithTheTrueMapping) {
    const Luminance picture = textured_picture(640, 480, 21);
    // copy(p) = picture(to_picture(p)): the copy is the picture turned by 8
    // degrees and shifted; points of the picture map onto the copy by the inverse.
    const color::Matrix3 to_picture = translation(13.4, -7.8) * rotation_about(320, 240, 8.0);
    testing::WarpedPicture copy = warp(picture, to_picture, 640, 480, 0.1f);
    add_gaussian_noise(copy.picture.values, 0.004, 77);

    const std::vector<Feature> first = find_features(picture, 300);
    const std::vector<Feature> second = find_features(copy.picture, 300);
    const std::vector<FeatureMatch> matches = match_features(first, second);
    const color::Matrix3 to_copy = *color::inverse(to_picture);
    std::size_t agreeing = 0;
    for (const FeatureMatch& match : matches) {
        EXPECT_EQ(match.weight, 1.0);
        agreeing += reprojection_distance(to_copy, match) <= 1.5 ? 1 : 0;
    }
    const double share = matches.empty() ? 0.0 : static_cast<double>(agreeing) / matches.size();
    RecordProperty("matches", static_cast<int>(matches.size()));
    RecordProperty("agreeing", static_cast<int>(agreeing));
    EXPECT_GE(matches.size(), kMatchCountFloor);
    EXPECT_GE(share, kAgreeingShareFloor) << agreeing << " of " << matches.size();
}

Feature with_descriptor(double x, std::initializer_list<float> leading) {
    Feature feature;
    feature.x = x;
    feature.y = -x;
    std::size_t i = 0;
    for (const float value : leading) {
        feature.descriptor[i++] = value;
    }
    return feature;
}

TEST(MatchFeatures, SecondListOfOneFeatureGivesNothing) {
    const std::vector<Feature> first{with_descriptor(1, {1.0f})};
    const std::vector<Feature> second{with_descriptor(2, {1.0f})};
    EXPECT_TRUE(match_features(first, second).empty());
    EXPECT_TRUE(match_features(second, std::vector<Feature>{}).empty());
}

TEST(MatchFeatures, KeepsMutualClearlyNearestPairsInTheFirstListsOrder) {
    // Squared distances: a-p 0.01, a-q 4.01; b-p 0.04 (but p's nearest is a);
    // c-q 1 and c-s 1.96 (q is c's and c is q's nearest, but not clearly:
    // 1 >= 0.49 x 1.96); d-r 0.25, d-p 9.
    const std::vector<Feature> first{
        with_descriptor(1, {0.0f, 0.0f, 0.1f}),
        with_descriptor(2, {0.0f, 0.0f, 0.2f}),
        with_descriptor(3, {2.0f, 1.0f, 0.0f}),
        with_descriptor(4, {0.0f, 3.0f, 0.0f}),
    };
    const std::vector<Feature> second{
        with_descriptor(10, {0.0f, 0.0f, 0.0f}),   // p
        with_descriptor(20, {2.0f, 0.0f, 0.0f}),   // q
        with_descriptor(30, {0.0f, 3.5f, 0.0f}),   // r
        with_descriptor(40, {2.0f, -0.4f, 0.0f}),  // s
    };
    const std::vector<FeatureMatch> matches = match_features(first, second);
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].x1, 1.0);
    EXPECT_EQ(matches[0].y1, -1.0);
    EXPECT_EQ(matches[0].x2, 10.0);
    EXPECT_EQ(matches[0].y2, -10.0);
    EXPECT_EQ(matches[1].x1, 4.0);
    EXPECT_EQ(matches[1].x2, 30.0);
}

TEST(MatchFeatures, TiesGoToTheFirstFeature) {
    // Two identical features in the first list: the second list's feature names
    // the first of them as its nearest, so only that one can match.
    const std::vector<Feature> first{with_descriptor(1, {1.0f}), with_descriptor(2, {1.0f})};
    const std::vector<Feature> second{with_descriptor(10, {1.0f}), with_descriptor(20, {-5.0f})};
    const std::vector<FeatureMatch> matches = match_features(first, second);
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].x1, 1.0);
    EXPECT_EQ(matches[0].x2, 10.0);
}

}  // namespace
}  // namespace palomir::merge::detail
