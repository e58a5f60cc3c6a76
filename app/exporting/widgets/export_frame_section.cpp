/*
 * Offers three rows of segmented controls for the picture frame of an export: its shape, its tone
 * and its info. No copy of the frame is kept here: each control reads the model through its first
 * callback and writes a whole frame back through its second. A settings change then leads to
 * refresh(), which updates the selections and hides the tone and info rows while there is no
 * frame.
 */
#include "palomir/exporting/export_frame_section.hpp"

#include <QVBoxLayout>

#include "palomir/design/segmented_control.hpp"
#include "palomir/exporting/choice_options.hpp"
#include "palomir/exporting/export_choices.hpp"
#include "palomir/exporting/export_text.hpp"
#include "palomir/exporting/setting_row.hpp"

namespace palomir::exporting {

namespace v1 = palomir::v1;

namespace {

// Uses the number of the enum value as the segment's id, so a choice with the value 2 becomes "2",
// and id.toInt() in the callbacks turns it back into the same choice.
template <typename Choice>
QString idOf(Choice choice) {
    return QString::number(int(choice));
}

}  // namespace

ExportFrameSection::ExportFrameSection(ExportModel& model, style::FrameTicker& ticker,
                                       QWidget* parent)
    : QWidget(parent), model_(&model) {
    setObjectName(QStringLiteral("exportFrameSection"));
    auto* stack = new QVBoxLayout(this);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(kRowSpacing);

    frameRow_ = new SettingRow(exportText(QStringLiteral("export.frame")), this);
    frame_ = new design::SegmentedControl(
        optionsOf(kAllFrameChoices),
        [this] {
            const std::optional<v1::PictureFrame> frame = model_->frame();
            // No frame is a choice of its own, so the empty optional is passed on and not replaced
            // by a default shape.
            return idOf(frameChoice(frame ? std::optional(frame->shape()) : std::nullopt));
        },
        [this](const QString& id) {
            const std::optional<v1::FrameShape> picked = shape(FrameChoice(id.toInt()));
            // A choice without a shape removes the whole frame. Tone and info go with it, so the
            // next shape picked starts from the defaults below.
            if (!picked) {
                model_->setFrame(std::nullopt);
                return;
            }
            v1::PictureFrame frame;
            // A change of shape keeps the tone and info of the present frame; only a frame made
            // from nothing gets the defaults.
            if (const std::optional<v1::PictureFrame> current = model_->frame()) {
                frame = *current;
            } else {
                frame.set_tone(v1::FRAME_TONE_WHITE);
                frame.set_info(v1::FRAME_INFO_UNSPECIFIED);
            }
            frame.set_shape(*picked);
            model_->setFrame(frame);
        },
        false, ticker, frameRow_);
    frameRow_->addControl(frame_);
    frameRow_->addSpacer();
    stack->addWidget(frameRow_);

    toneRow_ = new SettingRow(exportText(QStringLiteral("export.frame.tone")), this);
    tone_ = new design::SegmentedControl(
        optionsOf(kAllToneChoices),
        [this] {
            const std::optional<v1::PictureFrame> frame = model_->frame();
            return idOf(toneChoice(frame ? std::optional(frame->tone()) : std::nullopt));
        },
        [this](const QString& id) {
            std::optional<v1::PictureFrame> frame = model_->frame();
            // Tone belongs to an existing frame. Without one there is nothing to change, and
            // picking a tone must not create a frame.
            if (!frame) return;
            frame->set_tone(tone(ToneChoice(id.toInt())));
            model_->setFrame(frame);
        },
        false, ticker, toneRow_);
    toneRow_->addControl(tone_);
    toneRow_->addSpacer();
    stack->addWidget(toneRow_);

    infoRow_ = new SettingRow(exportText(QStringLiteral("export.frame.info")), this);
    info_ = new design::SegmentedControl(
        optionsOf(kAllFrameInfoChoices),
        [this] {
            const std::optional<v1::PictureFrame> frame = model_->frame();
            return idOf(frameInfoChoice(frame ? std::optional(frame->info()) : std::nullopt));
        },
        [this](const QString& id) {
            std::optional<v1::PictureFrame> frame = model_->frame();
            if (!frame) return;
            // Changes one field in a copy and sends the whole frame back, so shape and tone stay
            // as they were.
            frame->set_info(info(FrameInfoChoice(id.toInt())));
            model_->setFrame(frame);
        },
        false, ticker, infoRow_);
    infoRow_->addControl(info_);
    infoRow_->addSpacer();
    stack->addWidget(infoRow_);

    connect(&model, &ExportModel::settingsChanged, this, &ExportFrameSection::refresh);
    refresh();
}

// All three controls are told, even those in hidden rows, so a row that appears again shows the
// right segment.
void ExportFrameSection::refresh() {
    if (!model_) return;
    const bool framed = model_->frame().has_value();
    toneRow_->setVisible(framed);
    infoRow_->setVisible(framed);
    frame_->selectionChanged();
    tone_->selectionChanged();
    info_->selectionChanged();
}

}  // namespace palomir::exporting
