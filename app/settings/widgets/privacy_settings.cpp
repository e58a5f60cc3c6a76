/*
 * Shows the usage sharing switch with its explanation, the facts and a note on updates, and keeps
 * the switch in step with the statistics model. Control runs both ways: a toggle by the user
 * writes an answer to the model, and the model's signals bring follow, which sets the switch
 * without writing back. The model is held by reference and must outlive the tab.
 */
#include "palomir/settings/privacy_settings.hpp"

#include <QHBoxLayout>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "palomir/design/labels.hpp"
#include "palomir/settings/settings_labels.hpp"
#include "palomir/settings/settings_texts.hpp"
#include "palomir/settings/usage_question.hpp"
#include "palomir/style/typography.hpp"

namespace palomir::settings {

UsageSettings::UsageSettings(UsageStatistics& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    setObjectName(QStringLiteral("usageSettings"));
    // The wrapped labels and the facts get the width inside the padding: a tab of 400 with a
    // padding of 20 would leave 360. The tab's own width is fixed below, so this stays true.
    constexpr int width = kWidth - 2 * kPadding;
    const design::InkRole ink = [](const style::Theme& t) { return t.ink(); };
    const design::InkRole primaryInk = [](const style::Theme& t) { return t.primaryInk(); };
    const design::InkRole secondaryInk = [](const style::Theme& t) { return t.secondaryInk(); };

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(kPadding, kPadding, kPadding, kPadding);
    column->setSpacing(kRowSpacing);

    auto* sharing = new QVBoxLayout;
    sharing->setContentsMargins(0, 0, 0, 0);
    sharing->setSpacing(8);
    sharing->addWidget(sectionTitle(settingsWord("settings.usage"), secondaryInk), 0,
                       Qt::AlignLeft);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    switch_ = new design::Switch;
    switch_->setObjectName(QStringLiteral("share"));
    switch_->setAccessibleName(settingsWord("settings.usage.share"));
    row->addWidget(switch_, 0, Qt::AlignVCenter);
    row->addWidget(new design::TextLabel(settingsWord("settings.usage.share"),
                                         style::Typography::body(), primaryInk, false),
                   0, Qt::AlignVCenter);
    row->addStretch(1);
    sharing->addLayout(row);
    auto* note =
        wrappedLabel(settingsWord("settings.usage.note"), style::Typography::body(), ink, width);
    note->setObjectName(QStringLiteral("note"));
    sharing->addWidget(note);
    column->addLayout(sharing);

    column->addWidget(new UsageFacts(width));
    column->addWidget(new HairlineRule);
    auto* updates =
        wrappedLabel(settingsWord("settings.usage.updates"), systemFont(10.5), secondaryInk, width);
    updates->setObjectName(QStringLiteral("updates"));
    column->addWidget(updates);
    column->addStretch(1);
    setFixedWidth(kWidth);

    // The first state is read before the toggled handler is connected, and building the tab writes
    // no answer.
    follow();
    connect(&model_, &UsageStatistics::stateChanged, this, &UsageSettings::follow);
    connect(&model_, &UsageStatistics::sharingChanged, this, &UsageSettings::follow);
    // The tab writes only the two answers.
    connect(switch_, &QAbstractButton::toggled, this, [this](bool on) {
        model_.setSharing(on ? UsageSharing::shared : UsageSharing::declined);
    });
}

// Every state other than shared shows as off, so the switch alone does not tell declined from a
// question not yet answered.
void UsageSettings::follow() {
    // Without the blocker, setChecked would emit toggled and the handler would write to the model.
    // A model that went from shared to an unanswered state would then be recorded as declined,
    // merely by being shown.
    const QSignalBlocker quiet(switch_);
    switch_->setChecked(model_.sharing() == UsageSharing::shared);
}

}  // namespace palomir::settings
