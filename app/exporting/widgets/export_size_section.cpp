/*
 * Edits the output size and the sharpening. Between the two fixed rows stands a slider that exists
 * only while the resize mode has a number to set. Edits go to the model, whose settingsChanged
 * runs refresh; refresh then has placeSlider create, keep or remove the slider for the stored
 * mode. Showing a slider can itself write to the model, so the order of steps in placeSlider
 * matters.
 */
#include "palomir/exporting/export_size_section.hpp"

#include <QVBoxLayout>

#include "palomir/design/parameter_slider.hpp"
#include "palomir/design/pop_up_button.hpp"
#include "palomir/design/segmented_control.hpp"
#include "palomir/exporting/export_text.hpp"
#include "palomir/exporting/setting_row.hpp"

namespace palomir::exporting {

namespace v1 = palomir::v1;

namespace {

using Unit = style::SliderScale::Unit;
using Spacing = style::SliderScale::Spacing;

// Ties a menu text to a mode. The mode's number in decimal is the entry's id, which the menu
// callback turns back into a mode.
struct ResizeEntry {
    const char* key;
    v1::ResizeMode mode;
};

constexpr ResizeEntry kResizeEntries[] = {
    {"export.resize.original", v1::RESIZE_MODE_ORIGINAL},
    {"export.resize.longEdge", v1::RESIZE_MODE_LONG_EDGE},
    {"export.resize.shortEdge", v1::RESIZE_MODE_SHORT_EDGE},
    {"export.resize.megapixels", v1::RESIZE_MODE_MEGAPIXELS},
    {"export.resize.percentage", v1::RESIZE_MODE_PERCENTAGE},
};

// The id is the number of the stored sharpening value, not of the choice, so the way back goes
// through a search over the choices.
QString sharpeningID(SharpeningChoice choice) { return QString::number(int(sharpening(choice))); }

}  // namespace

SizeSlider SizeSlider::of(SizeField field) {
    switch (field) {
        case SizeField::pixels:
            return {
                exportText(QStringLiteral("export.pixels")),
                style::SliderScale({256, 8192}, {1, 65535}, 2048, 1, Unit::none, Spacing::linear)};
        case SizeField::megapixels:
            return {exportText(QStringLiteral("export.megapixels")),
                    style::SliderScale({1, 50}, {0.1, 500}, 12, 0.1, Unit::none, Spacing::linear)};
        case SizeField::percentage:
            return {exportText(QStringLiteral("export.percentage")),
                    style::SliderScale({5, 100}, {1, 100}, 50, 1, Unit::percent, Spacing::linear)};
    }
    // Reached for a number outside the enum. The second call ends in the pixels case, so it cannot
    // repeat.
    return of(SizeField::pixels);
}

ExportSizeSection::ExportSizeSection(ExportModel& model, style::FrameTicker& ticker,
                                     QWidget* parent)
    : QWidget(parent), model_(&model) {
    setObjectName(QStringLiteral("exportSizeSection"));
    // Kept in a member because placeSlider inserts into it long after construction.
    stack_ = new QVBoxLayout(this);
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setSpacing(kRowSpacing);

    resizeRow_ = new SettingRow(exportText(QStringLiteral("export.resize")), this);
    design::PopUpSection entries;
    for (const ResizeEntry& entry : kResizeEntries) {
        entries.items.push_back({QString::number(int(entry.mode)),
                                 exportText(QString::fromLatin1(entry.key)).resolved()});
    }
    resize_ = new design::PopUpButton(
        {entries}, QString::number(int(model.settings().size().mode())),
        [this](const QString& id) { writeResizeMode(*model_, v1::ResizeMode(id.toInt())); },
        resizeRow_);
    resizeRow_->addControl(resize_);
    resizeRow_->addSpacer();
    stack_->addWidget(resizeRow_);

    sharpeningRow_ = new SettingRow(exportText(QStringLiteral("export.sharpening")), this);
    std::vector<design::SegmentOption> options;
    options.reserve(kAllSharpeningChoices.size());
    for (SharpeningChoice choice : kAllSharpeningChoices) {
        options.push_back({sharpeningID(choice), title(choice).resolved(), {}});
    }
    sharpening_ = new design::SegmentedControl(
        std::move(options),
        [this] { return sharpeningID(sharpeningChoice(model_->settings().output_sharpening())); },
        [this](const QString& id) {
            // An id that fits no choice writes nothing.
            for (SharpeningChoice choice : kAllSharpeningChoices) {
                if (sharpeningID(choice) == id) writeSharpening(*model_, choice);
            }
        },
        false, ticker, sharpeningRow_);
    sharpeningRow_->addControl(sharpening_);
    sharpeningRow_->addSpacer();
    stack_->addWidget(sharpeningRow_);

    connect(&model, &ExportModel::settingsChanged, this, &ExportSizeSection::refresh);
    // Creates the first slider too, if the stored mode needs one, and so has to follow both rows.
    refresh();
}

void ExportSizeSection::refresh() {
    if (!model_) return;
    const v1::ExportSettings& settings = model_->settings();
    // An unknown mode matches no entry, so none is checked.
    resize_->setSelection(QString::number(int(settings.size().mode())));
    placeSlider(sizeField(settings.size().mode()));
    if (slider_ && field_) {
        // The settings are read again here because placeSlider may just have stored a default.
        const double stored = sizeValue(model_->settings(), *field_);
        // A stored 0 counts as not set and is shown as the default. In percentage mode 0 shows the
        // scale's default, while a stored 30 shows 30.
        slider_->setValue(stored == 0 ? slider_->scale().defaultValue() : stored);
    }
    sharpening_->selectionChanged();
}

void ExportSizeSection::placeSlider(std::optional<SizeField> field) {
    // Modes that share a field keep the same slider, so it is not rebuilt by every settings
    // change, such as those made while it is being dragged. With no field and no slider there is
    // nothing to do either.
    if (field == field_ && (slider_ != nullptr) == field.has_value()) return;
    delete slider_;
    slider_ = nullptr;
    // Set before the write at the end. That write can bring refresh back in here, and the test
    // above then finds field and slider in agreement and returns instead of building a second one.
    field_ = field;
    if (!field) return;
    const SizeSlider kind = SizeSlider::of(*field);
    const double stored = sizeValue(model_->settings(), *field);
    // The callback keeps its own copy of the field, so it goes on writing the value this slider
    // was made for.
    slider_ = new design::ParameterSlider(
        kind.label, kind.scale, stored == 0 ? kind.scale.defaultValue() : stored,
        SettingRow::kSliderLabelWidth,
        [this, which = *field](double value, style::ChangePhase) {
            writeSizeValue(*model_, which, value);
        },
        this);
    slider_->setObjectName(kind.label.key);
    // Index 1 lies between the resize row and the sharpening row.
    stack_->insertWidget(1, slider_);
    // A slider that appears on a 0 field stores the default it shows.
    if (stored == 0) writeSizeValue(*model_, *field, kind.scale.defaultValue());
}

}  // namespace palomir::exporting
