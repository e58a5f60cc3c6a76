#pragma once

// The one description of a user action: from it the menu bar, the key
// routing, the command palette and the shortcut overview are all derived.
// A plain copyable value; a shortcut without modifiers always gives way to
// text entry. The glyph functions write the shortcut as the original symbols
// (⌃ ⌥ ⇧ ⌘ and the key); on screen displayGlyphs maps the modifiers to this
// desktop's names. Any thread for the values; `perform` runs on the GUI thread.

#include <QFlags>
#include <QKeySequence>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "palomir/client/localized_text.hpp"

namespace palomir::design {

enum class SpecialKey {
    leftArrow,
    rightArrow,
    upArrow,
    downArrow,
    returnKey,
    deleteKey,
    forwardDelete,
    escape,
    space
};

// A character key (declared in lower case for letters) or a special key.
class KeyEquivalent {
  public:
    KeyEquivalent(char32_t character) : key_(character) {}  // NOLINT: keys read as characters
    KeyEquivalent(SpecialKey special) : key_(special) {}    // NOLINT
    bool isSpecial() const { return std::holds_alternative<SpecialKey>(key_); }
    std::optional<SpecialKey> special() const;
    std::optional<char32_t> character() const;
    friend bool operator==(const KeyEquivalent&, const KeyEquivalent&) = default;

  private:
    std::variant<char32_t, SpecialKey> key_;
};

enum class Modifier { control = 0x1, option = 0x2, shift = 0x4, command = 0x8 };
Q_DECLARE_FLAGS(Modifiers, Modifier)

class Command {
  public:
    Command(QString id, client::LocalizedText title, client::LocalizedText section,
            std::optional<KeyEquivalent> key, Modifiers modifiers, bool yieldsToText,
            bool isEnabled, std::function<void()> perform);

    const QString& id() const { return id_; }
    const client::LocalizedText& title() const { return title_; }
    const client::LocalizedText& section() const { return section_; }
    const std::optional<KeyEquivalent>& key() const { return key_; }
    Modifiers modifiers() const { return modifiers_; }
    bool yieldsToText() const { return yieldsToText_; }
    bool isEnabled() const { return isEnabled_; }
    const std::function<void()>& perform() const { return perform_; }

    // The menu key equivalent, with command → Ctrl, option → Alt, control →
    // Meta, shift → Shift; none without a key or when it yields to text.
    std::optional<QKeySequence> shortcut() const;
    // Modifiers first (control ⌃, option ⌥, shift ⇧, command ⌘), then the key;
    // empty without a key.
    QStringList glyphs() const;
    QString glyphText() const;

  private:
    QString id_;
    client::LocalizedText title_;
    client::LocalizedText section_;
    std::optional<KeyEquivalent> key_;
    Modifiers modifiers_;
    bool yieldsToText_;
    bool isEnabled_;
    std::function<void()> perform_;
};

// The glyph of a key alone.
QString keyGlyph(const KeyEquivalent& key);

// Glyphs as this desktop names them: Ctrl, Alt, Super and Shift for ⌘ ⌥ ⌃ ⇧;
// arrows, ↩, ⌫, ⌦ and every other glyph unchanged. The palette rows and the
// key caps both show glyphs through it.
QStringList displayGlyphs(const QStringList& glyphs);
// The display glyphs as one text, joined by "+".
QString displayText(const QStringList& glyphs);

// The palette's filter: the query split at U+0020 only (empty pieces
// dropped); an enabled command matches when every token is contained in its
// title, one space and its section, resolved in the launch language, after
// both are folded (NFKD, non-spacing marks removed, case-folded). No tokens
// match every enabled command. Indices into `commands`, in their order.
std::vector<std::size_t> matchingCommands(const std::vector<Command>& commands,
                                          const QString& query);
// The fold applied to both sides of the containment test.
QString foldForSearch(const QString& text);

}  // namespace palomir::design

Q_DECLARE_OPERATORS_FOR_FLAGS(palomir::design::Modifiers)
