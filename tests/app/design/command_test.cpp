/*
 * Checks how a Command is shown, bound and found, against glyphs, shortcuts and filter results
 * written out in tables. Small builders fill in the parts of a command that a row is not about.
 * displayGlyphs and displayText turn the glyph symbols into this desktop's key names. The shortcut
 * is tested apart from the glyphs, since a command can show glyphs and still have no shortcut.
 */
#include "palomir/design/command.hpp"

#include <gtest/gtest.h>

namespace palomir::design {
namespace {

client::LocalizedText text(const QString& key) { return {QStringLiteral("PalomirTests"), key}; }

Command make(std::optional<KeyEquivalent> key, Modifiers modifiers, bool yields = false,
             bool enabled = true, const QString& title = "Title",
             const QString& section = "Section") {
    return Command("id", text(title), text(section), key, modifiers, yields, enabled, nullptr);
}

TEST(CommandGlyphs, EveryModifierCombinationInOrderThenTheKey) {
    const Modifier order[] = {Modifier::control, Modifier::option, Modifier::shift,
                              Modifier::command};
    const QString symbols[] = {"⌃", "⌥", "⇧", "⌘"};
    // Each bit of mask switches one modifier on, so 0 to 15 covers all sixteen sets. For mask 5,
    // bits 0 and 2 give control and shift, and the expected list is ⌃, ⇧, E. Mask 0 leaves the
    // bare key.
    for (int mask = 0; mask < 16; ++mask) {
        Modifiers modifiers;
        QStringList expected;
        for (int bit = 0; bit < 4; ++bit) {
            if (mask & (1 << bit)) {
                modifiers |= order[bit];
                expected << symbols[bit];
            }
        }
        expected << "E";
        const Command command = make(KeyEquivalent(U'e'), modifiers);
        EXPECT_EQ(command.glyphs(), expected) << mask;
        EXPECT_EQ(command.glyphText(), expected.join(QString())) << mask;
    }
    // The modifiers are named in the opposite order here, and shift still comes out before
    // command.
    EXPECT_EQ(make(KeyEquivalent(U'e'), Modifier::command | Modifier::shift).glyphText(), "⇧⌘E");
}

// Letters are shown as capitals, accented ones too, while digits and punctuation stay as they are.
// Trying each key bare and with option shows that the modifier goes in front and leaves the key's
// own glyph alone.
TEST(CommandGlyphs, EverySpecialKeyAndCharacters) {
    const struct {
        KeyEquivalent key;
        const char* glyph;
    } cases[] = {
        {SpecialKey::leftArrow, "←"},
        {SpecialKey::rightArrow, "→"},
        {SpecialKey::upArrow, "↑"},
        {SpecialKey::downArrow, "↓"},
        {SpecialKey::returnKey, "↩"},
        {SpecialKey::deleteKey, "⌫"},
        {SpecialKey::forwardDelete, "⌦"},
        {SpecialKey::escape, "Esc"},
        {SpecialKey::space, "Space"},
        {U'x', "X"},
        {U'1', "1"},
        {U',', ","},
        {U'é', "É"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(make(c.key, {}).glyphs(), QStringList{QString::fromUtf8(c.glyph)}) << c.glyph;
        EXPECT_EQ(make(c.key, Modifier::option).glyphs(),
                  (QStringList{"⌥", QString::fromUtf8(c.glyph)}));
    }
    // Modifiers without a key give no glyphs, not even their own.
    EXPECT_TRUE(make(std::nullopt, Modifier::command).glyphs().isEmpty());
    EXPECT_EQ(make(std::nullopt, Modifier::command).glyphText(), QString());
}

TEST(CommandShortcut, PresentOnlyWithAKeyThatDoesNotYield) {
    const struct {
        std::optional<KeyEquivalent> key;
        Modifiers modifiers;
        // What the caller asks for; storedYields is what the command then reports. They differ for
        // U'p', which asks false and reports true.
        bool yields;
        bool storedYields;
        // An empty optional means no shortcut. The sequences show the mapping to Qt: command
        // becomes ControlModifier, control MetaModifier and option AltModifier, while deleteKey is
        // Key_Backspace and forwardDelete is Key_Delete.
        std::optional<QKeySequence> shortcut;
    } cases[] = {
        {KeyEquivalent(U'e'), Modifier::command | Modifier::shift, false, false,
         QKeySequence(Qt::ControlModifier | Qt::ShiftModifier | Qt::Key_E)},
        {KeyEquivalent(U','), Modifier::command, false, false,
         QKeySequence(Qt::ControlModifier | Qt::Key_Comma)},
        {KeyEquivalent(SpecialKey::deleteKey), Modifier::command, false, false,
         QKeySequence(Qt::ControlModifier | Qt::Key_Backspace)},
        {KeyEquivalent(SpecialKey::forwardDelete), Modifier::option, false, false,
         QKeySequence(Qt::AltModifier | Qt::Key_Delete)},
        {KeyEquivalent(SpecialKey::leftArrow), Modifier::control, false, false,
         QKeySequence(Qt::MetaModifier | Qt::Key_Left)},
        {KeyEquivalent(SpecialKey::returnKey),
         Modifier::command | Modifier::option | Modifier::control, false, false,
         QKeySequence(Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::Key_Return)},
        // An empty set always yields to text, whatever was asked.
        {KeyEquivalent(U'p'), {}, false, true, std::nullopt},
        {KeyEquivalent(SpecialKey::rightArrow), {}, true, true, std::nullopt},
        // Asked to yield with modifiers: no shortcut, glyphs still shown.
        {KeyEquivalent(U'k'), Modifier::command, true, true, std::nullopt},
        {std::nullopt, Modifier::command, false, false, std::nullopt},
    };
    for (const auto& c : cases) {
        const Command command = make(c.key, c.modifiers, c.yields);
        EXPECT_EQ(command.yieldsToText(), c.storedYields);
        EXPECT_EQ(command.shortcut(), c.shortcut) << command.glyphText().toStdString();
    }
    EXPECT_EQ(make(KeyEquivalent(U'k'), Modifier::command, true).glyphText(), "⌘K");
}

TEST(CommandGlyphs, DisplayNamesForThisDesktop) {
    // The names agree with the Qt modifiers of the shortcuts: ⌘ binds ControlModifier and reads
    // Ctrl, ⌃ binds MetaModifier and reads Super. The order of the glyphs is kept.
    EXPECT_EQ(displayGlyphs({"⌃", "⌥", "⇧", "⌘", "E"}),
              (QStringList{"Super", "Alt", "Shift", "Ctrl", "E"}));
    EXPECT_EQ(displayGlyphs({"←", "→", "↑", "↓", "↩", "⌫", "⌦", "Esc", "Space"}),
              (QStringList{"←", "→", "↑", "↓", "↩", "⌫", "⌦", "Esc", "Space"}));
    EXPECT_EQ(displayText({"⇧", "⌘", "E"}), "Shift+Ctrl+E");
    EXPECT_EQ(displayText({}), QString());
}

// Each word of the query must be found in the title or the section, and the answer is a list of
// indices into commands. A blank query keeps the enabled ones. The query "e" finds index 3 through
// its section View and index 4 through Develop, as neither title has that letter.
TEST(CommandFilter, TokensAccentsCapitalsSectionsAndDisabledCommands) {
    // Keys missing from every table show as written, so the keys are the texts.
    const std::vector<Command> commands{
        make(std::nullopt, {}, false, true, "Révéler dans le Finder", "Fichier"),
        make(std::nullopt, {}, false, true, "Export Photos", "File"),
        make(std::nullopt, {}, false, false, "Export Again", "File"),
        make(std::nullopt, {}, false, true, "Show Histogram", "View"),
        make(std::nullopt, {}, false, true, "ﬁlm look", "Develop"),
    };
    using Indices = std::vector<std::size_t>;
    const struct {
        const char* query;
        Indices expected;
    } cases[] = {
        {"", {0, 1, 3, 4}},
        {"   ", {0, 1, 3, 4}},
        {"  export  ", {1}},
        {"reveler", {0}},
        {"RÉVÉLER finder", {0}},
        {"file export", {1}},  // the first word only in the section, the second in the title
        {"view histogram", {3}},
        {"export nothing", {}},
        {"again", {}},                // disabled, whatever the query
        {"export\tphotos", {}},       // a tab does not split
        {"export\u00A0photos", {1}},  // nor a no-break space, which the fold then makes a space
        {"film", {4}},                // the compatibility ligature folds to plain letters
        {"e", {0, 1, 3, 4}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(matchingCommands(commands, QString::fromUtf8(c.query)), c.expected) << c.query;
}

}  // namespace
}  // namespace palomir::design
