/*
 * Builds the cards that tell or ask the user something: an error notice with a dismiss button, a
 * confirmation with two choices, and a column that stacks cards. Both cards are assembled in their
 * constructors and pass clicks to callbacks given by the caller. Nothing here takes a card away on
 * a click; that is left to the callback or to the sheet presenter. The labels follow the theme on
 * their own, while the confirmation card follows it to repaint its background.
 */
#include "palomir/design/notices.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "palomir/client/strings.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/design/sheet_presenter.hpp"
#include "palomir/style/style_texts.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::design {

namespace {

// Builds the inside of the notice and returns it without a parent. The last two pointers are
// outputs: the dismiss button is always set, the subject label is null when there is no subject.
QWidget* noticeContent(const QString& title, const std::optional<QString>& subject,
                       std::function<void()> onDismiss, IconButton** dismiss,
                       ElidedLabel** subjectLabel) {
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(14, 10, 8, 10);
    row->setSpacing(10);
    row->addWidget(new SymbolLabel(style::symbol("exclamationmark.triangle"), 14,
                                   [](const style::Theme& t) { return t.ink(); }),
                   0, Qt::AlignTop);
    auto* column = new QVBoxLayout;
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(3);
    *subjectLabel = nullptr;
    column->addWidget(new TextLabel(
        title, style::Typography::body(), [](const style::Theme& t) { return t.primaryInk(); },
        true));
    // An empty string still counts as a subject and adds a line; leave the optional unset to have
    // none.
    if (subject) {
        *subjectLabel = new ElidedLabel(*subject, style::Typography::numeric(),
                                        [](const style::Theme& t) { return t.secondaryInk(); });
        column->addWidget(*subjectLabel);
    }
    // The stretch gives spare width to the text, which keeps the dismiss button at the far edge.
    row->addLayout(column, 1);
    *dismiss = new IconButton(
        style::symbol("xmark"),
        client::Strings::launch().text(style::designSystemText("designSystem.notice.dismiss")),
        false, 22, std::move(onDismiss));
    row->addWidget(*dismiss, 0, Qt::AlignTop);
    return content;
}

}  // namespace

ErrorNotice::ErrorNotice(const QString& title, const std::optional<QString>& subject,
                         std::function<void()> onDismiss, QWidget* parent)
    : Card(noticeContent(title, subject, std::move(onDismiss), &dismiss_, &subject_),
           standardCardShape(), parent) {
    setMaximumWidth(int(kMaximumWidth));
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

ConfirmationCard::ConfirmationCard(const QString& title, const QString& message,
                                   std::optional<QString> warning, const QString& action,
                                   const QString& keep, std::function<void()> onAction,
                                   std::function<void()> onKeep, QWidget* parent)
    : QWidget(parent), action_(new SecondaryButton(action)), keep_(new PrimaryButton(keep)) {
    follower_.follow(this);
    setFixedWidth(int(kWidth));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(22, 22, 22, 22);
    column->setSpacing(14);
    column->addWidget(new SymbolLabel(style::symbol("exclamationmark.triangle"), 22,
                                      [](const style::Theme& t) { return t.accentInk(); }));
    column->addWidget(new TextLabel(
        title, style::Typography::heading(), [](const style::Theme& t) { return t.primaryInk(); },
        true));
    column->addWidget(new TextLabel(
        message, style::Typography::body(), [](const style::Theme& t) { return t.ink(); }, true));
    if (warning)
        column->addWidget(new TextLabel(
            *warning, style::Typography::label(),
            [](const style::Theme& t) { return t.failureColor(); }, true));
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(10);
    buttons->addStretch(1);
    buttons->addWidget(action_);
    buttons->addWidget(keep_);
    column->addLayout(buttons);
    keep_->setDefault(true);
    // These names are what an awaited SheetPresenter::open answers for a click, so renaming one
    // changes what its caller receives.
    action_->setObjectName("action");
    keep_->setObjectName("keep");
    // The callback lives in the connection, which ends with the card; an empty one makes the click
    // do nothing here.
    connect(action_, &QPushButton::clicked, this, [onAction = std::move(onAction)] {
        if (onAction) onAction();
    });
    connect(keep_, &QPushButton::clicked, this, [onKeep = std::move(onKeep)] {
        if (onKeep) onKeep();
    });
}

void ConfirmationCard::present(SheetPresenter* presenter) {
    // Hands ownership of the card to the presenter. Return goes to the keep button; as no cancel
    // button is given, Escape has none to click.
    presenter->present(this, keep_, nullptr);
}

void ConfirmationCard::paintEvent(QPaintEvent*) {
    // A plain rectangle of the card colour: no corners, rim or glass.
    QPainter painter(this);
    painter.fillRect(rect(), style::ViewContext::themeOf(this).cardFill());
}

PromptStack::PromptStack(QWidget* parent) : QWidget(parent), column_(new QVBoxLayout(this)) {
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(10);
    // Centres the cards as a group rather than spreading them over the whole stack.
    column_->setAlignment(Qt::AlignCenter);
}

// Cards become children of the stack and appear in the order they are added; centring lets each
// keep its own width instead of being stretched.
void PromptStack::addPrompt(QWidget* card) { column_->addWidget(card, 0, Qt::AlignHCenter); }

}  // namespace palomir::design
