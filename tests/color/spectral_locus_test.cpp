/*
 * Tests the border of the real chromaticities, from the spectral locus to the function that keeps
 * a point inside it. Conversions between xy and uv come first, because the hull and the line
 * search work in uv. The hull is then checked against the locus points it is built from, and the
 * membership tests against known points inside and outside. Finally a fixture starts at a point on
 * the Planckian locus and follows its normal until the hull stops it.
 */
#include "palomir/color/spectral_locus.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include "palomir/color/temperature.hpp"
#include "special_numbers.hpp"

namespace palomir::color {
namespace {

using palomir::testing::k_nan;

// The locus point of a wavelength of the 1 nm table, in uv.
UvChromaticity locus_uv(int wavelength_nm) {
    // Entry 0 is 360 nm and entry 470 is 830 nm. A shorter wavelength would turn into a huge index
    // in the cast, so callers stay within 360 to 830.
    return uv_of_chromaticity(spectral_locus()[static_cast<std::size_t>(wavelength_nm - 360)]);
}

TEST(UvChromaticity, RoundTripsThroughXy) {
    const UvChromaticity uv = uv_of_chromaticity(k_d65_white);
    // With x 0.3127 and y 0.329 the denominator -2x + 12y + 3 is 6.3226, so u = 4x / 6.3226 =
    // 0.19783 and v = 6y / 6.3226, about 0.3122.
    EXPECT_NEAR(uv.u, 0.19783, 1e-5);
    EXPECT_NEAR(uv.v, 0.31222, 1e-5);
    const Chromaticity back = chromaticity_of_uv(uv);
    EXPECT_NEAR(back.x, 0.3127, 1e-15);
    EXPECT_NEAR(back.y, 0.329, 1e-15);
}

TEST(UvChromaticity, WithoutAPositiveDenominatorIsAContractFailure) {
    // Here -2x + 12y + 3 is -1. In the next case the opposite conversion has 2u - 8v + 4, which is
    // -4.
    EXPECT_DEATH((void)uv_of_chromaticity(Chromaticity{2.0, 0.0}),
                 "assertion failed: is_finite\\(chromaticity.x, chromaticity.y\\) && denominator "
                 "> 0.0: the chromaticity has no uv coordinates");
    EXPECT_DEATH((void)chromaticity_of_uv(UvChromaticity{0.0, 1.0}),
                 "assertion failed: is_finite\\(uv.u, uv.v\\) && denominator > 0.0: the uv "
                 "chromaticity has no xy coordinates");
    EXPECT_DEATH((void)chromaticity_of_uv(UvChromaticity{k_nan, 0.3}),
                 "the uv chromaticity has no xy coordinates");
}

TEST(SpectralLocus, HoldsOnePointPerRowOfTheObserverTable) {
    const auto locus = spectral_locus();
    // 360 to 830 nm in steps of 1 nm, both ends included.
    ASSERT_EQ(locus.size(), 471u);
    // 360 nm: x-bar 0.0001299, y-bar 0.000003917, z-bar 0.0006061.
    const double sum = 0.0001299 + 0.000003917 + 0.0006061;
    EXPECT_DOUBLE_EQ(locus[0].x, 0.0001299 / sum);
    EXPECT_DOUBLE_EQ(locus[0].y, 0.000003917 / sum);
}

TEST(RealChromaticityHull, Has161VerticesOfTheLocusCounterClockwise) {
    const auto hull = detail::real_chromaticity_hull();
    ASSERT_EQ(hull.size(), 161u);
    // Searches by exact equality, which works because hull vertices are locus points carried over
    // unchanged.
    const auto on_hull = [&](const UvChromaticity& p) {
        return std::find(hull.begin(), hull.end(), p) != hull.end();
    };
    EXPECT_TRUE(on_hull(locus_uv(360)));
    EXPECT_TRUE(on_hull(locus_uv(799)));
    EXPECT_FALSE(on_hull(locus_uv(830)));
    // Sums the shoelace terms, whose total is twice the signed area. It is positive when the
    // vertices run counter-clockwise with u to the right and v upwards.
    double twice_area = 0.0;
    for (std::size_t i = 0; i < hull.size(); ++i) {
        const UvChromaticity& p = hull[i];
        // The modulo joins the last vertex to the first; without that edge the area would be that
        // of an open outline.
        const UvChromaticity& q = hull[(i + 1) % hull.size()];
        twice_area += p.u * q.v - q.u * p.v;
        // A vertex lies on the boundary, so this also requires the boundary to count as inside.
        EXPECT_TRUE(is_inside_hull(p)) << i;
        bool from_locus = false;
        for (int nm = 360; nm <= 830 && !from_locus; ++nm) {
            from_locus = locus_uv(nm) == p;
        }
        EXPECT_TRUE(from_locus) << i;
    }
    EXPECT_GT(twice_area, 0.0);
}

TEST(IsRealChromaticity, SeparatesRealFromImaginaryColours) {
    struct Case {
        Chromaticity xy;
        bool real;
    };
    // Positive coordinates with a sum below 1 are not enough: {0.7, 0.1} and {0.17, 0.005} meet
    // both conditions and still lie outside the hull.
    const Case cases[] = {
        {k_d65_white, true},   {{0.2, 0.7}, true},     {{0.1, 0.9}, false},   {{0.7, 0.1}, false},
        {{-0.01, 0.3}, false}, {{0.17, 0.005}, false}, {{0.3, -0.01}, false}, {{0.6, 0.38}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(is_real_chromaticity(c.xy), c.real) << c.xy.x << ", " << c.xy.y;
    }
}

TEST(IsRealChromaticity, WithANanCoordinateIsAContractFailure) {
    EXPECT_DEATH((void)is_real_chromaticity(Chromaticity{k_nan, 0.3}),
                 "assertion failed: is_finite\\(chromaticity.x, chromaticity.y\\): a chromaticity "
                 "needs finite coordinates");
}

TEST(IsRealUv, IsFalseForNonFiniteOrOutsidePoints) {
    EXPECT_TRUE(is_real_uv(uv_of_chromaticity(k_d65_white)));
    // Unlike is_real_chromaticity, which aborts on NaN, this form answers false, so it can be used
    // to probe arbitrary points.
    EXPECT_FALSE(is_real_uv(UvChromaticity{k_nan, 0.3}));
    EXPECT_FALSE(is_real_uv(UvChromaticity{0.2, std::numeric_limits<double>::infinity()}));
    EXPECT_FALSE(is_real_uv(UvChromaticity{0.0, 0.0}));
    EXPECT_FALSE(is_real_uv(UvChromaticity{0.7, 0.3}));
}

// Supplies a start on the hull's inside and a unit direction. The members are initialised in order
// of declaration, so iso has to stay ahead of the two that read it.
class LimitToRealChromaticities : public ::testing::Test {
  protected:
    // The Planckian locus point at 6500 K and its isotemperature normal.
    const Isotherm iso = isotherm_at(1e6 / 6500.0);
    const UvChromaticity origin{iso.u, iso.v};
    const UvChromaticity normal{iso.normal_u, iso.normal_v};
};

TEST_F(LimitToRealChromaticities, ReturnsARealTargetUnchanged) {
    const Chromaticity limited = limit_to_real_chromaticities(origin, normal, 0.01);
    // Exact equality: a target that is already real is converted as it is, without passing through
    // a boundary search.
    EXPECT_EQ(limited, chromaticity_of_uv(
                           UvChromaticity{origin.u + 0.01 * normal.u, origin.v + 0.01 * normal.v}));
}

TEST_F(LimitToRealChromaticities, StopsAtTheBoundaryInEitherDirection) {
    // The normal has length 1, so a distance of 1 in uv overshoots the hull on either side and
    // forces a stop.
    for (const double distance : {1.0, -1.0}) {
        const Chromaticity limited = limit_to_real_chromaticities(origin, normal, distance);
        EXPECT_TRUE(is_real_chromaticity(limited)) << distance;
        // A step of 1e-9 further along the line leaves the real chromaticities.
        const UvChromaticity uv = uv_of_chromaticity(limited);
        // Takes its sign from the distance so that the probe moves outwards; the opposite sign
        // would step back inside.
        const double step = distance > 0 ? 1e-9 : -1e-9;
        EXPECT_FALSE(is_real_uv(UvChromaticity{uv.u + step * normal.u, uv.v + step * normal.v}))
            << distance;
        // And it lies on the line through the origin.
        const double cross = (uv.u - origin.u) * normal.v - (uv.v - origin.v) * normal.u;
        EXPECT_NEAR(cross, 0.0, 1e-12) << distance;
    }
}

TEST_F(LimitToRealChromaticities, RefusesUncheckedArguments) {
    // Each call breaks one argument and keeps the other two valid, so the message shows which
    // check fired.
    EXPECT_DEATH((void)limit_to_real_chromaticities(origin, UvChromaticity{0.0, 0.0}, 1.0),
                 "assertion failed: is_finite\\(direction.u, direction.v\\) && \\(direction.u != "
                 "0.0 \\|\\| direction.v != 0.0\\): the direction must be finite and not zero");
    EXPECT_DEATH((void)limit_to_real_chromaticities(origin, normal, k_nan),
                 "assertion failed: std::isfinite\\(distance\\): the distance must be finite");
    EXPECT_DEATH(
        (void)limit_to_real_chromaticities(UvChromaticity{0.7, 0.3}, normal, 0.1),
        "assertion failed: is_finite\\(origin.u, origin.v\\) && is_inside_hull\\(origin\\): "
        "the line must start at a real chromaticity");
}

}  // namespace
}  // namespace palomir::color
