/*
 * Builds the small notices about photos that arrived, the outcome of an import, an empty library,
 * a view with nothing in it and photos that are missing. Their counts and messages are set in the
 * constructors, so a changed count or result needs a new notice. Decisions leave through callbacks
 * handed in by the owner, and dismissing does not hide the widget here. MissingPhotos asks first:
 * its button opens a confirmation card in the window's sheet presenter, and the owner's callback
 * runs once that card is confirmed.
 */
#include "palomir/library/library_notices.hpp"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

#include "palomir/client/backend_texts.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/card.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/notices.hpp"
#include "palomir/design/sheet_presenter.hpp"
#include "palomir/library/library_view_text.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::library {

namespace {

const design::InkRole kPrimaryInk = [](const style::Theme& theme) { return theme.primaryInk(); };
const design::InkRole kInk = [](const style::Theme& theme) { return theme.ink(); };

// Lays `content` on a standard card (no rim) filling `owner`.
void placeOnCard(QWidget* owner, QWidget* content) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(design::Card::standard(content, false, owner));
}

}  // namespace

// --- LabelButton ---------------------------------------------------------------------

LabelButton::LabelButton(const QString& text, double padding, double height, double radius,
                         Colour fill, Colour ink, QWidget* parent)
    : QAbstractButton(parent),
      padding_(padding),
      height_(height),
      radius_(radius),
      fill_(std::move(fill)),
      ink_(std::move(ink)) {
    follower_.follow(this);
    setText(text);
    setFont(style::Typography::label());
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize LabelButton::sizeHint() const {
    // Measured with the font that paintEvent draws with, plus the padding at both sides. Rounding
    // up keeps the last letter from being cut: a text 81.3 wide with a padding of 16 gives 113.3,
    // hence 114.
    const QFontMetricsF metrics(font());
    return QSize(int(std::ceil(metrics.horizontalAdvance(text()) + 2 * padding_)), int(height_));
}

// Asked at paint time, so that after a theme change a repaint is enough to show the new colours.
QColor LabelButton::fillColour() const { return fill_(style::ViewContext::themeOf(this)); }
QColor LabelButton::inkColour() const { return ink_(style::ViewContext::themeOf(this)); }

void LabelButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(rect());
    // A negative radius asks for a capsule: the empty library's button passes -1 with a height of
    // 28 and gets corners of 14.
    const double radius = radius_ < 0 ? shape.height() / 2 : radius_;
    QColor fill = fillColour();
    // Qt divides the brightness by 1.08 here, which is about 7 percent darker while the button is
    // held down.
    if (isDown()) fill = fill.darker(108);
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawPath(style::continuousRoundedRect(shape, radius));
    painter.setPen(inkColour());
    painter.setFont(font());
    painter.drawText(shape, Qt::AlignCenter | Qt::TextSingleLine, text());
}

// --- ArrivalNotice -------------------------------------------------------------------

ArrivalNotice::ArrivalNotice(std::int64_t count, std::function<void()> onDismiss, QWidget* parent)
    : QWidget(parent) {
    setObjectName("arrivalNotice");
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(14, 8, 8, 8);
    row->setSpacing(10);
    row->addWidget(new design::SymbolLabel(QStringLiteral("photo.badge.plus"), 15, kInk), 0,
                   Qt::AlignVCenter);
    text_ = new design::TextLabel(viewString(QStringLiteral("library.arrived %lld"), {count}),
                                  style::Typography::body(), kPrimaryInk, false);
    row->addWidget(text_, 0, Qt::AlignVCenter);
    // The button does no more than call onDismiss; taking the notice away is up to the owner.
    dismiss_ = new design::IconButton(QStringLiteral("xmark"),
                                      viewString(QStringLiteral("library.notice.dismiss")), false,
                                      22, std::move(onDismiss));
    dismiss_->setObjectName("arrivalDismiss");
    row->addWidget(dismiss_, 0, Qt::AlignVCenter);
    placeOnCard(this, content);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString ArrivalNotice::text() const { return text_->text(); }

// --- ImportNotice --------------------------------------------------------------------

QString ImportNotice::summaryText(const ImportResult& result) {
    // The first part is there for every result, the others only if they have something to count.
    // With 12 arrived, 3 duplicates and no failures the summary has two parts, one for the 12 and
    // one for the 3, with a dot between them.
    QStringList parts;
    parts << (result.arrived > 0
                  ? viewString(QStringLiteral("library.import.arrived %lld"), {result.arrived})
                  : viewString(QStringLiteral("library.import.none")));
    if (!result.duplicates.empty())
        parts << viewString(QStringLiteral("library.import.duplicates %lld"),
                            {qint64(result.duplicates.size())});
    if (!result.failures.empty())
        parts << viewString(QStringLiteral("library.import.failed %lld"),
                            {qint64(result.failures.size())});
    return parts.join(QStringLiteral(" \u00B7 "));
}

// Gives one line per duplicate, then one per failure, both in the result's order. The constructor
// uses this list for the rows and also to decide whether there is a details button.
QStringList ImportNotice::detailTexts(const ImportResult& result) {
    const auto name = [](const QString& path) {
        const QString file = QFileInfo(path).fileName();
        // A path that ends in a slash, such as /photos/summer/, has no file name; the whole path
        // is shown then instead of a blank.
        return file.isEmpty() ? path : file;
    };
    QStringList lines;
    for (const ImportResult::Duplicate& duplicate : result.duplicates) {
        // The new file is named by its last part, while the existing one is given with its full
        // path, so that it can be found. Without that path the line names the new file alone.
        lines << (duplicate.existingPath.isEmpty()
                      ? viewString(QStringLiteral("library.import.duplicate %@"),
                                   {name(duplicate.path)})
                      : viewString(QStringLiteral("library.import.duplicateOf %@ %@"),
                                   {name(duplicate.path), duplicate.existingPath}));
    }
    for (const ImportResult::Failure& failure : result.failures) {
        lines << viewString(QStringLiteral("library.import.failedBecause %@ %@"),
                            {name(failure.path), client::localizedText(failure.error).resolved()});
    }
    return lines;
}

// lines_ is filled before the body runs, because the body tests it: without lines there is neither
// a details button nor a list.
ImportNotice::ImportNotice(const ImportResult& result, std::function<void()> onDismiss,
                           QWidget* parent)
    : QWidget(parent), lines_(detailTexts(result)) {
    setObjectName("importNotice");
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(14, 8, 8, 8);
    column->setSpacing(6);
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    const bool problems = result.hasProblems();
    row->addWidget(new design::SymbolLabel(problems ? QStringLiteral("exclamationmark.triangle")
                                                    : QStringLiteral("photo.badge.plus"),
                                           15, kInk),
                   0, Qt::AlignVCenter);
    summary_ =
        new design::TextLabel(summaryText(result), style::Typography::body(), kPrimaryInk, false);
    row->addWidget(summary_, 0, Qt::AlignVCenter);
    if (!lines_.isEmpty()) {
        auto* details =
            new design::SecondaryButton(viewString(QStringLiteral("library.import.details")));
        details->setObjectName("importDetails");
        details->setFocusPolicy(Qt::NoFocus);
        details_ = details;
        row->addWidget(details_, 0, Qt::AlignVCenter);
    }
    dismiss_ = new design::IconButton(QStringLiteral("xmark"),
                                      viewString(QStringLiteral("library.notice.dismiss")), false,
                                      22, std::move(onDismiss));
    dismiss_->setObjectName("importDismiss");
    row->addWidget(dismiss_, 0, Qt::AlignVCenter);
    column->addLayout(row);
    if (details_) {
        list_ = new QWidget;
        list_->setObjectName("importDetailList");
        auto* lines = new QVBoxLayout(list_);
        lines->setContentsMargins(25, 0, 14, 4);
        lines->setSpacing(3);
        // Limits the widgets made for a large import. lines_ keeps the full list, so the closing
        // line can count the rest: with 5 lines beyond kShownItems it says 5.
        const qsizetype shown = std::min<qsizetype>(lines_.size(), kShownItems);
        for (qsizetype i = 0; i < shown; ++i) {
            // File names and paths come from outside: shown as written.
            auto* label = new design::TextLabel(lines_[i], style::Typography::body(), kInk, true);
            // A label left to guess its format would read a name that looks like HTML as markup.
            label->setTextFormat(Qt::PlainText);
            label->setMaximumWidth(560);
            lines->addWidget(label);
        }
        if (lines_.size() > shown)
            lines->addWidget(
                new design::TextLabel(viewString(QStringLiteral("library.import.more %lld"),
                                                 {qint64(lines_.size() - shown)}),
                                      style::Typography::body(), kInk, false));
        // Hidden before it joins the column, so the notice opens folded, with the summary row
        // alone.
        list_->hide();
        column->addWidget(list_);
        connect(details_, &QAbstractButton::clicked, this, [this] {
            const bool showing = !list_->isVisible();
            list_->setVisible(showing);
            details_->setText(viewString(showing ? QStringLiteral("library.import.hideDetails")
                                                 : QStringLiteral("library.import.details")));
            // The notice is meant to stand at its size hint, which has just changed; this call
            // takes up the new one at once.
            adjustSize();
        });
    }
    placeOnCard(this, content);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString ImportNotice::summary() const { return summary_->text(); }

// isVisibleTo asks whether the list would show if the notice did, so the answer holds in a hidden
// window too, where isVisible would be false. A notice without details has no list and answers
// false.
bool ImportNotice::showsDetails() const { return list_ && list_->isVisibleTo(this); }

// --- EmptyLibrary --------------------------------------------------------------------

EmptyLibrary::EmptyLibrary(std::function<void()> onImport, QWidget* parent) : QWidget(parent) {
    setObjectName("emptyLibrary");
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(12);
    auto* title = new design::TextLabel(viewString(QStringLiteral("library.empty.title")),
                                        style::Typography::heading(), kPrimaryInk, false);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title, 0, Qt::AlignHCenter);
    auto* message = new design::TextLabel(viewString(QStringLiteral("library.empty.message")),
                                          style::Typography::body(), kInk, true);
    message->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // Its lines wrap at 340 points; the card is as tall as they need.
    message->setFixedSize(340, message->heightForWidth(340));
    column->addWidget(message, 0, Qt::AlignHCenter);
    column->addSpacing(4);
    // Fixed colours: the button looks the same on every ground and backdrop.
    import_ = new LabelButton(
        viewString(QStringLiteral("library.command.import")), 16, 28, -1,
        [](const style::Theme&) { return buttonFill(); },
        [](const style::Theme&) { return buttonInk(); });
    import_->setObjectName("emptyImport");
    // The callback moves into the connection, so it lives as long as the button does. It may be
    // empty, and a click then does nothing.
    connect(import_, &QAbstractButton::clicked, this, [onImport = std::move(onImport)] {
        if (onImport) onImport();
    });
    column->addWidget(import_, 0, Qt::AlignHCenter);
    placeOnCard(this, content);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// --- NothingShown --------------------------------------------------------------------

QString NothingShown::messageKey(std::optional<LibraryLens::Kind> lens) {
    if (!lens) return QStringLiteral("library.nothingShown.message");
    return *lens == LibraryLens::Kind::timeline ? QStringLiteral("library.nothingShown.timeline")
                                                : QStringLiteral("library.nothingShown.map");
}

NothingShown::NothingShown(std::optional<LibraryLens::Kind> lens, QWidget* parent)
    : QWidget(parent) {
    // Unlike the other notices it has no card: the labels are children of the widget itself and
    // lie on whatever ground the parent draws.
    setObjectName("nothingShown");
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto* title = new design::TextLabel(viewString(QStringLiteral("library.nothingShown.title")),
                                        style::Typography::heading(), kPrimaryInk, false, this);
    title->setAlignment(Qt::AlignCenter);
    column->addWidget(title, 0, Qt::AlignHCenter);
    // Wraps where the column is narrower than its line, instead of being cut.
    message_ = new design::TextLabel(viewString(messageKey(lens)), style::Typography::body(), kInk,
                                     true, this);
    message_->setAlignment(Qt::AlignCenter);
    column->addWidget(message_, 0, Qt::AlignHCenter);
}

QString NothingShown::message() const { return message_->text(); }

// --- MissingPhotos -------------------------------------------------------------------

MissingPhotos::MissingPhotos(std::int64_t count, std::function<void()> onRemove, QWidget* parent)
    : QWidget(parent), count_(count), onRemove_(std::move(onRemove)) {
    setObjectName("missingPhotos");
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(14, 10, 14, 10);
    row->setSpacing(12);
    row->addWidget(new design::SymbolLabel(QStringLiteral("questionmark.folder"), 15, kInk), 0,
                   Qt::AlignVCenter);
    // Wraps onto more lines rather than taking its full width.
    auto* message = new design::TextLabel(viewString(QStringLiteral("library.missing.message")),
                                          style::Typography::body(), kInk, true);
    message->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // The message takes the width left over by the symbol and the button. The notice sets no fixed
    // size policy, as the others with a card do, so its owner can choose the width.
    message->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    row->addWidget(message, 1, Qt::AlignVCenter);
    remove_ = new LabelButton(
        viewString(QStringLiteral("library.missing.remove")), 12, 26, 7,
        [](const style::Theme& theme) { return theme.controlFill(); }, kPrimaryInk);
    remove_->setObjectName("missingRemove");
    connect(remove_, &QAbstractButton::clicked, this, &MissingPhotos::confirm);
    row->addWidget(remove_, 0, Qt::AlignVCenter);
    placeOnCard(this, content);
}

void MissingPhotos::setConfirms(bool confirms) {
    // Set before the card is dismissed, so that a sheetEnded arriving during the dismissal finds
    // nothing left to do.
    confirms_ = confirms;
    if (!confirms && card_) {
        // The window's presenter may be showing another view's sheet by now, so it is dismissed
        // only if the card on it is ours.
        if (design::SheetPresenter* sheets = design::SheetPresenter::existing(window());
            sheets && sheets->card() == card_) {
            sheets->dismiss();
        }
        card_ = nullptr;
    }
}

void MissingPhotos::confirm() {
    // Ignores clicks while a confirmation is open, so that no second card is made for the same
    // question.
    if (confirms_) return;
    // The card is handed to the window's sheet presenter and can outlast the notice, so its
    // callbacks hold the notice weakly.
    QPointer<MissingPhotos> self(this);
    auto* card = new design::ConfirmationCard(
        viewString(QStringLiteral("library.missing.title %lld"), {count_}),
        viewString(QStringLiteral("library.missing.confirm")), std::nullopt,
        viewString(QStringLiteral("library.missing.remove")),
        viewString(QStringLiteral("library.cancel")),
        [self] {
            if (!self) return;
            // The confirmation is closed before the owner is told, because onRemove_ may delete
            // this notice; nothing touches it after that call.
            self->setConfirms(false);
            if (self->onRemove_) self->onRemove_();
        },
        [self] {
            if (self) self->setConfirms(false);
        });
    card->setObjectName("missingConfirmation");
    // The card takes the theme the notice sees.
    if (style::ViewContext* context = style::ViewContext::of(this))
        style::ViewContext::adopt(card, context);
    design::SheetPresenter* sheets = design::SheetPresenter::of(window());
    // Both are set before present, since putting up a card can end a sheet that is showing.
    // sheetEnded, still connected from an earlier confirmation, then sees card_ set and leaves the
    // new confirmation open.
    card_ = card;
    confirms_ = true;
    // The keep button is passed for both Return and Escape, so neither key removes photos.
    sheets->present(card, card->keepButton(), card->keepButton());
    // A sheet that goes by other means takes the confirmation with it.
    connect(sheets, &design::SheetPresenter::sheetEnded, this, &MissingPhotos::sheetEnded,
            Qt::UniqueConnection);
}

void MissingPhotos::sheetEnded() {
    // Acts only when card_ is already null. While card_ still points to a card, the end is taken
    // for another sheet's and the confirmation goes on.
    if (confirms_ && !card_) confirms_ = false;
}

}  // namespace palomir::library
