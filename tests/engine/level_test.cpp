#include "palomir/engine/level.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

#include "death_pattern.hpp"

namespace palomir::engine {
namespace {

// Each pixel `shade` at its centre, measured from the picture's centre.
LevelPicture draw(std::uint32_t width, std::uint32_t height,
                  const std::function<float(double x, double y)>& shade) {
    LevelPicture picture{width, height, std::vector<float>(std::size_t{width} * height)};
    for (std::uint32_t row = 0; row < height; ++row) {
        for (std::uint32_t column = 0; column < width; ++column) {
            picture.lightness[std::size_t{row} * width + column] =
                shade(column + 0.5 - width / 2.0, row + 0.5 - height / 2.0);
        }
    }
    return picture;
}

double radians(double degrees) { return degrees * std::numbers::pi / 180.0; }

// An antialiased step from 0.2 to 0.8 at `t` = 0, one pixel wide.
float step(double t) { return static_cast<float>(0.2 + 0.6 * std::clamp(t + 0.5, 0.0, 1.0)); }

// Bands of 0.2 and 0.8, 40 pixels each, with antialiased edges.
float stripe(double t) {
    const double u = std::fmod(t + 8000.0, 80.0);
    return static_cast<float>(0.2 + 0.6 * (std::clamp(u - 39.5, 0.0, 1.0) -
                                           std::clamp(u - 79.5, 0.0, 1.0) +
                                           std::clamp(0.5 - u, 0.0, 1.0)));
}

// Positive `degrees` turns a horizontal line to descend to the right.
LevelPicture horizontal_stripes(double degrees) {
    const double a = radians(degrees);
    return draw(240, 180,
                [a](double x, double y) { return stripe(y * std::cos(a) - x * std::sin(a)); });
}

LevelPicture vertical_stripes(double degrees) {
    const double a = radians(degrees);
    return draw(240, 180,
                [a](double x, double y) { return stripe(x * std::cos(a) + y * std::sin(a)); });
}

TEST(EstimateLevel, FindsTheTurnOfSlantedLines) {
    struct Case {
        const char* name;
        LevelPicture picture;
        double expected;
    };
    const Case cases[] = {
        {"horizontal lines descending to the right", horizontal_stripes(2.0), -2.0},
        {"horizontal lines rising to the right", horizontal_stripes(-2.0), 2.0},
        {"level horizontal lines", horizontal_stripes(0.0), 0.0},
        {"steeply slanted horizontal lines", horizontal_stripes(-8.5), 8.5},
        {"vertical lines turned clockwise", vertical_stripes(3.0), -3.0},
        {"vertical lines turned anticlockwise", vertical_stripes(-8.5), 8.5},
    };
    for (const Case& c : cases) {
        const std::optional<double> level = estimate_level(c.picture);
        ASSERT_TRUE(level.has_value()) << c.name;
        EXPECT_NEAR(*level, c.expected, 0.15) << c.name;
    }
}

TEST(EstimateLevel, PicturesNarrowerThanNinePixelsAreNotExamined) {
    // A step slanted by 0.7° along the long side: levelled in a picture nine
    // pixels across, not in one of eight.
    const double a = radians(0.7);
    const auto across_rows = [a](double x, double y) {
        return step(y * std::cos(a) - x * std::sin(a));
    };
    const auto across_columns = [a](double x, double y) {
        return step(x * std::cos(a) + y * std::sin(a));
    };
    for (const LevelPicture& picture : {draw(200, 9, across_rows), draw(9, 200, across_columns)}) {
        const std::optional<double> level = estimate_level(picture);
        ASSERT_TRUE(level.has_value()) << picture.width << "x" << picture.height;
        EXPECT_NEAR(*level, -0.7, 0.15) << picture.width << "x" << picture.height;
    }
    EXPECT_FALSE(estimate_level(draw(200, 8, across_rows)).has_value());
    EXPECT_FALSE(estimate_level(draw(8, 200, across_columns)).has_value());
}

TEST(EstimateLevel, GivesNothingWithoutOneClearDirection) {
    struct Case {
        const char* name;
        LevelPicture picture;
    };
    const Case cases[] = {
        {"a uniform picture", draw(240, 180, [](double, double) { return 0.5f; })},
        // Below the gradient floor everywhere.
        {"a faint gradient",
         draw(240, 180, [](double x, double) { return 0.5f + float(x) * 1e-4f; })},
        // Lines at +3° and -3° of equal weight.
        {"crossing lines", draw(240, 180,
                                [](double x, double y) {
                                    const double a = radians(3.0);
                                    return 0.5f * (stripe(y * std::cos(a) - x * std::sin(a)) +
                                                   stripe(y * std::cos(a) + x * std::sin(a)));
                                })},
        // One short dash: a single line too weak to count.
        {"a short dash", draw(240, 180,
                              [](double x, double y) {
                                  return std::abs(x) < 18.0 && std::abs(y) < 1.0 ? 0.9f : 0.3f;
                              })},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(estimate_level(c.picture).has_value()) << c.name;
    }
}

TEST(DetectLines, ReportsAnglesVotesAndOffsetsAndSkipsWeakLines) {
    // 200 points on the line y = 60 + x·tan 3° across a 200 × 100 extent.
    std::vector<detail::EdgePoint> points;
    for (int x = 0; x < 200; ++x) {
        points.push_back({double(x), 60.0 + x * std::tan(radians(3.0)), 3.0});
    }
    const std::vector<detail::DetectedLine> lines = detail::detect_lines(points, 200.0, 100.0);
    ASSERT_FALSE(lines.empty());
    EXPECT_NEAR(lines[0].angle, 3.0, 0.15);
    EXPECT_GE(lines[0].votes, 190.0);
    // At x = 100 the line lies at y ≈ 65.2, 15.2 below the centre line of 50.
    EXPECT_NEAR(lines[0].offset, 15.2 / 50.0, 0.03);

    // 15 votes stay below 8 % of the extent along the lines.
    points.resize(15);
    EXPECT_TRUE(detail::detect_lines(points, 200.0, 100.0).empty());
}

TEST(EstimateLevelDeathTest, APictureWithoutAValueForEachPixelIsAContractFailure) {
    const LevelPicture picture{10, 10, std::vector<float>(99, 0.5f)};
    EXPECT_DEATH((void)estimate_level(picture),
                 palomir::testing::contract_report(
                     "picture.lightness.size() == std::size_t{picture.width} * picture.height",
                     "a level picture holds a value per pixel"));
}

}  // namespace
}  // namespace palomir::engine
