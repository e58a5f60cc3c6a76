/*
 * Builds the card that asks whether usage statistics may be shared, along with the pieces it is
 * made of. UsageQuestion stacks a name, a heading, the UsageFacts lists, the answer buttons, a
 * HairlineRule and a closing note inside a prompt card. UsageFacts turns a fixed table of text
 * keys into rows of symbol and wrapped text. The card stores no answer: a click on either button
 * runs the callback given to the constructor, and Escape goes through the decline button, so key
 * and mouse take the same path.
 */
#include "palomir/settings/usage_question.hpp"

#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>
#include <memory>

#include "palomir/client/strings.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/card.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/design/marked_name.hpp"
#include "palomir/settings/settings_inks.hpp"
#include "palomir/settings/settings_labels.hpp"
#include "palomir/settings/settings_texts.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::settings {

namespace {

// Wraps at `width`, its height fixed to what the text needs there.
struct FactList {
    // These are lookup keys, not shown words: the constructor below passes label and items to
    // settingsWord and symbol to style::symbol. They point at string literals, so nothing here has
    // to be freed.
    const char* label;
    const char* symbol;
    std::vector<const char*> items;
};

}  // namespace

// --- UsageFacts ------------------------------------------------------------------

UsageFacts::UsageFacts(int width, QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("usageFacts"));
    const FactList lists[] = {
        {"usage.holds", "checkmark", {"usage.holds.setup", "usage.holds.use"}},
        {"usage.never",
         "xmark",
         {"usage.never.identity", "usage.never.photos", "usage.never.edits", "usage.never.mac"}},
    };
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(kSectionSpacing);
    constexpr int kSymbolWidth = 12;
    // What is left of a row after the symbol and its gap. With a width of 300 and a gap of 8 the
    // text would wrap at 300 - 12 - 8 = 280; wrapping at the full width would make the row wider
    // than the room given.
    const int textWidth = width - kSymbolWidth - kSymbolSpacing;
    for (const FactList& list : lists) {
        auto* section = new QVBoxLayout;
        section->setContentsMargins(0, 0, 0, 0);
        section->setSpacing(kLineSpacing);
        section->addWidget(sectionTitle(settingsWord(list.label), secondaryInk()), 0,
                           Qt::AlignLeft);
        for (const char* item : list.items) {
            auto* row = new QHBoxLayout;
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(kSymbolSpacing);
            const QString symbol = style::symbol(list.symbol);
            auto* glyph = new design::SymbolLabel(symbol, 9, ink());
            // Leaves the resolved symbol readable from outside through Qt's property system.
            glyph->setProperty("symbol", symbol);
            // The symbol is centred on the first line of its text.
            glyph->setFixedSize(kSymbolWidth, QFontMetrics(style::Typography::body()).height());
            row->addWidget(glyph, 0, Qt::AlignTop);
            auto* label = wrappedLabel(settingsWord(item), style::Typography::body(), primaryInk(),
                                       textWidth);
            // The text key doubles as the object name, so a row can be found whatever language is
            // loaded. Renaming a key renames the widget too.
            label->setObjectName(QString::fromLatin1(item));
            row->addWidget(label, 0, Qt::AlignTop);
            // Takes up the spare width, so symbol and text stay together at the left.
            row->addStretch(1);
            section->addLayout(row);
        }
        column->addLayout(section);
    }
}

// --- HairlineRule ----------------------------------------------------------------

HairlineRule::HairlineRule(QWidget* parent) : QWidget(parent) {
    follower_.follow(this);
    setFixedHeight(1);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// The colour is read from the theme at each paint and not kept, so a repaint is enough to show a
// changed theme.
void HairlineRule::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), style::ViewContext::themeOf(this).hairline());
}

// --- UsageQuestion ---------------------------------------------------------------

UsageQuestion::UsageQuestion(std::function<void(UsageSharing)> onChoose, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("UsageQuestion"));
    // The inset is taken off once for each side, matching the column's left and right margins
    // below. Title, message, facts and the updates note all wrap at this one width, which keeps
    // their edges in line.
    constexpr int width = int(design::kPromptCardWidth) - 2 * kInset;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kInset, kInset, kInset, kInset);
    column->setSpacing(kRowSpacing);

    auto* name = new QHBoxLayout;
    name->setContentsMargins(34, 0, 0, 0);
    name->addWidget(new design::MarkedName(1), 0, Qt::AlignLeft);
    name->addStretch(1);
    column->addLayout(name);

    auto* heading = new QVBoxLayout;
    heading->setContentsMargins(0, 0, 0, 0);
    heading->setSpacing(8);
    auto* title = wrappedLabel(settingsWord("usage.prompt.title"),
                               style::Typography::font(17, QFont::DemiBold), primaryInk(), width);
    title->setObjectName(QStringLiteral("title"));
    heading->addWidget(title);
    heading->addWidget(wrappedLabel(settingsWord("usage.prompt.message"), style::Typography::body(),
                                    ink(), width));
    column->addLayout(heading);

    column->addWidget(new UsageFacts(width));

    auto* answers = new QHBoxLayout;
    answers->setContentsMargins(0, 0, 0, 0);
    answers->setSpacing(10);
    auto* later = new design::TextLabel(settingsWord("usage.changeLater"), systemFont(10.5),
                                        secondaryInk(), true);
    later->setObjectName(QStringLiteral("changeLater"));
    // The stretch of 1 gives this note the spare width, which pushes both buttons to the right
    // edge.
    answers->addWidget(later, 1, Qt::AlignVCenter);
    answers->addSpacing(12);
    decline_ = new design::SecondaryButton(settingsWord("usage.decline"));
    decline_->setObjectName(QStringLiteral("decline"));
    share_ = new design::PrimaryButton(settingsWord("usage.share"));
    share_->setObjectName(QStringLiteral("share"));
    // Return must not share: no button of the card is a default one.
    share_->setAutoDefault(false);
    decline_->setAutoDefault(false);
    answers->addWidget(decline_, 0, Qt::AlignVCenter);
    answers->addWidget(share_, 0, Qt::AlignVCenter);
    column->addLayout(answers);

    column->addWidget(new HairlineRule);
    auto* updates =
        wrappedLabel(settingsWord("usage.updates"), systemFont(10.5), secondaryInk(), width);
    updates->setObjectName(QStringLiteral("updates"));
    column->addWidget(updates);

    auto* holder = new QVBoxLayout(this);
    holder->setContentsMargins(0, 0, 0, 0);
    holder->addWidget(design::promptCard(content));
    // Fixed both ways, so the card keeps the size its content asks for and a parent layout does
    // not stretch it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    // Both click handlers share one callable through this pointer, so state kept inside onChoose
    // is common to them; a copy for each button would split it. The handlers test it first because
    // calling an empty std::function throws.
    auto choose = std::make_shared<std::function<void(UsageSharing)>>(std::move(onChoose));
    connect(share_, &QPushButton::clicked, this, [choose] {
        if (*choose) (*choose)(UsageSharing::shared);
    });
    connect(decline_, &QPushButton::clicked, this, [choose] {
        if (*choose) (*choose)(UsageSharing::declined);
    });
    // The cancel action's key, wherever the focus is in the card's window.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    // Clicking the button, instead of calling the callback, keeps a single path for declining. A
    // disabled button then ignores the key as it ignores the mouse.
    connect(escape, &QShortcut::activated, decline_, &QAbstractButton::click);
}

}  // namespace palomir::settings
