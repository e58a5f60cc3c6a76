/*
 * Checks a crop's proportion from its making to its text: building it from two sides, comparing
 * it, the pixel ratio it gives for a photo, the guess back from a crop's aspect, and its wording
 * in a locale. A proportion is a kind (a ratio of two sides, free, or the photo's own) plus a
 * portrait flag, and most rules here follow from keeping the two apart: the sides stay longer
 * first while the flag turns them. Simple rules are plain tests. Rules with many inputs are tables
 * fed to parameterised suites, whose case names become the test names.
 */
#include "palomir/develop/crop_proportion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

#include "qt_printers.hpp"
#include "special_numbers.hpp"

namespace palomir::develop {

// gtest finds a PrintTo by argument-dependent lookup, so this one stands in the type's own
// namespace; inside the unnamed namespace below it would not be found and failures would print raw
// bytes.
void PrintTo(const CropProportion& p, std::ostream* out) {
    using Kind = CropProportion::Kind;
    switch (p.kind.which()) {
        case Kind::Case::ratio:
            *out << p.kind.width() << ':' << p.kind.height();
            break;
        case Kind::Case::free:
            *out << "free";
            break;
        case Kind::Case::original:
            *out << "original";
            break;
    }
    *out << (p.portrait ? " portrait" : " landscape");
}

namespace {

using Kind = CropProportion::Kind;

using palomir::testing::k_infinity;
using palomir::testing::k_nan;

// The vectors are compared element by element, so reordering the offered ratios fails as surely as
// dropping one.
TEST(CropProportionTest, OfferedRatiosInTheirOrder) {
    EXPECT_EQ(CropProportion::offered(),
              (std::vector<Kind>{Kind::ratio(1, 1), Kind::ratio(5, 4), Kind::ratio(4, 3),
                                 Kind::ratio(3, 2), Kind::ratio(7, 5), Kind::ratio(16, 9),
                                 Kind::ratio(2, 1), Kind::ratio(65, 24)}));
    EXPECT_EQ(CropProportion::free(), CropProportion(Kind::free(), false));
}

TEST(CropProportionTest, KindsCompareByCaseAndSides) {
    EXPECT_EQ(Kind::ratio(3, 2), Kind::ratio(3, 2));
    // Sides are compared exactly, with no tolerance; nearness counts only when a proportion is
    // guessed from an aspect.
    EXPECT_NE(Kind::ratio(3, 2), Kind::ratio(3, 2.0000000000001));
    EXPECT_NE(Kind::ratio(3, 2), Kind::ratio(2, 3));
    EXPECT_EQ(Kind::free(), Kind::free());
    EXPECT_EQ(Kind::original(), Kind::original());
    EXPECT_NE(Kind::free(), Kind::original());
    // Turning lives in the flag, not in the kind: a turned 3:2 keeps the sides 3 and 2 but is a
    // different proportion.
    EXPECT_NE(CropProportion(Kind::ratio(3, 2), false), CropProportion(Kind::ratio(3, 2), true));
}

TEST(CropProportionTest, OnlyASquareCannotTurn) {
    EXPECT_FALSE(Kind::ratio(1, 1).canTurn());
    // Equal sides make a square whatever their size, so the test cannot be for 1:1 alone.
    EXPECT_FALSE(Kind::ratio(2.5, 2.5).canTurn());
    EXPECT_TRUE(Kind::ratio(3, 2).canTurn());
    EXPECT_TRUE(Kind::free().canTurn());
    EXPECT_TRUE(Kind::original().canTurn());
}

struct RatioCase {
    // Also becomes part of the gtest name, so it must be unique in its suite and hold only letters
    // and digits.
    const char* name;
    CropProportion proportion;
    double photoAspect;
    // Expected width over height in pixels; nullopt where the proportion fixes no ratio.
    std::optional<double> ratio;
};

void PrintTo(const RatioCase& c, std::ostream* out) { *out << c.name; }

class RatioTest : public ::testing::TestWithParam<RatioCase> {};

TEST_P(RatioTest, PixelRatio) {
    const RatioCase& c = GetParam();
    const std::optional<double> ratio = c.proportion.ratio(c.photoAspect);
    // Fatal, because the lines below read both optionals; after it they are either both set or
    // both empty.
    ASSERT_EQ(ratio.has_value(), c.ratio.has_value());
    if (ratio) {
        EXPECT_DOUBLE_EQ(*ratio, *c.ratio);
    }
}

// A fixed ratio ignores the photo: 3:2 stays 1.5 on a 0.75 photo. The photo's own ratio is first
// laid longer side first, so 0.75 becomes 4:3 until the flag turns it back to 0.75. A photo aspect
// of 0 or not a number still yields a finite 10000, the inverse of 0.0001.
INSTANTIATE_TEST_SUITE_P(
    Proportions, RatioTest,
    ::testing::Values(
        RatioCase{"threeTwo", CropProportion(Kind::ratio(3, 2)), 0.75, 1.5},
        RatioCase{"threeTwoTurned", CropProportion(Kind::ratio(3, 2), true), 1.5, 2.0 / 3},
        RatioCase{"originalOfPortraitPhoto", CropProportion(Kind::original()), 0.75, 4.0 / 3},
        RatioCase{"originalTurned", CropProportion(Kind::original(), true), 0.75, 0.75},
        RatioCase{"originalOfLandscapePhoto", CropProportion(Kind::original()), 1.5, 1.5},
        RatioCase{"originalOfFlatPhotoIsFloored", CropProportion(Kind::original()), 0, 10000},
        RatioCase{"originalOfNotANumberIsFloored", CropProportion(Kind::original()), k_nan, 10000},
        RatioCase{"free", CropProportion::free(), 1.5, std::nullopt},
        RatioCase{"freeTurned", CropProportion(Kind::free(), true), 1.5, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Two by three becomes 3:2 with the portrait flag set, and equal sides count as landscape. Sides
// are not reduced: 4 by 4 stays 4:4, which is not equal to 1:1.
TEST(CropProportionTest, FromSizeKeepsTheLongerSideFirst) {
    EXPECT_EQ(CropProportion::fromSize(2, 3), CropProportion(Kind::ratio(3, 2), true));
    EXPECT_EQ(CropProportion::fromSize(3, 2), CropProportion(Kind::ratio(3, 2), false));
    EXPECT_EQ(CropProportion::fromSize(1.85, 1), CropProportion(Kind::ratio(1.85, 1), false));
    EXPECT_EQ(CropProportion::fromSize(4, 4), CropProportion(Kind::ratio(4, 4), false));
    // One bad side is enough to give no proportion: zero, negative, infinite or not a number, in
    // either place.
    for (const auto& [width, height] : std::vector<std::pair<double, double>>{{0, 2},
                                                                              {-1, 2},
                                                                              {k_infinity, 2},
                                                                              {2, k_nan},
                                                                              {2, 0},
                                                                              {k_nan, k_nan},
                                                                              {2, -k_infinity}}) {
        EXPECT_EQ(CropProportion::fromSize(width, height), std::nullopt)
            << width << " by " << height;
    }
}

struct MatchingCase {
    const char* name;
    // The ratio the user entered, if any; a kind without sides is passed over.
    std::optional<Kind> custom;
    double aspect;
    CropProportion expected;
};

void PrintTo(const MatchingCase& c, std::ostream* out) { *out << c.name; }

class MatchingTest : public ::testing::TestWithParam<MatchingCase> {};

TEST_P(MatchingTest, GuessesTheProportion) {
    const MatchingCase& c = GetParam();
    EXPECT_EQ(CropProportion::matching(c.custom, c.aspect), c.expected);
}

// An aspect below 1 is inverted before it is compared: 0.6667 becomes about 1.49993 and matches
// 3:2 as portrait. The tolerance takes 1.503 for 3:2 but not 1.52. With no match the crop is free
// and keeps its direction: 0.9 and 0 are portrait, while not a number is below nothing and so
// counts as landscape.
INSTANTIATE_TEST_SUITE_P(
    Crops, MatchingTest,
    ::testing::Values(
        MatchingCase{"threeTwo", std::nullopt, 1.5, CropProportion(Kind::ratio(3, 2))},
        MatchingCase{"threeTwoPortrait", std::nullopt, 0.6667,
                     CropProportion(Kind::ratio(3, 2), true)},
        MatchingCase{"withinTolerance", std::nullopt, 1.503, CropProportion(Kind::ratio(3, 2))},
        MatchingCase{"beyondTolerance", std::nullopt, 1.52, CropProportion(Kind::free(), false)},
        MatchingCase{"nothingPortrait", std::nullopt, 0.9, CropProportion(Kind::free(), true)},
        MatchingCase{"squareIsLandscape", std::nullopt, 1.0, CropProportion(Kind::ratio(1, 1))},
        MatchingCase{"panorama", std::nullopt, 65.0 / 24, CropProportion(Kind::ratio(65, 24))},
        MatchingCase{"sixteenNinePortrait", std::nullopt, 9.0 / 16,
                     CropProportion(Kind::ratio(16, 9), true)},
        MatchingCase{"custom", Kind::ratio(1.85, 1), 1.85, CropProportion(Kind::ratio(1.85, 1))},
        MatchingCase{"customPortrait", Kind::ratio(1.85, 1), 1 / 1.85,
                     CropProportion(Kind::ratio(1.85, 1), true)},
        // The custom ratio is tried first: a custom 4.01:3 lies within the
        // tolerance of 4:3 and wins over it.
        MatchingCase{"customFirst", Kind::ratio(4.01, 3), 4.0 / 3,
                     CropProportion(Kind::ratio(4.01, 3))},
        MatchingCase{"customMissesOfferedStillTried", Kind::ratio(1.85, 1), 1.5,
                     CropProportion(Kind::ratio(3, 2))},
        MatchingCase{"customNotARatioIsPassedOver", Kind::original(), 1.5,
                     CropProportion(Kind::ratio(3, 2))},
        MatchingCase{"zeroAspect", std::nullopt, 0, CropProportion(Kind::free(), true)},
        MatchingCase{"notANumber", std::nullopt, k_nan, CropProportion(Kind::free(), false)}),
    [](const auto& info) { return std::string(info.param.name); });

struct TextCase {
    const char* name;
    CropProportion proportion;
    // Both texts are nullopt for a proportion without sides of its own, whatever the locale.
    std::optional<QString> english;
    std::optional<QString> german;
};

void PrintTo(const TextCase& c, std::ostream* out) { *out << c.name; }

class RatioTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(RatioTextTest, InTheLocalesDigits) {
    const TextCase& c = GetParam();
    EXPECT_EQ(c.proportion.text(QLocale("en_US")), c.english);
    EXPECT_EQ(c.proportion.text(QLocale("de_DE")), c.german);
}

// Sides show at most two fraction digits without trailing zeros, so 1.996 rounds to 2.00 and reads
// 2. The locale changes the decimal sign only; thousands are never grouped, since a separator in
// 12345.5 could be taken for a decimal sign. Turning swaps the two sides in the text.
INSTANTIATE_TEST_SUITE_P(
    Proportions, RatioTextTest,
    ::testing::Values(
        TextCase{"sixteenNine", CropProportion(Kind::ratio(16, 9)), "16:9", "16:9"},
        TextCase{"sixteenNineTurned", CropProportion(Kind::ratio(16, 9), true), "9:16", "9:16"},
        TextCase{"panorama", CropProportion(Kind::ratio(65, 24)), "65:24", "65:24"},
        TextCase{"threeTwoPortrait", CropProportion(Kind::ratio(3, 2), true), "2:3", "2:3"},
        TextCase{"custom", CropProportion(Kind::ratio(1.85, 1)), "1.85:1", "1,85:1"},
        TextCase{"oneFractionDigit", CropProportion(Kind::ratio(2.5, 1)), "2.5:1", "2,5:1"},
        TextCase{"roundedToTwoDigits", CropProportion(Kind::ratio(1.996, 1)), "2:1", "2:1"},
        TextCase{"noGroupSeparator", CropProportion(Kind::ratio(1000, 1)), "1000:1", "1000:1"},
        TextCase{"largeWithFraction", CropProportion(Kind::ratio(12345.5, 1)), "12345.5:1",
                 "12345,5:1"},
        TextCase{"free", CropProportion::free(), std::nullopt, std::nullopt},
        TextCase{"original", CropProportion(Kind::original()), std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CropProportionTest, TextFollowsTheDefaultLocale) {
    // A QLocale made without arguments copies the default of this moment, so it must be made
    // before the default is changed.
    const QLocale before;
    QLocale::setDefault(QLocale("de_DE"));
    const std::optional<QString> german = CropProportion(Kind::ratio(1.85, 1)).text();
    QLocale::setDefault(QLocale("en_US"));
    const std::optional<QString> english = CropProportion(Kind::ratio(1.85, 1)).text();
    // The default locale belongs to the whole process; it is put back before the checks so that
    // later tests see the one they started with.
    QLocale::setDefault(before);
    EXPECT_EQ(german, QString("1,85:1"));
    EXPECT_EQ(english, QString("1.85:1"));
}

}  // namespace
}  // namespace palomir::develop
