/*
 * Shows merge runs as a stack of cards that slide in from above and slide out the same way. A
 * MergeNotice turns the state of one run into a title, optional lines and buttons, and builds its
 * row anew when the run signals a change. MergeNotices matches the runs to be shown against the
 * notices it has, keeps those that still fit, and gives each an animated top. A notice that was
 * rebuilt may have a new height, so its signal leads back to refresh(), while place() moves the
 * widgets to whatever the animators currently say.
 */
#include "palomir/library/merge_notices.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "palomir/client/backend_texts.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/card.hpp"
#include "palomir/design/failure_marks.hpp"
#include "palomir/design/icon_button.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/library/merge_kind_tile.hpp"
#include "palomir/library/merge_texts.hpp"
#include "palomir/style/motion.hpp"
#include "palomir/style/motion_views.hpp"
#include "palomir/style/rim_painter.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::library {

namespace v1 = palomir::v1;

namespace {

constexpr double kLeading = 14;
constexpr double kTrailing = 8;
constexpr double kVertical = 9;
constexpr double kClose = 22;

design::ElidedLabel* titleLine(const QString& text) {
    auto* label = new design::ElidedLabel(
        text, style::Typography::body(),
        [](const style::Theme& theme) { return theme.primaryInk(); }, nullptr, Qt::ElideRight);
    label->setObjectName(QStringLiteral("noticeTitle"));
    return label;
}

// The height is fixed from heightForWidth() at the same whole-pixel width the label gets, so the
// card's height can be measured straight after building, without waiting for a layout pass.
design::TextLabel* wrappedLine(const QString& text, double width) {
    auto* label = new design::TextLabel(
        text, style::Typography::body(), [](const style::Theme& theme) { return theme.ink(); },
        true);
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setFixedWidth(int(width));
    label->setFixedHeight(label->heightForWidth(int(width)));
    return label;
}

}  // namespace

// --- One notice ---------------------------------------------------------------------

MergeNotice::MergeNotice(LibraryModel& model, std::shared_ptr<MergeRun> run,
                         style::FrameTicker& ticker, QWidget* parent)
    : QWidget(parent), model_(&model), run_(std::move(run)), ticker_(ticker) {
    setObjectName(QStringLiteral("MergeNotice"));
    content_ = new QWidget;
    content_->setObjectName(QStringLiteral("mergeNoticeContent"));
    auto* row = new QHBoxLayout(content_);
    row->setContentsMargins(int(kLeading), int(kVertical), int(kTrailing), int(kVertical));
    row->setSpacing(int(kSpacing));
    card_ = new design::Card(content_, style::roundedRectShape(kRadius));
    auto* holder = new QVBoxLayout(this);
    holder->setContentsMargins(0, 0, 0, 0);
    holder->addWidget(card_);
    // Made before the first rebuild(), which switches it on or off.
    rim_ = new design::FailureRimModifier(card_, style::roundedRectShape(kRadius), ticker_);

    // The five signals share one answer, a full rebuild from the run's present state, so their
    // order does not matter. With the notice as context, the connections end when it is destroyed,
    // even if the run lives on.
    for (const auto signal :
         {&MergeRun::failureChanged, &MergeRun::isPartialChanged, &MergeRun::outcomeChanged,
          &MergeRun::outputChanged, &MergeRun::jobChanged})
        connect(run_.get(), signal, this, [this] { rebuild(); });
    rebuild();
}

// The order of the tests is the precedence: a failure hides a partial result, and a partial result
// hides a plain merged one. A partial run may therefore also be merged, which is why rebuild()
// asks isMerged() separately for the show button.
MergeNotice::Message MergeNotice::messageOf(const MergeRun& run) {
    if (run.failure()) return Message::failed;
    if (run.isPartial()) return Message::partial;
    return run.isMerged() ? Message::done : Message::stopped;
}

bool MergeNotice::showsFailureRim() const { return rimOn_; }

// Empties the row, fills it again from the run, then fixes the notice to the new height and
// announces it. Nothing is carried over from the row before.
void MergeNotice::rebuild() {
    auto* row = static_cast<QHBoxLayout*>(content_->layout());
    while (QLayoutItem* item = row->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            widget->hide();
            // Deleted later, since a rebuild can be set off by a click on one of these very
            // buttons, which must outlive its own handler.
            widget->deleteLater();
        }
        // takeAt() gives up ownership of the item, and deleting the item does not delete its
        // widget.
        delete item;
    }
    // Cleared with the old row: show_ is tested further down, and a run that is not merged makes
    // no new one.
    show_ = nullptr;
    close_ = nullptr;

    message_ = messageOf(*run_);
    const QString kindTitle = mergeKindTitle(run_->kind()).resolved();
    const bool merged = run_->isMerged();
    texts_.clear();

    QString showText;
    double showWidth = 0;
    if (merged) {
        show_ =
            new design::SecondaryButton(mergeString(QStringLiteral("library.mergeNotice.show")));
        show_->setObjectName(QStringLiteral("show"));
        // Counts the button's own gap too, so without a button neither width nor gap is taken from
        // the text.
        showWidth = show_->sizeHint().width() + kSpacing;
    }
    // What the message leaves of the card's width.
    const double inner = kWidth - kLeading - kTrailing;
    // Mark, text, spacer, the show button and the close button, 10 apart.
    const auto textWidth = [&](double mark) {
        // With kSpacing at 10, a mark 16 wide and no show button, 16 + 30 + 4 + 22 = 72 goes off
        // the inner width.
        return inner - mark - 3 * kSpacing - 4 - kClose - showWidth;
    };

    // Builds the mark with a column of title and lines beside it. The mark is not laid out yet, so
    // its size hint stands in for its width. texts_ receives the title first and then the lines,
    // in the order they are seen.
    const auto stack = [&](QWidget* mark, const QStringList& lines, const QString& title) {
        row->addWidget(mark, 0, Qt::AlignVCenter);
        auto* column = new QWidget;
        auto* layout = new QVBoxLayout(column);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(1);
        const double width = textWidth(mark->sizeHint().width());
        auto* head = titleLine(title);
        head->setFixedWidth(int(width));
        layout->addWidget(head);
        texts_.append(title);
        for (const QString& line : lines) {
            layout->addWidget(wrappedLine(line, width));
            texts_.append(line);
        }
        row->addWidget(column, 0, Qt::AlignVCenter);
    };

    switch (message_) {
        case Message::failed:
            // The failure can be dereferenced because messageOf() answers failed only when there
            // is one.
            stack(new design::FailureDot(false), {mergeFailureText(*run_->failure())},
                  mergeString(QStringLiteral("library.mergeNotice.failed %@"), {kindTitle}));
            break;
        case Message::partial: {
            QStringList lines;
            // A partial run without an outcome shows its title alone. With one, each line is still
            // optional: a leftOut of 0 adds none, nor does a moved value that yields no
            // percentage.
            if (const std::optional<MergeOutcome>& outcome = run_->outcome()) {
                if (outcome->leftOut > 0)
                    lines.append(mergeString(QStringLiteral("library.mergeNotice.leftOut %lld"),
                                             {outcome->leftOut}));
                if (const std::optional<std::int64_t> percent = movedPercent(outcome->moved))
                    lines.append(
                        mergeString(QStringLiteral("library.mergeNotice.moved %lld"), {*percent}));
            }
            stack(new design::NoteDot, lines,
                  mergeString(QStringLiteral("library.mergeNotice.partial %@"), {kindTitle}));
            break;
        }
        // Neither message has lines, so the title sits in the row itself. After messageOf(),
        // merged is true here exactly for done.
        case Message::done:
        case Message::stopped: {
            auto* glyph = new MergeKindGlyph(run_->kind(), 16,
                                             [](const style::Theme& theme) { return theme.ink(); });
            row->addWidget(glyph, 0, Qt::AlignVCenter);
            const QString title =
                mergeString(merged ? QStringLiteral("library.mergeNotice.done %@")
                                   : QStringLiteral("library.mergeNotice.stopped %@"),
                            {kindTitle});
            auto* head = titleLine(title);
            // The 16 must match the size given to the glyph above, or the title gets the wrong
            // width.
            head->setFixedWidth(int(textWidth(16)));
            row->addWidget(head, 0, Qt::AlignVCenter);
            texts_.append(title);
            break;
        }
    }
    // Takes up the slack, so the buttons stay at the right edge however short the text is.
    row->addSpacerItem(new QSpacerItem(4, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    if (show_) {
        row->addWidget(show_, 0, Qt::AlignVCenter);
        connect(show_, &QAbstractButton::clicked, this, [this] {
            if (model_) model_->merges().showMergeResult(*run_);
        });
    }
    // The notice does not remove itself. The stack listens for isDismissedChanged and lets the
    // notice leave once shown() no longer lists its run.
    close_ = new design::IconButton(style::symbol("xmark"),
                                    mergeString(QStringLiteral("library.notice.dismiss")), false,
                                    kClose, [this] {
                                        if (model_) model_->merges().mergeRuns().dismiss(*run_);
                                    });
    close_->setObjectName(QStringLiteral("close"));
    row->addWidget(close_, 0, Qt::AlignVCenter);

    // Widgets added to a shown card wait for a later turn to show; the
    // height is measured now.
    for (int i = 0; i < row->count(); ++i)
        if (QWidget* widget = row->itemAt(i)->widget()) widget->show();
    rimOn_ = run_->failure().has_value();
    rim_->setOn(rimOn_);
    const int height = content_->layout()->totalSizeHint().height();
    setFixedSize(int(kWidth), height);
    // Sent after setFixedSize(), because the stack reads height() in answer. The rebuild in the
    // constructor reaches no one, as the stack connects only afterwards.
    emit rebuilt();
}

// --- The stack -------------------------------------------------------------------------

MergeNotices::MergeNotices(LibraryModel& model, style::FrameTicker& ticker, QWidget* parent)
    : QWidget(parent), model_(&model), ticker_(ticker) {
    setObjectName(QStringLiteral("MergeNotices"));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // A changed list of runs needs new connections as well as a new stack.
    connect(&model.merges().mergeRuns(), &MergeRuns::mergeRunsChanged, this, [this] {
        followRuns();
        refresh();
    });
    followRuns();
    refresh();
}

MergeNotices::~MergeNotices() = default;

// Gives the title of the run that belongs to a job. Nothing comes back for a job of another type,
// or for a merge job whose id matches none of the runs held now.
std::optional<QString> MergeNotices::jobTitle(const LibraryModel& model, const v1::Job& job) {
    if (job.type() != "merge") return std::nullopt;
    const QString id = QString::fromStdString(job.job_id());
    for (const std::shared_ptr<MergeRun>& run : model.merges().mergeRuns().runs())
        if (run->id() == id) return mergeKindTitle(run->kind()).resolved();
    return std::nullopt;
}

std::optional<QString> MergeNotices::jobTitle(const v1::Job& job) const {
    if (!model_) return std::nullopt;
    return jobTitle(*model_, job);
}

// Notices on their way out are not included, though they may still be on screen.
std::vector<MergeNotice*> MergeNotices::notices() const {
    std::vector<MergeNotice*> out;
    for (const Placed& placed : shown_)
        if (placed.notice) out.push_back(placed.notice);
    return out;
}

// Counts leaving notices as well. The notice is tested before its animator because the animator is
// its child and goes with it.
bool MergeNotices::isMoving() const {
    for (const std::vector<Placed>* list : {&shown_, &leaving_})
        for (const Placed& placed : *list)
            if (placed.notice && placed.top && placed.top->isRunning()) return true;
    return false;
}

bool MergeNotices::reduceMotion() const {
    const style::ViewContext* context = style::ViewContext::of(this);
    return context && context->reduceMotion();
}

void MergeNotices::followRuns() {
    // One watcher for the runs of now; the membership follows their jobs
    // and dismissals.
    delete runWatch_;
    // The watcher is the context of the connections below, so deleting the old one cut them all at
    // once and a run that stays is never connected twice.
    runWatch_ = new QObject(this);
    if (!model_) return;
    for (const std::shared_ptr<MergeRun>& run : model_->merges().mergeRuns().runs()) {
        connect(run.get(), &MergeRun::jobChanged, runWatch_, [this] { refresh(); });
        connect(run.get(), &MergeRun::isDismissedChanged, runWatch_, [this] { refresh(); });
    }
}

// Brings the stack in line with the runs to be shown. Say A and B are shown and the runs are now C
// and A: C gets a new notice at top 0, A is kept and moves down by C's height plus kSpacing, and
// B, left over in shown_, slides out.
void MergeNotices::refresh() {
    const std::vector<std::shared_ptr<MergeRun>> runs =
        model_ ? model_->merges().mergeRuns().shown() : std::vector<std::shared_ptr<MergeRun>>();
    std::vector<QString> ids;
    ids.reserve(runs.size());
    for (const std::shared_ptr<MergeRun>& run : runs) ids.push_back(run->id());
    // Compares the whole list in order, including runs beyond kLimit. A refresh caused only by a
    // changed height finds the same ids and applies outside withMotion().
    const bool moves = ids != seenIDs_;
    seenIDs_ = ids;

    std::vector<Placed> next;
    // Runs past the limit get no notice until a place comes free.
    const std::size_t count = std::min(runs.size(), kLimit);
    std::vector<Placed> entering;
    for (std::size_t i = 0; i < count; ++i) {
        const auto found = std::find_if(shown_.begin(), shown_.end(), [&](const Placed& placed) {
            return placed.notice && placed.notice->run() == runs[i];
        });
        if (found != shown_.end()) {
            // Copied before the erase, which invalidates found. Taking it out of shown_ also marks
            // it as staying.
            next.push_back(*found);
            shown_.erase(found);
            continue;
        }
        Placed placed;
        // model_ is set here: without a model, runs is empty and the loop does not run.
        placed.notice = new MergeNotice(*model_, runs[i], ticker_, this);
        placed.top = new style::Animator(ticker_, -double(placed.notice->height()), placed.notice);
        connect(placed.top, &style::Animator::valueChanged, this, [this] { place(); });
        connect(placed.notice, &MergeNotice::rebuilt, this, [this] { refresh(); });
        placed.notice->hide();
        next.push_back(placed);
        entering.push_back(placed);
    }
    // What is left of the shown ones leaves.
    std::vector<Placed> leaving = std::move(shown_);
    // The new list is in place before any animator is touched, because a value change calls
    // place(), which walks shown_.
    shown_ = std::move(next);

    const bool reduce = reduceMotion();
    const auto apply = [&] {
        double top = 0;
        for (const Placed& placed : shown_) {
            if (!placed.notice) continue;
            const bool isNew =
                std::any_of(entering.begin(), entering.end(),
                            [&](const Placed& each) { return each.notice == placed.notice; });
            if (isNew) {
                // Starts one own height above its target: with top 54 and height 44 it travels
                // from 10 to 54.
                placed.top->setValue(top - placed.notice->height());
                style::motionTransition(placed.notice, ticker_)->insert();
            }
            placed.top->animateTo(top, std::nullopt, reduce);
            top += placed.notice->height() + kSpacing;
        }
        for (const Placed& placed : leaving) {
            if (!placed.notice) continue;
            placed.top->animateTo(-double(placed.notice->height()), std::nullopt, reduce);
            style::motionTransition(placed.notice, ticker_)
                ->remove(style::MotionTransition::Removal::destroy);
            // Kept in a list of its own so place() goes on moving it until its notice is gone; the
            // erase_if below then drops the entry.
            leaving_.push_back(placed);
        }
    };
    if (moves)
        style::withMotion(style::Motion::gentle(), reduce, apply);
    else
        apply();
    std::erase_if(leaving_, [](const Placed& placed) { return !placed.notice; });
    place();
}

// Sets the stack's height and moves the notices. The height is at least that of the settled stack,
// say 44 + 10 + 60 = 114 for two notices 10 apart, and more while a moving notice reaches lower,
// so none is cut off midway.
void MergeNotices::place() {
    double bottom = 0;
    for (const Placed& placed : shown_)
        if (placed.notice) bottom += placed.notice->height() + kSpacing;
    if (bottom > 0) bottom -= kSpacing;
    for (const std::vector<Placed>* list : {&shown_, &leaving_})
        for (const Placed& placed : *list)
            if (placed.notice)
                bottom = std::max(bottom, placed.top->value().toDouble() + placed.notice->height());
    const int height = int(std::ceil(bottom));
    // Runs on each animation step, so the layout is only disturbed when the rounded height really
    // changes.
    if (height != height_) {
        height_ = height;
        updateGeometry();
        // Placed by hand (not by a layout): the stack takes its new height itself.
        if (!parentWidget() || !parentWidget()->layout()) adjustSize();
    }
    // Aligned to the right edge; a stack narrower than a notice starts at 0 instead of going
    // negative.
    const int left = std::max(0, int(std::lround(width() - MergeNotice::kWidth)));
    for (const std::vector<Placed>* list : {&shown_, &leaving_})
        for (const Placed& placed : *list)
            if (placed.notice)
                placed.notice->move(left, int(std::lround(placed.top->value().toDouble())));
}

QSize MergeNotices::sizeHint() const { return {int(MergeNotice::kWidth), height_}; }

}  // namespace palomir::library
