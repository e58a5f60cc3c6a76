/*
 * Checks the curve through a set of points under three interpolation rules, from the sorted inputs
 * and outputs through the tangent at each point to the value at an input. Between the points a
 * value follows from the two neighbouring tangents; beyond them the curve goes on with slope 1,
 * and with fewer than two points it is the identity. Hand-worked cases fix the tangents of each
 * rule, and random point sets check properties that must hold in general. Exact comparison is used
 * where the arithmetic must not round, a tolerance elsewhere.
 */
#include "palomir/style/curve_geometry.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

namespace palomir::style {
namespace {

using Values = std::vector<double>;

// Tests of behaviour common to all rules loop over this list, so a new rule is covered by them
// only once it is added here.
constexpr CurveInterpolation kAllInterpolations[] = {CurveInterpolation::monotoneSpline,
                                                     CurveInterpolation::cubicSpline,
                                                     CurveInterpolation::hermiteSpline};

// Each point gets a fresh id, so two calls with the same places give points that do not compare
// equal.
std::vector<CurvePoint> pointsAt(const std::vector<std::pair<double, double>>& places) {
    std::vector<CurvePoint> points;
    for (const auto& [x, y] : places) {
        points.emplace_back(QUuid::createUuid(), x, y);
    }
    return points;
}

CurveGeometry geometry(const std::vector<std::pair<double, double>>& places,
                       CurveInterpolation interpolation) {
    return CurveGeometry(pointsAt(places), interpolation);
}

void expectValuesNear(const Values& actual, const Values& expected, double tolerance) {
    // The sizes must agree before the loop, which indexes both lists. A failure here leaves only
    // this helper; the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_NEAR(actual[i], expected[i], tolerance) << "at index " << i;
    }
}

TEST(CurvePoint, EqualityNeedsTheSameIdAndPlace) {
    const QUuid id = QUuid::createUuid();
    const CurvePoint point(id, 0.25, 0.5);
    EXPECT_EQ(point, CurvePoint(id, 0.25, 0.5));
    EXPECT_NE(point, CurvePoint(QUuid::createUuid(), 0.25, 0.5));
    CurvePoint moved = point;
    moved.y = 0.75;
    EXPECT_NE(moved, point);
    EXPECT_EQ(moved.id(), id);
}

TEST(CurveGeometry, FewerThanTwoPointsGiveTheIdentity) {
    const CurveGeometry none({}, CurveInterpolation::cubicSpline);
    EXPECT_TRUE(none.xs().empty());
    EXPECT_TRUE(none.ys().empty());
    EXPECT_TRUE(none.tangents().empty());
    EXPECT_EQ(none.value(0.3), 0.3);

    for (const CurveInterpolation interpolation : kAllInterpolations) {
        const CurveGeometry one = geometry({{0.2, 0.8}}, interpolation);
        EXPECT_EQ(one.xs(), Values{0.2});
        EXPECT_EQ(one.ys(), Values{0.8});
        EXPECT_EQ(one.tangents(), Values{1.0});
        EXPECT_EQ(one.value(0.5), 0.5);
        // The curve ignores even the point itself: at 0.2 it gives 0.2 and not the point's 0.8.
        EXPECT_EQ(one.value(0.2), 0.2);
    }
}

TEST(CurveGeometry, TwoPointsGiveTheirLineAndSlopeOneBeyondThem) {
    struct Case {
        double x;
        double y;
    };
    const std::vector<Case> cases = {{0.25, 0.25}, {-0.5, -0.5}, {1.5, 1.5}, {0, 0}, {1, 1}};
    for (const CurveInterpolation interpolation : kAllInterpolations) {
        SCOPED_TRACE(static_cast<int>(interpolation));
        const CurveGeometry line = geometry({{0, 0}, {1, 1}}, interpolation);
        EXPECT_EQ(line.tangents(), (Values{1, 1}));
        for (const Case& c : cases) {
            EXPECT_DOUBLE_EQ(line.value(c.x), c.y) << "at " << c.x;
        }
        // Outside the points the slope is 1 whatever the tangents are.
        const CurveGeometry steep = geometry({{0.25, 0.125}, {0.5, 1.125}}, interpolation);
        // The secant is 1 / 0.25 = 4, yet outside the points the slope is 1: 0.125 - 0.25 = -0.125
        // at 0, and 1.125 + 0.5 = 1.625 at 1. These are all exact binary fractions.
        EXPECT_EQ(steep.tangents(), (Values{4, 4}));
        EXPECT_DOUBLE_EQ(steep.value(0), -0.125);
        EXPECT_DOUBLE_EQ(steep.value(1), 1.625);
        EXPECT_DOUBLE_EQ(steep.value(0.375), 0.625);
    }
}

TEST(CurveGeometry, SortsStablyByX) {
    const std::vector<CurvePoint> given =
        pointsAt({{0.8, 0.9}, {0.1, 0.3}, {0.5, 0.2}, {0.5, 0.7}});
    const CurveGeometry fromGiven(given, CurveInterpolation::hermiteSpline);
    EXPECT_EQ(fromGiven.xs(), (Values{0.1, 0.5, 0.5, 0.8}));
    EXPECT_EQ(fromGiven.ys(), (Values{0.3, 0.2, 0.7, 0.9}));

    // Swapping the two points at 0.5 must swap their outputs too. A sort that ordered ties by y
    // would pass the check above but not this one.
    const std::vector<CurvePoint> swapped = {given[0], given[1], given[3], given[2]};
    EXPECT_EQ(CurveGeometry(swapped, CurveInterpolation::hermiteSpline).ys(),
              (Values{0.3, 0.7, 0.2, 0.9}));

    const auto sorted = pointsAt({{0, 0.1}, {0.3, 0.5}, {0.6, 0.4}, {1, 1}});
    const std::vector<CurvePoint> shuffled = {sorted[2], sorted[0], sorted[3], sorted[1]};
    for (const CurveInterpolation interpolation : kAllInterpolations) {
        const CurveGeometry a(sorted, interpolation);
        const CurveGeometry b(shuffled, interpolation);
        // These inputs are distinct, so both orders sort to the same list and the same arithmetic
        // follows; the results can be compared exactly.
        EXPECT_EQ(a.xs(), b.xs());
        EXPECT_EQ(a.ys(), b.ys());
        EXPECT_EQ(a.tangents(), b.tangents());
    }
}

TEST(CurveGeometry, MonotoneRuleIsFlatBesideAFlatSegment) {
    const CurveGeometry curve =
        geometry({{0, 0}, {0.5, 0.5}, {0.6, 0.5}, {1, 1}}, CurveInterpolation::monotoneSpline);
    // The middle segment's secant is 0 while its neighbours' are 1 and 1.25. A tangent other than
    // 0 at either end would bend the curve away from 0.5 between them.
    EXPECT_EQ(curve.tangents()[1], 0.0);
    EXPECT_EQ(curve.tangents()[2], 0.0);
    for (double x = 0.5; x < 0.6; x += 0.01) {
        EXPECT_DOUBLE_EQ(curve.value(x), 0.5) << "at " << x;
    }
}

TEST(CurveGeometry, MonotoneLimiterScalesOnlyTheSegmentThatWouldOvershoot) {
    const CurveGeometry curve =
        geometry({{0, 0}, {0.1, 1}, {1, 1.1}}, CurveInterpolation::monotoneSpline);
    const Values& t = curve.tangents();
    ASSERT_EQ(t.size(), 3u);
    // The secants are 10 and about 0.111, so the middle tangent starts as their mean, about 5.06.
    // Against the first secant that is a ratio of 0.51 and stays; against the second it is 45.5,
    // so that segment's pair is scaled by 3 / 45.51, about 0.0659.
    EXPECT_DOUBLE_EQ(t[0], 10.0);
    EXPECT_NEAR(t[1], 0.33325, 5e-6);
    EXPECT_NEAR(t[2], 0.0073242, 5e-8);
    // The second segment's pair now lies on the circle of radius 3.
    const double secant = 0.1 / 0.9;
    EXPECT_NEAR(std::pow(t[1] / secant, 2) + std::pow(t[2] / secant, 2), 9.0, 1e-12);
}

TEST(CurveGeometry, MonotoneRuleLimitsSegmentsInAscendingOrder) {
    // Secants 1, 20 and 400: the second tangent is limited by the first
    // segment and then, as that left it, by the second.
    const CurveGeometry curve =
        geometry({{0, 0}, {1, 1}, {2, 21}, {3, 421}}, CurveInterpolation::monotoneSpline);
    // The tangents start as 1, 10.5, 210 and 400. The first segment scales its pair by about
    // 0.284, which leaves 2.99 at the second point; the next scales that and 210 by about 0.286,
    // to 0.853 and 59.99. The last segment's ratios are 0.15 and 1, so it stays as it is. Another
    // order would give other numbers.
    expectValuesNear(curve.tangents(),
                     {0.2844272778839863, 0.8531955598112212, 59.99393350445291, 400.0}, 1e-12);
}

TEST(CurveGeometry, MonotoneRuleIsFlatAtALocalExtremum) {
    const CurveGeometry peak =
        geometry({{0, 0}, {0.5, 1}, {1, 0}}, CurveInterpolation::monotoneSpline);
    // The secants 2 and -2 differ in sign, so the peak gets tangent 0 and the curve turns there
    // without passing 1.
    EXPECT_EQ(peak.tangents(), (Values{2, 0, -2}));
    for (const double x : {0.3, 0.45, 0.55, 0.7}) {
        EXPECT_LE(peak.value(x), 1.0) << "at " << x;
    }
}

TEST(CurveGeometry, TheThreeRulesOnTheSamePoints) {
    const std::vector<std::pair<double, double>> places = {{0, 0}, {0.25, 0.4}, {0.5, 0.6}, {1, 1}};
    struct Case {
        CurveInterpolation interpolation;
        Values tangents;
        double tangentTolerance;
        double valueAt0375;
        double valueTolerance;
    };
    // The secants are 1.6, 0.8 and 0.8. The input 0.375 is the middle of the second segment, where
    // the value is the mean output plus an eighth of the width times the difference of the
    // tangents: 0.5 + 0.25 / 8 * (1.2 - 0.8) = 0.5125. The cubic rule's tangents give 0.516304 in
    // the same way.
    const std::vector<Case> cases = {
        {CurveInterpolation::monotoneSpline, {1.6, 1.2, 0.8, 0.8}, 1e-12, 0.5125, 1e-12},
        {CurveInterpolation::hermiteSpline, {1.6, 1.2, 0.8, 0.8}, 1e-12, 0.5125, 1e-12},
        {CurveInterpolation::cubicSpline,
         {1.80870, 1.18261, 0.66087, 0.86957},
         5e-6,
         0.516304,
         5e-7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.interpolation));
        const CurveGeometry curve = geometry(places, c.interpolation);
        expectValuesNear(curve.tangents(), c.tangents, c.tangentTolerance);
        EXPECT_NEAR(curve.value(0.375), c.valueAt0375, c.valueTolerance);
    }
}

TEST(CurveGeometry, HermiteInnerTangentIsTheChordOfItsNeighbours) {
    for (const double y : {0.1, 0.5, 0.9, 1.7}) {
        SCOPED_TRACE(y);
        const CurveGeometry curve =
            geometry({{0, 0}, {0.5, y}, {1, 1}}, CurveInterpolation::hermiteSpline);
        // The chord runs from (0, 0) to (1, 1) whatever y is, so its slope stays 1. The end
        // tangents are the secants, and at y = 1.7 the last one is -1.4: this rule does not limit
        // anything.
        EXPECT_DOUBLE_EQ(curve.tangents()[1], 1.0);
        EXPECT_DOUBLE_EQ(curve.tangents()[0], 2 * y);
        EXPECT_DOUBLE_EQ(curve.tangents()[2], 2 * (1 - y));
    }
}

TEST(CurveGeometry, AnInnerPointEvaluatesToItsOwnOutput) {
    const std::vector<std::pair<double, double>> places = {
        {0, 0.05}, {0.2, 0.3}, {0.45, 0.4}, {0.7, 0.85}, {1, 0.9}};
    for (const CurveInterpolation interpolation : kAllInterpolations) {
        SCOPED_TRACE(static_cast<int>(interpolation));
        const CurveGeometry curve = geometry(places, interpolation);
        for (const auto& [x, y] : places) {
            // Compared exactly: at a point's own input its output must come back without rounding,
            // whichever of the two adjoining segments is used.
            EXPECT_EQ(curve.value(x), y) << "at " << x;
        }
    }
}

TEST(CurveGeometry, EqualXIsNotRejectedAndItsNaNsFollowTheRules) {
    // The repeated point gives the secant 0 / 0 between its copies.
    const std::vector<std::pair<double, double>> places = {{0, 0}, {0.5, 0.5}, {0.5, 0.5}, {1, 1}};
    const CurveGeometry monotone = geometry(places, CurveInterpolation::monotoneSpline);
    // The NaN secant leaves both copies with tangent 0, so the segments beside them keep finite
    // values.
    EXPECT_EQ(monotone.tangents(), (Values{1, 0, 0, 1}));
    EXPECT_TRUE(std::isfinite(monotone.value(0.25)));
    EXPECT_EQ(monotone.value(0.5), 0.5);

    const CurveGeometry hermite = geometry(places, CurveInterpolation::hermiteSpline);
    // The chord between the neighbours skips the secant between the copies: (0.5 - 0) / (0.5 - 0)
    // = 1 at both.
    EXPECT_EQ(hermite.tangents(), (Values{1, 1, 1, 1}));

    const CurveGeometry cubic = geometry(places, CurveInterpolation::cubicSpline);
    // The cubic rule solves for all tangents together, so one NaN secant spreads to every one of
    // them, even at the end points.
    for (const double t : cubic.tangents()) {
        EXPECT_TRUE(std::isnan(t));
    }
    EXPECT_TRUE(std::isnan(cubic.value(0.25)));
    EXPECT_TRUE(std::isnan(cubic.value(0.75)));
    // Outside the points only the end points count.
    EXPECT_EQ(cubic.value(1.25), 1.25);

    // Different outputs at one input: an infinite secant, which the monotone
    // rule's limiter turns into a NaN tangent beside it.
    const CurveGeometry jump =
        geometry({{0, 0}, {0.5, 0.2}, {0.5, 0.8}, {1, 1}}, CurveInterpolation::monotoneSpline);
    // The mean of 0.4 and infinity is infinite, so the limiter's factor is 3 / infinity = 0, and 0
    // times infinity is NaN. The value in the first segment uses that tangent and becomes NaN with
    // it.
    EXPECT_TRUE(std::isnan(jump.tangents()[1]));
    EXPECT_TRUE(std::isnan(jump.value(0.25)));

    // A NaN input must come out as NaN rather than be caught by one of the range checks.
    EXPECT_TRUE(std::isnan(
        geometry({{0, 0}, {1, 1}}, CurveInterpolation::cubicSpline).value(std::nan(""))));
}

// Random point sets with ascending, distinct inputs.
class RandomCurves : public ::testing::Test {
  protected:
    // Gaps of at least 0.01 keep the inputs distinct and the secants finite. About one step in
    // five is flat, and with monotone set a falling step is turned into a rising one.
    std::vector<std::pair<double, double>> randomPlaces(bool monotone) {
        std::uniform_int_distribution<int> count(2, 12);
        std::uniform_real_distribution<double> gap(0.01, 0.3);
        std::uniform_real_distribution<double> rise(-0.2, 0.6);
        std::bernoulli_distribution flat(0.2);
        std::vector<std::pair<double, double>> places;
        double x = gap(random_) - 0.1;
        double y = rise(random_);
        const int n = count(random_);
        for (int i = 0; i < n; ++i) {
            places.emplace_back(x, y);
            x += gap(random_);
            const double step = flat(random_) ? 0.0 : rise(random_);
            y += monotone ? std::fabs(step) : step;
        }
        // The points are handed out unsorted, so tests read the order from the curve's xs() and
        // ys() and not from this list.
        std::shuffle(places.begin(), places.end(), random_);
        return places;
    }

    // gtest builds a new fixture for each test, so each starts from this seed and does not depend
    // on which tests ran before it.
    std::mt19937 random_{20261228};
};

TEST_F(RandomCurves, MonotoneDataGivesAMonotoneCurveThatNeverOvershoots) {
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        const auto places = randomPlaces(true);
        const CurveGeometry curve = geometry(places, CurveInterpolation::monotoneSpline);
        const Values& xs = curve.xs();
        const Values& ys = curve.ys();
        // Carried across the segments, so a drop at the joint between two of them is caught as
        // well.
        double previous = curve.value(xs.front());
        for (std::size_t k = 0; k + 1 < xs.size(); ++k) {
            for (int i = 1; i <= 50; ++i) {
                const double x = xs[k] + (xs[k + 1] - xs[k]) * i / 50.0;
                const double y = curve.value(x);
                ASSERT_GE(y, previous - 1e-12) << "at " << x;
                ASSERT_GE(y, ys[k] - 1e-12) << "at " << x;
                // Staying between the outputs at both ends of its own segment is stricter than
                // staying in the curve's whole range. The small margin is for rounding.
                ASSERT_LE(y, ys[k + 1] + 1e-12) << "at " << x;
                previous = y;
            }
        }
    }
}

TEST_F(RandomCurves, NaturalSplineReproducesAStraightLine) {
    std::uniform_real_distribution<double> coefficient(-3, 3);
    for (int trial = 0; trial < 300; ++trial) {
        SCOPED_TRACE(trial);
        const double slope = coefficient(random_);
        const double offset = coefficient(random_);
        auto places = randomPlaces(false);
        for (auto& [x, y] : places) {
            // Only the outputs are replaced; the inputs keep their random gaps and shuffled order.
            // Every secant is then equal to the slope up to rounding.
            y = offset + slope * x;
        }
        const CurveGeometry curve = geometry(places, CurveInterpolation::cubicSpline);
        for (const double t : curve.tangents()) {
            // A straight line has no curvature, so it meets the natural end condition and is the
            // spline itself. The margin is wider than in the monotone test because solving for the
            // tangents adds rounding.
            ASSERT_NEAR(t, slope, 1e-9);
        }
        const double first = curve.xs().front();
        const double last = curve.xs().back();
        for (int i = 0; i <= 100; ++i) {
            const double x = first + (last - first) * i / 100.0;
            ASSERT_NEAR(curve.value(x), offset + slope * x, 1e-9) << "at " << x;
        }
    }
}

}  // namespace
}  // namespace palomir::style
