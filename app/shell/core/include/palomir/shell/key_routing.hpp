#pragma once

// The choices of the key router that need no window: which key and which
// modifiers a key press stands for, and which command of a list it runs.
// Plain values: any thread.

#include <QString>
#include <Qt>
#include <optional>
#include <variant>
#include <vector>

#include "palomir/design/command.hpp"

namespace palomir::shell {

// A press as the router compares it: a named key, or the first grapheme of
// the typed text in lower case, with the modifiers in the commands' terms.
struct RoutedKey {
    RoutedKey(std::variant<design::SpecialKey, QString> key, design::Modifiers modifiers)
        : key(std::move(key)), modifiers(modifiers) {}
    std::variant<design::SpecialKey, QString> key;
    design::Modifiers modifiers;
    friend bool operator==(const RoutedKey&, const RoutedKey&) = default;
};

// Ctrl → command, Alt → option, Meta → control, Shift → shift; the keypad
// flag and everything else are ignored (Caps Lock is no modifier at all).
design::Modifiers commandModifiers(Qt::KeyboardModifiers modifiers);

// The key of a press: Backspace, Delete and the four arrows by their key;
// otherwise the first grapheme of `text`, lower-cased. With Ctrl or Meta held
// X11 puts a control character in the text, so a letter or digit is then
// taken from the key itself. None (the press passes) without a usable text.
std::optional<RoutedKey> routedKey(int key, const QString& text, Qt::KeyboardModifiers modifiers);

// The first command that is enabled, yields to text, has a key equal to the
// press's and exactly its modifiers; none when nothing matches.
std::optional<std::size_t> routedCommand(const std::vector<design::Command>& commands,
                                         const RoutedKey& press);

}  // namespace palomir::shell
