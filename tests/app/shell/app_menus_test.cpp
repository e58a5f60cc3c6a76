/*
 * Checks the menus AppCommands builds from the merged command lists, both as text and as painted
 * on screen. The Menus fixture joins the application's own commands with the library and develop
 * lists, and its callbacks read plain fields such as the workspace. A test therefore changes a
 * field and then calls rebuild() before looking at the menus. The items() helper turns a menu into
 * lines of text that can be compared with an expected list. The last test opens the menus and
 * measures the colours in their pictures.
 */
#include "palomir/shell/app_menus.hpp"

#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QWidget>

#include "menu_contrast.hpp"
#include "palomir/shell/app_commands.hpp"
#include "palomir/style/palomir_proxy_style.hpp"
#include "palomir/style/view_context.hpp"
#include "shell_scene.hpp"

namespace palomir::shell {
namespace {

using design::Command;
using design::KeyEquivalent;
using design::Modifier;
using design::Modifiers;
using design::SpecialKey;

const Modifiers kNone;
const Modifiers kCommand(Modifier::command);
const Modifiers kCommandShift = kCommand | Modifier::shift;

// The yields argument decides what the menus show of a key. With false the item carries its
// shortcut, as library.import does. With true the item is listed without one, even when the
// command has a key. The id also serves as the second part of the title, and the action does
// nothing.
Command standIn(const char* id, const char* module, const char* section,
                std::optional<KeyEquivalent> key, Modifiers modifiers, bool yields) {
    return Command(QString::fromLatin1(id), {QStringLiteral("T"), QString::fromLatin1(id)},
                   {QString::fromLatin1(module), QString::fromLatin1(section)}, key, modifiers,
                   yields, true, [] {});
}

// The library's and develop's lists with the sections and keys their tables
// give them, as stand-ins, so that the menus are tested without the two models.
std::vector<Command> libraryList() {
    const char* L = "PalomirLibraryCore";
    std::vector<Command> list{
        standIn("library.import", L, "library.section.file", U'i', kCommandShift, false)};
    // The order of the digits is the order of the menu items, so 0 comes after 5. Narrowing to
    // char is exact for these digits: U'3' gives "library.rate.3".
    for (char32_t digit : {U'1', U'2', U'3', U'4', U'5', U'0'}) {
        static std::vector<std::string> names;
        names.push_back("library.rate." + std::string(1, char(digit)));
        // The id is copied into a QString during the call, so the pointer need not outlive it,
        // even though a later push_back may move the strings.
        list.push_back(
            standIn(names.back().c_str(), L, "library.section.photo", digit, kNone, true));
    }
    list.push_back(standIn("library.flag.pick", L, "library.section.photo", U'p', kNone, true));
    list.push_back(standIn("library.flag.reject", L, "library.section.photo", U'x', kNone, true));
    list.push_back(standIn("library.flag.clear", L, "library.section.photo", U'u', kNone, true));
    // Merge does not yield, so its item shows Ctrl+Shift+M. The two selection commands after it
    // also have keys with Command but do yield, so their items show none.
    list.push_back(
        standIn("library.merge", L, "library.section.photo", U'm', kCommandShift, false));
    list.push_back(standIn("library.select.all", L, "library.section.photo", U'a', kCommand, true));
    list.push_back(
        standIn("library.select.none", L, "library.section.photo", U'a', kCommandShift, true));
    list.push_back(standIn("library.previous", L, "library.section.photo", SpecialKey::leftArrow,
                           kNone, true));
    list.push_back(
        standIn("library.next", L, "library.section.photo", SpecialKey::rightArrow, kNone, true));
    list.push_back(standIn("library.map", L, "library.section.view", std::nullopt, kNone, true));
    list.push_back(
        standIn("library.timeline", L, "library.section.view", std::nullopt, kNone, true));
    list.push_back(
        standIn("library.lens.close", L, "library.section.view", SpecialKey::escape, kNone, true));
    return list;
}

// Some keys here are also used in the library list: X turns the crop proportion here and rejects a
// photo there. Both commands are listed in the develop workspace, and since both yield, neither
// item claims the key. Z serves undo, redo and zoom, told apart by their modifiers.
std::vector<Command> developList() {
    const char* D = "PalomirDevelopCore";
    return {
        standIn("develop.undo", D, "develop.section.edit", U'z', kCommand, true),
        standIn("develop.redo", D, "develop.section.edit", U'z', kCommandShift, true),
        standIn("develop.resetAll", D, "develop.section.edit", U'r', kCommandShift, false),
        standIn("develop.crop.turnProportion", D, "develop.section.edit", U'x', kNone, true),
        standIn("develop.whiteBalance", D, "develop.section.edit", U'w', kNone, true),
        standIn("develop.spot.remove", D, "develop.section.edit", SpecialKey::deleteKey, kNone,
                true),
        standIn("develop.compare.before", D, "develop.section.view", U'\\', kNone, true),
        standIn("develop.compare.split", D, "develop.section.view", U'y', kNone, true),
        standIn("develop.compare.sideBySide", D, "develop.section.view", U'y', Modifier::shift,
                true),
        standIn("develop.zoom", D, "develop.section.view", U'z', kNone, true),
        standIn("develop.zoomIn", D, "develop.section.view", U'=', kCommand, false),
        standIn("develop.zoomOut", D, "develop.section.view", U'-', kCommand, false),
        standIn("develop.zoomFit", D, "develop.section.view", U'0', kCommand, false),
        standIn("develop.film", D, "develop.section.view", U'f', kNone, true),
        standIn("develop.enhance", D, "develop.section.view", U'e', kNone, true),
    };
}

// A menu as text: each item's id, with its shortcut in brackets, "-" for a
// divider, "(off)" for a disabled item.
QStringList items(const QMenu* menu) {
    QStringList out;
    for (const QAction* action : menu->actions()) {
        // Dividers are kept in the text, so the expected lists also fix where they stand, even at
        // the end of a menu.
        if (action->isSeparator()) {
            out << QStringLiteral("-");
            continue;
        }
        QString text = action->objectName();
        // Portable text writes the modifiers the same way on each platform, so one expected list
        // serves them all. Items without a shortcut get no brackets.
        if (!action->shortcut().isEmpty())
            text += " [" + action->shortcut().toString(QKeySequence::PortableText) + "]";
        if (!action->isEnabled()) text += " (off)";
        out << text;
    }
    return out;
}

// Holds the state the command callbacks read, the counters they raise and the main window, so that
// a test can drive the menus by setting fields.
struct Menus {
    // The callbacks capture this and read the fields when called, not when created. The object is
    // built in the constructor body, after the field initialisers have run, so list() is ready to
    // be called at once.
    Menus() {
        commands = std::make_unique<AppCommands>(
            AppCommands::Source{[this] { return list(); }, [this] { return covered; },
                                [this] { return driver; }},
            AppCommands::Actions{[this] { ++abouts; }, [] {}, [this] { ++checks; }, [] {}},
            &window);
    }
    std::vector<Command> list() const {
        // The application's commands are made anew on each call because they depend on the
        // workspace, for example in which of the two workspace switches is disabled.
        std::vector<Command> app =
            appCommands(AppCommandState(workspace, true, true, true), [](const QString&) {});
        // The extra command exists only while a title is set, so the expected lists of the first
        // test are not affected. Its section puts it in the Help menu.
        if (!extraTitle.isEmpty())
            app.push_back(Command("app.extra", {QStringLiteral("Test"), extraTitle},
                                  {QStringLiteral("Palomir"), QStringLiteral("app.section.help")},
                                  std::nullopt, {}, true, true, [] {}));
        // Both lists are passed whichever workspace is shown, and the merge picks what belongs to
        // it. In develop the rating and flag commands of the library stay, while import, merge and
        // the selection commands drop out.
        return mergeCommands(workspace, std::move(app), developList(), libraryList());
    }
    Workspace workspace = Workspace::library;
    // While true, a rebuild leaves commands in the first menu only.
    bool covered = false;
    // Decides whether app.update.check is enabled after the next rebuild.
    bool driver = false;
    QString extraTitle;
    int abouts = 0;
    int checks = 0;
    QWidget window;
    // Declared after the window and the fields its callbacks use, so it is destroyed before them.
    std::unique_ptr<AppCommands> commands;
};

TEST(AppMenus, ResultingMenusOfBothWorkspaces) {
    const QStringList photoLibrary{"library.rate.1",     "library.rate.2",
                                   "library.rate.3",     "library.rate.4",
                                   "library.rate.5",     "library.rate.0",
                                   "library.flag.pick",  "library.flag.reject",
                                   "library.flag.clear", "library.merge [Ctrl+Shift+M]",
                                   "library.select.all", "library.select.none",
                                   "library.previous",   "library.next"};
    QStringList photoDevelop = photoLibrary;
    // The text has to match the whole line from items(), shortcut included, or nothing is removed.
    // The three removals take the 14 library entries down to 11.
    photoDevelop.removeAll("library.merge [Ctrl+Shift+M]");
    photoDevelop.removeAll("library.select.all");
    photoDevelop.removeAll("library.select.none");
    const QStringList app{"app.about", "app.menu.settings [Ctrl+,]", "app.update.check (off)",
                          "app.menu.quit [Ctrl+Q]"};
    // The switch to the shown workspace is disabled by the application's table.
    const QStringList goLibrary{"app.workspace.library (off)", "app.workspace.develop",
                                "app.palette [Ctrl+K]"};
    const QStringList goDevelop{"app.workspace.library", "app.workspace.develop (off)",
                                "app.palette [Ctrl+K]"};
    const QStringList window{"app.layout.restore", "-"};
    const QStringList help{"app.shortcuts"};
    // The menus stand in the order of the titles below, since the index alone pairs an expected
    // list with its menu.
    struct Case {
        Workspace workspace;
        std::vector<QStringList> menus;
    };
    const std::vector<Case> cases{
        {Workspace::library,
         {app,
          {"app.export [Ctrl+Shift+E]", "library.import [Ctrl+Shift+I]"},
          {"app.settings.copy", "app.settings.paste"},
          photoLibrary,
          goLibrary,
          {"app.backdrop.next", "app.ground.toggle [Ctrl+Shift+L]", "library.map",
           "library.timeline", "library.lens.close", "-"},
          window,
          help}},
        {Workspace::develop,
         {app,
          {"app.export [Ctrl+Shift+E]"},
          {"app.settings.copy", "app.settings.paste", "develop.undo", "develop.redo",
           "develop.resetAll [Ctrl+Shift+R]", "develop.crop.turnProportion", "develop.whiteBalance",
           "develop.spot.remove"},
          photoDevelop,
          goDevelop,
          {"app.backdrop.next", "app.ground.toggle [Ctrl+Shift+L]", "develop.compare.before",
           "develop.compare.split", "develop.compare.sideBySide", "develop.zoom",
           "develop.zoomIn [Ctrl+=]", "develop.zoomOut [Ctrl+-]", "develop.zoomFit [Ctrl+0]",
           "develop.film", "develop.enhance", "-"},
          window,
          help}},
    };
    Menus menus;
    const QStringList titles{"Palomir", "File", "Edit", "Photo", "Go", "View", "Window", "Help"};
    // The loops below index the menus from 0 to 7, so a different count has to end the test here.
    ASSERT_EQ(menus.commands->menus().size(), std::size_t(8));
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ(menus.commands->menus()[i]->title(), titles[qsizetype(i)]);
    for (const Case& c : cases) {
        menus.workspace = c.workspace;
        // Changing the workspace field alone does nothing to the menus; the rebuild reads it.
        // Running both cases on one object also checks that nothing of the library is left over in
        // develop.
        menus.commands->rebuild();
        // Each menu is joined into one string, so a failure prints the whole menu beside the
        // expected one, followed by the workspace and the index.
        for (std::size_t i = 0; i < 8; ++i)
            EXPECT_EQ(items(menus.commands->menus()[i]).join(", ").toStdString(),
                      c.menus[i].join(", ").toStdString())
                << rawValue(c.workspace).toStdString() << i;
    }
    // The keyed items act in every window, and the main window holds them.
    QStringList held;
    // The loop above ended in develop. The window must therefore have let go of library.import and
    // library.merge, which had shortcuts one rebuild earlier.
    for (const QAction* action : menus.window.actions()) {
        EXPECT_EQ(action->shortcutContext(), Qt::ApplicationShortcut);
        held << action->objectName();
    }
    // The order in which the window holds its actions does not matter here, so the names are
    // sorted before comparing.
    held.sort();
    EXPECT_EQ(held, (QStringList{"app.export", "app.ground.toggle", "app.menu.quit",
                                 "app.menu.settings", "app.palette", "develop.resetAll",
                                 "develop.zoomFit", "develop.zoomIn", "develop.zoomOut"}));
}

TEST(AppMenus, CoveredSwitchedTitledAndUpdates) {
    Menus menus;
    const auto& all = menus.commands->menus();
    // Items keep their identity across a workspace switch.
    QPointer<QAction> export_ = all[1]->actions().at(0);
    QPointer<QAction> import_ = all[1]->actions().at(1);
    menus.workspace = Workspace::develop;
    menus.commands->rebuild();
    EXPECT_EQ(all[1]->actions().at(0), export_.data());
    // Import belongs to the library alone, so it has to leave the File menu, whether or not the
    // action itself still exists.
    EXPECT_FALSE(all[1]->actions().contains(import_.data()));

    menus.covered = true;
    menus.commands->rebuild();
    EXPECT_EQ(items(all[0]).size(), 4);
    for (std::size_t i = 1; i < 8; ++i) {
        // Dividers may stay behind in a covered menu, but no command may.
        for (const QAction* action : all[i]->actions()) EXPECT_TRUE(action->isSeparator()) << i;
    }
    // This has to come before the next rebuild, since a covered Help menu holds no commands and
    // the title check needs its last item.
    menus.covered = false;

    menus.extraTitle = QStringLiteral("Fish & Chips");
    menus.commands->rebuild();
    // Qt reads a single ampersand in an action's text as the mark of a mnemonic, so a literal one
    // has to be doubled or it would vanish from the menu.
    EXPECT_EQ(all[7]->actions().last()->text(), QStringLiteral("Fish && Chips"));

    // Index 2 of the first menu is app.update.check. The pointer is used again after the next
    // rebuild, which must enable this same action and not make another.
    QAction* check = all[0]->actions().at(2);
    EXPECT_FALSE(check->isEnabled());
    // Triggering a disabled QAction emits nothing, so the counter has to stay at 0.
    check->trigger();
    EXPECT_EQ(menus.checks, 0);
    menus.driver = true;
    menus.commands->rebuild();
    EXPECT_TRUE(check->isEnabled());
    check->trigger();
    EXPECT_EQ(menus.checks, 1);
    // Index 0 of the first menu is app.about.
    all[0]->actions().at(0)->trigger();
    EXPECT_EQ(menus.abouts, 1);
}

// The menus are windows of their own: they wear the main window's theme,
// night and day, and follow a change of ground while open.
TEST(AppMenus, MenusWearTheMainWindowsThemeAndFollowItsGround) {
    style::PalomirProxyStyle proxy;  // the program's style draws the panels
    Menus menus;
    style::ViewContext* context = style::ViewContext::install(&menus.window);
    QMenu* app = menus.commands->menus()[0];
    QMenu* combined = menus.commands->combinedMenu();
    // QWidget::setStyle takes no ownership and reaches only the widget it is called on, so each
    // menu is given the style separately. The proxy is declared before the menus and so outlives
    // them.
    for (QMenu* menu : {app, combined}) menu->setStyle(&proxy);
    auto check = [](QMenu* menu, style::Ground ground, const QString& name) {
        // Converting to RGB32 gives the picture one known format without transparency for the
        // colour measurements.
        const QImage shot = menu->grab().toImage().convertToFormat(QImage::Format_RGB32);
        testing::saveShot(shot, "app-menu-" + name + "-" + testing::groundName(ground));
        const style::Theme theme(ground, style::Backdrop::matching, false);
        // The commonest colour is taken as the panel's background, and it may differ from the
        // theme's card fill by a distance of up to 6.
        const QColor background = palomir::testing::commonestColour(shot);
        EXPECT_LE(testing::distance(background, theme.cardFill()), 6)
            << name.toStdString() << " " << testing::describe(background);
        // Contrast is measured against the background found in the picture, not the one the theme
        // names, so the text has to stand out from what was really painted.
        EXPECT_GE(palomir::testing::strongestContrast(shot, background), 7.0)
            << name.toStdString() << " at " << testing::groundName(ground).toStdString();
        EXPECT_EQ(menu->palette().color(QPalette::Text), theme.primaryInk());
    };
    for (const style::Ground ground : {style::Ground::night, style::Ground::day}) {
        // In this loop the ground is set before the menus open. Following a change while open is
        // tested separately below.
        context->setGroundAndBackdrop(ground, style::Backdrop::matching);
        for (QMenu* menu : {app, combined}) {
            menu->popup(QPoint(20, 20));
            // popup() returns at once, so the test has to wait until the window is really on
            // screen before taking a picture.
            ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
            check(menu, ground, menu == app ? "app" : "combined");
            // Each menu is hidden before the next one opens, so that two popups are never up
            // together.
            menu->hide();
        }
    }
    // Still open when the ground turns to night.
    app->popup(QPoint(20, 20));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(app));
    // The loop ended with day, so the menu was opened in day and this is a real change. Had it
    // ended with night, the check would pass even if the open menu followed nothing.
    context->setGroundAndBackdrop(style::Ground::night, style::Backdrop::matching);
    check(app, style::Ground::night, "app-turned");
    app->hide();
}

}  // namespace
}  // namespace palomir::shell
