/*
 * Asks on a sheet whether promised photos should be copied, and passes the answer on.
 * CopyQuestionCard builds its texts, tick box and buttons from a single question and reports a
 * press through a callback. CopyQuestionSheet decides when a card is up: at construction and on
 * each questionChanged signal, refresh() takes down a card whose question is gone or replaced and
 * presents one for the current question. The answer goes straight to PromisedPhotos and is not
 * kept here.
 */
#include "palomir/library/copy_question_card.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "palomir/client/strings.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/card.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/design/sheet_presenter.hpp"
#include "palomir/design/standard_widgets.hpp"
#include "palomir/library/folder_display_path.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"

namespace palomir::library {

namespace {

// The library views' table.
QString text(const QString& key, const std::vector<client::FormatArgument>& arguments = {}) {
    return client::Strings::launch().format(
        client::LocalizedText{QStringLiteral("PalomirLibrary"), key}, arguments);
}

// The text column's width inside the prompt card.
constexpr double kTextWidth = design::kPromptCardWidth - 2 * CopyQuestionCard::kInset;

// A wrapping label given its width and the height of its lines outright, so
// the card grows with long names instead of cutting them.
design::TextLabel* wrapped(const QString& content, const QFont& font, design::InkRole ink) {
    auto* label = new design::TextLabel(content, font, std::move(ink), true);
    // File and app names can contain characters that look like markup, so the text is taken as
    // plain.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setFixedWidth(int(kTextWidth));
    // Measured after the text format is set, since the format affects how the lines break. The
    // height is fixed from then on, so a label given another text later would have to be measured
    // again.
    label->setFixedHeight(label->heightForWidth(int(kTextWidth)));
    return label;
}

}  // namespace

// A missing app is tested first, so a single photo from an unknown source also uses the form with
// the count. With an app, a count of 1 has its own text that takes only the name, while 3 passes
// the count and then the name.
QString CopyQuestionCard::title(const PromisedPhotos::CopyQuestion& question) {
    const auto count = std::int64_t(question.count);
    if (!question.app) return text(QStringLiteral("library.copy.titleUnknown"), {count});
    if (question.count == 1) return text(QStringLiteral("library.copy.title.one"), {*question.app});
    return text(QStringLiteral("library.copy.title"), {count, *question.app});
}

QString CopyQuestionCard::message(const PromisedPhotos::CopyQuestion& question) {
    return text(QStringLiteral("library.copy.message"), {folderDisplayPath(question.folder)});
}

CopyQuestionCard::CopyQuestionCard(PromisedPhotos::CopyQuestion question, AnswerHandler onAnswer,
                                   QWidget* parent)
    : QWidget(parent), question_(std::move(question)) {
    setObjectName(QStringLiteral("copyQuestionCard"));
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(int(kInset), int(kInset), int(kInset), int(kInset));
    column->setSpacing(int(kSpacing));

    const QString symbol = style::symbol("photo.on.rectangle.angled");
    auto* glyph = new design::SymbolLabel(symbol, kSymbolPoints,
                                          [](const style::Theme& t) { return t.accentInk(); });
    glyph->setProperty("symbol", symbol);
    column->addWidget(glyph, 0, Qt::AlignLeft);

    // Reads question_, because the parameter was already moved from in the initializer list. The
    // same holds for the message below.
    title_ = wrapped(title(question_), style::Typography::heading(),
                     [](const style::Theme& t) { return t.primaryInk(); });
    column->addWidget(title_, 0, Qt::AlignLeft);

    auto* texts = new QVBoxLayout;
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(int(kTextSpacing));
    message_ = wrapped(message(question_), style::Typography::body(),
                       [](const style::Theme& t) { return t.ink(); });
    texts->addWidget(message_, 0, Qt::AlignLeft);
    auto* note = wrapped(text(QStringLiteral("library.copy.note")),
                         style::Typography::font(kNotePoints, QFont::Normal),
                         [](const style::Theme& t) { return t.secondaryInk(); });
    note->setObjectName(QStringLiteral("note"));
    texts->addWidget(note, 0, Qt::AlignLeft);
    column->addLayout(texts);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(int(kRowSpacing));
    remember_ = new design::CheckBox(text(QStringLiteral("library.copy.dontAsk")));
    remember_->setObjectName(QStringLiteral("dontAsk"));
    remember_->setFont(style::Typography::body());
    row->addWidget(remember_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    cancel_ = new design::SecondaryButton(text(QStringLiteral("library.cancel")));
    cancel_->setObjectName(QStringLiteral("cancel"));
    copy_ = new design::PrimaryButton(text(QStringLiteral("library.copy.copy")));
    copy_->setObjectName(QStringLiteral("copy"));
    copy_->setDefault(true);
    row->addWidget(cancel_, 0, Qt::AlignVCenter);
    row->addWidget(copy_, 0, Qt::AlignVCenter);
    column->addLayout(row);

    card_ = design::promptCard(content);
    auto* holder = new QVBoxLayout(this);
    holder->setContentsMargins(0, 0, 0, 0);
    holder->addWidget(card_);
    // The labels have fixed sizes, so the card keeps the size they add up to and a layout around
    // it cannot stretch or squeeze it.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    // Each press answers once; the tick counts only for Copy.
    auto handler = std::make_shared<AnswerHandler>(std::move(onAnswer));
    // Both buttons share one handler, and an empty one is simply not called. The box is read at
    // the moment of the press, so its latest state counts.
    connect(copy_, &QPushButton::clicked, this, [this, handler] {
        if (*handler) (*handler)(true, remember());
    });
    connect(cancel_, &QPushButton::clicked, this, [handler] {
        if (*handler) (*handler)(false, false);
    });
}

bool CopyQuestionCard::remember() const { return remember_->isChecked(); }

// The presenter is used without a check, so it must not be null.
void CopyQuestionCard::present(design::SheetPresenter* presenter) {
    presenter->present(this, copy_, cancel_);
}

// The host is also the parent, so the sheet object is deleted with it.
CopyQuestionSheet::CopyQuestionSheet(QWidget* host, PromisedPhotos& promised)
    : QObject(host), host_(host), promised_(&promised) {
    setObjectName(QStringLiteral("copyQuestionSheet"));
    connect(&promised, &PromisedPhotos::questionChanged, this, &CopyQuestionSheet::refresh);
    // A question may already be open, and no signal would tell of that one.
    refresh();
}

void CopyQuestionSheet::refresh() {
    if (!promised_ || !host_) return;
    const std::optional<PromisedPhotos::CopyQuestion> question = promised_->question();
    // A card whose question is unchanged stays up, so a repeated signal does not reset a box the
    // user has ticked.
    if (card_ && (!question || card_->question() != *question)) {
        // Dismisses only if the presenter still shows this card; otherwise it would take down a
        // card that something else has put up since.
        if (presenter_ && presenter_->card() == card_) presenter_->dismiss();
        card_ = nullptr;
    }
    // Reached with card_ set only when that card already matches the question. After a replaced
    // question card_ is null, so the new card follows in the same call.
    if (!question || card_) return;
    // Looked up for each new card, since the host may have moved to another window in the
    // meantime.
    presenter_ = design::SheetPresenter::of(host_->window());
    QPointer<PromisedPhotos> promised = promised_;
    // The callback holds a QPointer of its own and not the sheet, so a press after PromisedPhotos
    // is gone does nothing.
    card_ = new CopyQuestionCard(*question, [promised](bool copy, bool remember) {
        if (promised) promised->answer(copy, remember);
    });
    card_->present(presenter_);
}

}  // namespace palomir::library
