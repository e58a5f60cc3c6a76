#include "palomir/shell/shortcuts_panel.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include "palomir/design/glass.hpp"
#include "palomir/design/segmented_control.hpp"
#include "palomir/shell/app_commands.hpp"
#include "shell_scene.hpp"

namespace palomir::shell {
namespace {

using design::Command;
using design::KeyEquivalent;
using design::Modifier;
using design::Modifiers;
using design::SpecialKey;
using testing::Scene;

const Modifiers kNoModifiers;
const Modifiers kCommandKey(Modifier::command);

Command standInCommand(const char* id, const char* title, const char* module, const char* section,
                       std::optional<KeyEquivalent> key, Modifiers modifiers) {
    return Command(QString::fromLatin1(id), {QStringLiteral("Test"), QString::fromLatin1(title)},
                   {QString::fromLatin1(module), QString::fromLatin1(section)}, key, modifiers,
                   true, true, [] {});
}

// The application's commands with a few of each workspace's own.
std::vector<Command> listOf(Workspace workspace) {
    // The three flags are on for both workspaces, and the callback ignores its argument because no
    // test here runs a command.
    std::vector<Command> app =
        appCommands(AppCommandState(workspace, true, true, true), [](const QString&) {});
    // Undo and Zoom share the letter z and differ in their modifier alone, so a list that compared
    // letters without modifiers would mix them up.
    std::vector<Command> develop{
        standInCommand("develop.undo", "Undo", "PalomirDevelopCore", "develop.section.edit", U'z',
                       kCommandKey),
        standInCommand("develop.zoom", "Zoom", "PalomirDevelopCore", "develop.section.view", U'z',
                       kNoModifiers),
        standInCommand("develop.film", "Filmstrip", "PalomirDevelopCore", "develop.section.view",
                       U'f', kNoModifiers),
    };
    std::vector<Command> library{
        standInCommand("library.rate.1", "One Star", "PalomirLibraryCore", "library.section.photo",
                       U'1', kNoModifiers),
        standInCommand("library.flag.pick", "Pick", "PalomirLibraryCore", "library.section.photo",
                       U'p', kNoModifiers),
        standInCommand("library.previous", "Previous Photo", "PalomirLibraryCore",
                       "library.section.photo", SpecialKey::leftArrow, kNoModifiers),
        standInCommand("library.map", "Map", "PalomirLibraryCore", "library.section.view", U'm',
                       kNoModifiers),
        standInCommand("library.timeline", "Timeline", "PalomirLibraryCore", "library.section.view",
                       std::nullopt, kNoModifiers),
    };
    return mergeCommands(workspace, std::move(app), develop, library);
}

// The close callback captures this, so an object of this type must stay where it was built. Its
// root widget is the panel's parent and deletes it, which makes `panel` a plain pointer that must
// not be deleted by a test.
struct ShownShortcuts {
    explicit ShownShortcuts(Workspace start, bool reduceMotion = false,
                            style::Ground ground = style::Ground::night,
                            std::optional<KeyEquivalent> key = KeyEquivalent(U'i'))
        : scene(ground, reduceMotion) {
        // Replaces the 1000 by 200 that Scene sets, before the panel is built. The tests count on
        // this size: 640 is half the width, and the points at heights 700 and 790 must lie inside.
        scene.root.resize(1280, 800);
        panel = new ShortcutsPanel(
            listOf, key, [this] { ++closes; }, start, scene.ticker, &scene.root);
        scene.root.show();
        // A widget has focus only in the active window, so the window is activated and the pending
        // events are run before a test asks for hasFocus().
        QApplication::setActiveWindow(&scene.root);
        QApplication::processEvents();
    }
    // Sends a press to the panel; true when it was consumed there.
    bool press(int key, const QString& text, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // sendEvent delivers at once, whatever has the focus. Qt hands a press that the panel
        // ignores on to its parent; the backdrop handles no keys and ignores it too, so an
        // accepted event means that the panel took it.
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(panel, &event);
        return event.isAccepted();
    }
    // Returns section ids, not visible titles, read down the first column, then the next. The
    // expected lists therefore fix the order across columns as well.
    QStringList sectionTitles() const {
        QStringList titles;
        for (const design::ShortcutColumn& column : panel->columns()->columns())
            for (const design::ShortcutSection& section : column) titles << section.id();
        return titles;
    }
    Scene scene;
    ShortcutsPanel* panel = nullptr;
    int closes = 0;
};

TEST(ShortcutsPanel, GrabsOfBothWorkspacesOnBothGrounds) {
    for (style::Ground ground : {style::Ground::night, style::Ground::day}) {
        for (Workspace workspace : kAllWorkspaces) {
            ShownShortcuts shown(workspace, false, ground);
            EXPECT_TRUE(shown.panel->hasFocus());
            const QRect panel = shown.panel->panelRect();
            EXPECT_EQ(panel.top(), ShortcutsPanel::kPanelTop);
            // Half of 1280 is 640. QRect::center() rounds to whole points, hence the tolerance of
            // 1.
            EXPECT_NEAR(panel.center().x(), 640, 1);
            testing::saveShot(shown.scene.grab(), "shortcuts_panel_" + rawValue(workspace) + "_" +
                                                      testing::groundName(ground));
            // The scrim: black at 0.35 over the backdrop, away from the glass.
            const QColor backdrop = style::ViewContext::themeOf(&shown.scene.root).backdropColor();
            // Black at 0.35 leaves 0.65 of each channel: a red of 100 becomes 65. The tolerance of
            // 2 covers rounding in the blend. The point is near the bottom left corner, far from
            // the centred glass.
            const QColor dimmed = shown.scene.grab().pixelColor(5, 790);
            EXPECT_NEAR(dimmed.red(), backdrop.red() * 0.65, 2);
        }
    }
}

TEST(ShortcutsPanel, SectionsFollowTheMenuGroupsAndDropGroupsWithoutKeys) {
    ShownShortcuts library(Workspace::library);
    // The window group's only command has no key, so the group is absent.
    EXPECT_EQ(library.sectionTitles(),
              (QStringList{"library.section.file", "develop.section.edit", "library.section.photo",
                           "app.section.go", "app.section.view", "app.section.help"}));
    // The view group gathers its three section keys in list order, keyed commands only.
    const std::vector<design::ShortcutSection> sections =
        ShortcutsPanel::sections(listOf(Workspace::develop));
    QStringList view;
    // Index 4 is the view group, the fifth in the same order as the library's list above. A group
    // added before it would move it and this index with it.
    for (const Command& command : sections[4].commands()) view << command.id();
    EXPECT_EQ(view, (QStringList{"app.backdrop.next", "app.ground.toggle", "develop.zoom",
                                 "develop.film"}));
}

TEST(ShortcutsPanel, ArrowsMoveItsOwnWorkspaceAndAreConsumedAtBothEnds) {
    ShownShortcuts shown(Workspace::library);
    // The library is the first segment, so Left has nowhere to go. The press must still be
    // consumed, or it would travel on to the widget behind the panel.
    EXPECT_TRUE(shown.press(Qt::Key_Left, ""));
    EXPECT_EQ(shown.panel->workspace(), Workspace::library);
    EXPECT_FALSE(shown.panel->workspaceSwitch()->isThumbMoving());
    EXPECT_TRUE(shown.press(Qt::Key_Right, ""));
    EXPECT_EQ(shown.panel->workspace(), Workspace::develop);
    EXPECT_TRUE(shown.panel->workspaceSwitch()->isThumbMoving());  // slides under motion
    EXPECT_TRUE(shown.press(Qt::Key_Right, ""));
    EXPECT_EQ(shown.panel->workspace(), Workspace::develop);
    EXPECT_TRUE(shown.sectionTitles().contains("develop.section.edit"));
    EXPECT_EQ(shown.closes, 0);

    // With reduced motion the thumb must be at its goal at once: its rectangle equals that of
    // segment 0 although no time has passed on the clock.
    ShownShortcuts reduced(Workspace::develop, true);
    EXPECT_TRUE(reduced.press(Qt::Key_Left, ""));
    EXPECT_EQ(reduced.panel->workspace(), Workspace::library);
    EXPECT_FALSE(reduced.panel->workspaceSwitch()->isThumbMoving());
    EXPECT_EQ(*reduced.panel->workspaceSwitch()->thumbRect(),
              reduced.panel->workspaceSwitch()->segmentRect(0));
}

TEST(ShortcutsPanel, ItsKeyAloneEscapeAndTheScrimClose) {
    struct Row {
        const char* name;
        int key;
        QString text;
        Qt::KeyboardModifiers modifiers;
        bool closes;
        bool consumed;
    };
    // The first two rows use the same key code and differ in text and modifier, so the panel
    // cannot decide by the key code alone.
    const std::vector<Row> rows{
        {"i with shift", Qt::Key_I, "I", Qt::ShiftModifier, false, false},
        {"i alone", Qt::Key_I, "i", Qt::NoModifier, true, true},
        {"escape", Qt::Key_Escape, "\x1b", Qt::NoModifier, true, true},
        {"another key travels on", Qt::Key_P, "p", Qt::NoModifier, false, false},
    };
    for (const Row& row : rows) {
        // A new panel for each row starts the count at 0, so a close in one row cannot hide in the
        // next.
        ShownShortcuts shown(Workspace::library);
        EXPECT_EQ(shown.press(row.key, row.text, row.modifiers), row.consumed) << row.name;
        EXPECT_EQ(shown.closes, row.closes ? 1 : 0) << row.name;
    }
    // Without a key of its own the panel lets i pass unconsumed, while Escape still closes it.
    ShownShortcuts keyless(Workspace::library, false, style::Ground::night, std::nullopt);
    EXPECT_FALSE(keyless.press(Qt::Key_I, "i"));
    EXPECT_EQ(keyless.closes, 0);
    EXPECT_TRUE(keyless.press(Qt::Key_Escape, "\x1b"));
    EXPECT_EQ(keyless.closes, 1);

    ShownShortcuts shown(Workspace::library);
    const QRect panel = shown.panel->panelRect();
    // Inside the glass: on the header and between the columns.
    for (const QPoint inside :
         {panel.topLeft() + QPoint(200, 28), panel.bottomLeft() + QPoint(292, -30)}) {
        // The click goes to the deepest child under the point, as a real one would, with the point
        // mapped to that child. A press that the child ignores climbs to its parents, so the glass
        // has to stop it before it counts as one on the scrim.
        QWidget* target = shown.panel->childAt(inside);
        ASSERT_NE(target, nullptr);
        QTest::mouseClick(target, Qt::LeftButton, {}, target->mapFrom(shown.panel, inside));
    }
    EXPECT_EQ(shown.closes, 0);
    // This point is outside the glass and the click goes to the panel itself. The count was 0
    // after both inside clicks, so the 1 comes from this click alone.
    QTest::mouseClick(shown.panel, Qt::LeftButton, {}, QPoint(20, 700));
    EXPECT_EQ(shown.closes, 1);
}

}  // namespace
}  // namespace palomir::shell
