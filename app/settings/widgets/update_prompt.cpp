/*
 * Builds the update card and redraws its body whenever the model reports a new phase. The
 * constructor lays out the lasting frame, a name line above an empty holder, and installs the key
 * shortcuts; rebuild() then fills the holder with a release section or, when there is no release,
 * a status line. Button clicks go to the model, and its phaseChanged signal leads back to
 * rebuild(). The section builders record the current default button, cancel button and progress
 * bar in members that rebuild() clears first, and that the shortcuts and the in-place progress
 * update read later.
 */
#include "palomir/settings/update_prompt.hpp"

#include <QHBoxLayout>
#include <QPainter>
#include <QShortcut>
#include <QVBoxLayout>

#include "content_holder.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/design/card.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/design/marked_name.hpp"
#include "palomir/design/standard_widgets.hpp"
#include "palomir/settings/release_notes.hpp"
#include "palomir/settings/settings_inks.hpp"
#include "palomir/settings/settings_labels.hpp"
#include "palomir/settings/settings_texts.hpp"
#include "palomir/settings/update_texts.hpp"
#include "palomir/style/progress_bars.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::settings {

namespace {

using Kind = UpdateModel::Phase::Kind;

// The width left for content once the inset is taken off both sides. Wrapped texts, the notes and
// the progress block share it, so their edges line up.
constexpr int kWidth = int(design::kPromptCardWidth) - 2 * UpdatePrompt::kInset;

design::TextLabel* wrapped(const QString& content, const QFont& font, design::InkRole role) {
    return wrappedLabel(content, font, std::move(role), kWidth);
}

// Installs the layout on the owner, which must not have one yet. The margins are zeroed because Qt
// would otherwise take them from the platform style.
QVBoxLayout* column(QWidget* owner, int spacing) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// A plain button without a frame: its label only, in the body font and the
// secondary ink.
class PlainTextButton final : public QPushButton {
  public:
    explicit PlainTextButton(const QString& label) : QPushButton(label) {
        follower_.follow(this);
        setFlat(true);
        setCursor(Qt::PointingHandCursor);
        setFont(style::Typography::body());
    }
    // Measured from the text alone, since the base hint would add the style's button padding. The
    // text is drawn centred, so the 4 extra points leave about 2 on each side.
    QSize sizeHint() const override {
        const QFontMetrics metrics(font());
        return QSize(metrics.horizontalAdvance(text()) + 4,
                     int(design::TextButton::kMinimumHeight));
    }

  protected:
    // The base paint is not called, so the style draws nothing here. The change from secondary to
    // primary ink while pressed is the feedback for a click.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const style::Theme theme = style::ViewContext::themeOf(this);
        QColor color = theme.secondaryInk();
        if (isDown()) color = theme.primaryInk();
        painter.setPen(color);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    }

  private:
    design::ContextFollower follower_;
};

}  // namespace

UpdatePrompt::UpdatePrompt(UpdateModel& model, style::FrameTicker& ticker, QWidget* parent)
    : QWidget(parent), model_(&model), ticker_(ticker) {
    setObjectName(QStringLiteral("UpdatePrompt"));
    auto* content = new QWidget;
    auto* stack = column(content, kSpacing);
    // Overrides the zero margins that column() has just set.
    stack->setContentsMargins(kInset, kInset, kInset, kInset);
    auto* name = new QHBoxLayout;
    name->setContentsMargins(34, 0, 0, 0);
    name->addWidget(new design::MarkedName(1), 0, Qt::AlignLeft);
    name->addStretch(1);
    stack->addLayout(name);
    // The holder lives as long as the card; rebuild() exchanges only what is inside it, so the
    // name line and the frame stay untouched.
    holder_ = new QWidget;
    column(holder_, 0);
    stack->addWidget(holder_);

    auto* outer = column(this, 0);
    outer->addWidget(design::promptCard(content));
    // A fixed policy keeps a surrounding layout from stretching the card. Its size therefore
    // follows the content, through adjustSize() in rebuild().
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    // The keys of the card's window: Return presses the default button,
    // Escape the cancel one, whichever the phase shows.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        // Qt reports the main Return key and the keypad Enter key as different keys, so each gets
        // a shortcut of its own.
        auto* shortcut = new QShortcut(key, this);
        shortcut->setContext(Qt::WindowShortcut);
        // The button is looked up when the key is pressed, not when the shortcut is made, so one
        // shortcut serves every later rebuild. With no default button, as during a download, the
        // key does nothing.
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (default_ && default_->isEnabled()) default_->click();
        });
    }
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WindowShortcut);
    // While downloading this clicks Cancel; when a release is offered it clicks Later, not Skip.
    connect(escape, &QShortcut::activated, this, [this] {
        if (cancel_ && cancel_->isEnabled()) cancel_->click();
    });

    rebuild();
    connect(&model, &UpdateModel::phaseChanged, this, &UpdatePrompt::rebuild);
}

// Returns a text key, not the text to show: callers pass it through settingsWord(). The settings
// tab calls it too, so both buttons get the same title for the same release and phase.
QString UpdatePrompt::primaryActionTitle(const UpdateModel::Release& release,
                                         const UpdateModel::Phase& phase) {
    return primaryActionKey(release, phase);
}

// Runs once from the constructor and then on each phaseChanged. It either moves the existing bar
// or replaces the whole body.
void UpdatePrompt::rebuild() {
    if (!model_) return;
    const UpdateModel::Phase& phase = model_->phase();
    const std::optional<UpdateModel::Release>& release = model_->release();
    // A new fraction of the same download moves the bar, which animates.
    if (drawn_ && bar_ && release == drawnRelease_ && phase.kind == Kind::downloading &&
        drawnPhase_.kind == Kind::downloading && phase.fraction && drawnPhase_.fraction) {
        // Both the drawn and the new phase must carry a fraction. Going from 0.30 to 0.35 moves
        // the bar, while going from no fraction to 0.05 falls through to a full rebuild, because a
        // spinner has to give way to a bar.
        bar_->setProgress(*phase.fraction, 1);
        drawnPhase_ = phase;
        return;
    }
    drawn_ = true;
    drawnRelease_ = release;
    drawnPhase_ = phase;
    // Cleared before the content is exchanged, so that a shortcut or a progress step cannot reach
    // a widget of the earlier phase. A builder sets only those its phase has; the others stay
    // null.
    default_ = nullptr;
    cancel_ = nullptr;
    bar_ = nullptr;
    QVBoxLayout* layout = replaceContent(holder_, kSpacing);
    // The presence of a release alone picks the section; the phase then decides what that section
    // shows.
    layout->addWidget(release ? releaseSection(*release) : statusSection());
    // Sections differ in height, so the card takes its new size after each exchange.
    adjustSize();
}

QWidget* UpdatePrompt::releaseSection(const UpdateModel::Release& release) {
    auto* section = new QWidget;
    auto* stack = column(section, kSpacing);

    auto* heading = new QVBoxLayout;
    heading->setContentsMargins(0, 0, 0, 0);
    heading->setSpacing(8);
    auto* title = wrapped(settingsWord("update.card.title"),
                          style::Typography::font(17, QFont::DemiBold), primaryInk());
    title->setObjectName(QStringLiteral("title"));
    heading->addWidget(title);
    // The offered version is passed first and the current one second, matching the order of the
    // two placeholders in the text.
    auto* versions =
        wrapped(client::Strings::launch().format(settingsText("update.card.versions %@ %@"),
                                                 {release.version, model_->currentVersion()}),
                style::Typography::body(), ink());
    versions->setObjectName(QStringLiteral("versions"));
    heading->addWidget(versions);
    stack->addLayout(heading);

    // Without notes the label is left out as well, so no heading stands over an empty space.
    if (!release.notes.isEmpty()) {
        auto* notes = new QVBoxLayout;
        notes->setContentsMargins(0, 0, 0, 0);
        notes->setSpacing(6);
        auto* label = sectionTitle(settingsWord("update.card.notes"), secondaryInk());
        label->setObjectName(QStringLiteral("notesLabel"));
        notes->addWidget(label, 0, Qt::AlignLeft);
        notes->addWidget(new ReleaseNotes(release.notes, kNotesHeight, kWidth, primaryInk()));
        stack->addLayout(notes);
    }
    stack->addWidget(actions(release));
    return section;
}

// Builds the lower part of the release section for the current phase, and sets the buttons that
// Return and Escape press.
QWidget* UpdatePrompt::actions(const UpdateModel::Release& release) {
    auto* area = new QWidget;
    area->setObjectName(QStringLiteral("actions"));
    const UpdateModel::Phase& phase = model_->phase();
    // Each click handler captures a copy of this guarded pointer, which turns null when the model
    // is destroyed, so a late click does nothing.
    QPointer<UpdateModel> model = model_;
    switch (phase.kind) {
        // Only the cancel button is set here: Escape stops the download and Return has no effect.
        case Kind::downloading: {
            auto* stack = column(area, 12);
            stack->addWidget(progressBlock(QStringLiteral("update.downloading"), phase.fraction));
            auto* cancel = new design::SecondaryButton(settingsWord("update.cancel"));
            cancel->setObjectName(QStringLiteral("cancel"));
            connect(cancel, &QPushButton::clicked, this, [model] {
                if (model) model->cancelDownload();
            });
            stack->addWidget(cancel, 0, Qt::AlignRight);
            cancel_ = cancel;
            break;
        }
        // No fraction is passed, so progressBlock() shows a spinner. There is no button in this
        // phase, and both keys are idle.
        case Kind::installing: {
            column(area, 0)->addWidget(
                progressBlock(QStringLiteral("update.installing"), std::nullopt));
            break;
        }
        // Relaunching calls the same proceed() as the primary button of an offered release; the
        // model tells the two cases apart by its own state.
        case Kind::quitBlocked: {
            auto* stack = column(area, 12);
            auto* note =
                wrapped(settingsWord("update.quitBlocked"), style::Typography::body(), ink());
            note->setObjectName(QStringLiteral("quitBlocked"));
            stack->addWidget(note);
            auto* relaunch = new design::PrimaryButton(settingsWord("update.relaunchNow"));
            relaunch->setObjectName(QStringLiteral("relaunch"));
            connect(relaunch, &QPushButton::clicked, this, [model] {
                if (model) model->proceed();
            });
            stack->addWidget(relaunch, 0, Qt::AlignRight);
            default_ = relaunch;
            break;
        }
        // Any other phase that comes with a release gets the full choice of skip, later and the
        // primary action.
        default: {
            auto* row = new QHBoxLayout(area);
            row->setContentsMargins(0, 0, 0, 0);
            row->setSpacing(10);
            auto* skip = new PlainTextButton(settingsWord("update.skip"));
            skip->setObjectName(QStringLiteral("skip"));
            connect(skip, &QPushButton::clicked, this, [model] {
                if (model) model->skip();
            });
            row->addWidget(skip, 0, Qt::AlignVCenter);
            row->addSpacing(2);  // with the spacing on both sides, at least 12 points
            row->addStretch(1);
            auto* later = new design::SecondaryButton(settingsWord("update.later"));
            later->setObjectName(QStringLiteral("later"));
            connect(later, &QPushButton::clicked, this, [model] {
                if (model) model->later();
            });
            row->addWidget(later, 0, Qt::AlignVCenter);
            auto* primary =
                new design::PrimaryButton(settingsWord(primaryActionTitle(release, phase)));
            primary->setObjectName(QStringLiteral("primary"));
            connect(primary, &QPushButton::clicked, this, [model] {
                if (model) model->proceed();
            });
            row->addWidget(primary, 0, Qt::AlignVCenter);
            default_ = primary;
            cancel_ = later;
            break;
        }
    }
    // Inside a dialog, Qt lets auto-default buttons answer Return themselves, which would compete
    // with the shortcuts. The search runs last, when the layouts have already made the buttons
    // children of the area.
    for (QPushButton* button : area->findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
    }
    return area;
}

// With a fraction it shows a bar and stores it in bar_, which lets rebuild() move it later;
// without one it shows a spinner and bar_ stays null.
QWidget* UpdatePrompt::progressBlock(const QString& key, std::optional<double> fraction) {
    auto* block = new QWidget;
    block->setObjectName(QStringLiteral("progress"));
    auto* stack = column(block, 8);
    auto* label = new design::TextLabel(settingsWord(key), style::Typography::body(), ink(), false);
    label->setObjectName(QStringLiteral("progressLabel"));
    stack->addWidget(label);
    if (fraction) {
        auto* bar = new style::ProgressBar(*fraction, 1, ticker_);
        bar->setFixedWidth(kWidth);
        stack->addWidget(bar);
        bar_ = bar;
    } else {
        stack->addWidget(new design::Spinner(ticker_), 0, Qt::AlignLeft);
    }
    // The same width for bar and spinner keeps the card from changing width when one replaces the
    // other.
    block->setFixedWidth(kWidth);
    return block;
}

// The body shown while there is no release: one status text, with a spinner during a check, and a
// close button.
QWidget* UpdatePrompt::statusSection() {
    auto* section = new QWidget;
    auto* stack = column(section, kSpacing);
    const UpdateModel::Phase& phase = model_->phase();

    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(10);
    int textWidth = kWidth;
    if (phase.kind == Kind::checking) {
        auto* spinner = new design::Spinner(ticker_);
        spinner->setObjectName(QStringLiteral("checkingSpinner"));
        row->addWidget(spinner, 0, Qt::AlignVCenter);
        // Takes off the spinner and the row spacing of 10, so that spinner, gap and text together
        // still fill kWidth.
        textWidth -= design::Spinner::kSize + 10;
    }
    // The checking text is the starting value; at most one of the tests below matches and replaces
    // it.
    const char* key = "settings.updates.checking";
    if (phase.kind == Kind::upToDate) key = "settings.updates.upToDate";
    if (phase.kind == Kind::systemTooOld) key = "settings.updates.systemTooOld";
    if (phase.kind == Kind::failed) key = "settings.updates.failed";
    auto* status =
        new design::TextLabel(settingsWord(key), style::Typography::body(), primaryInk(), true);
    status->setTextFormat(Qt::PlainText);
    status->setObjectName(QStringLiteral("status"));
    status->setFixedWidth(textWidth);
    // The height depends on how the text wraps, so it is computed for the final width, after the
    // text and its format are set.
    status->setFixedHeight(status->heightForWidth(textWidth));
    row->addWidget(status, 1, Qt::AlignVCenter);
    stack->addLayout(row);

    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->addStretch(1);
    auto* close = new design::SecondaryButton(settingsWord("update.close"));
    close->setObjectName(QStringLiteral("close"));
    // Done by hand because the loop in actions() reaches only the buttons of its own area.
    close->setAutoDefault(false);
    QPointer<UpdateModel> model = model_;
    connect(close, &QPushButton::clicked, this, [model] {
        if (model) model->later();
    });
    buttons->addWidget(close);
    stack->addLayout(buttons);
    default_ = close;
    return section;
}

}  // namespace palomir::settings
