// The flow layout: the lines it breaks (a strict overflow test, the first item
// of a line never moving, lines one line height plus the spacing apart), what
// it answers when measured with and without a width, its minimum size under
// either height rule, and real widgets, some hidden, placed where the lines
// say.

#include "palomir/design/flow_layout.hpp"

#include <gtest/gtest.h>

#include <QWidget>
#include <algorithm>
#include <limits>
#include <optional>
#include <vector>

#include "event_loop.hpp"
#include "special_numbers.hpp"

namespace palomir::design {
namespace {

using Line = FlowLayout::Line;
using palomir::testing::k_infinity;

// All items get one height, 22 by default. With a spacing of 6 the lines then start at 0, 28 and
// 56, which are the tops the cases below expect.
std::vector<QSizeF> chips(std::initializer_list<double> widths, double height = 22) {
    std::vector<QSizeF> sizes;
    for (const double width : widths) sizes.emplace_back(width, height);
    return sizes;
}

// An expected line lists its item indices, then its top, width and height. For 40, 50 and 60 in a
// width of 100, the first two take 40 + 6 + 50 = 96. The third would end at 96 + 6 + 60 = 162, so
// it starts a line at 22 + 6 = 28, and the whole is 28 + 22 = 50 high.
TEST(FlowLayoutLines, BreakAtTheAvailableWidth) {
    struct Case {
        const char* what;
        std::vector<QSizeF> sizes;
        std::optional<double> width;  // none: no width proposed
        std::vector<Line> lines;
        // The width here is the proposed one whenever there is a proposal, even if a line is wider
        // (150 in 100 still answers 100). Without a proposal it is the width of the single line.
        QSizeF size;
    };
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
        // lines() takes a plain number, so a missing width becomes infinity and nothing wraps.
        // sizeThatFits() gets the optional itself, because the two differ there: no width answers
        // 96 for items of 40 and 50, while a proposed infinity answers infinity.
        const double maxWidth = c.width.value_or(k_infinity);
        EXPECT_EQ(FlowLayout::lines(c.sizes, maxWidth, 6), c.lines) << c.what;
        // Each side alone: an infinite width compares as itself.
        const QSizeF size = FlowLayout::sizeThatFits(c.sizes, c.width, 6);
        EXPECT_EQ(size.width(), c.size.width()) << c.what;
        EXPECT_EQ(size.height(), c.size.height()) << c.what;
    }
}

TEST(FlowLayoutLines, AnItemOfNoWidthHoldsItsLine) {
    // Without spacing an item of no width ends where it starts; the item
    // after it that would end past the width still starts a new line.
    const std::vector<QSizeF> sizes = {{0, 22}, {150, 22}};
    // The break has to depend on whether the line already holds an item, not on how far along it
    // is: after the first item the position is still 0, yet 0 + 150 passes 100 and must wrap. With
    // no spacing the second line starts at 22 and the total height is 44.
    const std::vector<Line> expected = {{{0}, 0, 0, 22}, {{1}, 22, 150, 22}};
    EXPECT_EQ(FlowLayout::lines(sizes, 100, 0), expected);
    EXPECT_EQ(FlowLayout::sizeThatFits(sizes, 100.0, 0), QSizeF(100, 44));
}

TEST(FlowLayoutLines, PlacesEachItemAtItsLinesTopEdge) {
    const std::vector<QSizeF> sizes = {{40, 22}, {50, 18}, {60, 22}};
    // The rectangle's corner shifts every frame. The second item starts at 10 + 40 + 6 = 56. The
    // third would end at 172, past the right edge at 110, so it returns to x 10 at 5 + 22 + 6 =
    // 33.
    const std::vector<QRectF> frames = FlowLayout::placements(sizes, QRectF(10, 5, 100, 80), 6);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0], QRectF(10, 5, 40, 22));
    // Not centred in the taller line: the same top edge.
    EXPECT_EQ(frames[1], QRectF(56, 5, 50, 18));
    EXPECT_EQ(frames[2], QRectF(10, 33, 60, 22));
    EXPECT_TRUE(FlowLayout::placements({}, QRectF(0, 0, 100, 10), 6).empty());
}

TEST(FlowLayoutLines, WrapsOnlyWhatWouldEndPastTheWidth) {
    struct Case {
        const char* what;
        std::vector<QSizeF> sizes;
        double width;
        std::vector<QPointF> positions;
        // The widest line as laid out, which may be less or more than the width offered. It is
        // read from the lines, since sizeThatFits() answers the proposal as its width.
        double widest;
        double height;
    };
    // The spacing is 5 here. In the first case 40 + 5 + 50 = 95 fits and 95 + 5 + 30 = 130 does
    // not. The taller item makes the row 22 high, so the next row starts at 27 and ends at 27 + 18
    // = 45. On the boundary, 40 + 5 + 55 = 100 stays and 40 + 5 + 56 = 101 wraps.
    const std::vector<Case> cases{
        {"40 + 5 + 50 share a row of 100, 30 starts the next",
         {{40, 20}, {50, 22}, {30, 18}},
         100,
         {{0, 0}, {45, 0}, {0, 27}},
         95,
         45},
        {"an item ending exactly at the width stays",
         {{40, 20}, {55, 20}},
         100,
         {{0, 0}, {45, 0}},
         100,
         20},
        {"one point more wraps", {{40, 20}, {56, 20}}, 100, {{0, 0}, {0, 25}}, 56, 45},
        {"an item wider than the width stays first on its row",
         {{150, 20}, {30, 10}},
         100,
         {{0, 0}, {0, 25}},
         150,
         35},
        {"no width: one row",
         {{40, 20}, {50, 22}, {30, 18}},
         k_infinity,
         {{0, 0}, {45, 0}, {100, 0}},
         130,
         22},
        {"nothing", {}, 100, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<QPointF> positions;
        // The rectangle has no height, yet all rows are expected: only the width decides the
        // wrapping, and rows past the bottom are not dropped.
        for (const QRectF& frame : FlowLayout::placements(c.sizes, QRectF(0, 0, c.width, 0), 5))
            positions.push_back(frame.topLeft());
        EXPECT_EQ(positions, c.positions);
        double widest = 0;
        for (const Line& line : FlowLayout::lines(c.sizes, c.width, 5))
            widest = std::max(widest, line.width);
        EXPECT_DOUBLE_EQ(widest, c.widest);
        EXPECT_DOUBLE_EQ(FlowLayout::sizeThatFits(c.sizes, c.width, 5).height(), c.height);
    }
}

// A widget of a fixed ideal size.
class Item final : public QWidget {
  public:
    // The size is given only as a hint, with no minimum or maximum set. Geometry of exactly this
    // size therefore comes from the layout reading the hint, not from limits that the widget
    // itself enforces.
    Item(QSize size, QWidget* parent) : QWidget(parent), size_(size) {}
    QSize sizeHint() const override { return size_; }

  private:
    QSize size_;
};

TEST(FlowLayoutWidget, HeightFollowsTheWidth) {
    QWidget host;
    auto* flow = new FlowLayout(6, &host);
    for (const int width : {40, 50, 60}) {
        auto* item = new QWidget;
        item->setFixedSize(width, 22);
        flow->addWidget(item);
    }
    // In 100 the items of 40, 50 and 60 need two lines, 22 + 6 + 22 = 50. In 200 all three fit, as
    // they end at 162, which is also the preferred width.
    EXPECT_TRUE(flow->hasHeightForWidth());
    EXPECT_EQ(flow->heightForWidth(100), 50);
    EXPECT_EQ(flow->heightForWidth(200), 22);
    EXPECT_EQ(flow->sizeHint(), QSize(162, 22));
    // Setting the geometry on the layout directly places the items at once, so the host need not
    // be shown and no events have to run.
    flow->setGeometry(QRect(0, 0, 100, 50));
    EXPECT_EQ(flow->itemAt(2)->geometry(), QRect(0, 28, 60, 22));
}

TEST(FlowLayoutWidget, AnswersTheProposedWidthAndPlacesItemsAtTheirIdealSizes) {
    QWidget host;
    auto* flow = new FlowLayout(5, &host);
    // Measured before any item is added: with no proposal the width is 0 as well.
    EXPECT_EQ(flow->measure(std::nullopt), QSizeF(0, 0));
    EXPECT_EQ(flow->measure(100.0), QSizeF(100, 0)) << "empty: the proposal by no height";
    auto* a = new Item({40, 20}, &host);
    auto* b = new Item({50, 22}, &host);
    auto* c = new Item({30, 18}, &host);
    for (QWidget* w : {a, b, c}) flow->addWidget(w);
    EXPECT_EQ(flow->measure(std::nullopt), QSizeF(130, 22));
    EXPECT_EQ(flow->measure(100.0), QSizeF(100, 45))
        << "the answered width is the proposal, not the widest row";
    EXPECT_EQ(flow->sizeHint(), QSize(130, 22));
    EXPECT_TRUE(flow->hasHeightForWidth());
    EXPECT_EQ(flow->heightForWidth(100), 45);

    // This time the placing goes through Qt: the host is shown and the pending events run before
    // the geometry is read. The extra height, 60 where 45 is needed, must not spread the rows.
    host.setGeometry(0, 0, 100, 60);
    host.show();
    palomir::testing::runPending();
    EXPECT_EQ(a->geometry(), QRect(0, 0, 40, 20));
    EXPECT_EQ(b->geometry(), QRect(45, 0, 50, 22));
    EXPECT_EQ(c->geometry(), QRect(0, 27, 30, 18));

    // Hidden items take no place.
    b->hide();
    // Setting an unchanged geometry would send no resize, so the height grows by one point. The
    // width stays 100, which leaves the hidden item as the only reason for the third one to move
    // up to 40 + 5 = 45.
    host.setGeometry(0, 0, 100, 61);
    palomir::testing::runPending();
    EXPECT_EQ(c->geometry().topLeft(), QPoint(45, 0));
}

TEST(FlowLayoutWidget, HiddenItemsTakeNeitherPlaceNorSpacing) {
    // Three items of 40×20, 50×22 and 30×18, 5 apart, in a width of 100.
    struct Case {
        const char* what;
        std::vector<bool> hidden;
        std::vector<QPoint> shownAt;  // the shown items' corners, in order
        QSize sizeHint;
        int heightAt100;
        QSize minimum;  // the height of its lines at the widest item's width
    };
    // With none hidden, the minimum is 50 wide and 20 + 5 + 22 + 5 + 18 = 70 high. Without the
    // middle item the widest left is 40, giving 20 + 5 + 18 = 43, and the preferred width is 40 +
    // 5 + 30 = 75 with a single spacing.
    const std::vector<Case> cases = {
        {"none hidden", {false, false, false}, {{0, 0}, {45, 0}, {0, 27}}, {130, 22}, 45, {50, 70}},
        {"the middle one: the next follows the first one spacing on",
         {false, true, false},
         {{0, 0}, {45, 0}},
         {75, 20},
         20,
         {40, 43}},
        {"the first one: the next starts the line",
         {true, false, false},
         {{0, 0}, {55, 0}},
         {85, 22},
         22,
         {50, 45}},
        {"all of them", {true, true, true}, {}, {0, 0}, 0, {0, 0}},
    };
    const std::vector<QSize> sizes = {{40, 20}, {50, 22}, {30, 18}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget host;
        auto* flow = new FlowLayout(5, &host);
        std::vector<Item*> shown;
        for (std::size_t i = 0; i < sizes.size(); ++i) {
            auto* item = new Item(sizes[i], &host);
            flow->addWidget(item);
            // The host is never shown, so none of the items is visible on screen. What must count
            // is the explicit hide(): a layout that asked for visibility instead would leave out
            // the others too.
            if (c.hidden[i]) {
                item->hide();
            } else {
                shown.push_back(item);
            }
        }
        EXPECT_EQ(flow->sizeHint(), c.sizeHint);
        EXPECT_EQ(flow->heightForWidth(100), c.heightAt100);
        EXPECT_EQ(flow->minimumSize(), c.minimum);
        flow->setGeometry(QRect(0, 0, 100, 60));
        std::vector<QPoint> at;
        for (Item* item : shown) at.push_back(item->geometry().topLeft());
        EXPECT_EQ(at, c.shownAt);
    }
}

TEST(FlowLayoutWidget, TheMinimumHeightIsTheNarrowestLinesOrNone) {
    // 40, 30 and 50 wide, 6 apart: at the widest item's 50 each stands on a
    // line of its own, three lines of 22.
    for (const auto rule :
         {FlowLayout::MinimumHeight::atNarrowest, FlowLayout::MinimumHeight::zero}) {
        QWidget host;
        auto* flow = new FlowLayout(6, &host, rule);
        for (const int width : {40, 30, 50}) flow->addWidget(new Item({width, 22}, &host));
        // Three lines of 22 and two gaps of 6 make 78. Even the narrowest neighbours, 40 + 6 + 30
        // = 76, do not fit in 50.
        const int height = rule == FlowLayout::MinimumHeight::atNarrowest ? 78 : 0;
        EXPECT_EQ(flow->minimumSize(), QSize(50, height));
        EXPECT_EQ(flow->heightForWidth(50), 78) << "the rule changes the minimum only";
        EXPECT_EQ(flow->sizeHint(), QSize(132, 22));
    }
}

}  // namespace
}  // namespace palomir::design
