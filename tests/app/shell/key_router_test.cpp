/*
 * Drives a KeyRouter with hand-made key events over a throwaway window and checks both which
 * command ran and whether the widget still got the press. The first test walks a table: each row
 * builds its own widgets, command list and router, sends one press, then compares the ids the
 * command actions recorded with the one the row expects. The second test sends ShortcutOverride
 * events, where the answer is the event's accepted flag and no command may run yet.
 */
#include "palomir/shell/key_router.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStringList>

namespace palomir::shell {
namespace {

using design::Command;
using design::KeyEquivalent;
using design::Modifier;
using design::Modifiers;
using design::SpecialKey;

// A focusable widget that records the presses reaching it.
class Receiver final : public QWidget {
  public:
    using QWidget::QWidget;
    int presses = 0;

  protected:
    void keyPressEvent(QKeyEvent* event) override {
        // Accepting ends the event here; an ignored key press would travel on to the parent
        // widget.
        ++presses;
        event->accept();
    }
};

// Each value but plain changes one condition: the widget pressed, a router call made or left out,
// the covered answer, or whether the turning command is enabled.
enum class Setup { plain, textField, otherWindow, covered, stopped, noWindow, turningDisabled };

struct Row {
    const char* name;
    Setup setup;
    int key;
    // The shift and caps lock rows both carry "P", so only the modifiers tell them apart.
    QString text;
    Qt::KeyboardModifiers modifiers;
    const char* runs;  // empty: the press passes to the widget
};

TEST(KeyRouter, RoutesPressesOfTheMainWindowToTheirCommands) {
    const Modifiers none;
    const Modifiers command(Modifier::command);
    // Text and command key often differ: Ctrl+Z arrives as 0x1a (26, z being the 26th letter), yet
    // must match the command declared with U'z'.
    const std::vector<Row> rows{
        {"p", Setup::plain, Qt::Key_P, "p", Qt::NoModifier, "p"},
        {"focused text field", Setup::textField, Qt::Key_P, "p", Qt::NoModifier, ""},
        {"key of another window", Setup::otherWindow, Qt::Key_P, "p", Qt::NoModifier, ""},
        {"covered", Setup::covered, Qt::Key_P, "p", Qt::NoModifier, ""},
        {"after stop", Setup::stopped, Qt::Key_P, "p", Qt::NoModifier, ""},
        {"before a window is set", Setup::noWindow, Qt::Key_P, "p", Qt::NoModifier, ""},
        {"shift P to the shift command", Setup::plain, Qt::Key_P, "P", Qt::ShiftModifier,
         "shift.p"},
        {"caps lock P to the plain command", Setup::plain, Qt::Key_P, "P", Qt::NoModifier, "p"},
        {"disabled before enabled, two enabled", Setup::plain, Qt::Key_Q, "q", Qt::NoModifier,
         "q.first"},
        {"left arrow", Setup::plain, Qt::Key_Left, "", Qt::NoModifier, "left"},
        {"backspace", Setup::plain, Qt::Key_Backspace, "\b", Qt::NoModifier, "delete"},
        {"ctrl z, control character", Setup::plain, Qt::Key_Z, "\x1a", Qt::ControlModifier,
         "develop.undo"},
        {"ctrl shift a, control character", Setup::plain, Qt::Key_A, "\x01",
         Qt::ControlModifier | Qt::ShiftModifier, "library.select.none"},
        {"x while turning is enabled", Setup::plain, Qt::Key_X, "x", Qt::NoModifier,
         "develop.crop.turnProportion"},
        {"x while turning is disabled", Setup::turningDisabled, Qt::Key_X, "x", Qt::NoModifier,
         "library.flag.reject"},
        {"a menu shortcut is not routed", Setup::plain, Qt::Key_E, "\x05",
         Qt::ControlModifier | Qt::ShiftModifier, ""},
    };
    for (const Row& row : rows) {
        QWidget main;
        auto* canvas = new Receiver(&main);
        auto* field = new QLineEdit(&main);
        Receiver other;
        canvas->setFocusPolicy(Qt::StrongFocus);
        main.show();
        other.show();
        // Focus counts only in the active window: without this, focusWidget() would not report the
        // field the text field row asserts on.
        QApplication::setActiveWindow(&main);
        canvas->setFocus();
        if (row.setup == Setup::textField) field->setFocus();

        QStringList ran;
        const bool turning = row.setup != Setup::turningDisabled;
        // Order in this list matters. Q must skip q.disabled and stop at q.first, and X must reach
        // turnProportion before library.flag.reject, which gets the key only when turning is
        // false.
        auto list = [&] {
            // Only app.export passes false for yields; its row presses Ctrl+Shift+E and expects
            // the widget to receive it.
            auto make = [&](const char* id, KeyEquivalent key, Modifiers modifiers, bool yields,
                            bool enabled) {
                return Command(QString::fromLatin1(id), {}, {}, key, modifiers, yields, enabled,
                               [&ran, id] { ran << QString::fromLatin1(id); });
            };
            return std::vector<Command>{
                make("app.export", U'e', command | Modifier::shift, false, true),
                make("develop.undo", U'z', command, true, true),
                make("develop.crop.turnProportion", U'x', none, true, turning),
                make("p", U'p', none, true, true),
                make("shift.p", U'p', Modifier::shift, true, true),
                make("q.disabled", U'q', none, true, false),
                make("q.first", U'q', none, true, true),
                make("q.second", U'q', none, true, true),
                make("left", SpecialKey::leftArrow, none, true, true),
                make("delete", SpecialKey::deleteKey, none, true, true),
                make("library.flag.reject", U'x', none, true, true),
                make("library.select.none", U'a', command | Modifier::shift, true, true),
            };
        };
        KeyRouter router;
        if (row.setup != Setup::noWindow) router.setWindow(&main);
        // Commands and the covered state are handed over as callables, not as values.
        router.start(list, [&] { return row.setup == Setup::covered; });
        if (row.setup == Setup::stopped) router.stop();

        QWidget* target = row.setup == Setup::textField     ? static_cast<QWidget*>(field)
                          : row.setup == Setup::otherWindow ? static_cast<QWidget*>(&other)
                                                            : static_cast<QWidget*>(canvas);
        if (row.setup == Setup::textField) {
            ASSERT_EQ(QApplication::focusWidget(), field) << row.name;
        }
        // sendEvent delivers before it returns, so the results can be read straight away without
        // running the event loop.
        QKeyEvent press(QEvent::KeyPress, row.key, row.modifiers, row.text);
        QApplication::sendEvent(target, &press);

        const QStringList expected = QString::fromLatin1(row.runs).isEmpty()
                                         ? QStringList()
                                         : QStringList{QString::fromLatin1(row.runs)};
        // Comparing the whole list also catches a second command running, as q.second would after
        // q.first.
        EXPECT_EQ(ran, expected) << row.name;
        // A press goes to exactly one side: a routed one leaves the count at 0, a passed one makes
        // it 1.
        if (target != field) {
            EXPECT_EQ(static_cast<Receiver*>(target)->presses, expected.isEmpty() ? 1 : 0)
                << row.name;
        } else {
            // The field has no counter, so the typed letter shows that the press arrived.
            EXPECT_EQ(field->text(), QStringLiteral("p")) << row.name;
        }
        // The stopped row gets here with its router already stopped, so stop() has to bear a
        // second call.
        router.stop();
    }
}

TEST(KeyRouter, ClaimsTheShortcutOverrideOfARoutedKeyOnly) {
    QWidget main;
    auto* canvas = new Receiver(&main);
    main.show();
    int runs = 0;
    KeyRouter router;
    router.setWindow(&main);
    router.start(
        [&] {
            return std::vector<Command>{Command("develop.undo", {}, {}, KeyEquivalent(U'z'),
                                                Modifier::command, true, true, [&] { ++runs; })};
        },
        [] { return false; });
    // Qt sends ShortcutOverride ahead of a key press; accepting it makes the key come as an
    // ordinary press instead of triggering a shortcut.
    QKeyEvent routed(QEvent::ShortcutOverride, Qt::Key_Z, Qt::ControlModifier, "\x1a");
    // Starting from ignored means that an accepted flag afterwards was set during delivery.
    routed.ignore();
    QApplication::sendEvent(canvas, &routed);
    EXPECT_TRUE(routed.isAccepted());
    EXPECT_EQ(runs, 0);  // the press that follows runs it
    // Ctrl+Y matches no command in the list, so the flag has to stay as it was.
    QKeyEvent other(QEvent::ShortcutOverride, Qt::Key_Y, Qt::ControlModifier, "\x19");
    other.ignore();
    QApplication::sendEvent(canvas, &other);
    EXPECT_FALSE(other.isAccepted());
    router.stop();
}

}  // namespace
}  // namespace palomir::shell
