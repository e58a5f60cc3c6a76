// The wrapping row of the template chips: the rows it arranges (a strict
// overflow test, the first item of a row never moving, rows one row height
// plus the spacing apart), what it answers when measured with and without a
// width, and real widgets placed where the arrangement says.

#include "palomir/exporting/flow_layout.hpp"

#include <gtest/gtest.h>

#include <QWidget>
#include <limits>

#include "event_loop.hpp"

namespace palomir::exporting {
namespace {

TEST(FlowLayoutArrange, WrapsOnlyWhatWouldEndPastTheWidth) {
    struct Case {
        const char* what;
        std::vector<QSizeF> sizes;
        double width;
        std::vector<QPointF> positions;
        double widest;
        double height;
    };
    const double inf = std::numeric_limits<double>::infinity();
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
         inf,
         {{0, 0}, {45, 0}, {100, 0}},
         130,
         22},
        {"nothing", {}, 100, {}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const FlowArrangement rows = FlowLayout::arrange(c.sizes, c.width, 5);
        EXPECT_EQ(rows.positions, c.positions);
        EXPECT_DOUBLE_EQ(rows.widest, c.widest);
        EXPECT_DOUBLE_EQ(rows.height, c.height);
    }
}

// A widget of a fixed ideal size.
class Item final : public QWidget {
  public:
    Item(QSize size, QWidget* parent) : QWidget(parent), size_(size) {}
    QSize sizeHint() const override { return size_; }

  private:
    QSize size_;
};

TEST(FlowLayoutWidgets, AnswersTheProposedWidthAndPlacesItemsAtTheirIdealSizes) {
    QWidget host;
    auto* flow = new FlowLayout(5, &host);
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

    host.setGeometry(0, 0, 100, 60);
    host.show();
    palomir::testing::runPending();
    EXPECT_EQ(a->geometry(), QRect(0, 0, 40, 20));
    EXPECT_EQ(b->geometry(), QRect(45, 0, 50, 22));
    EXPECT_EQ(c->geometry(), QRect(0, 27, 30, 18));

    // Hidden items take no place.
    b->hide();
    host.setGeometry(0, 0, 100, 61);
    palomir::testing::runPending();
    EXPECT_EQ(c->geometry().topLeft(), QPoint(45, 0));
}

}  // namespace
}  // namespace palomir::exporting
