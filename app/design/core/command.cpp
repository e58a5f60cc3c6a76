/*
 * Holds a command's data and derives from it the Qt shortcut, the written shortcut and the search
 * result. Both qtKey() and keyGlyph() branch on whether the key is special or a character, and
 * shortcut() and glyphs() add the modifiers. For the screen, displayText() passes the glyphs
 * through displayGlyphs() and joins them. matchingCommands() folds the query and the command texts
 * with the same foldForSearch(), so that differences of case and accent do not count.
 */
#include "palomir/design/command.hpp"

namespace palomir::design {

// The variant holds one alternative at a time, so exactly one of special() and character() has a
// value. That is why qtKey() and keyGlyph() read character() unchecked once special() is empty.
std::optional<SpecialKey> KeyEquivalent::special() const {
    if (const auto* special = std::get_if<SpecialKey>(&key_)) return *special;
    return std::nullopt;
}

std::optional<char32_t> KeyEquivalent::character() const {
    if (const auto* character = std::get_if<char32_t>(&key_)) return *character;
    return std::nullopt;
}

Command::Command(QString id, client::LocalizedText title, client::LocalizedText section,
                 std::optional<KeyEquivalent> key, Modifiers modifiers, bool yieldsToText,
                 bool isEnabled, std::function<void()> perform)
    : id_(std::move(id)),
      title_(std::move(title)),
      section_(std::move(section)),
      key_(key),
      modifiers_(modifiers),
      yieldsToText_(yieldsToText || modifiers == Modifiers()),
      isEnabled_(isEnabled),
      perform_(std::move(perform)) {}

namespace {

std::optional<Qt::Key> qtKey(const KeyEquivalent& key) {
    if (const std::optional<SpecialKey> special = key.special()) {
        switch (*special) {
            case SpecialKey::leftArrow:
                return Qt::Key_Left;
            case SpecialKey::rightArrow:
                return Qt::Key_Right;
            case SpecialKey::upArrow:
                return Qt::Key_Up;
            case SpecialKey::downArrow:
                return Qt::Key_Down;
            case SpecialKey::returnKey:
                return Qt::Key_Return;
            case SpecialKey::deleteKey:
                // deleteKey is the backward delete, hence Backspace; forwardDelete is the one that
                // maps to Qt's Delete.
                return Qt::Key_Backspace;
            case SpecialKey::forwardDelete:
                return Qt::Key_Delete;
            case SpecialKey::escape:
                return Qt::Key_Escape;
            case SpecialKey::space:
                return Qt::Key_Space;
        }
        // Reached only by a value outside the enumerators.
        return std::nullopt;
    }
    // Qt names a printable key by its upper-case character.
    const char32_t character = *key.character();
    const QString upper = QString::fromUcs4(&character, 1).toUpper();
    // Some characters do not fit one UTF-16 unit: "ß" becomes "SS", and those beyond U+FFFF take a
    // surrogate pair. They get no Qt key, and so no shortcut.
    if (upper.size() != 1) return std::nullopt;
    return Qt::Key(upper.at(0).unicode());
}

}  // namespace

std::optional<QKeySequence> Command::shortcut() const {
    if (!key_ || yieldsToText_) return std::nullopt;
    const std::optional<Qt::Key> key = qtKey(*key_);
    if (!key) return std::nullopt;
    Qt::KeyboardModifiers qt;
    if (modifiers_ & Modifier::command) qt |= Qt::ControlModifier;
    if (modifiers_ & Modifier::option) qt |= Qt::AltModifier;
    if (modifiers_ & Modifier::control) qt |= Qt::MetaModifier;
    if (modifiers_ & Modifier::shift) qt |= Qt::ShiftModifier;
    // For example, command and shift with "s" give Ctrl+Shift+S.
    return QKeySequence(QKeyCombination(qt, *key));
}

QString keyGlyph(const KeyEquivalent& key) {
    if (const std::optional<SpecialKey> special = key.special()) {
        switch (*special) {
            case SpecialKey::leftArrow:
                return QStringLiteral("←");
            case SpecialKey::rightArrow:
                return QStringLiteral("→");
            case SpecialKey::upArrow:
                return QStringLiteral("↑");
            case SpecialKey::downArrow:
                return QStringLiteral("↓");
            case SpecialKey::returnKey:
                return QStringLiteral("↩");
            case SpecialKey::deleteKey:
                return QStringLiteral("⌫");
            case SpecialKey::forwardDelete:
                return QStringLiteral("⌦");
            case SpecialKey::escape:
                return QStringLiteral("Esc");
            case SpecialKey::space:
                return QStringLiteral("Space");
        }
        return QString();
    }
    const char32_t character = *key.character();
    // Only shown, never used as a key code, so a longer upper-case form is kept whole here.
    return QString::fromUcs4(&character, 1).toUpper();
}

QStringList Command::glyphs() const {
    if (!key_) return {};
    QStringList result;
    // The order of these tests is the order on screen, whatever order the flags were combined in.
    if (modifiers_ & Modifier::control) result << QStringLiteral("⌃");
    if (modifiers_ & Modifier::option) result << QStringLiteral("⌥");
    if (modifiers_ & Modifier::shift) result << QStringLiteral("⇧");
    if (modifiers_ & Modifier::command) result << QStringLiteral("⌘");
    result << keyGlyph(*key_);
    return result;
}

QString Command::glyphText() const { return glyphs().join(QString()); }

QStringList displayGlyphs(const QStringList& glyphs) {
    QStringList result;
    for (const QString& glyph : glyphs) {
        if (glyph == QStringLiteral("⌘"))
            result << QStringLiteral("Ctrl");
        else if (glyph == QStringLiteral("⌥"))
            result << QStringLiteral("Alt");
        else if (glyph == QStringLiteral("⌃"))
            result << QStringLiteral("Super");
        else if (glyph == QStringLiteral("⇧"))
            result << QStringLiteral("Shift");
        else
            result << glyph;
    }
    return result;
}

QString displayText(const QStringList& glyphs) {
    // For example, shift and command with "k" come in as ⇧, ⌘, K and read "Shift+Ctrl+K".
    return displayGlyphs(glyphs).join(QLatin1Char('+'));
}

// Decomposing has to come first: it splits "é" into "e" and a combining accent, and only then can
// the accent be dropped as a mark. "Café" becomes "cafe".
QString foldForSearch(const QString& text) {
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString kept;
    kept.reserve(decomposed.size());
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing) kept.append(c);
    return kept.toCaseFolded();
}

std::vector<std::size_t> matchingCommands(const std::vector<Command>& commands,
                                          const QString& query) {
    QStringList tokens;
    // Folded once here, not again for every command. A piece made only of combining marks folds to
    // an empty token, which every text contains.
    for (const QString& piece : query.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        tokens << foldForSearch(piece);
    std::vector<std::size_t> result;
    for (std::size_t i = 0; i < commands.size(); ++i) {
        const Command& command = commands[i];
        if (!command.isEnabled()) continue;
        // For "Export" in "File" the text is "export file"; the query "fi exp" matches, since the
        // tokens may come in any order and match inside words.
        const QString haystack = foldForSearch(command.title().resolved() + QLatin1Char(' ') +
                                               command.section().resolved());
        bool all = true;
        for (const QString& token : tokens) {
            if (!haystack.contains(token)) {
                all = false;
                break;
            }
        }
        if (all) result.push_back(i);
    }
    return result;
}

}  // namespace palomir::design
