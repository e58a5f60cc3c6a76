/*
 * Shows one row of widgets that fits the state of an export, from idle through waiting and
 * exporting to done, failed or stopped. Signals from the model, the model catalogue and the
 * current run end in refresh(), which asks footerRow() for the wanted row and calls build() only
 * when the set of widgets must change. update() then fills in texts, progress and enabled states,
 * so it has to follow build(). When a row with Stop gives way to one without it, the buttons are
 * disabled for kStopGuard, and a clock callback wakes them again. Clicks go out through the
 * callbacks in actions_, except Stop and Reveal, which are handled here.
 */
#include "palomir/exporting/export_footer.hpp"

#include <QHBoxLayout>
#include <QShortcut>

#include "palomir/client/backend_texts.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/design/standard_widgets.hpp"
#include "palomir/exporting/export_inks.hpp"
#include "palomir/exporting/export_lines.hpp"
#include "palomir/style/progress_bars.hpp"
#include "palomir/style/symbol_catalog.hpp"
#include "palomir/style/typography.hpp"

namespace palomir::exporting {

// models may be null, and then no catalogue signals are connected. The ticker must outlive the
// footer, because its clock is used again in the destructor.
ExportFooter::ExportFooter(ExportModel& model, client::ModelsModel* models, std::int64_t count,
                           Actions actions, style::FrameTicker& ticker, QWidget* parent)
    : QWidget(parent),
      model_(&model),
      models_(models),
      count_(count),
      actions_(std::move(actions)),
      ticker_(ticker) {
    setObjectName(QStringLiteral("exportFooter"));
    setFixedHeight(kHeight);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(kSideInset, 0, kSideInset, 0);
    // Start and Again never show together: one shortcut answers for whichever is there.
    submit_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return), this);
    // Qt tells the main Return key from the keypad's Enter key, so each needs a shortcut of its
    // own.
    submitEnter_ = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Enter), this);
    for (QShortcut* shortcut : {submit_, submitEnter_}) {
        // The shortcut answers while the focus is anywhere in the window, not just inside the
        // footer.
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &ExportFooter::activateShortcut);
    }
    connect(&model, &ExportModel::failureChanged, this, &ExportFooter::refresh);
    connect(&model, &ExportModel::runningJobChanged, this, &ExportFooter::refresh);
    connect(&model, &ExportModel::settingsChanged, this, &ExportFooter::refresh);
    if (models_) {
        connect(models_.data(), &client::ModelsModel::modelsChanged, this, &ExportFooter::refresh);
        connect(models_.data(), &client::ModelsModel::installingChanged, this,
                &ExportFooter::refresh);
    }
    // The signals above report changes only, so the first row has to be asked for here.
    refresh();
}

ExportFooter::~ExportFooter() {
    ticker_.clock().unschedule(guardTicket_);
    // Cut before the members are destroyed, so that a run signal sent later in the teardown cannot
    // reach refresh() on a half-destroyed footer.
    for (const QMetaObject::Connection& connection : runConnections_) disconnect(connection);
}

// Null is allowed and means no run. The connections are moved to the new run before refresh(),
// which reads run_ at once.
void ExportFooter::setRun(ExportRun* run) {
    if (run_ == run) return;
    run_ = run;
    watchRun();
    refresh();
}

void ExportFooter::setBusy(bool busy) {
    if (busy_ == busy) return;
    busy_ = busy;
    refresh();
}

// No refresh is needed, since this is read only when Reveal is clicked. Passing null makes the
// next click create the desktop one.
void ExportFooter::setReveal(std::shared_ptr<design::FileReveal> reveal) {
    reveal_ = std::move(reveal);
}

// Follows the signals of run_ and of no other run. The old connections are dropped first; without
// that, a former run would go on refreshing this footer.
void ExportFooter::watchRun() {
    for (const QMetaObject::Connection& connection : runConnections_) disconnect(connection);
    runConnections_.clear();
    if (!run_) return;
    ExportRun* run = run_.data();
    runConnections_.push_back(connect(run, &ExportRun::jobChanged, this, &ExportFooter::refresh));
    runConnections_.push_back(
        connect(run, &ExportRun::writtenChanged, this, &ExportFooter::refresh));
    runConnections_.push_back(
        connect(run, &ExportRun::failuresChanged, this, &ExportFooter::refresh));
    runConnections_.push_back(
        connect(run, &ExportRun::outcomesChanged, this, &ExportFooter::refresh));
    // Queued: the change comes while the reveal button that asked is still
    // answering its click, and the row is built anew without it.
    runConnections_.push_back(connect(run, &ExportRun::revealFailedChanged, this,
                                      &ExportFooter::refresh, Qt::QueuedConnection));
    // Qt clears every QPointer to an object before it sends destroyed, so run_ already reads null
    // here and refresh() sees a footer without a run.
    runConnections_.push_back(connect(run, &QObject::destroyed, this, &ExportFooter::refresh));
}

// Rebuilds only when the widgets themselves would differ, so plain progress keeps the same buttons
// and bar. For example, when the first file is written, withReveal turns from false to true and
// forces a rebuild; going from one file to two leaves it true, and only update() has work to do.
void ExportFooter::refresh() {
    if (!model_) return;
    const FooterRow row = footerRow(model_->failure(), models_.data(), run_.data());
    const bool withReveal = run_ && !run_->written().isEmpty();
    const bool withRevealNote = run_ && revealNote(*run_).has_value();
    const bool rebuild = !built_ || row != row_ || withReveal != builtWithReveal_ ||
                         withRevealNote != builtWithRevealNote_;
    // Stored before build(), which chooses its widgets by row_.
    row_ = row;
    builtWithReveal_ = withReveal;
    builtWithRevealNote_ = withRevealNote;
    if (rebuild) build();
    // Runs after every refresh, rebuilt or not: build() leaves Start, Again and the row text empty
    // and relies on this call to fill them.
    update(rebuild);
}

// The button becomes a child of content_ and so goes away with the row. Its name matters beyond
// styling: update() and activateShortcut() find their buttons by it.
design::TextButton* ExportFooter::addButton(const QString& name, design::TextButton* button,
                                            std::function<void()> action) {
    button->setObjectName(name);
    button->setParent(content_);
    connect(button, &QPushButton::clicked, this, std::move(action));
    layout_->addWidget(button, 0, Qt::AlignVCenter);
    return button;
}

// Keeps at least this many pixels free when the footer is narrow; the stretch takes any spare room
// and pushes what follows to the far end.
void ExportFooter::addGap(int least) {
    layout_->addSpacing(least);
    layout_->addStretch(1);
}

void ExportFooter::addLine(QWidget* line) {
    // The line takes the room the buttons leave, so a long path shows as much as fits.
    line->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    layout_->addWidget(line, 1, Qt::AlignVCenter);
    layout_->addSpacing(8);
}

// Throws the old row away and creates the widgets for row_.kind. The cases dereference run_,
// models_ or the model's failure without a check, so they count on footerRow() naming a kind only
// when its data is there. A new kind needs a case here, and one in update() if its text changes.
void ExportFooter::build() {
    using Kind = FooterRow::Kind;
    // Takes every button of the old row with it. A signal that comes out of a button's own click
    // must therefore not lead here directly, which is why the connection to revealFailedChanged is
    // queued.
    delete content_;
    content_ = new QWidget(this);
    layout_ = new QHBoxLayout(content_);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(8);
    static_cast<QHBoxLayout*>(layout())->addWidget(content_);
    // Both pointed into the deleted content_. update() takes null to mean that this row has no
    // such widget.
    text_ = nullptr;
    bar_ = nullptr;
    built_ = true;

    // The handlers check this pointer before they touch a member, so they do nothing once the
    // footer is gone.
    const QPointer<ExportFooter> self(this);
    const auto close = [self] {
        if (self && self->actions_.close) self->actions_.close();
    };
    const auto start = [self] {
        if (self && self->actions_.start) self->actions_.start();
    };
    const auto again = [self] {
        if (self && self->run_ && self->actions_.again) self->actions_.again(self->run_.data());
    };
    const auto background = [self] {
        if (self && self->actions_.background) self->actions_.background();
    };
    // Stop goes straight to the model, while the other run buttons hand over to the callbacks of
    // the owner.
    const auto stop = [self] {
        if (self && self->model_ && self->run_) self->model_->cancel(self->run_.data());
    };
    const auto revealFiles = [self] {
        if (!self || !self->run_) return;
        // Created at the first click if setReveal() gave none, then kept for later clicks.
        if (!self->reveal_) self->reveal_ = design::FileReveal::desktop();
        reveal(*self->run_, *self->reveal_);
    };
    // Start is made without a caption, since its text depends on the count and is set in update().
    // A row that needs a model passes false, and the download control stands where Start would be.
    const auto cancelAndStart = [&](bool withStart) {
        addButton(QStringLiteral("cancel"),
                  new design::SecondaryButton(exportLine("export.cancel").resolved()), close);
        if (withStart)
            addButton(QStringLiteral("start"), new design::PrimaryButton(QString()), start);
    };
    // Shared by the failed and stopped rows. Its two conditions are the ones refresh() compares as
    // withRevealNote and withReveal. A further optional widget here needs a matching flag there,
    // or the row will not be rebuilt when it should appear.
    const auto endButtons = [&] {
        if (const std::optional<ExportLine> note = revealNote(*run_)) {
            auto* said = new design::TextLabel(note->resolved(), style::Typography::body(), ink,
                                               false, content_);
            said->setObjectName(QStringLiteral("revealNote"));
            layout_->addWidget(said, 0, Qt::AlignVCenter);
        }
        if (!run_->written().isEmpty()) {
            addButton(QStringLiteral("reveal"),
                      new design::SecondaryButton(exportLine("export.reveal").resolved()),
                      revealFiles);
        }
        addButton(QStringLiteral("close"),
                  new design::SecondaryButton(exportLine("export.close").resolved()), close);
        addButton(QStringLiteral("again"), new design::PrimaryButton(QString()), again);
    };
    const auto runButtons = [&] {
        auto* back = addButton(
            QStringLiteral("background"),
            new design::SecondaryButton(exportLine("export.background").resolved()), background);
        back->setToolTip(exportLine("export.background.help").resolved());
        addButton(QStringLiteral("stop"),
                  new design::SecondaryButton(exportLine("export.stop").resolved()), stop);
    };
    // Adds an empty label; update() writes the text, so a changed count needs no new widget.
    const auto addText = [&](design::InkRole role) {
        text_ = new design::TextLabel(QString(), style::Typography::body(), std::move(role), false,
                                      content_);
        text_->setObjectName(QStringLiteral("rowText"));
        layout_->addWidget(text_, 0, Qt::AlignVCenter);
    };

    switch (row_.kind) {
        case Kind::idle:
            addGap(0);
            cancelAndStart(true);
            break;
        case Kind::startFailed:
            // No run exists to give a second line, so the failure line gets its title alone.
            addLine(new FailureLine(client::localizedText(*model_->failure()).resolved(),
                                    std::nullopt, content_));
            cancelAndStart(true);
            break;
        case Kind::modelNeeded:
            // This line and the download control listen to the catalogue themselves, so update()
            // has nothing to set on either of them.
            layout_->addWidget(new ModelNeededLine(*models_, row_.modelID,
                                                   client::versions(*model_->failure()), content_),
                               0, Qt::AlignVCenter);
            addGap(8);
            cancelAndStart(false);
            layout_->addWidget(new ModelDownload(*models_, row_.modelID, ticker_, content_), 0,
                               Qt::AlignVCenter);
            break;
        case Kind::waiting: {
            auto* spinner = new design::Spinner(ticker_, content_);
            spinner->setObjectName(QStringLiteral("waitingSpinner"));
            layout_->addWidget(spinner, 0, Qt::AlignVCenter);
            addText(ink);
            addGap(8);
            runButtons();
            break;
        }
        case Kind::exporting: {
            // Digits of equal width, so the count does not jitter.
            text_ = new design::TextLabel(QString(), style::Typography::numeric(), primaryInk,
                                          false, content_);
            text_->setObjectName(QStringLiteral("rowText"));
            layout_->addWidget(text_, 0, Qt::AlignVCenter);
            bar_ = new style::ProgressBar(run_->progress(), 1, ticker_, content_);
            // With the size policy below, the bar takes spare width up to kBarWidth and can shrink
            // to 40 pixels before the row runs out of room.
            bar_->setMaximumWidth(kBarWidth);
            bar_->setMinimumWidth(40);
            bar_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            layout_->addWidget(bar_, 1, Qt::AlignVCenter);
            addGap(8);
            runButtons();
            break;
        }
        // This row has no buttons, so the lookups by name in update() and the shortcut find
        // nothing and do nothing.
        case Kind::done: {
            auto* check = new design::SymbolLabel(style::symbol("checkmark"), 12, ink, content_);
            layout_->addWidget(check, 0, Qt::AlignVCenter);
            addText(primaryInk);
            addGap(0);
            break;
        }
        case Kind::failed:
            addLine(
                new FailureLine(failureTitle(*run_).resolved(), failureReason(*run_), content_));
            endButtons();
            break;
        case Kind::stopped:
            addText(ink);
            addGap(8);
            endButtons();
            break;
    }
    // waiting and exporting both show Stop, so moving from one to the other starts no pause. Only
    // leaving the pair does: if that happens at time T, guardEnds_ becomes T + kStopGuard, and
    // until then a click aimed at Stop cannot hit the button that took its place.
    const bool showsStop = row_.kind == Kind::waiting || row_.kind == Kind::exporting;
    if (stopShown_ && !showsStop) {
        client::Clock& clock = ticker_.clock();
        guardEnds_ = clock.now() + kStopGuard;
        // Drops the ticket of an earlier pause, so that one wake-up at most is pending.
        clock.unschedule(guardTicket_);
        // No model signal marks the end of the pause. Without this call the buttons would stay
        // disabled until something else happened to refresh the footer.
        guardTicket_ = clock.schedule(kStopGuard, [self = QPointer<ExportFooter>(this)] {
            if (self) self->update(false);
        });
    }
    stopShown_ = showsStop;
    // Qt leaves a child hidden when it is created under a parent that is already visible, so the
    // new row is shown explicitly.
    content_->show();
}

// Brings the existing widgets up to date without adding or removing any, so it can be repeated
// freely once a row is built.
void ExportFooter::update(bool) {
    using Kind = FooterRow::Kind;
    // Rows that bring their own line, or have no text, leave text_ null. The run is checked as
    // well because it can be gone while its row still stands.
    if (text_ && run_) {
        switch (row_.kind) {
            case Kind::waiting:
                text_->setText(waitingText(*run_, model_->runningJob()).resolved());
                break;
            case Kind::exporting:
                text_->setText(progressText(*run_).resolved());
                break;
            case Kind::done:
                text_->setText(doneText(*run_).resolved());
                break;
            case Kind::stopped:
                text_->setText(stoppedText(*run_).resolved());
                break;
            default:
                break;
        }
    }
    if (bar_ && run_) bar_->setProgress(run_->progress(), 1);
    // Start and Again obey the same rule: the footer is not busy and the model is ready.
    const bool canStart = !busy_ && model_->isReady();
    if (QPushButton* start = button(QStringLiteral("start"))) {
        start->setText(startText(count_).resolved());
        start->setEnabled(canStart);
    }
    if (QPushButton* again = button(QStringLiteral("again")); again && run_) {
        again->setText(againText(*run_).resolved());
        again->setEnabled(canStart);
    }
    // Must come after the lines that enable Start and Again, because the pause overrules them. The
    // search goes through all levels of the row, so a button inside a nested control is disabled
    // too.
    if (guarded() && content_) {
        for (QPushButton* pushed : content_->findChildren<QPushButton*>())
            pushed->setEnabled(false);
    } else if (content_) {
        // Start and Again were given their state above; Close and Reveal depend on nothing but the
        // pause and are turned on again here.
        for (const char* name : {"close", "reveal"}) {
            if (QPushButton* pushed = button(QString::fromLatin1(name))) pushed->setEnabled(true);
        }
    }
}

// The end is not part of the pause: at exactly guardEnds_ this is false, so a wake-up at that
// moment already finds the buttons free.
bool ExportFooter::guarded() const { return ticker_.clock().now() < guardEnds_; }

// Returns null when the current row has no button of that name, and callers use this to ask what
// the row offers.
QPushButton* ExportFooter::button(const QString& name) const {
    if (!content_) return nullptr;
    return content_->findChild<QPushButton*>(name);
}

// Lists the visible wording in layout order. An idle row starts with a gap, which has no widget
// and is skipped, and then gives the captions of Cancel and Start.
QStringList ExportFooter::texts() const {
    QStringList out;
    if (!content_) return out;
    for (int i = 0; i < layout_->count(); ++i) {
        QWidget* widget = layout_->itemAt(i)->widget();
        if (!widget) continue;
        if (auto* label = qobject_cast<QLabel*>(widget)) out << label->text();
        if (auto* line = qobject_cast<FailureLine*>(widget)) {
            out << line->title();
            if (!line->reasonText().isEmpty()) out << line->reasonText();
        }
        if (auto* line = qobject_cast<ModelNeededLine*>(widget)) out << line->text();
        if (auto* pushed = qobject_cast<QPushButton*>(widget)) out << pushed->text();
        // While an installation runs there is no download button, only a bar, so nothing is added.
        if (auto* download = qobject_cast<ModelDownload*>(widget); download && download->button()) {
            out << download->button()->text();
        }
    }
    return out;
}

void ExportFooter::activateShortcut() {
    // The pause after a run ends keeps a late click of Stop off Again; a
    // key is pressed on purpose and is answered at once.
    const bool onlyPaused = guarded() && !busy_ && model_ && model_->isReady();
    // A row has one of the two at most; a button that is missing or not visible is passed over.
    for (const char* name : {"start", "again"}) {
        QPushButton* pushed = button(QString::fromLatin1(name));
        if (!pushed || !pushed->isVisible()) continue;
        if (pushed->isEnabled()) {
            pushed->click();
            // Leave at once: the click may have built a new row, and one key press must not go on
            // to a button in it.
            return;
        }
        // click() does nothing on a disabled button, so the signal is sent directly. onlyPaused
        // has already checked the rule behind canStart, so a footer that is busy or a model that
        // is not ready still blocks the key.
        if (onlyPaused && QString::fromLatin1(name) == QStringLiteral("again")) {
            emit pushed->clicked(false);
            return;
        }
    }
}

}  // namespace palomir::exporting
