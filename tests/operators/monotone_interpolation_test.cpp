#include "palomir/operators/monotone_interpolation.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace palomir::operators::detail {
namespace {

struct Case {
    const char* name;
    std::vector<double> xs;
    std::vector<double> ys;
    std::vector<double> tangents;
    double tolerance;
};

TEST(MonotoneTangents, WorkedCases) {
    const std::vector<Case> cases = {
        {"two points take their secant", {0.25, 0.75}, {0.1, 0.6}, {1.0, 1.0}, 1e-15},
        {"a flat interval flattens both its ends", {0, 1, 2, 3}, {0, 1, 1, 2}, {1, 0, 0, 1}, 0.0},
        {"points on a line keep its slope",
         {-2, -0.5, 1, 4, 4.5},
         {5, 2, -1, -7, -8},
         {-2, -2, -2, -2, -2},
         1e-15},
        // The shallow first and last intervals sit between steep neighbours:
        // limiting pulls their tangents back onto the circle a² + b² = 9.
        {"steep neighbours are limited",
         {0, 1, 2, 3},
         {0, 0.01, 1, 1.01},
         {0.00059988003598800, 0.0299940017994002, 0.0299940017994002, 0.00059988003598800},
         1e-15},
        // A local maximum: the interior tangent is 0, not the mean of +1 and -1.
        {"an extremum has a flat tangent", {0, 1, 2}, {0, 1, 0}, {1, 0, -1}, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> m = monotone_tangents(c.xs, c.ys);
        ASSERT_EQ(m.size(), c.tangents.size());
        for (std::size_t i = 0; i < m.size(); ++i) {
            EXPECT_NEAR(m[i], c.tangents[i], c.tolerance) << "point " << i;
        }
    }
}

TEST(MonotoneTangents, LimitedIntervalsEndOnTheCircleOfRadiusThree) {
    const std::vector<double> xs = {0, 1, 2, 3};
    const std::vector<double> ys = {0, 0.01, 1, 1.01};
    const std::vector<double> m = monotone_tangents(xs, ys);
    const double d0 = 0.01;
    EXPECT_NEAR((m[0] / d0) * (m[0] / d0) + (m[1] / d0) * (m[1] / d0), 9.0, 1e-9);
}

// A secant of 1e-300 beside a steep neighbour overflows the ratio m/d; the
// tangents must still come out finite and keep the curve monotone.
TEST(MonotoneTangents, ATinySecantBesideASteepOneStaysFinite) {
    const std::vector<double> xs = {0, 0.5, 0.5 + 1e-10, 1};
    const std::vector<double> ys = {0, 1e-300, 1, 1};
    const std::vector<double> m = monotone_tangents(xs, ys);
    ASSERT_EQ(m.size(), 4u);
    for (std::size_t i = 0; i < m.size(); ++i) {
        EXPECT_TRUE(std::isfinite(m[i])) << "point " << i << ": " << m[i];
        EXPECT_GE(m[i], 0.0) << "point " << i;
    }
    // Within the circle for the tiny interval: the tangent at its right end is
    // at most three times its secant.
    EXPECT_LE(m[1], 3.0 * 2e-300 * (1 + 1e-12));
    EXPECT_GT(m[1], 0.0);
    EXPECT_EQ(m[3], 0.0);
}

TEST(MonotoneTangents, NeedsTwoPointsAndOneOutputPerInput) {
    const std::vector<double> one = {0.0};
    const std::vector<double> two = {0.0, 1.0};
    const std::vector<double> three = {0.0, 1.0, 2.0};
    const char* report =
        "assertion failed: count >= 2 && ys.size\\(\\) == count: a monotone interpolation has at "
        "least two points";
    EXPECT_DEATH(monotone_tangents(one, one), report);
    EXPECT_DEATH(monotone_tangents(two, three), report);
    EXPECT_DEATH(monotone_tangents(three, two), report);
}

TEST(MonotoneTangents, InputsThatDoNotIncreaseAreAContractFailure) {
    const std::vector<double> ys = {0.0, 0.5, 1.0};
    const char* report =
        "assertion failed: xs\\[i \\+ 1\\] > xs\\[i\\]: the inputs of a monotone interpolation "
        "increase";
    EXPECT_DEATH(monotone_tangents(std::vector<double>{0.0, 0.5, 0.5}, ys), report);
    EXPECT_DEATH(monotone_tangents(std::vector<double>{0.0, 0.6, 0.5}, ys), report);
    EXPECT_DEATH(monotone_tangents(std::vector<double>{0.0, NAN, 1.0}, ys), report);
}

}  // namespace
}  // namespace palomir::operators::detail
