/*
 * Drives the command palette through its search field and by mouse, and checks the results, the
 * highlight, the scroll position and the order of its callbacks. commandList() builds a fixed set
 * of commands whose actions write to a Log, and the palette's close closure writes to the same
 * Log, so one list shows what ran and in which order. That closure only records, so the palette
 * stays open and a test can go on using it. Window provides a shown root of known size, on which
 * the expected rectangles depend.
 */
#include "palomir/design/command_palette.hpp"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "design_scene.hpp"
#include "palomir/design/standard_widgets.hpp"

namespace palomir::design {
namespace {

// What happened, in order: "close", then "run <id>".
struct Log {
    // The closures below capture this, so a Log must not move and must outlive any call to them.
    std::vector<std::string> events;
    std::function<void()> close() {
        return [this] { events.push_back("close"); };
    }
    std::function<void()> run(const QString& id) {
        // The id is copied into the closure because the argument may be a temporary that is gone
        // when the command runs.
        return [this, id] { events.push_back("run " + id.toStdString()); };
    }
};

// Gives eight commands, of which "export" is disabled, so an empty search shows seven. Each extra
// adds an enabled one at the end: with 20 extras there are 27 rows, enough to scroll.
std::vector<Command> commandList(Log& log, int extra = 0) {
    const auto make = [&log](const QString& id, const QString& title, const QString& section,
                             std::optional<KeyEquivalent> key, Modifiers modifiers,
                             bool enabled = true) {
        return Command(id, {"PalomirTests", title}, {"PalomirTests", section}, key, modifiers,
                       false, enabled, log.run(id));
    };
    std::vector<Command> commands{
        make("palette", "Command Palette", "Application", U'k', Modifier::command),
        make("import", "Import Photos", "File", U'i', Modifier::command | Modifier::shift),
        make("export", "Export Again", "File", U'e', Modifier::command, false),
        make("pick", "Pick", "Photo", U'p', {}),
        make("reject", "Reject", "Photo", U'x', {}),
        make("undo", "Undo", "Edit", U'z', Modifier::command),
        make("crop", "Crop", "Develop", U'r', {}),
        make("reveal", "Reveal in Files", "Photo", std::nullopt, {}),
    };
    for (int i = 0; i < extra; ++i)
        commands.push_back(make("extra" + QString::number(i), "Filter Number " + QString::number(i),
                                "View", std::nullopt, {}));
    return commands;
}

// Declare it before the palette. A palette on the stack is a child of this root and must be
// destroyed before it, or the root would try to delete it.
struct Window {
    explicit Window(style::Ground ground = style::Ground::night) : scene(ground) {
        scene.root.resize(900, 620);
        scene.root.show();
    }
    testing::Scene scene;
};

TEST(CommandPalette, PlacedAndSizedOverTheWindow) {
    Window window;
    Log log;
    auto* palette =
        new CommandPalette(commandList(log), "Search commands", log.close(), &window.scene.root);
    palette->show();
    EXPECT_EQ(palette->geometry(), window.scene.root.rect());
    // The panel is centred across the window: (900 - 580) / 2 = 160. At a width of 1000 the same
    // sum gives the 210 checked below.
    EXPECT_EQ(palette->panelRect(), QRect(160, 110, 580, 389));
    // A test window may not be the active one, and then hasFocus() is false. focusWidget() still
    // names the child that would receive the focus.
    EXPECT_TRUE(palette->field()->hasFocus() ||
                palette->field() == window.scene.root.focusWidget());
    EXPECT_EQ(palette->field()->placeholderText(), "Search commands");
    // The enabled commands, in order; the disabled one never shows.
    ASSERT_EQ(palette->results().size(), 7u);
    EXPECT_EQ(palette->row(0)->titleText(), "Command Palette");
    EXPECT_EQ(palette->row(0)->shortcutText(), "Ctrl+K");
    EXPECT_EQ(palette->row(1)->shortcutText(), "Shift+Ctrl+I");
    EXPECT_EQ(palette->row(6)->shortcutText(), QString()) << "no key: an empty shortcut column";
    EXPECT_EQ(palette->row(0)->height(), 30);
    // The list keeps this height although seven rows need only 6 + 7 × 30 = 216.
    EXPECT_EQ(palette->list()->height(), 340);
    // It follows the window.
    window.scene.root.resize(1000, 700);
    EXPECT_EQ(palette->geometry(), window.scene.root.rect());
    EXPECT_EQ(palette->panelRect().left(), 210);
    testing::saveShot(window.scene.grab(), "design_command_palette_night");
}

TEST(CommandPalette, ArrowsMoveTheHighlightAndTypingResetsIt) {
    Window window;
    Log log;
    CommandPalette palette(commandList(log), "Search", log.close(), &window.scene.root);
    palette.show();
    QLineEdit* field = palette.field();
    EXPECT_EQ(palette.highlighted(), 0);
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(palette.highlighted(), 0) << "no wrap at the top";
    // Ten presses for seven results: the surplus ones must leave the highlight at the last index,
    // 6.
    for (int i = 0; i < 10; ++i) QTest::keyClick(field, Qt::Key_Down);
    EXPECT_EQ(palette.highlighted(), 6) << "no wrap at the bottom";
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(palette.row(6));
    ASSERT_NE(face, nullptr);
    EXPECT_TRUE(face->state().selected);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(palette.row(0))->state().selected);
    QTest::keyClick(field, Qt::Key_Up);
    EXPECT_EQ(palette.highlighted(), 5);
    QTest::keyClicks(field, "p");
    EXPECT_EQ(palette.highlighted(), 0);
    EXPECT_EQ(field->text(), "p") << "the arrows were consumed, the letter typed";
    // Moves the highlight off 0 first, so the check after Backspace shows that deleting text
    // resets it just as typing does.
    QTest::keyClick(field, Qt::Key_Down);
    QTest::keyClick(field, Qt::Key_Backspace);
    EXPECT_EQ(palette.highlighted(), 0);
    EXPECT_TRUE(log.events.empty());
}

TEST(CommandPalette, ReturnAndClicksCloseFirstThenRun) {
    Window window;
    Log log;
    CommandPalette palette(commandList(log), "Search", log.close(), &window.scene.root);
    palette.show();
    // The words match separately, in the title or in the section: "Import Photos" has "photo" in
    // its title and "e" in "File". "Pick" is in the section "Photo" but has no "e", so it drops
    // out.
    QTest::keyClicks(palette.field(),
                     "photo e");  // Import Photos (File), Reject (Photo), Reveal in Files (Photo)
    ASSERT_EQ(palette.results().size(), 3u);
    EXPECT_EQ(palette.row(0)->titleText(), "Import Photos");
    QTest::keyClick(palette.field(), Qt::Key_Down);
    QTest::keyClick(palette.field(), Qt::Key_Return);
    // The close has to come before the run. Down moved the highlight from 0 to 1, which is
    // "Reject".
    EXPECT_EQ(log.events, (std::vector<std::string>{"close", "run reject"}));
    // A click on another row highlights it, then runs it; a click between its texts counts.
    log.events.clear();
    QTest::mouseClick(palette.row(0), Qt::LeftButton, {}, QPoint(300, 15));
    EXPECT_EQ(palette.highlighted(), 0);
    EXPECT_EQ(log.events, (std::vector<std::string>{"close", "run import"}));
}

TEST(CommandPalette, EscapeAndTheBackdropClose) {
    Window window;
    Log log;
    CommandPalette palette(commandList(log), "Search", log.close(), &window.scene.root);
    palette.show();
    QTest::keyClick(palette.field(), Qt::Key_Escape);
    EXPECT_EQ(log.events, std::vector<std::string>{"close"});
    // (30, 30) is outside the panel, which starts at (160, 110), so the click lands on the
    // backdrop.
    QTest::mouseClick(&palette, Qt::LeftButton, {}, QPoint(30, 30));
    EXPECT_EQ(log.events.size(), 2u);
    // Clicks on the glass itself close nothing.
    const QRect panel = palette.panelRect();
    // childAt() finds the widget that really lies at this point of the panel. The click is then
    // sent to it, with the point converted to its own coordinates.
    QWidget* glass = palette.childAt(panel.topLeft() + QPoint(300, 24));
    ASSERT_NE(glass, nullptr);
    QTest::mouseClick(glass, Qt::LeftButton, {},
                      glass->mapFrom(&palette, panel.topLeft() + QPoint(300, 24)));
    EXPECT_EQ(log.events.size(), 2u);
}

TEST(CommandPalette, NoResultsLeaveTheHighlightAsThePartSays) {
    for (const style::Ground ground : style::kAllGrounds) {
        Window window(ground);
        Log log;
        CommandPalette palette(commandList(log), "Search", log.close(), &window.scene.root);
        palette.show();
        QTest::keyClicks(palette.field(), "nothing like it");
        EXPECT_TRUE(palette.results().empty());
        testing::saveShot(window.scene.grab(),
                          "design_command_palette_empty_" + testing::groundName(ground));
        QTest::keyClick(palette.field(), Qt::Key_Down);
        // The highlight is limited to the last index, which is -1 when there are no results. Code
        // that uses it as an index has to check it first.
        EXPECT_EQ(palette.highlighted(), -1);
        QTest::keyClick(palette.field(), Qt::Key_Return);
        EXPECT_TRUE(log.events.empty()) << "Return does nothing and the palette stays";
        QTest::keyClick(palette.field(), Qt::Key_Backspace);
        // The remaining "nothing like i" still finds nothing, so 0 comes from the change of the
        // text and not from a result being there.
        EXPECT_EQ(palette.highlighted(), 0);
    }
}

TEST(CommandPalette, ACommandListThatShrinksWhileOpen) {
    Window window;
    Log log;
    CommandPalette palette(commandList(log), "Search", log.close(), &window.scene.root);
    palette.show();
    for (int i = 0; i < 5; ++i) QTest::keyClick(palette.field(), Qt::Key_Down);
    EXPECT_EQ(palette.highlighted(), 5);
    std::vector<Command> fewer = commandList(log);
    fewer.erase(fewer.begin() + 3, fewer.end());  // two enabled results left
    palette.setCommands(fewer);
    ASSERT_EQ(palette.results().size(), 2u);
    // New commands do not move the highlight, so it may point past the end: 5 with two results. In
    // that state no row is highlighted and Return must do nothing.
    EXPECT_EQ(palette.highlighted(), 5);
    EXPECT_FALSE(palette.row(0)->isHighlighted());
    EXPECT_FALSE(palette.row(1)->isHighlighted());
    QTest::keyClick(palette.field(), Qt::Key_Return);
    EXPECT_TRUE(log.events.empty());
    QTest::keyClick(palette.field(), Qt::Key_Down);
    // From 5 the next index would be 6, which is limited to the last one, 1.
    EXPECT_EQ(palette.highlighted(), 1) << "the next Down goes to the last result";
}

TEST(CommandPalette, ScrollsTheHighlightIntoViewWithTheLeastMovement) {
    Window window(style::Ground::day);
    Log log;
    CommandPalette palette(commandList(log, 20), "Search", log.close(), &window.scene.root);
    palette.show();
    QScrollBar* bar = palette.list()->verticalScrollBar();
    EXPECT_EQ(bar->value(), 0);
    // Rows 0 to 10 fit in the 340-point list (6 + 11 × 30 = 336).
    for (int i = 0; i < 10; ++i) QTest::keyClick(palette.field(), Qt::Key_Down);
    EXPECT_EQ(bar->value(), 0);
    QTest::keyClick(palette.field(), Qt::Key_Down);
    // Row 11 ends at 6 + 12 × 30 = 366: just enough to show it.
    EXPECT_EQ(bar->value(), 366 - 340);
    // From row 11 up to row 6, whose top at 6 + 6 × 30 = 186 is below the scroll position 26, so
    // nothing has to move.
    for (int i = 0; i < 5; ++i) QTest::keyClick(palette.field(), Qt::Key_Up);
    EXPECT_EQ(bar->value(), 366 - 340) << "row 6 is already visible";
    for (int i = 0; i < 6; ++i) QTest::keyClick(palette.field(), Qt::Key_Up);
    // Row 0 starts at 6, below the inset at the top. The least movement stops there and does not
    // go on to 0.
    EXPECT_EQ(bar->value(), 6);
    testing::saveShot(window.scene.grab(), "design_command_palette_day");
}

}  // namespace
}  // namespace palomir::design
