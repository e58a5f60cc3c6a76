/*
 * Shows the updates tab: a header with version, status, last check and buttons, above two switches
 * and a line about the update source. The header's content is thrown away and built again by
 * rebuild() when the phase, last check, driver or locale changes. The switches and the source line
 * last as long as the tab and are brought up to date by follow(), which rebuild() calls at its
 * end. A toggled switch writes to the model, and the model's change signals run follow(), which
 * mutes the switches while it sets them so that nothing is written back.
 */
#include "palomir/settings/updates_settings.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "content_holder.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/design/buttons.hpp"
#include "palomir/settings/release_notes.hpp"
#include "palomir/settings/settings_inks.hpp"
#include "palomir/settings/settings_labels.hpp"
#include "palomir/settings/settings_texts.hpp"
#include "palomir/settings/update_prompt.hpp"
#include "palomir/settings/update_texts.hpp"
#include "palomir/settings/usage_question.hpp"
#include "palomir/style/typography.hpp"
#include "release_dot.hpp"

namespace palomir::settings {

namespace {

using Kind = UpdateModel::Phase::Kind;

// The width between the paddings. Texts of fixed width need it before any layout has run.
constexpr int kUpdatesContentWidth = UpdatesSettings::kWidth - 2 * UpdatesSettings::kPadding;

// The small secondary texts: the last check, the switch notes, the source.
design::TextLabel* smallText(const QString& content, int width) {
    auto* label =
        new design::TextLabel(content, systemFont(10.5), inkOf(&style::Theme::secondaryInk), true);
    // Plain text keeps Qt from reading markup into the content.
    label->setTextFormat(Qt::PlainText);
    label->setFixedWidth(width);
    // The label wraps, so its height is asked for only once the width is known.
    label->setFixedHeight(label->heightForWidth(width));
    return label;
}

// A switch and its label, then the note when there is one, 5 points apart.
QWidget* switchRow(design::Switch*& toggle, const char* labelKey, const char* noteKey,
                   const QString& name) {
    auto* row = new QWidget;
    row->setObjectName(name + QStringLiteral("Row"));
    auto* column = new QVBoxLayout(row);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(5);
    auto* line = new QHBoxLayout;
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    // The pointer is passed by reference: the new switch lands directly in the caller's member,
    // while the returned row holds it in the layout.
    toggle = new design::Switch;
    toggle->setObjectName(name);
    // The visible label is a separate widget, so the switch carries the same words itself for
    // screen readers.
    toggle->setAccessibleName(settingsWord(labelKey));
    line->addWidget(toggle, 0, Qt::AlignVCenter);
    auto* label = new design::TextLabel(settingsWord(labelKey), style::Typography::body(),
                                        inkOf(&style::Theme::primaryInk), false);
    label->setTextFormat(Qt::PlainText);
    line->addWidget(label, 0, Qt::AlignVCenter);
    line->addStretch(1);
    column->addLayout(line);
    // A null note key means no note; the dot switch is built that way.
    if (noteKey) column->addWidget(smallText(settingsWord(noteKey), kUpdatesContentWidth));
    return row;
}

}  // namespace

UpdatesSettings::UpdatesSettings(UpdateModel& model, QWidget* parent)
    : QWidget(parent), model_(&model) {
    setObjectName(QStringLiteral("updatesSettings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kRowSpacing);

    // A lasting container for the header. It keeps its place above the rule while rebuild()
    // exchanges its content.
    header_ = new QWidget;
    auto* headerLayout = new QVBoxLayout(header_);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(header_);
    column->addWidget(new HairlineRule);

    automaticRow_ = switchRow(automatic_, "settings.updates.automatic",
                              "settings.updates.automatic.note", QStringLiteral("automatic"));
    column->addWidget(automaticRow_);
    column->addWidget(switchRow(dot_, "settings.updates.dot", nullptr, QStringLiteral("dot")));
    // This text is provisional: the rebuild() below ends in follow(), which picks the line that
    // fits the model.
    source_ = smallText(settingsWord("settings.updates.development"), kUpdatesContentWidth);
    source_->setObjectName(QStringLiteral("source"));
    column->addWidget(source_);
    column->addStretch(1);
    setFixedWidth(kWidth);

    // Connected before the first follow(), so only the signal blocker there keeps the initial
    // setChecked() from being written to the model as a user's choice.
    connect(automatic_, &QAbstractButton::toggled, this, [this](bool on) {
        if (model_) model_->setInstallsAutomatically(on);
    });
    connect(dot_, &QAbstractButton::toggled, this, [this](bool on) {
        if (model_) model_->setShowsDot(on);
    });

    // Must come after the switches and the source line exist, because follow() uses them without a
    // null check.
    rebuild();
    // One loop can connect these because the three signals share a signature, which the braced
    // list requires.
    for (auto signal : {&UpdateModel::phaseChanged, &UpdateModel::lastCheckChanged,
                        &UpdateModel::driverChanged}) {
        connect(&model, signal, this, &UpdatesSettings::rebuild);
    }
    // These two change nothing in the header, so follow() is enough and the header's buttons are
    // not built anew.
    connect(&model, &UpdateModel::installsAutomaticallyChanged, this, &UpdatesSettings::follow);
    connect(&model, &UpdateModel::showsDotChanged, this, &UpdatesSettings::follow);
}

void UpdatesSettings::changeEvent(QEvent* event) {
    // The last check is written in the tab's locale.
    if (event->type() == QEvent::LocaleChange) rebuild();
    QWidget::changeEvent(event);
}

// Copies the model's state into the lasting widgets. It can run any number of times, since it sets
// values and creates nothing.
void UpdatesSettings::follow() {
    if (!model_) return;
    const bool attached = model_->driver() != nullptr;
    {
        // The blocker mutes toggled() only within these braces; without it, setting the switch
        // would call the model's setter again.
        const QSignalBlocker quiet(automatic_);
        automatic_->setChecked(model_->installsAutomatically());
    }
    {
        const QSignalBlocker quiet(dot_);
        dot_->setChecked(model_->showsDot());
    }
    // Without a driver the automatic switch and its note are greyed out together, while the dot
    // switch stays usable.
    automaticRow_->setEnabled(attached);
    // Being unavailable takes precedence: even with a driver attached, the unavailable text is
    // shown.
    const char* source = model_->isUnavailable() ? "settings.updates.unavailable"
                         : attached              ? "settings.updates.daily"
                                                 : "settings.updates.development";
    source_->setText(settingsWord(source));
    // The three texts may wrap to different numbers of lines, so the fixed height is computed
    // again after each change.
    source_->setFixedHeight(source_->heightForWidth(kUpdatesContentWidth));
}

// Builds the header from the model's current state, then passes on to follow() for the rest of the
// tab.
void UpdatesSettings::rebuild() {
    if (!model_) return;
    const UpdateModel& model = *model_;
    const UpdateModel::Phase& phase = model.phase();
    const std::optional<UpdateModel::Release>& release = model.release();
    QVBoxLayout* content = replaceContent(header_, kRowSpacing);

    auto* top = new QHBoxLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setSpacing(12);
    auto* lines = new QVBoxLayout;
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(4);
    auto* version = new design::TextLabel(
        client::Strings::launch().format(settingsText("settings.updates.version %@"),
                                         {model.currentVersion()}),
        style::Typography::heading(), inkOf(&style::Theme::primaryInk), false);
    version->setTextFormat(Qt::PlainText);
    version->setObjectName(QStringLiteral("version"));
    lines->addWidget(version);
    // No key means no status line at all, not an empty one.
    if (const std::optional<QString> key =
            updatesStatusKey(phase, release, model.isUnavailable())) {
        auto* status = new QHBoxLayout;
        status->setContentsMargins(0, 0, 0, 0);
        status->setSpacing(6);
        if (release) status->addWidget(new ReleaseDot, 0, Qt::AlignVCenter);
        // The placeholder is part of the key itself. A key that contains it is formatted with the
        // release's version, or with an empty string if there is no release; any other key is
        // looked up as it is.
        const QString shown =
            key->contains(QStringLiteral("%@"))
                ? client::Strings::launch().format(settingsText(key->toLatin1().constData()),
                                                   {release ? release->version : QString()})
                : settingsWord(*key);
        auto* label = new design::TextLabel(shown, style::Typography::body(),
                                            inkOf(&style::Theme::ink), false);
        label->setTextFormat(Qt::PlainText);
        label->setObjectName(QStringLiteral("status"));
        status->addWidget(label, 0, Qt::AlignVCenter);
        status->addStretch(1);
        lines->addLayout(status);
    }
    // The line is left out until a check has been recorded. Its date is written with this widget's
    // locale, which is why changeEvent() rebuilds.
    if (const std::optional<QDateTime>& last = model.lastCheck()) {
        auto* label = new design::TextLabel(
            client::Strings::launch().format(settingsText("settings.updates.lastCheck %@"),
                                             {lastCheckText(*last, locale())}),
            systemFont(10.5), inkOf(&style::Theme::secondaryInk), false);
        label->setTextFormat(Qt::PlainText);
        label->setObjectName(QStringLiteral("lastCheck"));
        lines->addWidget(label);
    }
    top->addLayout(lines);
    top->addStretch(1);

    // The earlier button went with the old header content, so the member is reset and stays null
    // unless a new button is made below.
    release_ = nullptr;
    // The button appears only when the user can act on the release; during a download or an
    // installation the header has none.
    if (release && (phase.kind == Kind::available || phase.kind == Kind::ready)) {
        auto* button = new design::PrimaryButton(
            settingsWord(UpdatePrompt::primaryActionTitle(*release, phase)));
        button->setObjectName(QStringLiteral("release"));
        button->setAutoDefault(false);
        QPointer<UpdateModel> target = model_;
        connect(button, &QPushButton::clicked, this, [target] {
            if (target) target->proceed();
        });
        top->addWidget(button, 0, Qt::AlignTop);
        release_ = button;
    }
    auto* check = new design::SecondaryButton(settingsWord("settings.updates.check"));
    check->setObjectName(QStringLiteral("check"));
    check->setAutoDefault(false);
    // Disabled without a driver and while a check runs. Changes of phase or driver both lead to
    // rebuild(), which sets this afresh.
    check->setEnabled(model.driver() != nullptr && phase.kind != Kind::checking);
    // Straight to the driver: the card stays as it is.
    QPointer<UpdateModel> target = model_;
    // The driver is looked up again at the click, since it may have gone since the button was
    // built.
    connect(check, &QPushButton::clicked, this, [target] {
        if (target && target->driver()) target->driver()->checkForUpdates();
    });
    top->addWidget(check, 0, Qt::AlignTop);
    check_ = check;
    content->addLayout(top);

    if (release && !release->notes.isEmpty()) {
        content->addWidget(new ReleaseNotes(release->notes, kNotesHeight, kUpdatesContentWidth,
                                            inkOf(&style::Theme::ink)));
    }
    // A driver change is connected to rebuild() alone, so without this call the automatic row and
    // the source line would keep their old state.
    follow();
}

}  // namespace palomir::settings
