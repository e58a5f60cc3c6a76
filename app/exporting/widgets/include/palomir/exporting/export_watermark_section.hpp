#pragma once

// The watermark section of the export settings panel: whether the pictures
// carry a text or a picture watermark, the text and its colour or the
// picture file, where it sits and its size, inset and opacity. The watermark
// is read and written whole through the model's watermark, and only the kind
// control creates or removes it: none removes it; text or picture builds the
// default text watermark with an empty content of that kind, carrying the
// place, size, inset, opacity and colour of the one in force over. Pressing
// the kind that is already shown changes nothing, so a typed text or a
// chosen picture is never lost to a stray press. Picture opens the file
// chooser at once. Every other control writes into the watermark in force
// only. The section keeps no copy of the settings. GUI thread; the model
// outlives it.

#include <QPointer>
#include <QWidget>

#include "palomir/client/task.hpp"
#include "palomir/exporting/export_choices.hpp"
#include "palomir/exporting/export_model.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/style/slider_scale.hpp"

namespace palomir::design {
class ElidedLabel;
class OpenPanel;
class ParameterSlider;
class SecondaryButton;
class SegmentedControl;
class TextField;
}  // namespace palomir::design

namespace palomir::exporting {

class AnchorPicker;
class SettingRow;

class ExportWatermarkSection : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kRowSpacing = 6;

    // The picture file types the chooser offers, in both letter cases.
    static QStringList pictureExtensions();
    static style::SliderScale sizeScale();
    static style::SliderScale insetScale();
    static style::SliderScale opacityScale();

    ExportWatermarkSection(ExportModel& model, style::FrameTicker& ticker,
                           QWidget* parent = nullptr);
    ~ExportWatermarkSection() override;

    // What the kind control does for a press of `choice`.
    void pickKind(WatermarkChoice choice);
    // Runs the picture chooser; a chosen file is stored as a plain path.
    void choosePicture();

    SettingRow* kindRow() const { return kindRow_; }
    design::SegmentedControl* kindControl() const { return kind_; }
    SettingRow* pictureRow() const { return pictureRow_; }
    design::ElidedLabel* pictureName() const { return pictureName_; }
    design::SecondaryButton* chooseButton() const { return choose_; }
    design::OpenPanel* openPanel() const { return panel_; }
    SettingRow* textRow() const { return textRow_; }
    design::TextField* textField() const { return text_; }
    SettingRow* colorRow() const { return colorRow_; }
    design::SegmentedControl* colorControl() const { return color_; }
    SettingRow* placeRow() const { return placeRow_; }
    AnchorPicker* anchorPicker() const { return anchor_; }
    design::ParameterSlider* sizeSlider() const { return size_; }
    design::ParameterSlider* insetSlider() const { return inset_; }
    design::ParameterSlider* opacitySlider() const { return opacity_; }

  private:
    void refresh();
    void showPictureName(const QString& path);
    // Changes the watermark in force and writes it back whole; nothing
    // without one.
    template <typename F>
    void change(F edit);
    client::Task<> runChooser();

    QPointer<ExportModel> model_;
    SettingRow* kindRow_ = nullptr;
    design::SegmentedControl* kind_ = nullptr;
    SettingRow* pictureRow_ = nullptr;
    design::ElidedLabel* pictureName_ = nullptr;
    design::SecondaryButton* choose_ = nullptr;
    design::OpenPanel* panel_ = nullptr;
    SettingRow* textRow_ = nullptr;
    design::TextField* text_ = nullptr;
    SettingRow* colorRow_ = nullptr;
    design::SegmentedControl* color_ = nullptr;
    SettingRow* placeRow_ = nullptr;
    AnchorPicker* anchor_ = nullptr;
    design::ParameterSlider* size_ = nullptr;
    design::ParameterSlider* inset_ = nullptr;
    design::ParameterSlider* opacity_ = nullptr;
    // Last, so that a running chooser is cancelled first.
    client::TaskScope tasks_;
};

}  // namespace palomir::exporting
