// The short list's base on stand-in rows: rows kept while their ids stay,
// replaced otherwise with the old ones gone only on a later turn (a row may
// be the sender of the change), the column's height, what counts as a click
// on a row, and the inspector's base swapping its hint and panel the same way.

#include "palomir/develop/lists/short_list.hpp"

#include <QLabel>
#include <QPointer>
#include <QScrollArea>
#include <QTest>
#include <string>
#include <vector>

namespace palomir::develop::testing {
namespace {

// Gives ShortListRow, ShortList and ShortListInspector minimal subclasses that count what the
// bases ask of them. place hands items to placeRows with one callback for updating a row and one
// for making it, and the tests compare those counts with the row pointers. Replaced widgets are
// hidden at once but deleted later, so QPointers watch them until deleteLaterOnes delivers the
// deletions.
struct Item {
    std::string key;
    const std::string& id() const { return key; }
};

class StandInRow final : public ShortListRow {
  public:
    StandInRow(const Item& item, QWidget* parent) : ShortListRow(item.id(), parent) {}
    int clicks = 0;
    int updates = 0;

  protected:
    void clicked() override { ++clicks; }
};

class StandInList final : public ShortList {
  public:
    explicit StandInList(int visibleRows)
        : ShortList(QStringLiteral("StandIn"), QStringLiteral("Things"), visibleRows, nullptr) {
        addBody(new QLabel(QStringLiteral("none"), this));
    }
    // The updating callback runs for a row that is kept, the making one for a new row. A row just
    // made is not updated as well, which is why the counter stands at 1 after two calls with the
    // same ids.
    void place(const std::vector<Item>& items) {
        placeRows(
            rows, items, [](StandInRow& row, const Item&, std::size_t) { ++row.updates; },
            [this](const Item& item, std::size_t, QWidget* holder) {
                ++made;
                return new StandInRow(item, holder);
            });
    }
    std::vector<StandInRow*> rows;
    int made = 0;

  protected:
    void reveal() override {}
};

class StandInInspector final : public ShortListInspector {
  public:
    StandInInspector() : ShortListInspector(QStringLiteral("StandInInspector"), nullptr) {}
    using ShortListInspector::clearShown;
    using ShortListInspector::showHint;
    // The panel is created as a child of content(), so Qt's parent ownership covers it from the
    // start.
    void showNewPanel() { showPanel(new QWidget(content())); }
};

// Delivers the pending deferred deletions and no other events, so a test decides exactly when
// replaced widgets go.
void deleteLaterOnes() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }

TEST(ShortListTest, RowsStayWhileTheirIdsStayAndOthersGoOnALaterTurn) {
    StandInList list(4);
    list.place({{"a"}, {"b"}});
    ASSERT_EQ(list.rows.size(), 2u);
    EXPECT_EQ(list.made, 2);
    // Keeps the pointers themselves, so the next comparison shows that the very same rows stayed
    // and not merely equal ones.
    const std::vector<StandInRow*> first = list.rows;

    list.place({{"a"}, {"b"}});
    EXPECT_EQ(list.rows, first);
    EXPECT_EQ(list.made, 2);
    EXPECT_EQ(first[0]->updates, 1);
    EXPECT_EQ(first[1]->updates, 1);

    const QPointer<StandInRow> old(first[1]);
    list.place({{"a"}, {"c"}});
    // Four and not three: "a" was made anew along with "c". One changed id replaces the whole set
    // of rows.
    EXPECT_EQ(list.made, 4);
    ASSERT_EQ(list.rows.size(), 2u);
    EXPECT_EQ(list.rows[0]->rowID(), "a");
    EXPECT_EQ(list.rows[1]->rowID(), "c");
    ASSERT_TRUE(old);
    EXPECT_TRUE(old->isHidden());
    deleteLaterOnes();
    EXPECT_FALSE(old);
}

TEST(ShortListTest, TheColumnShowsTheVisibleRowsAtMost) {
    struct Case {
        std::size_t items;
        int height;
    };
    // With three visible rows, seven items still give three row heights, and the rest is left to
    // scrolling; no items give a height of 0.
    const std::vector<Case> cases = {{0, 0},
                                     {1, ShortListRow::kHeight},
                                     {3, 3 * ShortListRow::kHeight},
                                     {7, 3 * ShortListRow::kHeight}};
    StandInList list(3);
    for (const Case& c : cases) {
        std::vector<Item> items;
        for (std::size_t i = 0; i < c.items; ++i) items.push_back({std::to_string(i)});
        list.place(items);
        // Equal minimum and maximum fix the column's height, so a layout can neither stretch nor
        // squeeze it.
        EXPECT_EQ(list.scroll()->maximumHeight(), c.height) << c.items;
        EXPECT_EQ(list.scroll()->minimumHeight(), c.height) << c.items;
    }
}

TEST(ShortListTest, AClickIsTheLeftButtonPressedAndReleasedInsideTheRow) {
    StandInList list(4);
    list.resize(240, 200);
    list.place({{"a"}});
    list.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&list));
    StandInRow& row = *list.rows[0];
    // Makes sure that the click position, 10 pixels from the left, really lies inside the row.
    ASSERT_GT(row.width(), 20);
    const QPoint inside(10, ShortListRow::kHeight / 2);

    QTest::mouseClick(&row, Qt::LeftButton, {}, inside);
    EXPECT_EQ(row.clicks, 1);
    QTest::mouseClick(&row, Qt::RightButton, {}, inside);
    EXPECT_EQ(row.clicks, 1);
    QTest::mousePress(&row, Qt::LeftButton, {}, inside);
    // Pressed inside but released 30 pixels below the row's lower edge, so the count stays where
    // it was.
    QTest::mouseRelease(&row, Qt::LeftButton, {}, QPoint(10, ShortListRow::kHeight + 30));
    EXPECT_EQ(row.clicks, 1);
}

TEST(ShortListInspectorTest, TheHintAndThePanelReplaceEachOtherAndGoOnALaterTurn) {
    StandInInspector inspector;
    inspector.showHint(QStringLiteral("Choose one"));
    ASSERT_NE(inspector.hint(), nullptr);
    EXPECT_EQ(inspector.hint()->text(), QStringLiteral("Choose one"));
    EXPECT_EQ(inspector.panel(), nullptr);
    const QPointer<QLabel> hint(inspector.hint());

    // What is shown has to be cleared before the panel is put in its place.
    inspector.clearShown();
    inspector.showNewPanel();
    EXPECT_EQ(inspector.hint(), nullptr);
    ASSERT_NE(inspector.panel(), nullptr);
    ASSERT_TRUE(hint);
    EXPECT_TRUE(hint->isHidden());
    deleteLaterOnes();
    EXPECT_FALSE(hint);
    // Only the hint was waiting for deletion; the new panel outlives the same pass.
    EXPECT_NE(inspector.panel(), nullptr);
}

}  // namespace
}  // namespace palomir::develop::testing
