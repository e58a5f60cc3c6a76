/*
 * Builds the two cards the window can show in place of a workspace: one explaining why startup
 * failed, one with a title and a message. Both constructors fill a plain content widget through
 * column(), then pass it to holdCard(), which wraps it in a card and fixes the outer widget to
 * that card's size. For a locked catalog, heldBy() turns the error's lock path into a sentence
 * naming the process that holds it. All text is resolved once, during construction.
 */
#include "palomir/shell/startup_cards.hpp"

#include <QFileInfo>
#include <QFontMetricsF>
#include <QVBoxLayout>
#include <cmath>

#include "palomir/client/backend_texts.hpp"
#include "palomir/client/catalog_holder.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/design/card.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/shell/shell_texts.hpp"
#include "palomir/style/typography.hpp"
#include "wrapped_text.hpp"

namespace palomir::shell {

namespace {

// These three are passed to labels as functions rather than colours, so the colour depends on the
// theme given at the call.
QColor primaryInk(const style::Theme& theme) { return theme.primaryInk(); }
QColor ink(const style::Theme& theme) { return theme.ink(); }
QColor secondaryInk(const style::Theme& theme) { return theme.secondaryInk(); }

// The card's content: a column inset on every side.
QVBoxLayout* column(QWidget* content, Qt::Alignment alignment) {
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(int(kStartupCardInset), int(kStartupCardInset),
                               int(kStartupCardInset), int(kStartupCardInset));
    layout->setSpacing(int(kStartupCardSpacing));
    layout->setAlignment(alignment);
    return layout;
}

// The card wraps its content and nothing more.
design::Card* holdCard(QWidget* owner, QWidget* content) {
    // The layout makes the card a child of the owner. With zero margins and a Fixed policy, the
    // owner's size hint is the card's own, and a surrounding layout cannot stretch it.
    design::Card* card = design::Card::standard(content);
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card);
    owner->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return card;
}

// Tested in two places: this code alone adds the waiting line, while the holder line also needs a
// lock file that leads to a known holder.
constexpr std::int32_t kCatalogLocked = 300;

// Which program has the catalog open, when another one holds its lock and
// serves it: an agent's session of the command-line helper is named as such.
std::optional<QString> heldBy(const client::PalomirError& error) {
    if (error.code != kCatalogLocked) return std::nullopt;
    const std::optional<QString> lock = client::path(error);
    // The holder is looked up by folder, so the path must name the lock file itself:
    // "/photos/catalog.lock" passes and gives "/photos", while any other file name ends here
    // without a sentence.
    if (!lock || QFileInfo(*lock).fileName() != QStringLiteral("catalog.lock")) return std::nullopt;
    const std::optional<client::CatalogHolder> holder =
        client::catalogHolder(QFileInfo(*lock).path());
    if (!holder) return std::nullopt;
    const client::Strings& strings = client::Strings::launch();
    if (holder->name == QStringLiteral("palomir")) {
        return strings.format(appText("app.startup.heldByHelper %lld"), {holder->pid});
    }
    // Arguments follow the order of the placeholders, name before process id. A holder without a
    // name shows as "?", so the sentence has no hole in it.
    return strings.format(
        appText("app.startup.heldBy %@ %lld"),
        {holder->name.isEmpty() ? QStringLiteral("?") : holder->name, holder->pid});
}

}  // namespace

// Lines are added from top to bottom, and labels_ keeps them in that order. A locked catalog with
// a known holder gives five: heading, error text, holder, waiting, path. Without a known holder
// the third is left out, and a folder failure has just the heading and its description.
StartupFailure::StartupFailure(const client::Backend::Failure& failure, QWidget* parent)
    : QWidget(parent) {
    auto* content = new QWidget;
    QVBoxLayout* layout = column(content, Qt::AlignLeft | Qt::AlignTop);
    // Captures by reference, which is fine because it is called only inside this constructor. It
    // returns the label so that a caller can change the defaults set here, as the path line does.
    const auto add = [&](const QString& text, const QFont& font, design::InkRole role) {
        auto* label = new design::TextLabel(text, font, std::move(role), true);
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        fitWrapped(label, kWidth);
        layout->addWidget(label, 0, Qt::AlignLeft);
        labels_.push_back(label);
        return label;
    };
    add(appText("app.startup.failed").resolved(), style::Typography::heading(), primaryInk);
    if (failure.kind == client::Backend::Failure::Kind::folder) {
        // Already a description for people; shown as it came.
        add(failure.folder, style::Typography::body(), ink);
    } else {
        add(client::localizedText(failure.error).resolved(), style::Typography::body(), ink);
        if (const std::optional<QString> held = heldBy(failure.error)) {
            add(*held, style::Typography::body(), ink);
        }
        if (failure.error.code == kCatalogLocked) {
            add(appText("app.startup.waiting").resolved(), style::Typography::body(), ink);
        }
        if (const std::optional<QString> path = client::path(failure.error)) {
            design::TextLabel* line = add(*path, style::Typography::numeric(), secondaryInk);
            // Replaces the NoTextInteraction set by add(), so the path can be selected and copied;
            // the cursor hints at that.
            line->setTextInteractionFlags(Qt::TextSelectableByMouse);
            line->setCursor(Qt::IBeamCursor);
        }
    }
    card_ = holdCard(this, content);
}

// Only the message is fitted to a width; a long title stays on one line and can make the card
// wider.
EmptyWorkspace::EmptyWorkspace(const client::LocalizedText& title,
                               const client::LocalizedText& message, QWidget* parent)
    : QWidget(parent) {
    auto* content = new QWidget;
    QVBoxLayout* layout = column(content, Qt::AlignHCenter | Qt::AlignTop);
    title_ =
        new design::TextLabel(title.resolved(), style::Typography::heading(), primaryInk, false);
    // This centres the text inside the label, while the alignment given to addWidget centres the
    // label in the column.
    title_->setAlignment(Qt::AlignCenter);
    title_->setTextInteractionFlags(Qt::NoTextInteraction);
    layout->addWidget(title_, 0, Qt::AlignHCenter);
    message_ = new design::TextLabel(message.resolved(), style::Typography::body(), ink, true);
    message_->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    message_->setTextInteractionFlags(Qt::NoTextInteraction);
    fitWrapped(message_, kMessageWidth);
    layout->addWidget(message_, 0, Qt::AlignHCenter);
    card_ = holdCard(this, content);
}

}  // namespace palomir::shell
