/*
 * Checks how pictures, given as aspect ratios, are broken into rows for a width, a target height
 * and a spacing. Small inputs with sizes worked out by hand pin the clamping, the row breaks and
 * the last row, and a long generated list then checks the rules that hold for full rows at several
 * widths. The tests share no state; two helpers reduce rows to their lengths and to their total
 * width.
 */
#include "palomir/library/justified_layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "special_numbers.hpp"

namespace palomir::library {
namespace {

using Layout = JustifiedLayout;
using palomir::testing::k_nan;

std::vector<qsizetype> rowLengths(const QList<Layout::Row>& rows) {
    std::vector<qsizetype> lengths;
    for (const Layout::Row& row : rows) {
        lengths.push_back(row.items.size());
    }
    return lengths;
}

// Gaps lie between pictures only, so three pictures at spacing 6 add 12. The row must have a
// picture: an empty one would count as minus one gap.
double rowWidth(const Layout::Row& row, double spacing) {
    double width = spacing * static_cast<double>(row.items.size() - 1);
    for (const Layout::Item& item : row.items) {
        width += item.size.width();
    }
    return width;
}

TEST(JustifiedLayout, RatiosFallBackAndAreClamped) {
    const std::pair<double, double> cases[] = {
        {0, 1.5},     {-1, 1.5},
        {k_nan, 1.5}, {-std::numeric_limits<double>::infinity(), 1.5},
        {0.1, 0.25},  {0.25, 0.25},
        {1, 1},       {4, 4},
        {10, 4},      {std::numeric_limits<double>::infinity(), 4},
    };
    for (const auto& [ratio, laidOut] : cases) {
        const double ratios[] = {ratio};
        // The width of 10000 is far above the widest picture, 100 x 4 = 400, so the row is never
        // full and keeps the target height; the width then shows the clamped ratio directly.
        const QList<Layout::Row> rows = Layout::rows(ratios, 10000, 100, 0);
        ASSERT_EQ(rows.size(), 1) << ratio;
        EXPECT_EQ(rows[0].items[0].size, QSizeF(100 * laidOut, 100)) << ratio;
        EXPECT_EQ(Layout::clampedAspectRatio(ratio), laidOut) << ratio;
    }
}

TEST(JustifiedLayout, FourSquaresMakeAFullRowOfThreeAndALastRowAtTheTargetHeight) {
    const double ratios[] = {1, 1, 1, 1};
    const QList<Layout::Row> rows = Layout::rows(ratios, 310, 100, 10);
    ASSERT_EQ(rowLengths(rows), (std::vector<qsizetype>{3, 1}));
    // Two squares take 210 of 310, a third brings 320 and closes the row. Its two gaps leave 310 -
    // 20 = 290 for three equal widths.
    const double height = 290.0 / 3;
    EXPECT_EQ(rows[0].items[0], (Layout::Item{0, QSizeF(height, height)}));
    EXPECT_EQ(rows[0].items[2], (Layout::Item{2, QSizeF(height, height)}));
    EXPECT_DOUBLE_EQ(rows[0].height(), height);
    EXPECT_EQ(rows[1], (Layout::Row{{Layout::Item{3, QSizeF(100, 100)}}}));
    EXPECT_EQ(rows[1].height(), 100);
}

TEST(JustifiedLayout, ARowThatFitsExactlyIsFull) {
    // 100 x (1 + 2) + 10 x 1 = 310: the second picture fills the row exactly.
    const double ratios[] = {1, 2};
    const QList<Layout::Row> rows = Layout::rows(ratios, 310, 100, 10);
    ASSERT_EQ(rowLengths(rows), (std::vector<qsizetype>{2}));
    EXPECT_EQ(rows[0].items[0].size, QSizeF(100, 100));
    EXPECT_EQ(rows[0].items[1].size, QSizeF(200, 100));
}

TEST(JustifiedLayout, APictureWiderThanTheWidthHasARowOfItsOwn) {
    const double ratios[] = {1, 4, 1};
    const QList<Layout::Row> rows = Layout::rows(ratios, 300, 100, 10);
    // 1 alone: 100 < 300; with the panorama: 100 x 5 + 10 > 300, so both share a
    // row. A panorama first stands alone.
    ASSERT_EQ(rowLengths(rows), (std::vector<qsizetype>{2, 1}));
    const double wide[] = {4, 1};
    const QList<Layout::Row> alone = Layout::rows(wide, 300, 100, 10);
    ASSERT_EQ(rowLengths(alone), (std::vector<qsizetype>{1, 1}));
    EXPECT_EQ(alone[0].items[0].size, QSizeF(300, 75));  // height W / a
    EXPECT_EQ(alone[1].items[0], (Layout::Item{1, QSizeF(100, 100)}));
}

TEST(JustifiedLayout, DegenerateInputGivesNoRows) {
    const double ratios[] = {1, 1.5, 0.75};
    EXPECT_TRUE(Layout::rows({}, 300, 100, 10).isEmpty());
    // NaN needs its own cases, since comparisons such as width <= 0 are false for it.
    const std::pair<double, double> sizes[] = {{0, 100},    {300, 0},     {-300, 100},
                                               {300, -100}, {k_nan, 100}, {300, k_nan}};
    for (const auto& [width, height] : sizes) {
        EXPECT_TRUE(Layout::rows(ratios, width, height, 10).isEmpty()) << width << " " << height;
    }
    EXPECT_EQ(Layout::Row().height(), 0);
}

TEST(JustifiedLayout, FullRowsFillTheWidthAndNoneIsHigherThanTheTarget) {
    std::vector<double> ratios;
    for (int i = 0; i < 500; ++i) {
        // The ratios run from 0.2 to just under 4.7, past both limits of 0.25 and 4.
        ratios.push_back(0.2 + std::fmod(i * 0.731, 4.5));  // clamped ones included
    }
    // At width 1 even the narrowest picture, 150 x 0.25 = 37.5, is too wide, so each row holds a
    // single picture.
    for (double width : {1.0, 333.3, 1024.0, 2560.5}) {
        const double spacing = 6;
        const QList<Layout::Row> rows = Layout::rows(ratios, width, 150, spacing);
        qsizetype next = 0;
        for (qsizetype r = 0; r < rows.size(); ++r) {
            const Layout::Row& row = rows[r];
            for (const Layout::Item& item : row.items) {
                EXPECT_EQ(item.index, next++);
                EXPECT_EQ(item.size.height(), row.height());
            }
            // The last row is left out, as it may stay short of the width.
            if (r + 1 < rows.size()) {
                EXPECT_NEAR(rowWidth(row, spacing), width, 1e-9 * width) << width << " row " << r;
                EXPECT_LE(row.height(), 150);
            }
        }
        // With the index check above, this shows that no picture is lost, repeated or moved.
        EXPECT_EQ(next, static_cast<qsizetype>(ratios.size())) << width;
    }
}

}  // namespace
}  // namespace palomir::library
