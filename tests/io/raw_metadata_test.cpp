/*
 * Tests the value types that describe a RAW picture: colour filter patterns, black levels, white
 * balance multipliers and the metadata record. Patterns and black levels are both small grids that
 * repeat over the whole sensor, so their tests look up positions beyond one period and compare
 * them with the same place inside it. Values that break a constructor's or a lookup's rules must
 * end the process with a given message, whereas unusable multipliers are refused through an empty
 * result.
 */
#include "palomir/io/raw_metadata.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace palomir::io {
namespace {

using C = CfaColor;

// Row by row from the top left, the order in which the CfaPattern constructor takes its colours.
const CfaColor k_rggb[] = {C::red, C::green, C::green, C::blue};

TEST(CfaPattern, RepeatsFromTheTopLeftCorner) {
    const CfaPattern bayer(2, 2, k_rggb);
    // Positions wrap by the remainder: 3 mod 2 and 5 mod 2 are both 1, which is the blue corner.
    EXPECT_EQ(bayer.at(3, 5), bayer.at(1, 1));
    EXPECT_EQ(bayer.at(3, 5), C::blue);
    EXPECT_EQ(bayer.at(4, 0), C::red);
    EXPECT_EQ(bayer.at(1, 0), C::green);
    EXPECT_EQ(bayer.at(0, 1), C::green);
}

TEST(CfaPattern, TextFormWritesRowsOfLetters) {
    EXPECT_EQ(to_string(CfaPattern(2, 2, k_rggb)), "RG/GB");
    // Six colours as 3 columns by 2 rows; swapping width and height would give three groups of two
    // letters instead.
    const CfaColor cmyw[] = {C::cyan, C::magenta, C::yellow, C::white, C::green, C::red};
    EXPECT_EQ(to_string(CfaPattern(3, 2, cmyw)), "CMY/WGR");
    const CfaColor xtrans[] = {
        C::green, C::green, C::red,   C::green, C::green, C::blue,   //
        C::green, C::green, C::blue,  C::green, C::green, C::red,    //
        C::blue,  C::red,   C::green, C::red,   C::blue,  C::green,  //
        C::green, C::green, C::blue,  C::green, C::green, C::red,    //
        C::green, C::green, C::red,   C::green, C::green, C::blue,   //
        C::red,   C::blue,  C::green, C::blue,  C::red,   C::green,
    };
    const CfaPattern pattern(6, 6, xtrans);
    EXPECT_EQ(to_string(pattern), "GGRGGB/GGBGGR/BRGRBG/GGBGGR/GGRGGB/RBGBRG");
    // 8 mod 6 and 14 mod 6 are both 2, so this lookup crosses one period across and two down.
    EXPECT_EQ(pattern.at(8, 14), pattern.at(2, 2));
}

TEST(CfaPattern, EqualityComparesSizesAndColours) {
    const CfaColor bggr[] = {C::blue, C::green, C::green, C::red};
    EXPECT_EQ(CfaPattern(2, 2, k_rggb), CfaPattern(2, 2, k_rggb));
    EXPECT_NE(CfaPattern(2, 2, k_rggb), CfaPattern(2, 2, bggr));
    // The same four colours in the same order as k_rggb, so only the 4 × 1 shape can make the
    // patterns differ.
    const CfaColor row[] = {C::red, C::green, C::green, C::blue};
    EXPECT_NE(CfaPattern(2, 2, k_rggb), CfaPattern(4, 1, row));
}

TEST(CfaPattern, RefusesSizesOutsideItsPeriodLimits) {
    const std::vector<CfaColor> many(49, C::green);
    // The first three spans hold exactly width × height colours (0, 7 and 7), so it is the range
    // check that must fail and not the count check. The last pattern has a valid size but 3
    // colours where 4 are needed.
    EXPECT_DEATH(CfaPattern(0, 2, std::span(many).first(0)),
                 "CFA pattern width must be in \\[1, k_max_cfa_period\\]");
    EXPECT_DEATH(CfaPattern(7, 1, std::span(many).first(7)),
                 "CFA pattern width must be in \\[1, k_max_cfa_period\\]");
    EXPECT_DEATH(CfaPattern(1, 7, std::span(many).first(7)),
                 "CFA pattern height must be in \\[1, k_max_cfa_period\\]");
    EXPECT_DEATH(CfaPattern(2, 2, std::span(many).first(3)),
                 "CFA pattern needs width \\* height colours");
}

TEST(CfaColorLetter, OfAValueOutsideTheEnumerationIsAContractFailure) {
    EXPECT_EQ(cfa_color_letter(C::white), 'W');
    EXPECT_DEATH((void)cfa_color_letter(static_cast<CfaColor>(7)), "invalid CfaColor value");
}

TEST(BlackLevels, AnswersEachPositionAndComponentOfThePeriod) {
    // 2 x 2 positions of 3 components: value = 100 * row + 10 * column + component.
    const BlackLevels levels(2, 2, 3, {0, 1, 2, 10, 11, 12, 100, 101, 102, 110, 111, 112});
    EXPECT_EQ(levels.at(0, 0, 0), 0.0f);
    // The arguments are column, row, component, while the values are stored with the component
    // running fastest, then the column, then the row. Column 1, row 0, component 2 is therefore
    // the sixth value, 12.
    EXPECT_EQ(levels.at(1, 0, 2), 12.0f);
    EXPECT_EQ(levels.at(0, 1, 1), 101.0f);
    // Column 5 and row 7 both wrap to 1, giving 100 + 10 + 1. The component does not wrap: index 3
    // of 3 is a contract failure.
    EXPECT_EQ(levels.at(5, 7, 1), 111.0f);
    EXPECT_EQ(levels.maximum(), 112.0f);
    EXPECT_DEATH((void)levels.at(0, 0, 3),
                 "assertion failed: component < components_: black level component index out "
                 "of range");
}

TEST(BlackLevels, OfOnePositionAnswersEverywhereAndReducesToItself) {
    const BlackLevels one(1, 1, 1, {512.0f});
    EXPECT_EQ(one.at(0, 0, 0), 512.0f);
    EXPECT_EQ(one.at(4095, 3001, 0), 512.0f);
    EXPECT_EQ(one.reduced(), one);
}

TEST(BlackLevels, ReduceToTheirSmallestRepeatingPeriod) {
    struct Case {
        BlackLevels input;
        BlackLevels expected;
    };
    // Each axis shrinks on its own, and a position counts as equal only if its components all
    // match. The last case is the trap: column 3 equals column 0, so comparing inside the four
    // columns alone would accept a period of 3, but the pattern goes on with 1 in column 4, where
    // that period would give 2.
    const Case cases[] = {
        // Columns alternate, rows equal.
        {BlackLevels(4, 2, 1, {10, 12, 10, 12, 10, 12, 10, 12}), BlackLevels(2, 1, 1, {10, 12})},
        // A Bayer pattern of one level.
        {BlackLevels(2, 2, 1, {64, 64, 64, 64}), BlackLevels(1, 1, 1, {64})},
        // Rows alternate, columns equal.
        {BlackLevels(2, 4, 1, {5, 5, 7, 7, 5, 5, 7, 7}), BlackLevels(1, 2, 1, {5, 7})},
        // Per site: nothing to reduce.
        {BlackLevels(2, 2, 1, {1, 2, 3, 4}), BlackLevels(2, 2, 1, {1, 2, 3, 4})},
        // A period of 3 inside 6 columns, two components.
        {BlackLevels(6, 1, 2, {1, 2, 3, 4, 5, 6, 1, 2, 3, 4, 5, 6}),
         BlackLevels(3, 1, 2, {1, 2, 3, 4, 5, 6})},
        // Not a divisor: 3 columns of 4 do not make a period.
        {BlackLevels(4, 1, 1, {1, 2, 3, 1}), BlackLevels(4, 1, 1, {1, 2, 3, 1})},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.input.reduced(), c.expected)
            << int{c.input.width()} << " x " << int{c.input.height()};
    }
}

TEST(BlackLevels, AcceptPeriodsUpTo16) {
    const BlackLevels largest(16, 16, 4, std::vector<float>(16 * 16 * 4, 1.0f));
    // Both axes collapse to one position, but the four components stay separate even though their
    // values are equal.
    EXPECT_EQ(largest.reduced(), BlackLevels(1, 1, 4, {1, 1, 1, 1}));
    // The first four vectors match width × height × components, so the limits themselves are
    // tested, one step past 16 positions or 4 components and at a width of 0. The last has valid
    // dimensions and 3 values for 4 places.
    EXPECT_DEATH(BlackLevels(17, 1, 1, std::vector<float>(17, 0.0f)),
                 "black level pattern width out of range");
    EXPECT_DEATH(BlackLevels(1, 17, 1, std::vector<float>(17, 0.0f)),
                 "black level pattern height out of range");
    EXPECT_DEATH(BlackLevels(1, 1, 5, std::vector<float>(5, 0.0f)),
                 "black level component count out of range");
    EXPECT_DEATH(BlackLevels(0, 1, 1, {}), "black level pattern width out of range");
    EXPECT_DEATH(BlackLevels(2, 2, 1, {1, 2, 3}),
                 "black levels need width \\* height \\* components values");
}

TEST(NormalizedMultipliers, DivideByGreenOrRefuseUnusableValues) {
    using M = std::array<float, 4>;
    // The second entry is the divisor. A zero in the fourth place is accepted and stays zero,
    // although a zero in the first or second is refused.
    EXPECT_EQ(normalized_multipliers(M{2, 1, 1.5, 0}), (M{2, 1, 1.5, 0}));
    // Divided by 2 throughout: 4, 2, 3, 2 becomes 2, 1, 1.5, 1.
    EXPECT_EQ(normalized_multipliers(M{4, 2, 3, 2}), (M{2, 1, 1.5, 1}));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    // The all-negative set would turn into the plausible 2, 1, 1, 1 once divided, so signs have to
    // be judged on the input and not on the quotient.
    for (const M& unusable : {M{2, 0, 1.5, 1}, M{2, 1, nan, 1}, M{0, 1, 1, 1}, M{1, 1, 1, -1},
                              M{1, 1, 1, infinity}, M{-2, -1, -1, -1}}) {
        EXPECT_FALSE(normalized_multipliers(unusable));
    }
}

TEST(RawDecoderName, NamesEachDecoder) {
    EXPECT_EQ(raw_decoder_name(RawDecoder::libraw), "libraw");
    EXPECT_EQ(raw_decoder_name(RawDecoder::core_image), "core_image");
    EXPECT_DEATH((void)raw_decoder_name(static_cast<RawDecoder>(2)), "invalid RawDecoder value");
}

TEST(SampleSize, GivesTheBytesOfOneSample) {
    EXPECT_EQ(sample_size(SampleType::uint16), 2u);
    EXPECT_EQ(sample_size(SampleType::float32), 4u);
    // The same size as uint16, so a byte count alone cannot tell these two types apart.
    EXPECT_EQ(sample_size(SampleType::float16), 2u);
    EXPECT_DEATH((void)sample_size(static_cast<SampleType>(3)), "invalid SampleType value");
}

TEST(RawMetadata, ComparesEveryField) {
    RawMetadata a;
    a.camera.make = "Maker";
    a.xyz_to_camera = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    a.dng_profile = DngColorProfile{{DngCalibration{21, color::Matrix3::identity()}}};
    RawMetadata b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(b.dng_profile->calibrations[0].camera_calibration, color::Matrix3::identity());
    // The profile above gives only its calibrations, so this is the default: a gain of one per
    // channel.
    EXPECT_EQ(b.dng_profile->analog_balance, (color::Vector3{{1, 1, 1}}));
    // Changes a value nested in a list inside an optional, so equality has to compare contents all
    // the way down.
    b.dng_profile->calibrations[0].illuminant = 17;
    EXPECT_NE(a, b);
    // Restores equality first, so that the chromaticity is the only difference in the next check.
    b = a;
    b.neutral_chromaticity = color::Chromaticity{0.3, 0.3};
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace palomir::io
