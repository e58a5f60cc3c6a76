/*
 * Checks how a wrapping row of items breaks into lines, first as plain arithmetic on sizes and
 * then through real widgets. The static functions share one rule: items fill a line with a gap of
 * 6 between them until the next would pass the width. The line breaks give the total size, and the
 * frames follow from the same breaks, so the cases use the same few widths throughout and their
 * numbers can be compared.
 */
#include "palomir/library/flow_layout.hpp"

#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>
#include <limits>
#include <optional>
#include <vector>

#include "special_numbers.hpp"

namespace palomir::library {
namespace {

using Line = FlowLayout::Line;
using palomir::testing::k_infinity;

// Makes sizes of one common height, so that a case can vary the widths alone.
std::vector<QSizeF> chips(std::initializer_list<double> widths, double height = 22) {
    std::vector<QSizeF> sizes;
    for (const double width : widths) sizes.emplace_back(width, height);
    return sizes;
}

TEST(FlowLayoutLines, BreakAtTheAvailableWidth) {
    struct Case {
        const char* what;
        std::vector<QSizeF> sizes;
        std::optional<double> width;  // none: no width proposed
        std::vector<Line> lines;
        QSizeF size;
    };
    // A line lists its items' indexes, then its top, width and height. With 40, 50 and 60 in 100,
    // the first line is 40 + 6 + 50 = 96 wide, a further 6 + 60 would pass 100, and the second
    // line starts at 22 + 6 = 28. No gap follows the last item, so 96 is enough and 95 is not.
    const std::vector<Case> cases = {
        {"no items", {}, 100, {}, {100, 0}},
        {"no items, no width", {}, std::nullopt, {}, {0, 0}},
        {"two share a line, the third wraps",
         chips({40, 50, 60}),
         100,
         {{{0, 1}, 0, 96, 22}, {{2}, 28, 60, 22}},
         {100, 50}},
        {"ending exactly at the width stays",
         chips({40, 50, 60}),
         96,
         {{{0, 1}, 0, 96, 22}, {{2}, 28, 60, 22}},
         {96, 50}},
        {"one pixel less wraps",
         chips({40, 50, 60}),
         95,
         {{{0}, 0, 40, 22}, {{1}, 28, 50, 22}, {{2}, 56, 60, 22}},
         {95, 78}},
        {"no width: one line",
         chips({40, 50, 60}),
         std::nullopt,
         {{{0, 1, 2}, 0, 162, 22}},
         {162, 22}},
        {"a wide first item stays alone",
         chips({150, 40, 50}),
         100,
         {{{0}, 0, 150, 22}, {{1, 2}, 28, 96, 22}},
         {100, 50}},
        {"a wide later item wraps alone, the next wraps again",
         chips({40, 150, 30}),
         100,
         {{{0}, 0, 40, 22}, {{1}, 28, 150, 22}, {{2}, 56, 30, 22}},
         {100, 78}},
        {"width 0: a line each",
         chips({40, 50}),
         0,
         {{{0}, 0, 40, 22}, {{1}, 28, 50, 22}},
         {0, 50}},
        {"an infinite width is the width",
         chips({40, 50}),
         k_infinity,
         {{{0, 1}, 0, 96, 22}},
         {k_infinity, 22}},
        {"the tallest item is the line's height",
         {{40, 22}, {30, 30}, {90, 10}},
         80,
         {{{0, 1}, 0, 76, 30}, {{2}, 36, 90, 10}},
         {80, 46}},
    };
    for (const Case& c : cases) {
        // lines() has no notion of a missing width and gets infinity for it; sizeThatFits() gets
        // the optional itself, because none gives the content's 162 and infinity gives infinity.
        const double maxWidth = c.width.value_or(k_infinity);
        EXPECT_EQ(FlowLayout::lines(c.sizes, maxWidth, 6), c.lines) << c.what;
        // Each side alone: an infinite width compares as itself.
        const QSizeF size = FlowLayout::sizeThatFits(c.sizes, c.width, 6);
        EXPECT_EQ(size.width(), c.size.width()) << c.what;
        EXPECT_EQ(size.height(), c.size.height()) << c.what;
    }
}

TEST(FlowLayoutLines, PlacesEachItemAtItsLinesTopEdge) {
    const std::vector<QSizeF> sizes = {{40, 22}, {50, 18}, {60, 22}};
    // The rectangle's corner is added to each place: the second item starts at 10 + 40 + 6 = 56,
    // the third at 5 + 22 + 6 = 33.
    const std::vector<QRectF> frames = FlowLayout::placements(sizes, QRectF(10, 5, 100, 80), 6);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], QRectF(10, 5, 40, 22));
    // Not centred in the taller line: the same top edge.
    EXPECT_EQ(frames[1], QRectF(56, 5, 50, 18));
    EXPECT_EQ(frames[2], QRectF(10, 33, 60, 22));
    EXPECT_TRUE(FlowLayout::placements({}, QRectF(0, 0, 100, 10), 6).empty());
}

TEST(FlowLayoutWidget, HeightFollowsTheWidth) {
    QWidget host;
    auto* flow = new FlowLayout(6, &host);
    for (const int width : {40, 50, 60}) {
        auto* item = new QWidget;
        item->setFixedSize(width, 22);
        flow->addWidget(item);
    }
    EXPECT_TRUE(flow->hasHeightForWidth());
    EXPECT_EQ(flow->heightForWidth(100), 50);
    EXPECT_EQ(flow->heightForWidth(200), 22);
    // The hint is the one-line size, 40 + 50 + 60 and two gaps.
    EXPECT_EQ(flow->sizeHint(), QSize(162, 22));
    flow->setGeometry(QRect(0, 0, 100, 50));
    EXPECT_EQ(flow->itemAt(2)->geometry(), QRect(0, 28, 60, 22));
}

}  // namespace
}  // namespace palomir::library
