/*
 * Builds three segmented controls over the application settings and keeps them in step. A click
 * hands the option's id to a callback, which parses it and calls the matching setter; the
 * settings' change signals then lead to appearanceChanged() or languageChanged(), which refresh
 * the controls and the relaunch row. The backdrop control is the exception: its titles depend on
 * the ground, so a new ground replaces the whole control. Both signals are connected last, since
 * their handlers use the controls without null checks.
 */
#include "palomir/settings/display_settings.hpp"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "palomir/design/labels.hpp"
#include "palomir/settings/settings_inks.hpp"
#include "palomir/settings/settings_labels.hpp"
#include "palomir/settings/settings_texts.hpp"
#include "palomir/style/typography.hpp"

namespace palomir::settings {

namespace {

// A section: its header row (the title, and the note at the trailing end),
// then its control; more items may follow.
QVBoxLayout* section(QVBoxLayout* column, const char* titleKey, const char* noteKey) {
    auto* items = new QVBoxLayout;
    items->setSpacing(DisplaySettings::kItemSpacing);
    auto* header = new QHBoxLayout;
    header->addWidget(sectionTitle(settingsText(titleKey).resolved(), secondaryInk()), 0,
                      Qt::AlignVCenter);
    // The stretch pushes the note to the trailing end; with a null key the header holds the title
    // alone.
    if (noteKey) {
        header->addStretch(1);
        header->addWidget(new design::TextLabel(settingsText(noteKey).resolved(), systemFont(10.5),
                                                secondaryInk(), true),
                          0, Qt::AlignVCenter);
    }
    items->addLayout(header);
    column->addLayout(items);
    return items;
}

}  // namespace

DisplaySettings::DisplaySettings(AppSettings& settings, Launcher& launcher,
                                 style::FrameTicker& ticker, QWidget* parent)
    : QWidget(parent), settings_(settings), launcher_(launcher), ticker_(ticker) {
    setObjectName(QStringLiteral("DisplaySettings"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kSectionSpacing);

    // Language, and the relaunch row while the choice waits for a start.
    QVBoxLayout* languageSection = section(column, "settings.language", nullptr);
    std::vector<design::SegmentOption> languages;
    languages.reserve(kAllLanguages.size());
    for (client::AppLanguage language : kAllLanguages)
        languages.push_back({client::rawText(language), title(language), {}});
    language_ = new design::SegmentedControl(
        std::move(languages), [this] { return client::rawText(settings_.language()); },
        [this](const QString& id) {
            // An id that names no language is dropped and the stored choice stays as it was; the
            // two other controls treat their ids the same way.
            if (const std::optional<client::AppLanguage> language = client::appLanguage(id))
                settings_.setLanguage(*language);
        },
        false, ticker_);
    languageSection->addWidget(language_, 0, Qt::AlignLeft);
    relaunchRow_ = new QWidget;
    relaunchRow_->setObjectName(QStringLiteral("relaunchRow"));
    auto* row = new QHBoxLayout(relaunchRow_);
    row->setContentsMargins(0, 2, 0, 0);
    row->setSpacing(10);
    row->addWidget(
        new design::TextLabel(
            settingsText("settings.language.pending").resolved(), style::Typography::body(),
            [](const style::Theme& t) { return t.ink(); }, false),
        0, Qt::AlignVCenter);
    relaunchButton_ =
        new design::SecondaryButton(settingsText("settings.language.relaunch").resolved());
    row->addWidget(relaunchButton_, 0, Qt::AlignVCenter);
    row->addStretch(1);
    connect(relaunchButton_, &QAbstractButton::clicked, this,
            [this] { relaunchApplication(settings_.preferences(), launcher_); });
    languageSection->addWidget(relaunchRow_);

    // Backdrop, named for the ground.
    backdropSection_ = section(column, "settings.backdrop", "settings.backdrop.note");
    // Needs backdropSection_ set just before: with backdrop_ still null, this first call appends
    // the control to that section.
    makeBackdropControl();

    // Ground.
    QVBoxLayout* groundSection = section(column, "settings.ground", nullptr);
    std::vector<design::SegmentOption> grounds;
    grounds.reserve(style::kAllGrounds.size());
    for (style::Ground ground : style::kAllGrounds)
        grounds.push_back({style::rawValue(ground), style::title(ground).resolved(), {}});
    ground_ = new design::SegmentedControl(
        std::move(grounds), [this] { return style::rawValue(settings_.ground()); },
        [this](const QString& id) {
            if (const std::optional<style::Ground> ground = style::groundFromRaw(id))
                settings_.setGround(*ground);
        },
        false, ticker_);
    groundSection->addWidget(ground_, 0, Qt::AlignLeft);
    column->addStretch(1);

    // Set by hand because no signal has fired yet. The row already has the tab as its parent
    // through the layouts; shown without one, it would open as a window of its own.
    relaunchRow_->setVisible(settings_.isRelaunchPending());
    connect(&settings_, &AppSettings::appearanceChanged, this, &DisplaySettings::appearanceChanged);
    connect(&settings_, &AppSettings::languageChanged, this, &DisplaySettings::languageChanged);
}

// Serves both the first build and each renaming, told apart by whether backdrop_ is already set.
void DisplaySettings::makeBackdropControl() {
    namedFor_ = settings_.ground();
    std::vector<design::SegmentOption> backdrops;
    for (style::Backdrop backdrop : style::kAllBackdrops) {
        // The title comes from the tone this backdrop gives over the ground, but the id is the
        // backdrop's own raw value, so renaming never changes what a choice stores.
        const style::BackdropTone tone = style::Theme(namedFor_, backdrop, false).backdropTone();
        backdrops.push_back({style::rawValue(backdrop), style::title(tone).resolved(), {}});
    }
    auto* control = new design::SegmentedControl(
        std::move(backdrops), [this] { return style::rawValue(settings_.backdrop()); },
        [this](const QString& id) {
            if (const std::optional<style::Backdrop> backdrop = style::backdropFromRaw(id))
                settings_.setBackdrop(*backdrop);
        },
        false, ticker_);
    if (backdrop_) {
        // The layout hands back the item that held the old control; it is ours
        // to delete.
        delete backdropSection_->replaceWidget(backdrop_, control);
        // replaceWidget() takes the old control out of the layout but leaves it a visible child of
        // the tab, so it would stay drawn until its deferred deletion.
        backdrop_->hide();
        backdrop_->deleteLater();
        // A widget added to a shown layout would only show later.
        if (isVisible()) control->show();
    } else {
        backdropSection_->addWidget(control, 0, Qt::AlignLeft);
    }
    // Assigned last, because the replacing branch still needs the old pointer.
    backdrop_ = control;
}

void DisplaySettings::appearanceChanged() {
    // With the choices named for night, picking another backdrop leaves the ground at night, so
    // the control is kept and only its selection refreshed; picking another ground differs from
    // namedFor_ and builds a new control.
    if (settings_.ground() != namedFor_)
        makeBackdropControl();
    else
        backdrop_->selectionChanged();
    ground_->selectionChanged();
}

void DisplaySettings::languageChanged() {
    language_->selectionChanged();
    // Asked again on every change, so returning to the language this run shows hides the row.
    relaunchRow_->setVisible(settings_.isRelaunchPending());
}

}  // namespace palomir::settings
