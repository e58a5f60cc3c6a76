// Which key a press stands for and which command of a list it runs.
#include "palomir/shell/key_routing.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace palomir::shell {
namespace {

using design::Command;
using design::KeyEquivalent;
using design::Modifier;
using design::Modifiers;
using design::SpecialKey;

// The reduction is tried without any key events: routedKey() gets the key code, the text and the
// modifiers that a press would carry, and answers nullopt when they stand for no key.
TEST(KeyRouting, KeysOfPresses) {
    struct Row {
        const char* name;
        int key;
        QString text;
        Qt::KeyboardModifiers modifiers;
        std::optional<RoutedKey> expected;
    };
    const Modifiers none;
    // Named keys win over their text, so backspace with its control character is still deleteKey.
    // Otherwise printable text decides, cut to its first grapheme: e, U+0301 and x give the
    // accented e alone. Where the text is empty or a control character the key code steps in, so
    // Ctrl+Z arriving as 0x1a gives z, while F5 has neither and gives nullopt. Ctrl becomes
    // command, Meta control and Alt option.
    const std::vector<Row> rows{
        {"plain p", Qt::Key_P, "p", Qt::NoModifier, RoutedKey(QStringLiteral("p"), none)},
        {"shift P lower-cased", Qt::Key_P, "P", Qt::ShiftModifier,
         RoutedKey(QStringLiteral("p"), Modifier::shift)},
        {"caps lock P is no modifier", Qt::Key_P, "P", Qt::NoModifier,
         RoutedKey(QStringLiteral("p"), none)},
        {"keypad flag ignored", Qt::Key_5, "5", Qt::KeypadModifier,
         RoutedKey(QStringLiteral("5"), none)},
        {"backspace", Qt::Key_Backspace, "\b", Qt::NoModifier,
         RoutedKey(SpecialKey::deleteKey, none)},
        {"delete", Qt::Key_Delete, "\x7f", Qt::NoModifier,
         RoutedKey(SpecialKey::forwardDelete, none)},
        {"left", Qt::Key_Left, "", Qt::NoModifier, RoutedKey(SpecialKey::leftArrow, none)},
        {"escape is the named key", Qt::Key_Escape, "\x1b", Qt::NoModifier,
         RoutedKey(SpecialKey::escape, none)},
        {"up with alt", Qt::Key_Up, "", Qt::AltModifier,
         RoutedKey(SpecialKey::upArrow, Modifier::option)},
        {"ctrl z with a control character", Qt::Key_Z, "\x1a", Qt::ControlModifier,
         RoutedKey(QStringLiteral("z"), Modifier::command)},
        {"ctrl shift a with a control character", Qt::Key_A, "\x01",
         Qt::ControlModifier | Qt::ShiftModifier,
         RoutedKey(QStringLiteral("a"), Modifiers(Modifier::command) | Modifier::shift)},
        {"ctrl 0 without text", Qt::Key_0, "", Qt::ControlModifier,
         RoutedKey(QStringLiteral("0"), Modifier::command)},
        {"meta is control", Qt::Key_K, "\x0b", Qt::MetaModifier,
         RoutedKey(QStringLiteral("k"), Modifier::control)},
        {"a grapheme of two code points", Qt::Key_unknown, QStringLiteral("e\u0301x"),
         Qt::NoModifier, RoutedKey(QStringLiteral("e\u0301"), none)},
        {"no text passes", Qt::Key_F5, "", Qt::NoModifier, std::nullopt},
    };
    for (const Row& row : rows)
        EXPECT_EQ(routedKey(row.key, row.text, row.modifiers), row.expected) << row.name;
}

// Title, section and action stay empty because routedCommand() only picks a position in the list,
// and nothing here runs the command.
Command bound(const char* id, KeyEquivalent key, Modifiers modifiers, bool yields, bool enabled) {
    return Command(QString::fromLatin1(id), {}, {}, key, modifiers, yields, enabled, [] {});
}

TEST(KeyRouting, FirstEnabledYieldingCommandWithTheSameKeyAndModifiers) {
    const Modifiers none;
    // There is a command here for each reason to be passed over: disabled, second with the same
    // key, not yielding, and bound with a modifier the press may lack.
    const std::vector<Command> list{
        bound("disabled.q", U'q', none, true, false),
        bound("q", U'q', none, true, true),
        bound("q.second", U'q', none, true, true),
        bound("menu.k", U'k', Modifier::command, false, true),
        bound("shift.p", U'p', Modifier::shift, true, true),
        bound("left", SpecialKey::leftArrow, none, true, true),
    };
    struct Row {
        RoutedKey press;
        // A position in the list above, counted from 0, or nullopt when no command fits.
        std::optional<std::size_t> expected;
    };
    // For q the search skips position 0, which is disabled, and stops at 1, so q.second is never
    // reached. Modifiers must be equal and not merely included: p without shift misses shift.p,
    // and the left arrow with shift misses left.
    const std::vector<Row> rows{
        {RoutedKey(QStringLiteral("q"), none), 1},
        {RoutedKey(QStringLiteral("k"), Modifier::command), std::nullopt},  // the menu shortcut's
        {RoutedKey(QStringLiteral("p"), none), std::nullopt},
        {RoutedKey(QStringLiteral("p"), Modifier::shift), 4},
        {RoutedKey(SpecialKey::leftArrow, none), 5},
        {RoutedKey(SpecialKey::leftArrow, Modifier::shift), std::nullopt},
        {RoutedKey(QStringLiteral("e\u0301"), none), std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(routedCommand(list, row.press), row.expected);
}

}  // namespace
}  // namespace palomir::shell
