#pragma once

// The size section of the export settings panel: how large the exported
// pictures are and how strongly they are sharpened for output. Rows: the
// resize menu (original, long edge, short edge, megapixels, percentage),
// which writes only the mode; the value slider of the mode, made when the
// mode comes and removed when it goes (long and short edge share the pixels);
// the sharpening segments. A slider shows its scale's default while its field
// is 0 and writes that default when it appears on a 0 field. A mode, or a
// sharpening, the controls do not offer marks nothing and stays stored until
// the user picks. The section keeps no copy of the settings. GUI thread; the
// model outlives the section.

#include <QPointer>
#include <QWidget>
#include <optional>

#include "palomir/client/localized_text.hpp"
#include "palomir/exporting/export_model.hpp"
#include "palomir/exporting/setting_writes.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/style/slider_scale.hpp"

class QVBoxLayout;

namespace palomir::design {
class ParameterSlider;
class PopUpButton;
class SegmentedControl;
}  // namespace palomir::design

namespace palomir::exporting {

class SettingRow;

// The value slider of one kind of size: its label key, its scale (track over
// the soft range, typed values held to the hard range, the default restored
// by a double click and shown while the field is 0).
struct SizeSlider {
    client::LocalizedText label;
    style::SliderScale scale;

    static SizeSlider of(SizeField field);
};

class ExportSizeSection : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kRowSpacing = 6;

    ExportSizeSection(ExportModel& model, style::FrameTicker& ticker, QWidget* parent = nullptr);

    SettingRow* resizeRow() const { return resizeRow_; }
    design::PopUpButton* resizeButton() const { return resize_; }
    // The slider of the current mode; null when the mode has none.
    design::ParameterSlider* valueSlider() const { return slider_; }
    std::optional<SizeField> sliderField() const { return field_; }
    SettingRow* sharpeningRow() const { return sharpeningRow_; }
    design::SegmentedControl* sharpeningControl() const { return sharpening_; }

  private:
    void refresh();
    void placeSlider(std::optional<SizeField> field);

    QPointer<ExportModel> model_;
    QVBoxLayout* stack_;
    SettingRow* resizeRow_ = nullptr;
    design::PopUpButton* resize_ = nullptr;
    design::ParameterSlider* slider_ = nullptr;
    std::optional<SizeField> field_;
    SettingRow* sharpeningRow_ = nullptr;
    design::SegmentedControl* sharpening_ = nullptr;
};

}  // namespace palomir::exporting
