/*
 * Builds the beta notice as a card of fixed size: a header with glyph and title, the message, and,
 * when given, a close button and a link to the disclaimer. Everything is put together once in the
 * constructor, and the two optional arguments decide which controls exist. The card keeps no state
 * of the notice itself: closing and opening the page are handed to the caller's callback and
 * opener.
 */
#include "palomir/settings/prerelease_notice.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "palomir/design/card.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/settings/settings_labels.hpp"
#include "palomir/settings/settings_texts.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"

namespace palomir::settings {

namespace {}  // namespace

BetaNoticeCard::BetaNoticeCard(std::optional<QUrl> disclaimer, URLOpener& opener,
                               std::optional<std::function<void()>> onClose, QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("BetaNoticeCard"));
    // The text width is what the side insets leave of the card: a card of 300 with insets of 16
    // would give 268. It has to match the margins set on the column below.
    constexpr int width = int(design::kPromptCardWidth) - 2 * kSideInset;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kSideInset, kVerticalInset, kSideInset, kVerticalInset);
    column->setSpacing(kSpacing);

    auto* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(8);
    const QString symbol = style::symbol("testtube.2");
    auto* glyph =
        new design::SymbolLabel(symbol, 13, [](const style::Theme& t) { return t.accentInk(); });
    glyph->setProperty("symbol", symbol);
    header->addWidget(glyph, 0, Qt::AlignVCenter);
    auto* title = new design::TextLabel(
        settingsWord("beta.notice.title"), style::Typography::font(13, QFont::DemiBold),
        [](const style::Theme& t) { return t.primaryInk(); }, false);
    title->setObjectName(QStringLiteral("title"));
    header->addWidget(title, 0, Qt::AlignVCenter);
    header->addStretch(1);
    // The stretch can shrink to nothing, but this spacing cannot, so a long title still keeps its
    // distance from the close button.
    header->addSpacing(12);
    // Two things can be absent: the optional, and the function inside it. Calling an empty
    // std::function throws, so no button is made in either case.
    if (onClose && *onClose) {
        close_ = new design::IconButton(style::symbol("xmark"), settingsWord("beta.notice.close"),
                                        false, 22, *onClose);
        close_->setObjectName(QStringLiteral("close"));
        header->addWidget(close_, 0, Qt::AlignVCenter);
    }
    column->addLayout(header);

    auto* message = new design::TextLabel(
        settingsWord("beta.notice.message"), style::Typography::body(),
        [](const style::Theme& t) { return t.ink(); }, true);
    message->setTextFormat(Qt::PlainText);
    message->setObjectName(QStringLiteral("message"));
    message->setFixedWidth(width);
    // The height is worked out from the wrapped text at this width, so it comes after the text
    // format is set. A later change of text, font or width would need it computed again.
    message->setFixedHeight(message->heightForWidth(width));
    column->addWidget(message);

    if (disclaimer) {
        // The opener is captured by reference and used on a click, so it must outlive the card.
        link_ = new LinkButton(settingsWord("beta.notice.disclaimer"), *disclaimer,
                               style::Typography::body(),
                               [&opener](const QUrl& page) { opener.openPage(page); });
        link_->setObjectName(QStringLiteral("disclaimer"));
        column->addWidget(link_, 0, Qt::AlignLeft);
    }

    auto* holder = new QVBoxLayout(this);
    holder->setContentsMargins(0, 0, 0, 0);
    holder->addWidget(design::promptCard(content));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

}  // namespace palomir::settings
