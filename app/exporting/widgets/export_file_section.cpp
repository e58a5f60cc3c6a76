/*
 * Builds the controls for format, quality, depth, colour space and range and keeps them in step
 * with an ExportModel. The controls write to the model through the functions of setting_writes.
 * The model's settingsChanged and headroomsChanged signals lead to refresh(), which brings the
 * values up to date, hides what the format does not use and lets the HDR note enter or leave. The
 * rows are created once in the constructor, so a change of format only changes their visibility.
 */
#include "palomir/exporting/export_file_section.hpp"

#include <QVBoxLayout>

#include "palomir/design/parameter_slider.hpp"
#include "palomir/design/pop_up_button.hpp"
#include "palomir/design/segmented_control.hpp"
#include "palomir/exporting/color_space_choice.hpp"
#include "palomir/exporting/export_text.hpp"
#include "palomir/exporting/footer_row.hpp"
#include "palomir/exporting/format_picker.hpp"
#include "palomir/exporting/hdr_note.hpp"
#include "palomir/exporting/setting_row.hpp"
#include "palomir/exporting/setting_writes.hpp"
#include "palomir/style/motion.hpp"

namespace palomir::exporting {

namespace v1 = palomir::v1;

namespace {

// Built on first use and then shared, so the returned reference stays valid.
const style::SliderScale& qualityScale() {
    static const style::SliderScale scale({1, 100}, {1, 100}, 90, 1, style::SliderScale::Unit::none,
                                          style::SliderScale::Spacing::linear);
    return scale;
}

// The segments, the selection getter and the press handler all take their ids from here, so they
// agree on the text.
QString depthID(DepthChoice choice) {
    return choice == DepthChoice::sixteen ? QStringLiteral("16") : QStringLiteral("8");
}

QString rangeID(RangeChoice choice) {
    return choice == RangeChoice::hdr ? QStringLiteral("hdr") : QStringLiteral("sdr");
}

// Each item's id is the number of the enum value as text; the pop-up's handler turns it back with
// toInt(). The choices depend on the settings, so the list has to be built again when those
// change.
std::vector<design::PopUpSection> colorSpaceSections(const v1::ExportSettings& settings) {
    design::PopUpSection section;
    for (const ColorSpaceChoice& choice : ColorSpaceChoice::choices(settings)) {
        section.items.push_back({QString::number(int(choice.space)), choice.title.resolved()});
    }
    return {section};
}

// The lossless formats get the "unsupported" text, every other format the "off" text.
client::LocalizedText noteText(const v1::ExportSettings& settings) {
    return exportText(isLosslessFormat(settings.format()) ? QStringLiteral("export.hdr.unsupported")
                                                          : QStringLiteral("export.hdr.off"));
}

}  // namespace

ExportFileSection::ExportFileSection(ExportModel& model, QStringList photos,
                                     style::FrameTicker& ticker, QWidget* parent)
    : QWidget(parent), model_(&model), photos_(std::move(photos)) {
    setObjectName(QStringLiteral("exportFileSection"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kRowSpacing);

    auto* formatRow = new SettingRow(exportText(QStringLiteral("export.format")), this);
    picker_ =
        new FormatPicker([this] { return formatChoice(model_->settings().format()); },
                         [this](FormatChoice choice) { writeFormat(*model_, choice); }, formatRow);
    formatRow->addControl(picker_);
    formatRow->addSpacer();
    stack->addWidget(formatRow);

    // The handler ignores the change phase, so each value the slider reports is written, whatever
    // its phase.
    quality_ = new design::ParameterSlider(
        exportText(QStringLiteral("export.quality")), qualityScale(),
        double(model.settings().quality()), SettingRow::kSliderLabelWidth,
        [this](double value, style::ChangePhase) { writeQuality(*model_, value); }, this);
    stack->addWidget(quality_);

    depthRow_ = new SettingRow(exportText(QStringLiteral("export.depth")), this);
    std::vector<design::SegmentOption> depths;
    depths.reserve(kAllDepthChoices.size());
    for (DepthChoice choice : kAllDepthChoices) {
        depths.push_back({depthID(choice),
                          exportLine("export.bits %lld", {std::int64_t(bits(choice))}).resolved(),
                          {}});
    }
    // Reads its selection from the model through the getter. In the handler, any id other than the
    // one for sixteen bits counts as eight.
    depth_ = new design::SegmentedControl(
        std::move(depths),
        [this] { return depthID(depthChoice(model_->settings().bits_per_channel())); },
        [this](const QString& id) {
            writeDepth(*model_, id == depthID(DepthChoice::sixteen) ? DepthChoice::sixteen
                                                                    : DepthChoice::eight);
        },
        false, ticker, depthRow_);
    depthRow_->addControl(depth_);
    depthRow_->addSpacer();
    stack->addWidget(depthRow_);

    colorSpaceRow_ = new SettingRow(exportText(QStringLiteral("export.colorSpace")), this);
    // Unlike the segmented controls it has no getter: it is handed its items and selection here,
    // and refresh() must hand it both again.
    colorSpace_ = new design::PopUpButton(
        colorSpaceSections(model.settings()), QString::number(int(model.settings().color_space())),
        [this](const QString& id) { writeColorSpace(*model_, v1::ExportColorSpace(id.toInt())); },
        colorSpaceRow_);
    colorSpaceRow_->addControl(colorSpace_);
    colorSpaceRow_->addSpacer();
    stack->addWidget(colorSpaceRow_);

    rangeRow_ = new SettingRow(exportText(QStringLiteral("export.range")), this);
    // The range names are shown as written.
    range_ = new design::SegmentedControl(
        {{rangeID(RangeChoice::sdr), QStringLiteral("SDR"), {}},
         {rangeID(RangeChoice::hdr), QStringLiteral("HDR"), {}}},
        [this] { return rangeID(rangeChoice(model_->settings())); },
        [this](const QString& id) {
            writeRange(*model_,
                       id == rangeID(RangeChoice::hdr) ? RangeChoice::hdr : RangeChoice::sdr);
        },
        false, ticker, rangeRow_);
    rangeRow_->addControl(range_);
    rangeRow_->addSpacer();
    stack->addWidget(rangeRow_);

    // Created with a text but not entered yet; whether it shows is decided by refresh().
    note_ = new HDRNote(noteText(model.settings()), ticker, this);
    stack->addWidget(note_);

    connect(&model, &ExportModel::settingsChanged, this, &ExportFileSection::refresh);
    // The note depends on the photos as well as on the settings, so a change of headrooms
    // refreshes the section too.
    connect(&model, &ExportModel::headroomsChanged, this, &ExportFileSection::refresh);
    // Comes last because it uses every control made above, and it sets their first visibility.
    refresh();
}

// True when the export writes no HDR although at least one of the photos has it.
bool ExportFileSection::notePresent(const ExportModel& model, const QStringList& photos) {
    // The photos are looked at only when the export writes no HDR rendition.
    if (model.hdrApplies()) return false;
    return model.anyHDR(std::vector<QString>(photos.begin(), photos.end()));
}

void ExportFileSection::refresh() {
    // Without a model the controls keep what they last showed.
    if (!model_) return;
    const v1::ExportSettings& settings = model_->settings();
    picker_->refresh();

    const bool lossy = isLossyFormat(settings.format());
    // A hidden slider keeps its old value; it is brought up to date here before it is shown again.
    if (lossy) quality_->setValue(double(settings.quality()));
    quality_->setVisible(lossy);
    // Quality and depth take turns: JPEG and HEIF show quality, every other format shows depth.
    depthRow_->setVisible(!lossy);
    depth_->selectionChanged();

    // The items go in before the selection, so that the selection names an entry of the current
    // list.
    colorSpace_->setSections(colorSpaceSections(settings));
    colorSpace_->setSelection(QString::number(int(settings.color_space())));

    // Hidden for PNG and TIFF only. A format that is neither lossy nor lossless here shows both
    // depth and range.
    rangeRow_->setVisible(!isLosslessFormat(settings.format()));
    range_->selectionChanged();

    // A change inside an animation (a segment's press) fades the note.
    const std::optional<style::MotionCurve> motion = style::currentMotion();
    if (notePresent(*model_, photos_)) {
        // Set even while the note is showing, because going from JPEG to PNG changes the reason it
        // gives.
        note_->setText(noteText(settings));
        // Entering only when absent, and leaving below only when present, keeps repeated refreshes
        // from starting the note's animation again.
        if (!note_->isPresent()) note_->enter(motion);
    } else if (note_->isPresent()) {
        note_->leave(motion);
    }
}

// isHidden() reports the widget's own flag, whereas isVisible() is also false while a parent is
// not shown. The answers therefore hold before the page is on screen.
bool ExportFileSection::showsQuality() const { return !quality_->isHidden(); }
bool ExportFileSection::showsDepth() const { return !depthRow_->isHidden(); }
bool ExportFileSection::showsRange() const { return !rangeRow_->isHidden(); }
bool ExportFileSection::showsNote() const { return note_->isPresent(); }

}  // namespace palomir::exporting
