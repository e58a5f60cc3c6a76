/*
 * Shows where and how an export is written: the destination folder, what happens on a name
 * collision, and three check boxes. The controls hold no settings of their own. An edit goes into
 * the model, the model's settingsChanged runs refresh, and refresh puts the stored values back
 * into the controls. The folder takes a longer path, because a coroutine waits for the dialog's
 * answer before it writes.
 */
#include "palomir/exporting/export_place_section.hpp"

#include <QFileDialog>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "palomir/design/buttons.hpp"
#include "palomir/design/labels.hpp"
#include "palomir/design/open_panel.hpp"
#include "palomir/design/pop_up_button.hpp"
#include "palomir/design/standard_widgets.hpp"
#include "palomir/exporting/abbreviated_path.hpp"
#include "palomir/exporting/export_text.hpp"
#include "palomir/exporting/setting_row.hpp"
#include "palomir/style/typography.hpp"

namespace palomir::exporting {

namespace v1 = palomir::v1;

namespace {

// Ties a menu text to a policy. The menu uses the policy's number, written in decimal, as the
// entry's id, so the order of the table decides only the order of the menu.
struct CollisionEntry {
    const char* key;
    v1::CollisionPolicy policy;
};

constexpr CollisionEntry kCollisionEntries[] = {
    {"export.collision.unique", v1::COLLISION_POLICY_UNIQUE_NAME},
    {"export.collision.skip", v1::COLLISION_POLICY_SKIP},
    {"export.collision.overwrite", v1::COLLISION_POLICY_OVERWRITE},
};

// Writes the whole settings back with one field changed; the model tells
// only when they differ.
template <typename F>
void write(ExportModel& model, F change) {
    // The change is made on a copy, so the model gets the finished settings in one call and can
    // compare them with what it holds.
    v1::ExportSettings settings = model.settings();
    change(settings);
    model.setSettings(settings);
}

// The key serves twice, as the key of the visible words and as the object name, so renaming a key
// also renames the widget for whoever looks it up.
design::CheckBox* checkBox(const char* key, QWidget* parent) {
    auto* box = new design::CheckBox(exportWord(key), parent);
    box->setObjectName(QString::fromLatin1(key));
    box->setFont(style::Typography::body());
    return box;
}

}  // namespace

ExportPlaceSection::ExportPlaceSection(ExportModel& model, QWidget* parent)
    : QWidget(parent), model_(&model) {
    setObjectName(QStringLiteral("exportPlaceSection"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kRowSpacing);
    panel_ = new design::OpenPanel(this);

    destinationRow_ = new SettingRow(exportText(QStringLiteral("export.destination")), this);
    folder_ = new design::SymbolLabel(
        QStringLiteral("folder"), kSymbolPoints,
        [](const style::Theme& theme) { return theme.secondaryInk(); }, destinationRow_);
    destinationRow_->addControl(folder_);
    // The path label is made by showDestination, before the spacer.
    destinationRow_->addSpacer();
    choose_ = new design::SecondaryButton(exportWord("export.choose"), destinationRow_);
    choose_->setObjectName(QStringLiteral("chooseDestination"));
    connect(choose_, &QAbstractButton::clicked, this, &ExportPlaceSection::chooseDestination);
    destinationRow_->addControl(choose_);
    stack->addWidget(destinationRow_);

    collisionRow_ = new SettingRow(exportText(QStringLiteral("export.collision")), this);
    design::PopUpSection entries;
    for (const CollisionEntry& entry : kCollisionEntries) {
        entries.items.push_back({QString::number(int(entry.policy)), exportWord(entry.key)});
    }
    collision_ = new design::PopUpButton(
        {entries}, QString::number(int(model.settings().collision_policy())),
        [this](const QString& id) {
            // The id is the policy's number as text, turned back here by toInt; it must keep
            // matching the ids given to the entries and to setSelection in refresh.
            write(*model_, [&](v1::ExportSettings& s) {
                s.set_collision_policy(v1::CollisionPolicy(id.toInt()));
            });
        },
        collisionRow_);
    collisionRow_->addControl(collision_);
    collisionRow_->addSpacer();
    stack->addWidget(collisionRow_);

    metadata_ = checkBox("export.metadata", this);
    // QAbstractButton sends clicked for a user's click but not for setChecked. The setChecked
    // calls in refresh therefore never write back to the model, here and for the two boxes below.
    connect(metadata_, &QAbstractButton::clicked, this, [this](bool on) {
        write(*model_, [&](v1::ExportSettings& s) { s.set_include_metadata(on); });
    });
    stack->addWidget(metadata_, 0, Qt::AlignLeft);

    // The location box is indented under the metadata box because it depends on it: refresh
    // enables it only while metadata is included. Turning metadata off leaves the stored location
    // choice alone, so it is back when metadata is turned on again.
    auto* indented = new QWidget(this);
    auto* indent = new QHBoxLayout(indented);
    indent->setContentsMargins(kLocationIndent, 0, 0, 0);
    indent->setSpacing(0);
    location_ = checkBox("export.location", indented);
    location_->setToolTip(exportWord("export.location.help").toHtmlEscaped());
    connect(location_, &QAbstractButton::clicked, this, [this](bool on) {
        write(*model_, [&](v1::ExportSettings& s) { s.set_include_location(on); });
    });
    indent->addWidget(location_);
    indent->addStretch(1);
    stack->addWidget(indented);

    addToLibrary_ = checkBox("export.addToLibrary", this);
    connect(addToLibrary_, &QAbstractButton::clicked, this, [this](bool on) {
        write(*model_, [&](v1::ExportSettings& s) { s.set_add_to_library(on); });
    });
    stack->addWidget(addToLibrary_, 0, Qt::AlignLeft);

    connect(&model, &ExportModel::settingsChanged, this, &ExportPlaceSection::refresh);
    // Must stay last: refresh uses the controls without testing them, and this first call also
    // creates the path label.
    refresh();
}

ExportPlaceSection::~ExportPlaceSection() = default;

void ExportPlaceSection::refresh() {
    if (!model_) return;
    const v1::ExportSettings& settings = model_->settings();
    showDestination(QString::fromStdString(settings.destination()));
    // A policy outside the entries checks none.
    collision_->setSelection(QString::number(int(settings.collision_policy())));
    metadata_->setChecked(settings.include_metadata());
    location_->setChecked(settings.include_location());
    location_->setEnabled(settings.include_metadata());
    addToLibrary_->setChecked(settings.add_to_library());
}

void ExportPlaceSection::showDestination(const QString& destination) {
    const QString shown = abbreviatedPath(destination);
    // The tool tip holds the full path, so comparing it too catches a new folder whose shortened
    // form reads the same as the old one.
    if (destination_ && destination_->text() == shown &&
        destination_->toolTip() == destination.toHtmlEscaped())
        return;
    // The label is replaced rather than changed. Deleting it also takes it out of the row's
    // layout, and on the first call there is nothing to delete.
    delete destination_;
    destination_ = new design::ElidedLabel(
        shown, style::Typography::body(), [](const style::Theme& theme) { return theme.ink(); },
        destinationRow_, Qt::ElideLeft);
    destination_->setObjectName(QStringLiteral("destinationPath"));
    // The full path, as data: never read as markup.
    destination_->setToolTip(destination.toHtmlEscaped());
    // It may shrink to nothing; the spacer after it takes what is left.
    destination_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // The cast is unchecked and rests on SettingRow using a QHBoxLayout. Index 2 puts the path
    // right after the folder symbol, so adding a control ahead of the spacer means changing this
    // number.
    auto* row = static_cast<QHBoxLayout*>(destinationRow_->layout());
    row->insertWidget(2, destination_, 0, Qt::AlignVCenter);
}

// The coroutine is handed to tasks_, so the click handler does not itself wait for the dialog.
void ExportPlaceSection::chooseDestination() { tasks_.start(runChooser()); }

client::Task<> ExportPlaceSection::runChooser() {
    design::OpenPanelOptions options;
    options.files = false;
    options.folders = true;
    options.title = exportWord("export.destination");
    design::OpenPanel::Choice choice = panel_->open(options);
    // The dialog is there to be relabelled only after open, and the label has to be set before the
    // wait below, or the user would never see it. Without a dialog the step is skipped.
    if (QFileDialog* dialog = panel_->dialog())
        dialog->setLabelText(QFileDialog::Accept, exportWord("export.choose"));
    const QStringList chosen = co_await choice;
    // An empty answer keeps the old destination. The model is tested again because it may have
    // gone while the dialog was open.
    if (chosen.isEmpty() || !model_) co_return;
    // The dialog answers plain local paths, never percent-encoded ones.
    const std::string folder = chosen.front().toStdString();
    model_->mutateSettings([&](v1::ExportSettings& s) { s.set_destination(folder); });
}

}  // namespace palomir::exporting
