/*
 * Checks how commands with a key are grouped into sections, spread over columns and drawn as key
 * caps and headings. Small helpers build commands and sections whose ids carry their position, so
 * a test can check the order as well as the column sizes. The split into columns is tested twice,
 * against a table worked by hand and against an exhaustive search over random weights. The other
 * tests put real widgets into a testing::Scene and read back their geometry, pixels and accessible
 * roles.
 */
#include "palomir/design/shortcut_columns.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QFontMetricsF>
#include <random>

#include "design_scene.hpp"
#include "palomir/style/typography.hpp"

namespace palomir::design {
namespace {

// The key doubles as the id of a section built from this text, which is what the tests compare
// against s.id().
client::LocalizedText columnText(const QString& key) {
    return {QStringLiteral("PalomirTests"), key};
}

// The title serves as the command's id too, so tests can look for "c" directly. Passing
// std::nullopt as the key makes a command that a section drops.
Command keyed(const QString& title, std::optional<KeyEquivalent> key,
              Modifiers modifiers = Modifier::command, bool enabled = true) {
    return Command(title, columnText(title), columnText("Section"), key, modifiers, false, enabled,
                   nullptr);
}

// A section named `name` with `count` commands that have a key.
ShortcutSection section(const QString& name, int count) {
    // All commands share the key "a" on purpose: duplicates are kept, so the section holds exactly
    // `count` commands and its weight is predictable.
    std::vector<Command> commands;
    for (int i = 0; i < count; ++i)
        commands.push_back(keyed(name + QString::number(i), KeyEquivalent(U'a')));
    return ShortcutSection(columnText(name), commands);
}

// Reduces a layout to the number of sections in each column, so {{s0}, {s1, s2}, {s3}} becomes {1,
// 2, 1}. The cast lets the result be compared with the plain int lists in the tables.
std::vector<int> shape(const std::vector<ShortcutColumn>& columns) {
    std::vector<int> sizes;
    for (const ShortcutColumn& column : columns) sizes.push_back(int(column.size()));
    return sizes;
}

TEST(ShortcutColumnsDistribute, ThePartsExamples) {
    // `commands` gives the number of commands in each section, `wanted` the columns asked for and
    // `columns` the sections expected in each. The expected costs fit a section weight of twice
    // its commands plus 3, so one command weighs 5 and four weigh 11.
    const struct {
        std::vector<int> commands;
        int wanted;
        std::vector<int> columns;
    } cases[] = {
        {{1, 1, 1, 1}, 2, {2, 2}},
        {{1, 1, 1}, 2, {1, 2}},        // both cost 10; the earliest split wins
        {{4, 1, 1, 2}, 3, {1, 2, 1}},  // heaviest column 11
        {{1, 1}, 3, {1, 1}},           // more columns asked than sections
        {{3}, 3, {1}},
        {{2, 2}, 0, {}},
        {{}, 3, {}},
    };
    for (const auto& c : cases) {
        std::vector<ShortcutSection> sections;
        // The index goes into the section's id, which the order check below relies on.
        for (std::size_t i = 0; i < c.commands.size(); ++i)
            sections.push_back(section("s" + QString::number(i), c.commands[i]));
        const std::vector<ShortcutColumn> columns = ShortcutColumns::distribute(sections, c.wanted);
        EXPECT_EQ(shape(columns), c.columns);
        // Never reordered: reading column by column gives the sections in order.
        std::vector<QString> order;
        for (const ShortcutColumn& column : columns)
            for (const ShortcutSection& s : column) order.push_back(s.id());
        for (std::size_t i = 0; i < order.size(); ++i)
            EXPECT_EQ(order[i], "s" + QString::number(i));
    }
    // The same case as {4, 1, 1, 2} above, given as weights: 2 * 4 + 3 = 11, then 5, 5 and 7.
    // Points are the indexes where a new run starts, so {1, 3} cuts 11 | 5 + 5 | 7 and the
    // heaviest run is 11.
    EXPECT_EQ(ShortcutColumns::bestSplits(0, 3, {11, 5, 5, 7}).cost, 11);
    EXPECT_EQ(ShortcutColumns::bestSplits(0, 3, {11, 5, 5, 7}).points,
              (std::vector<std::size_t>{1, 3}));
}

// Every way of cutting n weights into k non-empty runs, in the order of their split points.
void everySplit(std::size_t n, int k, std::size_t from, std::vector<std::size_t>& points,
                std::vector<std::vector<std::size_t>>& out) {
    // The last run takes everything that is left, so it needs no split point and the points
    // gathered so far are a complete layout.
    if (k == 1) {
        out.push_back(points);
        return;
    }
    // Starting at from + 1 keeps the current run non-empty, and the upper bound leaves at least
    // one weight for each of the k - 1 runs still to come. For n = 3 and k = 2 this gives s = 1
    // and s = 2.
    for (std::size_t s = from + 1; s + std::size_t(k) <= n + 1; ++s) {
        points.push_back(s);
        everySplit(n, k - 1, s, points, out);
        // `points` is shared by the whole recursion, so the point must come off again before the
        // next one is tried.
        points.pop_back();
    }
}

TEST(ShortcutColumnsDistribute, AgreesWithABruteForceSearch) {
    // A fixed seed gives the same rounds on each run, so the round number printed by a failure is
    // enough to find the case again.
    std::mt19937 random(20261228);
    for (int round = 0; round < 400; ++round) {
        const std::size_t n = 1 + random() % 7;
        const int wanted = 1 + int(random() % 4);
        std::vector<long long> weights;
        // Between 1 and 6 commands in the weight formula used above, so weights are odd numbers
        // from 5 to 15 and ties between layouts are frequent.
        for (std::size_t i = 0; i < n; ++i) weights.push_back(2 * (1 + random() % 6) + 3);
        // There cannot be more non-empty runs than weights. Without this limit everySplit would
        // find no candidates and `best` would stay at LLONG_MAX.
        const int k = std::min(int(n), wanted);
        std::vector<std::vector<std::size_t>> candidates;
        std::vector<std::size_t> points;
        everySplit(n, k, 0, points, candidates);
        const auto heaviest = [&](const std::vector<std::size_t>& split) {
            // Adding 0 and n around the points turns them into half-open runs: {1, 3} with n = 4
            // becomes 0, 1, 3, 4, that is [0, 1), [1, 3) and [3, 4).
            std::vector<std::size_t> bounds{0};
            bounds.insert(bounds.end(), split.begin(), split.end());
            bounds.push_back(n);
            long long result = 0;
            for (std::size_t j = 0; j + 1 < bounds.size(); ++j) {
                long long sum = 0;
                for (std::size_t i = bounds[j]; i < bounds[j + 1]; ++i) sum += weights[i];
                result = std::max(result, sum);
            }
            return result;
        };
        long long best = LLONG_MAX;
        std::size_t earliestFirst = n;
        for (const auto& candidate : candidates) best = std::min(best, heaviest(candidate));
        // This needs a second pass because `best` is final only after the first. With k = 1 the
        // one candidate has no points, hence the check for empty before candidate[0] is read.
        for (const auto& candidate : candidates)
            if (heaviest(candidate) == best && !candidate.empty())
                earliestFirst = std::min(earliestFirst, candidate[0]);
        const ShortcutSplits splits = ShortcutColumns::bestSplits(0, k, weights);
        EXPECT_EQ(splits.cost, best) << round;
        EXPECT_EQ(heaviest(splits.points), best) << round;
        // Stops the test on a wrong count, since points[0] is read next.
        ASSERT_EQ(splits.points.size(), std::size_t(k - 1)) << round;
        // The earliest first split among the lightest layouts; later splits
        // are those of the lightest rest, as the search defines them.
        if (k > 1) {
            EXPECT_EQ(splits.points[0], earliestFirst) << round;
        }
    }
}

TEST(ShortcutSection, KeepsOnlyCommandsWithAKey) {
    const ShortcutSection s(columnText("menu.photo"),
                            {keyed("a", KeyEquivalent(U'a')), keyed("b", std::nullopt),
                             keyed("c", KeyEquivalent(U'c'), {}, false)});
    EXPECT_EQ(s.id(), "menu.photo");
    ASSERT_EQ(s.commands().size(), 2u);
    EXPECT_EQ(s.commands()[1].id(), "c") << "disabled and yielding commands with a key stay";
    // A section without keyed commands is left out of the overview.
    testing::Scene scene(style::Ground::night);
    // The widgets here are stack objects with a parent. They must be declared after the scene so
    // that they are destroyed first and the root does not delete them again.
    ShortcutColumns columns({ShortcutSection(columnText("empty"), {keyed("b", std::nullopt)}), s},
                            3, &scene.root);
    EXPECT_EQ(shape(columns.columns()), std::vector<int>{1});
    EXPECT_EQ(columns.findChildren<ShortcutHeading*>().size(), 1);
}

TEST(KeyCaps, FiveCapsInOrderAndTheMinimumSize) {
    testing::Scene scene(style::Ground::night);
    // The order in which the flags are joined does not matter; the caps come out in the fixed
    // order checked below, with the lower-case k shown as "K".
    const Command all =
        keyed("all", KeyEquivalent(U'k'),
              Modifier::command | Modifier::shift | Modifier::option | Modifier::control);
    KeyCaps caps(all.glyphs(), &scene.root);
    EXPECT_EQ(caps.caps(), (QStringList{"Super", "Alt", "Shift", "Ctrl", "K"}));
    const QFontMetricsF metrics(style::Typography::numeric());
    // "K" is narrower than 10 points: the 20-point minimum; "Shift" grows past it.
    EXPECT_EQ(caps.capRect(4).width(), 20);
    // The height follows the font but never drops below 19 points.
    EXPECT_EQ(caps.capRect(4).height(), std::max(19.0, std::ceil(metrics.height())));
    EXPECT_EQ(caps.capRect(2).width(), std::ceil(metrics.horizontalAdvance("Shift")) + 10);
    EXPECT_GT(caps.capRect(2).width(), 20);
    EXPECT_EQ(caps.capRect(1).left(), caps.capRect(0).right() + 3);
    // The hard shadow: a dark line just under each cap, none inside it.
    caps.move(10, 10);
    scene.root.show();
    const QImage image = scene.grab();
    // capRect is in the coordinates of `caps`, so the rectangle is shifted by the same (10, 10) as
    // the widget to match the grabbed scene.
    const QRectF cap = caps.capRect(4).translated(10, 10);
    // A QRectF ends at its bottom edge, so when that edge is a whole number the pixel row at
    // bottom() is the first one beneath the cap.
    const QColor below = image.pixelColor(int(cap.center().x()), int(cap.bottom()));
    EXPECT_TRUE(testing::near(below, testing::composite(style::blackAt(0.35), scene.backdrop()), 3))
        << testing::describe(below);
}

TEST(ShortcutColumns, HeadingsAreHeadingsAndGrabsOnNightAndDay) {
    for (const style::Ground ground : style::kAllGrounds) {
        testing::Scene scene(ground);
        scene.root.resize(940, 420);
        // Like keyed, but with a readable title for the saved picture, which again serves as the
        // id.
        const auto cmd = [](const char* title, std::optional<KeyEquivalent> key,
                            Modifiers modifiers) {
            return Command(title, {"PalomirTests", title}, {"PalomirTests", "s"}, key, modifiers,
                           false, true, nullptr);
        };
        const Modifiers ctrl = Modifier::command;
        const std::vector<ShortcutSection> sections{
            ShortcutSection(
                {"PalomirTests", "Application"},
                {cmd("Command palette", U'k', ctrl), cmd("Settings", U',', ctrl),
                 cmd("Keyboard shortcuts", U'/', ctrl | Modifier::shift), cmd("Quit", U'q', ctrl)}),
            ShortcutSection(
                {"PalomirTests", "Library"},
                {cmd("Import photos", U'i', ctrl | Modifier::shift), cmd("Pick", U'p', {}),
                 cmd("Reject", U'x', {}), cmd("Clear flag", U'u', {}),
                 cmd("Previous photo", SpecialKey::leftArrow, {}),
                 cmd("Next photo", SpecialKey::rightArrow, {}),
                 cmd("Remove from library", SpecialKey::deleteKey, ctrl)}),
            ShortcutSection(
                {"PalomirTests", "Develop"},
                {cmd("Undo", U'z', ctrl), cmd("Redo", U'z', ctrl | Modifier::shift),
                 cmd("Crop", U'r', {}), cmd("Compare before and after", U'\\', {}),
                 cmd("Reset all adjustments", U'r', ctrl | Modifier::option | Modifier::shift)}),
            ShortcutSection({"PalomirTests", "View"},
                            {cmd("Zoom to fit", U'0', ctrl), cmd("Zoom in", U'=', ctrl),
                             cmd("Full screen", U'f', ctrl | Modifier::control)}),
        };
        auto* columns = new ShortcutColumns(sections, 3, &scene.root);
        columns->move(32, 28);
        columns->resize(876, 360);
        scene.root.show();
        // By the weights used above the four sections weigh 11, 17, 13 and 9. The lightest three
        // columns are 11 | 17 | 13 + 9, with a cost of 22.
        EXPECT_EQ(columns->columns().size(), 3u);
        const QList<ShortcutHeading*> headings = columns->findChildren<ShortcutHeading*>();
        ASSERT_EQ(headings.size(), 4);
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(headings[0]);
        // The query answers null for an object without an accessible interface, so this must stop
        // the test before `face` is used.
        ASSERT_NE(face, nullptr);
        EXPECT_EQ(face->role(), QAccessible::Heading);
        EXPECT_EQ(face->text(QAccessible::Name), "Application");
        testing::saveShot(scene.grab(), "design_shortcut_columns_" + testing::groundName(ground));
    }
}

}  // namespace
}  // namespace palomir::design
