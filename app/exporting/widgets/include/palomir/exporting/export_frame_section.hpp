#pragma once

// The frame section of the export settings panel: whether the pictures get
// a band or a border, and while a frame is set its tone and the capture
// information it carries. The frame is read and written whole through the
// model's frame: none removes it with its tone and information; band or
// border keeps the frame in force or starts one in white with unspecified
// information. Tone and information write into the frame in force only. A
// pressed segment writes its value again even when it is the one shown. The
// section keeps no copy of the settings. GUI thread; the model outlives it.

#include <QPointer>
#include <QWidget>

#include "palomir/exporting/export_model.hpp"
#include "palomir/style/frame_ticker.hpp"

namespace palomir::design {
class SegmentedControl;
}

namespace palomir::exporting {

class SettingRow;

class ExportFrameSection : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kRowSpacing = 6;

    ExportFrameSection(ExportModel& model, style::FrameTicker& ticker, QWidget* parent = nullptr);

    SettingRow* frameRow() const { return frameRow_; }
    design::SegmentedControl* frameControl() const { return frame_; }
    SettingRow* toneRow() const { return toneRow_; }
    design::SegmentedControl* toneControl() const { return tone_; }
    SettingRow* infoRow() const { return infoRow_; }
    design::SegmentedControl* infoControl() const { return info_; }

  private:
    void refresh();

    QPointer<ExportModel> model_;
    SettingRow* frameRow_ = nullptr;
    design::SegmentedControl* frame_ = nullptr;
    SettingRow* toneRow_ = nullptr;
    design::SegmentedControl* tone_ = nullptr;
    SettingRow* infoRow_ = nullptr;
    design::SegmentedControl* info_ = nullptr;
};

}  // namespace palomir::exporting
