/*
 * Turns a key press into a command index in two steps that share no state: routedKey() reduces the
 * press to a key and modifiers, and routedCommand() walks the list for the first command that
 * equals both. A named key wins over the text. Typed characters are compared in lower case, so
 * Shift counts through the modifiers and not through the letter's case.
 */
#include "palomir/shell/key_routing.hpp"

#include <QTextBoundaryFinder>

namespace palomir::shell {

using design::Modifier;
using design::Modifiers;
using design::SpecialKey;

Modifiers commandModifiers(Qt::KeyboardModifiers modifiers) {
    Modifiers result;
    if (modifiers & Qt::ControlModifier) result |= Modifier::command;
    if (modifiers & Qt::AltModifier) result |= Modifier::option;
    if (modifiers & Qt::MetaModifier) result |= Modifier::control;
    if (modifiers & Qt::ShiftModifier) result |= Modifier::shift;
    return result;
}

namespace {

std::optional<SpecialKey> namedKey(int key) {
    switch (key) {
        case Qt::Key_Backspace:
            return SpecialKey::deleteKey;
        case Qt::Key_Delete:
            return SpecialKey::forwardDelete;
        case Qt::Key_Left:
            return SpecialKey::leftArrow;
        case Qt::Key_Right:
            return SpecialKey::rightArrow;
        case Qt::Key_Down:
            return SpecialKey::downArrow;
        case Qt::Key_Up:
            return SpecialKey::upArrow;
        case Qt::Key_Escape:
            return SpecialKey::escape;
        default:
            return std::nullopt;
    }
}

// Qt's codes in both ranges are the ASCII codes, which is why routedKey() can make the character
// straight from the key.
bool isLetterOrDigit(int key) {
    return (key >= Qt::Key_A && key <= Qt::Key_Z) || (key >= Qt::Key_0 && key <= Qt::Key_9);
}

QString firstGrapheme(const QString& text) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // Without a further boundary this is -1, and the text is returned whole.
    const qsizetype end = finder.toNextBoundary();
    return end > 0 ? text.left(end) : text;
}

}  // namespace

std::optional<RoutedKey> routedKey(int key, const QString& text, Qt::KeyboardModifiers modifiers) {
    const Modifiers mods = commandModifiers(modifiers);
    if (const std::optional<SpecialKey> named = namedKey(key)) return RoutedKey(*named, mods);
    // Ctrl+Shift+A, for example, becomes "a" with command and shift, whatever the text holds.
    if ((modifiers & (Qt::ControlModifier | Qt::MetaModifier)) && isLetterOrDigit(key)) {
        // Qt's key codes of letters are the upper-case characters.
        return RoutedKey(QString(QChar(key)).toLower(), mods);
    }
    if (text.isEmpty()) return std::nullopt;
    return RoutedKey(firstGrapheme(text).toLower(), mods);
}

std::optional<std::size_t> routedCommand(const std::vector<design::Command>& commands,
                                         const RoutedKey& press) {
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const design::Command& command = commands[i];
        // Modifiers must be equal, not merely included: a command on command+S is not run by
        // command+shift+S.
        if (!command.isEnabled() || !command.yieldsToText() || !command.key() ||
            command.modifiers() != press.modifiers)
            continue;
        const design::KeyEquivalent& key = *command.key();
        const bool same = std::visit(
            [&](const auto& pressed) {
                using T = std::decay_t<decltype(pressed)>;
                if constexpr (std::is_same_v<T, SpecialKey>) {
                    return key.special() == pressed;
                } else {
                    const std::optional<char32_t> character = key.character();
                    // The command's side is a single code point in the case it was given, so a
                    // pressed grapheme of two code points, such as a letter with a combining
                    // accent, matches nothing here.
                    return character && QString::fromUcs4(&*character, 1) == pressed;
                }
            },
            press.key);
        if (same) return i;
    }
    return std::nullopt;
}

}  // namespace palomir::shell
