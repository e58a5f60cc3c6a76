/*
 * Checks 3x3 matrix arithmetic and the colour conversions built on it, from chromaticities and RGB
 * primaries to white adaptation and distance limits. Functions that can fail return an empty
 * optional, so most groups pair known results with inputs that must give nothing. Results are
 * compared exactly where the arithmetic allows it, within about 1e-15 where rounding enters, and
 * within 5e-11 against tables printed to ten decimals.
 */
#include "palomir/color/color_space.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "palomir/color/matrix.hpp"

namespace palomir::color {
namespace {

void expect_matrix_near(const Matrix3& actual, const Matrix3& expected, double tolerance) {
    for (std::size_t i = 0; i < 9; ++i) {
        // The index in the message is row * 3 + column, so element 5 is row 1, column 2.
        EXPECT_NEAR(actual.elements[i], expected.elements[i], tolerance) << "element " << i;
    }
}

TEST(Matrix3, ElementsAreRowMajorAndActOnColumnVectors) {
    const Matrix3 m{{1, 2, 3, 4, 5, 6, 7, 8, 10}};
    EXPECT_EQ(m.at(0, 2), 3.0);
    EXPECT_EQ(m.at(2, 0), 7.0);
    // The unit vector picks out the first column. Were the elements stored by column, the result
    // would be (1, 2, 3).
    EXPECT_EQ((m * Vector3{{1, 0, 0}}), (Vector3{{1, 4, 7}}));
    EXPECT_EQ(m * Matrix3::identity(), m);
    EXPECT_EQ((Matrix3::diagonal(Vector3{{2, 3, 4}}) * Vector3{{1, 1, 1}}), (Vector3{{2, 3, 4}}));
    // (a·b)·v == a·(b·v): b acts first.
    const Matrix3 b{{0, 1, 0, 0, 0, 1, 1, 0, 0}};
    const Vector3 v{{1, 2, 3}};
    // Small integers are exact in double, so both orders of multiplication must agree without a
    // tolerance.
    EXPECT_EQ((m * b) * v, m * (b * v));
}

TEST(Matrix3, AtRowThreeIsAContractFailure) {
    const Matrix3 m = Matrix3::identity();
    // The statement runs in a child process, so the failing assertion ends that process and not
    // the test run.
    EXPECT_DEATH((void)m.at(3, 0),
                 "assertion failed: row < 3 && column < 3: a 3x3 matrix element has row and "
                 "column below 3");
}

TEST(Inverse, OfTheIdentityIsTheIdentity) {
    EXPECT_EQ(inverse(Matrix3::identity()), Matrix3::identity());
}

TEST(Inverse, TimesTheMatrixIsTheIdentity) {
    const Matrix3 m{{2, -1, 0.5, 0.25, 3, -2, 1, 1, 4}};
    const std::optional<Matrix3> inverted = inverse(m);
    ASSERT_TRUE(inverted);
    expect_matrix_near(*inverted * m, Matrix3::identity(), 1e-15);
}

TEST(Inverse, IsEmptyForNonFiniteOrSingularMatrices) {
    Matrix3 with_nan = Matrix3::identity();
    with_nan.elements[5] = std::numeric_limits<double>::quiet_NaN();
    Matrix3 with_infinity = Matrix3::identity();
    with_infinity.elements[1] = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(inverse(with_nan));
    EXPECT_FALSE(inverse(with_infinity));
    // The second row is twice the first, so the determinant is 0 although every element is finite.
    EXPECT_FALSE(inverse(Matrix3{{1, 2, 3, 2, 4, 6, 0, 1, 1}}));
    EXPECT_FALSE(inverse(Matrix3{}));
}

TEST(Inverse, SingularityIsRelativeToTheCubeOfTheLargestElement) {
    // The determinant is weighed against the cube of the largest element. Here that is 1e-5 / 1,
    // which passes, while 1e-13 / 1 below does not. With 1e-20 all along the diagonal it is 1e-60
    // / 1e-60 = 1, as good as the identity.
    EXPECT_TRUE(inverse(Matrix3::diagonal(Vector3{{1e-5, 1, 1}})));
    EXPECT_FALSE(inverse(Matrix3::diagonal(Vector3{{1e-13, 1, 1}})));
    // Scale alone does not make a matrix singular.
    EXPECT_TRUE(inverse(Matrix3::diagonal(Vector3{{1e-20, 1e-20, 1e-20}})));
}

TEST(XyzOf, IsTheWhiteWithYOne) {
    const Vector3 d65 = xyz_of(k_d65_white);
    // From x and y with Y = 1 follow X = x / y, about 0.9505, and Z = (1 - x - y) / y, about
    // 1.0891.
    EXPECT_EQ(d65, (Vector3{{0.3127 / 0.329, 1.0, (1.0 - 0.3127 - 0.329) / 0.329}}));
    EXPECT_DOUBLE_EQ(d65[0], 0.9504559270516716);
    EXPECT_DOUBLE_EQ(d65[2], 1.0890577507598784);
}

TEST(ChromaticityOf, DividesByTheSum) {
    const std::optional<Chromaticity> grey = chromaticity_of(Vector3{{1, 1, 1}});
    ASSERT_TRUE(grey);
    EXPECT_DOUBLE_EQ(grey->x, 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(grey->y, 1.0 / 3.0);
}

TEST(ChromaticityOf, IsEmptyWithoutAPositiveFiniteSum) {
    EXPECT_FALSE(chromaticity_of(Vector3{{0, 0, 0}}));
    // The sum is 1 - 2 + 0.5 = -0.5; dividing by it would turn the signs round.
    EXPECT_FALSE(chromaticity_of(Vector3{{1, -2, 0.5}}));
    EXPECT_FALSE(chromaticity_of(Vector3{{1, std::numeric_limits<double>::infinity(), 1}}));
    EXPECT_FALSE(chromaticity_of(Vector3{{std::numeric_limits<double>::quiet_NaN(), 1, 1}}));
}

TEST(RgbToXyz, OfRec2020IsThePublishedMatrix) {
    // The tolerance is half a unit in the tenth decimal, the most that rounding can have moved the
    // printed values.
    expect_matrix_near(rec2020_to_xyz(),
                       Matrix3{{0.6369580483, 0.1446169036, 0.1688809752,  //
                                0.2627002120, 0.6779980715, 0.0593017165,  //
                                0, 0.0280726930, 1.0609850577}},
                       5e-11);
    // The luminance row is what the whole pipeline weighs channels with.
    EXPECT_NEAR(rec2020_to_xyz().at(1, 0), 0.2627, 1e-4);
}

TEST(RgbToXyz, OfSrgbIsThePublishedMatrix) {
    expect_matrix_near(srgb_to_xyz(),
                       Matrix3{{0.4123907993, 0.3575843394, 0.1804807884,  //
                                0.2126390059, 0.7151686788, 0.0721923154,  //
                                0.0193308187, 0.1191947798, 0.9505321522}},
                       5e-11);
}

TEST(RgbToXyz, MapsRgbWhiteToTheD65White) {
    // RGB (1, 1, 1) adds up each row, so the first gives 0.6370 + 0.1446 + 0.1689 = 0.9505, the X
    // of D65.
    const Vector3 white = rec2020_to_xyz() * Vector3{{1, 1, 1}};
    EXPECT_NEAR(white[0], 0.9504559270516716, 1e-15);
    EXPECT_NEAR(white[1], 1.0, 1e-15);
    EXPECT_NEAR(white[2], 1.0890577507598784, 1e-15);
    expect_matrix_near(xyz_to_rec2020() * rec2020_to_xyz(), Matrix3::identity(), 1e-15);
}

TEST(RgbToXyz, IsEmptyForAZeroPrimaryYOrCollinearPrimaries) {
    const Vector3 white = xyz_of(k_d65_white);
    Primaries zero_y = k_srgb_primaries;
    // A primary is scaled through x / y, which has no value at y = 0.
    zero_y.green.y = 0.0;
    EXPECT_FALSE(rgb_to_xyz(zero_y, white));
    Primaries not_finite = k_srgb_primaries;
    not_finite.blue.x = std::numeric_limits<double>::infinity();
    EXPECT_FALSE(rgb_to_xyz(not_finite, white));
    // All three points lie on the line x = y, so they span no triangle and no mix of them can be
    // solved for the white.
    const Primaries collinear{{0.2, 0.2}, {0.3, 0.3}, {0.4, 0.4}};
    EXPECT_FALSE(rgb_to_xyz(collinear, white));
}

TEST(AdaptationMatrix, WithTheSameWhiteIsExactlyTheIdentity) {
    const Vector3 d65 = xyz_of(k_d65_white);
    // Multiplying a matrix by its computed inverse usually leaves errors in the last digits. Exact
    // equality therefore asks more than closeness: equal whites must leave colours untouched.
    EXPECT_EQ(adaptation_matrix(k_cat16, d65, d65), Matrix3::identity());
    EXPECT_EQ(adaptation_matrix(k_bradford, d65, d65), Matrix3::identity());
}

TEST(AdaptationMatrix, TakesTheSourceWhiteToTheDestinationWhite) {
    const Vector3 d65 = xyz_of(k_d65_white);
    const Vector3 d50 = xyz_of(Chromaticity{0.3457, 0.3585});
    const std::optional<Matrix3> adapt = adaptation_matrix(k_bradford, d65, d50);
    ASSERT_TRUE(adapt);
    // The source white is the one colour whose adapted value is known beforehand, so the test pins
    // the matrix there.
    const Vector3 adapted = *adapt * d65;
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(adapted[i], d50[i], 1e-14);
    }
}

TEST(AdaptationMatrix, IsEmptyWhenAConeResponseIsNotPositive) {
    const Vector3 d65 = xyz_of(k_d65_white);
    // Zero responses, then a negative second response (-0.250268).
    EXPECT_FALSE(adaptation_matrix(k_cat16, d65, Vector3{{0, 0, 0}}));
    EXPECT_FALSE(adaptation_matrix(k_cat16, Vector3{{1, 0, 0}}, d65));
    // The whites are equal, as in the identity test, but a zero matrix gives zero responses. Equal
    // whites alone must not be enough to get the identity.
    EXPECT_FALSE(adaptation_matrix(Matrix3{}, d65, d65));
}

TEST(DistanceLimits, OfTheIdentityIsOneInEveryChannel) {
    // The distance of a channel is (largest - channel) / largest, and its limit is the greatest
    // such value over the colours. Under the identity (1, 0, 0) gives channels 1 and 2 a distance
    // of 1, and more would take a negative channel.
    EXPECT_EQ(distance_limits(Matrix3::identity()), (Vector3{{1, 1, 1}}));
}

TEST(DistanceLimits, OfAMatrixThatKeepsEveryColourNearGreyIsSmall) {
    // A target space that pulls every colour halfway to its mean.
    const Matrix3 towards_grey{{2.0 / 3, 1.0 / 6, 1.0 / 6,  //
                                1.0 / 6, 2.0 / 3, 1.0 / 6,  //
                                1.0 / 6, 1.0 / 6, 2.0 / 3}};
    // Each row sums to 1, so greys stay where they are, and the symmetry gives all three channels
    // the same limit.
    const std::optional<Vector3> limits = distance_limits(towards_grey);
    ASSERT_TRUE(limits);
    // The worst colour is a primary: (2/3, 1/6, 1/6), distance (2/3 - 1/6) / (2/3).
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_NEAR((*limits)[k], 0.75, 1e-15);
    }
}

TEST(DistanceLimits, TakesTheLargestDistanceWhereTwoChannelsCrossOnAnEdge) {
    // On the face red = 1 with blue = 0, channels 0 and 1 run from (1, 0) to
    // (0, 1) as green rises and channel 2 stays at -0.1. The largest channel
    // is smallest, 0.5, where the two cross, so channel 2 lies farthest below
    // it there: (0.5 + 0.1) / 0.5 = 1.2. No corner reaches more than 1.1.
    const Matrix3 m{{1, -1, 0, 0, 1, 0, -0.1, 0, 1}};
    const std::optional<Vector3> limits = distance_limits(m);
    ASSERT_TRUE(limits);
    // At the corner (1, 0, 0) channel 2 reaches just (1 + 0.1) / 1 = 1.1, so a search of the
    // corners alone would miss this value.
    EXPECT_NEAR((*limits)[2], 1.2, 1e-15);
}

TEST(DistanceLimits, IsEmptyWhenOnlyTheFacePointOfEqualChannelsHasNoPositiveChannel) {
    // On the face red = 1 the three channels are g - 1/3 - e, b - 1/3 - e and
    // 2/3 - g - b - e: every corner and edge crossing has a positive largest
    // channel, but at (g, b) = (1/3, 1/3), where all three are equal, it is -e.
    const auto matrix = [](double e) {
        return Matrix3{{-1.0 / 3 - e, 1, 0, -1.0 / 3 - e, 0, 1, 2.0 / 3 - e, -1, -1}};
    };
    // With e = 0.01 all three channels are -0.01 at that point, so there is no positive largest
    // channel to divide by. With e = -0.01 they are all 0.01 and the limits exist.
    EXPECT_FALSE(distance_limits(matrix(0.01)));
    EXPECT_TRUE(distance_limits(matrix(-0.01)));
}

TEST(DistanceLimits, IsEmptyWhenAFacePointHasNoPositiveChannel) {
    // Negation turns (1, 0, 0) into (-1, 0, 0), whose largest channel is 0, so no distance is
    // defined.
    Matrix3 negated = Matrix3::identity();
    for (double& e : negated.elements) {
        e = -e;
    }
    EXPECT_FALSE(distance_limits(negated));
    Matrix3 with_nan = Matrix3::identity();
    with_nan.elements[4] = std::numeric_limits<double>::quiet_NaN();
    EXPECT_FALSE(distance_limits(with_nan));
}

}  // namespace
}  // namespace palomir::color
