/*
 * Shows cards for export runs that ended in the background, stacked at the right edge.
 * ExportNotices takes the runs from the model, matches them with its cards in refresh(), and does
 * so again when the list, a run's state or a card's content changes. A card carries two animators:
 * place is its spot in the stack and presence goes from 0 to 1; placeCards() turns both into
 * geometry and opacity. ExportNotice fills its row in build() and reports through contentChanged()
 * that its height may differ. A leaving card keeps its entry in the list until it is deleted.
 */
#include "palomir/exporting/export_notices.hpp"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <algorithm>

#include "palomir/design/buttons.hpp"
#include "palomir/design/card.hpp"
#include "palomir/design/failure_marks.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/exporting/export_inks.hpp"
#include "palomir/exporting/export_lines.hpp"
#include "palomir/exporting/footer_row.hpp"
#include "palomir/style/motion.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::exporting {

namespace {

// The stopped mark: a small rounded square in the theme's ink.
class StopGlyph final : public QWidget {
  public:
    explicit StopGlyph(QWidget* parent) : QWidget(parent) {
        follower_.follow(this, [this] { update(); });
        setFixedSize(12, 12);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(style::ViewContext::themeOf(this).ink());
        // The 9 x 9 square is centred in the fixed 12 x 12 widget: 1.5 + 9 + 1.5 = 12.
        painter.drawRoundedRect(QRectF(1.5, 1.5, 9, 9), 2, 2);
    }

  private:
    design::ContextFollower follower_;
};

// Fades by an opacity effect that exists only below full opacity.
void fade(QWidget* widget, double opacity) {
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (opacity >= 1) {
        // A widget owns its graphics effect, so setting null deletes it too. Without an effect the
        // card is painted directly instead of through an offscreen image.
        if (effect) widget->setGraphicsEffect(nullptr);
        return;
    }
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    effect->setOpacity(std::max(0.0, opacity));
}

}  // namespace

ExportNotice::ExportNotice(ExportModel& model, ExportRun& run,
                           std::shared_ptr<design::FileReveal> reveal, style::FrameTicker& ticker,
                           QWidget* parent)
    : QWidget(parent),
      place(ticker, QPointF()),
      presence(ticker, 0.0),
      model_(&model),
      run_(&run),
      id_(run.id()),
      reveal_(std::move(reveal)),
      ticker_(ticker) {
    setObjectName(QStringLiteral("exportNotice"));
    content_ = new QWidget;
    auto* row = new QHBoxLayout(content_);
    row->setContentsMargins(14, 8, 8, 8);
    row->setSpacing(10);
    card_ = new design::Card(content_, design::standardCardShape(), this);
    rim_ = std::make_unique<design::FailureRimModifier>(card_, design::standardCardShape(), ticker);
    connections_.push_back(connect(&run, &ExportRun::jobChanged, this, &ExportNotice::build));
    connections_.push_back(connect(&run, &ExportRun::writtenChanged, this, &ExportNotice::build));
    connections_.push_back(connect(&run, &ExportRun::failuresChanged, this, &ExportNotice::build));
    connections_.push_back(connect(&run, &ExportRun::outcomesChanged, this, &ExportNotice::build));
    // Queued: the change comes while the reveal button that asked is still
    // answering its click, and a card with a failure is built anew.
    connections_.push_back(connect(&run, &ExportRun::revealFailedChanged, this,
                                   &ExportNotice::showRevealNote, Qt::QueuedConnection));
    // ExportNotices connects to contentChanged() only after this constructor returns, so the first
    // build does not lead back into refresh().
    build();
}

ExportNotice::~ExportNotice() {
    // The connections are cut while the members that build() and showRevealNote() use still exist.
    // QObject would drop them only in its own destructor, after those members are gone.
    for (const QMetaObject::Connection& connection : connections_) disconnect(connection);
}

void ExportNotice::showRevealNote() {
    if (!run_) return;
    // The outcome's text changes in place: a card built anew while it shows
    // lost its height.
    auto* text = content_->findChild<QLabel*>(QStringLiteral("outcomeText"));
    if (!text) {
        build();
        return;
    }
    const std::optional<ExportLine> note = revealNote(*run_);
    // Once the note is over, the title kept by the last build() comes back.
    text->setText(note ? note->resolved() : title_);
    content_->layout()->activate();
}

// Empties the row and fills it anew from the run's present state: mark and text, then the reveal
// button if there is one, then close. Pointers to the row's widgets do not survive a call.
void ExportNotice::build() {
    auto* row = static_cast<QHBoxLayout*>(content_->layout());
    while (QLayoutItem* item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    close_ = nullptr;
    if (!run_) return;
    ExportRun& run = *run_;
    if (run.hasProblems()) {
        // title_ keeps the plain title even while a note stands in its place, so that the title
        // can be told apart from the note later.
        title_ = failureTitle(run).resolved();
        // A failed try to show the files is said in the title's place, on
        // one line, so that the card keeps its size.
        const std::optional<ExportLine> note = revealNote(run);
        auto* failure =
            new FailureLine(note ? note->resolved() : title_, failureReason(run), content_);
        if (note) failure->setObjectName(QStringLiteral("revealNote"));
        // Ignored takes the line's own width out of the reckoning, so a long reason cannot push
        // the buttons out of a card of fixed width.
        failure->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        row->addWidget(failure, 1, Qt::AlignVCenter);
    } else {
        if (run.succeeded()) {
            row->addWidget(new design::SymbolLabel(
                               style::symbol("checkmark"), 12,
                               [](const style::Theme& theme) { return theme.ink(); }, content_),
                           0, Qt::AlignVCenter);
        } else {
            row->addWidget(new StopGlyph(content_), 0, Qt::AlignVCenter);
        }
        title_ = (run.succeeded() ? doneText(run) : stoppedText(run)).resolved();
        const std::optional<ExportLine> note = revealNote(run);
        auto* text = new design::TextLabel(note ? note->resolved() : title_,
                                           style::Typography::body(), primaryInk, false, content_);
        text->setObjectName(QStringLiteral("outcomeText"));
        row->addWidget(text, 0, Qt::AlignVCenter);
    }
    row->addSpacing(4);
    // The failure line takes the room itself; the outcome text leaves it empty.
    if (!run.hasProblems()) row->addStretch(1);
    // What counts is whether files were written, not how the run ended: a stopped or failed run
    // that wrote some still offers them.
    if (!run.written().isEmpty()) {
        auto* revealButton =
            new design::SecondaryButton(exportLine("export.reveal").resolved(), content_);
        revealButton->setObjectName(QStringLiteral("reveal"));
        const QPointer<ExportNotice> self(this);
        connect(revealButton, &QPushButton::clicked, this, [self] {
            if (!self || !self->run_) return;
            // Without a reveal from outside, the desktop's is made at the first click and kept for
            // later ones.
            if (!self->reveal_) self->reveal_ = design::FileReveal::desktop();
            reveal(*self->run_, *self->reveal_);
        });
        row->addWidget(revealButton, 0, Qt::AlignVCenter);
    }
    const QPointer<ExportModel> model = model_;
    const QPointer<ExportRun> target = run_;
    // The action holds the model and the run, not the card. Dismissing changes the run, which
    // ExportNotices watches, and its refresh() then sends the card out. If either is gone by the
    // time of the click, nothing happens.
    auto* close = new design::IconButton(
        style::symbol("xmark"), exportLine("export.close").resolved(), false, 22,
        [model, target] {
            if (model && target) model->dismiss(target.data());
        },
        content_);
    close->setObjectName(QStringLiteral("close"));
    close_ = close;
    row->addWidget(close, 0, Qt::AlignVCenter);
    rim_->setOn(run.hasProblems());
    const QSize hint = sizeHint();
    resize(hint);
    // Set here as well as in resizeEvent(): a widget that is not visible yet gets its resize event
    // only when it is shown.
    card_->setGeometry(QRect(QPoint(), hint));
    updateGeometry();
    // refresh() asks existing cards for their size but does not rebuild them, so this signal does
    // not come round to build() again.
    emit contentChanged();
}

void ExportNotice::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    card_->setGeometry(rect());
}

QPushButton* ExportNotice::revealButton() const {
    return content_->findChild<QPushButton*>(QStringLiteral("reveal"));
}

bool ExportNotice::hasFailureRim() const { return run_ && run_->hasProblems(); }

QSize ExportNotice::sizeHint() const {
    // heightForWidth() gives -1 for a layout whose height does not depend on its width; the larger
    // value is then the plain hint, as with -1 and 38, which give 38.
    const int height = content_->layout()->heightForWidth(kWidth);
    return QSize(kWidth, std::max(height, content_->layout()->sizeHint().height()));
}

ExportNotices::ExportNotices(ExportModel& model, style::FrameTicker& ticker, QWidget* parent)
    : QWidget(parent), model_(&model), ticker_(ticker) {
    setObjectName(QStringLiteral("exportNotices"));
    setAttribute(Qt::WA_NoSystemBackground);
    connect(&model, &ExportModel::runsChanged, this, [this] {
        watchRuns();
        refresh();
    });
    watchRuns();
    refresh();
}

ExportNotices::~ExportNotices() {
    for (const QMetaObject::Connection& connection : runConnections_) disconnect(connection);
}

void ExportNotices::setReveal(std::shared_ptr<design::FileReveal> reveal) {
    // Only cards made after this call get the new reveal; existing ones keep what their
    // constructor was given.
    reveal_ = std::move(reveal);
}

bool ExportNotices::reduceMotion() const {
    const style::ViewContext* context = style::ViewContext::of(this);
    return context && context->reduceMotion();
}

void ExportNotices::watchRuns() {
    // The old connections go first. A run that stays in the list would otherwise be connected once
    // more at every change and call refresh() several times for one signal.
    for (const QMetaObject::Connection& connection : runConnections_) disconnect(connection);
    runConnections_.clear();
    if (!model_) return;
    // A run becomes a notice when its job ends, the page lets it go or it is dismissed.
    for (ExportRun* run : model_->runs()) {
        runConnections_.push_back(
            connect(run, &ExportRun::jobChanged, this, &ExportNotices::refresh));
        runConnections_.push_back(
            connect(run, &ExportRun::isWatchedChanged, this, &ExportNotices::refresh));
        runConnections_.push_back(
            connect(run, &ExportRun::isDismissedChanged, this, &ExportNotices::refresh));
    }
}

std::vector<ExportNotice*> ExportNotices::cards() const {
    std::vector<ExportNotice*> out;
    for (const QPointer<ExportNotice>& card : cards_) {
        if (card && !card->leaving) out.push_back(card.data());
    }
    return out;
}

void ExportNotices::refresh() {
    if (!model_) return;
    std::vector<ExportRun*> shown = model_->endedBackgroundRuns();
    if (shown.size() > kShown) shown.resize(kShown);
    // A deleted card leaves a null pointer behind. These go first, because the next loop uses the
    // cards without asking.
    std::erase_if(cards_, [](const QPointer<ExportNotice>& card) { return card.isNull(); });
    const bool reduced = reduceMotion();
    // Cards whose run no longer shows go out the way they came.
    for (const QPointer<ExportNotice>& card : cards_) {
        if (card->leaving) continue;
        const bool stays = std::any_of(shown.begin(), shown.end(),
                                       [&](ExportRun* run) { return run == card->run() && run; });
        if (stays) continue;
        // The mark keeps later calls from sending the same card out twice, and takes it out of
        // cards() and the height in sizeHint() at once, while it is still fading.
        card->leaving = true;
        card->setAttribute(Qt::WA_TransparentForMouseEvents);
        const QPointer<ExportNotice> going = card;
        // Connected only now, because the same animator also runs the card's arrival, whose end
        // must not delete it.
        connect(&card->presence, &style::Animator::finished, card.data(), [going] {
            if (going) going->deleteLater();
        });
        card->presence.animateTo(0.0, style::Motion::gentle(), reduced);
        if (reduced) card->deleteLater();
    }
    std::vector<QPointer<ExportNotice>> ordered;
    for (ExportRun* run : shown) {
        // Cards are matched by run and take the order of the shown runs. A leaving card is passed
        // over, so a run that comes back gets a new card while the old one fades.
        const auto found =
            std::find_if(cards_.begin(), cards_.end(), [&](const QPointer<ExportNotice>& card) {
                return card && !card->leaving && card->run() == run;
            });
        if (found != cards_.end()) {
            ordered.push_back(*found);
            continue;
        }
        auto* card = new ExportNotice(*model_, *run, reveal_, ticker_, this);
        connect(&card->place, &style::Animator::valueChanged, this, &ExportNotices::placeCards);
        connect(&card->presence, &style::Animator::valueChanged, this, &ExportNotices::placeCards);
        // A card whose run changes may change its height: the others move.
        connect(card, &ExportNotice::contentChanged, this, &ExportNotices::refresh);
        card->show();
        ordered.push_back(card);
    }
    // Leaving cards stay in the list until they are gone.
    for (const QPointer<ExportNotice>& card : cards_) {
        if (card && card->leaving) ordered.push_back(card);
    }
    cards_ = std::move(ordered);
    updateGeometry();
    const int width = ExportNotice::kWidth;
    if (this->width() < width) resize(width, height());
    double y = 0;
    for (const QPointer<ExportNotice>& card : cards_) {
        if (!card || card->leaving) continue;
        const QPointF target(std::max(0, this->width() - width), y);
        // presence starts at 0 and gets the target 1 right here, so a target below 1 marks a card
        // that was not placed before. Later calls take the other branch and only slide it.
        if (card->presence.target().toDouble() < 1) {
            // A new card starts at its place and comes down from above it.
            card->place.setValue(target);
            card->presence.animateTo(1.0, style::Motion::gentle(), reduced);
        } else {
            card->place.animateTo(target, style::Motion::gentle(), reduced);
        }
        // With heights 40 and 56 and a spacing of 8, the tops are 0, 48 and 112.
        y += card->sizeHint().height() + kSpacing;
    }
    placeCards();
}

void ExportNotices::placeCards() {
    // The stack covers its cards, leaving ones included; the root view only moves it.
    int bottom = sizeHint().height();
    for (const QPointer<ExportNotice>& card : cards_) {
        if (card)
            bottom = std::max(bottom,
                              int(card->place.value().toPointF().y()) + card->sizeHint().height());
    }
    // A change of height alone comes back to resizeEvent(), which returns at once for an unchanged
    // width, so the two do not call each other without end.
    if (height() != bottom) resize(std::max(width(), ExportNotice::kWidth), bottom);
    for (const QPointer<ExportNotice>& card : cards_) {
        if (!card) continue;
        const double presence = card->presence.value().toDouble();
        const QPointF at = card->place.value().toPointF();
        const QSize size = card->sizeHint();
        // At presence 0 the card lies its height plus the spacing above its place. With 40 and 8
        // that is 48 above, 24 at presence 0.5 and nothing at 1.
        card->setGeometry(QRectF(at.x(), at.y() - (1 - presence) * (size.height() + kSpacing),
                                 size.width(), size.height())
                              .toRect());
        fade(card, presence);
    }
}

void ExportNotices::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (event->size().width() == event->oldSize().width()) return;
    // The cards keep to the right edge. A stack made without a parent is
    // first measured at a top-level widget's default width, and its first
    // cards were placed for that width before the window laid it out.
    const double x = std::max(0, width() - ExportNotice::kWidth);
    for (const QPointer<ExportNotice>& card : cards_) {
        if (!card) continue;
        const QPointF now = card->place.value().toPointF();
        // Target and running state are read before setValue() can touch them. The card jumps to
        // the new x, while a vertical move under way goes on from its present y to its old target.
        const QPointF target = card->place.target().toPointF();
        const bool moving = card->place.isRunning();
        card->place.setValue(QPointF(x, now.y()));
        if (moving)
            card->place.animateTo(QPointF(x, target.y()), style::Motion::gentle(), reduceMotion());
    }
    placeCards();
}

QSize ExportNotices::sizeHint() const {
    int height = 0;
    for (const QPointer<ExportNotice>& card : cards_) {
        if (card && !card->leaving) height += card->sizeHint().height() + kSpacing;
    }
    // Each card added one spacing, so the last is taken off: 40 + 8 + 56 + 8 - 8 = 104. Without
    // cards the sum would be negative and is held at 0.
    return QSize(ExportNotice::kWidth, std::max(0, height - kSpacing));
}

}  // namespace palomir::exporting
