#pragma once

// The file section of the export settings panel: what kind of picture file
// an export writes. Rows, top to bottom: the format (a FormatPicker); the
// quality slider for JPEG and HEIF, or the depth segments for every other
// format value; the colour space menu over the spaces the settings allow;
// the range segments (SDR or HDR), absent for PNG and TIFF; and the HDR note
// while the export would not keep the HDR content a photo's preview showed.
//
// Every control reads one field of the model's settings whenever they change
// and writes it at once (setting_writes.hpp); the section keeps no copy. The
// note fades when the change that brings or takes it was animated (a press
// of a segment), and comes or goes at once otherwise (a pick in the format
// list). GUI thread; the model outlives the section.

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include "palomir/exporting/export_model.hpp"
#include "palomir/style/frame_ticker.hpp"

namespace palomir::design {
class ParameterSlider;
class PopUpButton;
class SegmentedControl;
}  // namespace palomir::design

namespace palomir::exporting {

class FormatPicker;
class HDRNote;
class SettingRow;

class ExportFileSection : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kRowSpacing = 6;

    ExportFileSection(ExportModel& model, QStringList photos, style::FrameTicker& ticker,
                      QWidget* parent = nullptr);

    // Whether the note belongs under the rows: the export writes no HDR
    // rendition and a photo's preview had headroom above 0.
    static bool notePresent(const ExportModel& model, const QStringList& photos);

    FormatPicker* formatPicker() const { return picker_; }
    design::ParameterSlider* qualitySlider() const { return quality_; }
    SettingRow* depthRow() const { return depthRow_; }
    design::SegmentedControl* depthControl() const { return depth_; }
    SettingRow* colorSpaceRow() const { return colorSpaceRow_; }
    design::PopUpButton* colorSpaceButton() const { return colorSpace_; }
    SettingRow* rangeRow() const { return rangeRow_; }
    design::SegmentedControl* rangeControl() const { return range_; }
    HDRNote* note() const { return note_; }

    bool showsQuality() const;
    bool showsDepth() const;
    bool showsRange() const;
    bool showsNote() const;

  private:
    void refresh();

    QPointer<ExportModel> model_;
    QStringList photos_;
    FormatPicker* picker_ = nullptr;
    design::ParameterSlider* quality_ = nullptr;
    SettingRow* depthRow_ = nullptr;
    design::SegmentedControl* depth_ = nullptr;
    SettingRow* colorSpaceRow_ = nullptr;
    design::PopUpButton* colorSpace_ = nullptr;
    SettingRow* rangeRow_ = nullptr;
    design::SegmentedControl* range_ = nullptr;
    HDRNote* note_ = nullptr;
};

}  // namespace palomir::exporting
