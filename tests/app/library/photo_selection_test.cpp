/*
 * Checks how clicks, group selection, selecting all and clearing change a photo selection, and
 * what its counts, coverage and request selectors then say. A selection is a mode plus an optional
 * anchor, and the mode is either a set of chosen ids or everything except a set of excluded ids.
 * Most tests are tables: a case starts from a given state, one operation is applied, and the
 * outcome is compared. Ranges also need the loaded ids in display order, because their ends are
 * found by position. The last test is separate and checks how a row of cells is built from layout
 * items.
 */
#include "palomir/library/photo_selection.hpp"

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <QSet>
#include <QStringList>

#include "palomir/library/photo_row.hpp"

namespace palomir::library {
namespace {

using Mode = PhotoSelection::Mode;

// Ten loaded photos p0 ... p9 in display order.
QStringList loaded() {
    QStringList order;
    for (int i = 0; i < 10; ++i) {
        order.push_back(QStringLiteral("p%1").arg(i));
    }
    return order;
}

QSet<QString> ids(std::initializer_list<const char*> names) {
    QSet<QString> set;
    for (const char* name : names) {
        set.insert(QString::fromUtf8(name));
    }
    return set;
}

// Both ends are included: positions(3, 7) is the five ids p3 to p7. A first above last gives an
// empty set.
QSet<QString> positions(int first, int last) {
    QSet<QString> set;
    for (int i = first; i <= last; ++i) {
        set.insert(QStringLiteral("p%1").arg(i));
    }
    return set;
}

// One click and the whole state expected after it. The anchor is compared along with the mode,
// since the next range would start from it.
struct ClickCase {
    const char* name;
    PhotoSelection before;
    const char* clicked;
    bool toggle;
    bool extend;
    PhotoSelection after;
};

// A range needs both the anchor and the clicked photo among the loaded ones. It then replaces the
// whole mode, whatever toggle says, and keeps the anchor: from p7 a click on p3 gives p3 to p7,
// and a following click on p9 gives p7 to p9, not p3 to p9. If either end is not found, the click
// falls back to a toggle or a plain click and the anchor moves to the clicked photo.
TEST(PhotoSelection, Clicks) {
    const QString p3 = QStringLiteral("p3");
    const QString p7 = QStringLiteral("p7");
    const QString p9 = QStringLiteral("p9");
    const ClickCase cases[] = {
        {"plain on empty", {}, "p3", false, false, {Mode::explicitly({p3}), p3}},
        {"plain on all",
         {Mode::all(ids({"p1"})), p7},
         "p3",
         false,
         false,
         {Mode::explicitly({p3}), p3}},
        {"plain replaces",
         {Mode::explicitly(ids({"p1", "p2"})), p7},
         "p3",
         false,
         false,
         {Mode::explicitly({p3}), p3}},
        {"toggle adds",
         {Mode::explicitly(ids({"p1"})), QStringLiteral("p1")},
         "p3",
         true,
         false,
         {Mode::explicitly(ids({"p1", "p3"})), p3}},
        {"toggle removes",
         {Mode::explicitly(ids({"p1", "p3"})), QStringLiteral("p1")},
         "p3",
         true,
         false,
         {Mode::explicitly(ids({"p1"})), p3}},
        {"toggle excludes from all",
         {Mode::all({}), std::nullopt},
         "p3",
         true,
         false,
         {Mode::all({p3}), p3}},
        {"toggle takes back into all",
         {Mode::all({p3}), p3},
         "p3",
         true,
         false,
         {Mode::all({}), p3}},
        {"range backwards",
         {Mode::explicitly({p7}), p7},
         "p3",
         false,
         true,
         {Mode::explicitly(positions(3, 7)), p7}},
        {"range from the same anchor",
         {Mode::explicitly(positions(3, 7)), p7},
         "p9",
         false,
         true,
         {Mode::explicitly(positions(7, 9)), p7}},
        {"range replaces all",
         {Mode::all(ids({"p8"})), p7},
         "p9",
         true,
         true,
         {Mode::explicitly(positions(7, 9)), p7}},
        {"range onto the anchor",
         {Mode::explicitly({}), p7},
         "p7",
         false,
         true,
         {Mode::explicitly({p7}), p7}},
        {"range without anchor is plain",
         {Mode::explicitly(ids({"p1"})), std::nullopt},
         "p3",
         false,
         true,
         {Mode::explicitly({p3}), p3}},
        {"range without anchor toggles",
         {Mode::explicitly(ids({"p1"})), std::nullopt},
         "p3",
         true,
         true,
         {Mode::explicitly(ids({"p1", "p3"})), p3}},
        {"range from a gone anchor is plain",
         {Mode::explicitly(ids({"gone"})), QStringLiteral("gone")},
         "p3",
         false,
         true,
         {Mode::explicitly({p3}), p3}},
        {"range from a gone anchor toggles in all",
         {Mode::all({}), QStringLiteral("gone")},
         "p3",
         true,
         true,
         {Mode::all({p3}), p3}},
        {"range to an unloaded photo is plain",
         {Mode::explicitly({p7}), p7},
         "x",
         false,
         true,
         {Mode::explicitly({QStringLiteral("x")}), QStringLiteral("x")}},
    };
    for (const ClickCase& c : cases) {
        // click() changes the selection in place, so each case works on a copy of its constant
        // starting state.
        PhotoSelection selection = c.before;
        // The order holds p0 to p9 only, which is what makes "gone" a lost anchor and "x" an
        // unloaded target.
        selection.click(QString::fromUtf8(c.clicked), c.toggle, c.extend, loaded());
        EXPECT_EQ(selection, c.after) << c.name;
    }
}

// The anchor "a" stands at 0 and 3 and "c" at 2. Taking the first "a" gives positions 0 to 2, so
// "b" is included; taking the later one would give 2 to 3 and lose it.
TEST(PhotoSelection, ARangeUsesTheFirstOccurrenceOfEachId) {
    const QStringList order{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"),
                            QStringLiteral("a"), QStringLiteral("d")};
    PhotoSelection selection(Mode::explicitly({}), QStringLiteral("a"));
    selection.click(QStringLiteral("c"), false, true, order);
    EXPECT_EQ(selection.mode, Mode::explicitly(ids({"a", "b", "c"})));
}

// In the all mode a toggle edits the excluded ids, and the count is the total less their number:
// 10, then 9 with p3 excluded, then 10 again once p3 is taken back.
TEST(PhotoSelection, TogglesInAllFollowTheCount) {
    PhotoSelection selection;
    selection.selectAll();
    EXPECT_EQ(selection.count(10), 10);
    selection.click(QStringLiteral("p3"), true, false, loaded());
    EXPECT_FALSE(selection.isSelected(QStringLiteral("p3")));
    EXPECT_TRUE(selection.isSelected(QStringLiteral("p4")));
    EXPECT_EQ(selection.count(10), 9);
    selection.click(QStringLiteral("p3"), true, false, loaded());
    EXPECT_EQ(selection.count(10), 10);
}

// The expected state has no anchor of its own, because every case passes and expects the same one.
struct GroupCase {
    const char* name;
    PhotoSelection before;
    QSet<QString> group;
    bool toggle;
    Mode after;
};

// A toggle unselects the group only if all of it is selected; otherwise it selects what is
// missing. With p1 and p2 chosen, toggling p2 and p3 adds p3 and does not drop p2. In the all mode
// the same rule works on the exclusions: with p2 and p5 excluded, the group p2 and p3 is only
// partly selected, so p2 is taken back and p5 stays excluded. An empty group toggles nothing.
TEST(PhotoSelection, GroupSelection) {
    const QString p1 = QStringLiteral("p1");
    const GroupCase cases[] = {
        {"replaces",
         {Mode::all(ids({"p1"})), p1},
         ids({"p2", "p3"}),
         false,
         Mode::explicitly(ids({"p2", "p3"}))},
        {"replaces with nothing",
         {Mode::explicitly(ids({"p1"})), p1},
         {},
         false,
         Mode::explicitly({})},
        {"toggle selects the rest",
         {Mode::explicitly(ids({"p1", "p2"})), p1},
         ids({"p2", "p3"}),
         true,
         Mode::explicitly(ids({"p1", "p2", "p3"}))},
        {"toggle unselects a selected group",
         {Mode::explicitly(ids({"p1", "p2", "p3"})), p1},
         ids({"p2", "p3"}),
         true,
         Mode::explicitly(ids({"p1"}))},
        {"toggle in all takes back the excluded",
         {Mode::all(ids({"p2", "p5"})), p1},
         ids({"p2", "p3"}),
         true,
         Mode::all(ids({"p5"}))},
        {"toggle in all excludes a selected group",
         {Mode::all(ids({"p5"})), p1},
         ids({"p2", "p3"}),
         true,
         Mode::all(ids({"p2", "p3", "p5"}))},
        {"toggle with nothing", {Mode::all(ids({"p5"})), p1}, {}, true, Mode::all(ids({"p5"}))},
    };
    for (const GroupCase& c : cases) {
        PhotoSelection selection = c.before;
        // p9 belongs to none of the groups, which shows that the anchor is stored as given, even
        // when the group is empty.
        selection.select(c.group, c.toggle, QStringLiteral("p9"));
        EXPECT_EQ(selection.mode, c.after) << c.name;
        EXPECT_EQ(selection.anchor, QStringLiteral("p9")) << c.name;
    }
}

// In the all mode the count stops at zero: five exclusions from a total of 3 give 0, not -2, while
// two give 1. An explicit selection ignores the total, so five chosen ids count as 5 even when the
// total is 2.
TEST(PhotoSelection, CountsAndEmptiness) {
    EXPECT_EQ(PhotoSelection(Mode::all(positions(0, 4)), std::nullopt).count(3), 0);
    EXPECT_EQ(PhotoSelection(Mode::all(positions(0, 1)), std::nullopt).count(3), 1);
    EXPECT_EQ(PhotoSelection(Mode::explicitly(positions(0, 4)), std::nullopt).count(2), 5);

    PhotoSelection selection;
    EXPECT_TRUE(selection.isEmpty());
    EXPECT_EQ(selection, PhotoSelection(Mode::explicitly({}), std::nullopt));
    selection.click(QStringLiteral("p2"), false, false, loaded());
    // Selecting all keeps the anchor of the click before it, so a later range can still start at
    // p2.
    selection.selectAll();
    EXPECT_FALSE(selection.isEmpty());
    // Emptiness follows the mode and not the count: the all mode is not empty even with a total of
    // 0, or with ten ids excluded as below.
    EXPECT_EQ(selection.count(0), 0);
    EXPECT_EQ(selection.anchor, QStringLiteral("p2"));
    EXPECT_FALSE(PhotoSelection(Mode::all(positions(0, 9)), std::nullopt).isEmpty());
    // Clearing drops the anchor as well, unlike selecting all.
    selection.clear();
    EXPECT_TRUE(selection.isEmpty());
    EXPECT_EQ(selection.anchor, std::nullopt);
}

// The current photo stands in only while the explicit selection is empty. As soon as something is
// chosen, or the mode is all, the mode alone decides, so a current p1 is not covered when only p2
// is chosen or when p1 is excluded.
TEST(PhotoSelection, CoversAndTarget) {
    const QString p1 = QStringLiteral("p1");
    const QString p2 = QStringLiteral("p2");
    struct Case {
        const char* name;
        Mode mode;
        std::optional<QString> current;
        bool coversP1;
    };
    const Case cases[] = {
        {"empty with current p1", Mode::explicitly({}), p1, true},
        {"empty with current p2", Mode::explicitly({}), p2, false},
        {"empty without current", Mode::explicitly({}), std::nullopt, false},
        {"in the set", Mode::explicitly({p1}), p2, true},
        {"not in the set, though current", Mode::explicitly({p2}), p1, false},
        {"all", Mode::all({p2}), std::nullopt, true},
        {"excluded from all, though current", Mode::all({p1}), p1, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.mode.covers(p1, c.current), c.coversP1) << c.name;
        // The target is the asked id itself when it is covered and nothing otherwise, so it must
        // agree with covers() in every case.
        EXPECT_EQ(c.mode.target(p1, c.current), c.coversP1 ? std::optional(p1) : std::nullopt)
            << c.name;
    }
}

// A selector that holds a query reads here as an empty list, so the callers assert has_versions()
// first.
std::vector<std::string> versionIds(const palomir::v1::AssetSelector& selector) {
    return {selector.versions().version_ids().begin(), selector.versions().version_ids().end()};
}

// A QSet has no fixed order, so the ids must be sorted for equal selections to give equal
// requests. The same ids go through both modes, as chosen versions and as exclusions.
TEST(PhotoSelection, SelectorsSortIdsByCodePoint) {
    // U+1F600 is a surrogate pair in UTF-16, below U+FFFD there, above it by code point.
    const QSet<QString> mixed{QStringLiteral("b"),      QStringLiteral("a"), QStringLiteral("c"),
                              QStringLiteral("é"),      QStringLiteral("z"), QStringLiteral("😀"),
                              QStringLiteral("\uFFFD"), QStringLiteral("e")};
    // "é" is U+00E9 and comes after "z" at U+007A, so an order by language rules, which would put
    // it beside "e", fails here too.
    const std::vector<std::string> expected{"a", "b",      "c",      "e",
                                            "z", "\u00e9", "\uFFFD", "\U0001F600"};

    const palomir::v1::AssetSelector versions =
        PhotoSelection(Mode::explicitly(mixed), std::nullopt).selector(palomir::v1::Query());
    ASSERT_TRUE(versions.has_versions());
    EXPECT_EQ(versionIds(versions), expected);

    // The text makes the query differ from a default one, so a selector that dropped it would not
    // compare equal.
    palomir::v1::Query query;
    query.set_text("fjord");
    const palomir::v1::AssetSelector excluding =
        PhotoSelection(Mode::all(mixed), std::nullopt).selector(query);
    ASSERT_TRUE(excluding.has_query());
    EXPECT_TRUE(
        google::protobuf::util::MessageDifferencer::Equals(excluding.query().query(), query));
    EXPECT_EQ(std::vector<std::string>(excluding.query().excluded_version_ids().begin(),
                                       excluding.query().excluded_version_ids().end()),
              expected);

    // Without exclusions the selector is still a query, with an empty excluded list.
    const palomir::v1::AssetSelector everything =
        PhotoSelection(Mode::all({}), std::nullopt).selector(query);
    ASSERT_TRUE(everything.has_query());
    EXPECT_TRUE(everything.query().excluded_version_ids().empty());
    EXPECT_TRUE(
        google::protobuf::util::MessageDifferencer::Equals(everything.query().query(), query));

    // An empty selection must still set the versions field, with no ids in it. If it fell back to
    // the query, having nothing selected would mean everything the query matches.
    const palomir::v1::AssetSelector none = PhotoSelection().selector(query);
    ASSERT_TRUE(none.has_versions());
    EXPECT_TRUE(none.versions().version_ids().empty());
}

// An item's first value is an index into the whole photo list, not a place in the row: items 2 and
// 3 give v2 and v3 although they are the row's first and second cells. The row takes its id from
// its first cell.
TEST(PhotoRow, CellsFollowTheLayoutItems) {
    QList<palomir::v1::VersionSummary> photos(4);
    for (int i = 0; i < 4; ++i) {
        photos[i].set_version_id("v" + std::to_string(i));
    }
    const PhotoRow row(
        {JustifiedLayout::Item{2, QSizeF(150, 100)}, JustifiedLayout::Item{3, QSizeF(66.5, 100)}},
        photos);
    EXPECT_EQ(row.id, QStringLiteral("v2"));
    EXPECT_EQ(row.cells, (QList<PhotoRow::Cell>{{QStringLiteral("v2"), 2, QSizeF(150, 100)},
                                                {QStringLiteral("v3"), 3, QSizeF(66.5, 100)}}));

    // With no items there is no first cell to name the row, so its id stays empty even though
    // photos were passed.
    const PhotoRow empty({}, photos);
    EXPECT_TRUE(empty.cells.isEmpty());
    EXPECT_EQ(empty.id, QString());
}

}  // namespace
}  // namespace palomir::library
