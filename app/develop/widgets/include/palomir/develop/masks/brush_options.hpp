#pragma once

// How a drag paints a brush part: the action (paint, erase, move) as a
// segmented control, and the brush of the strokes still to be painted (size,
// feather, flow, auto mask). Neither edits the mask: both set develop-model
// values that the mask overlay reads; size and feather show the brush cursor
// while they are dragged. GUI thread.

#include <QPointer>
#include <QWidget>
#include <array>

#include "palomir/develop/mask_values.hpp"

namespace palomir::style {
class FrameTicker;
}

namespace palomir::design {
class CheckBox;
class ParameterSlider;
class SegmentedControl;
}  // namespace palomir::design

namespace palomir::develop {

class DevelopModel;

// The segment id of an action: "edit", "erase", "move".
QString actionID(PartAction action);

class BrushActions final : public QWidget {
    Q_OBJECT
  public:
    BrushActions(DevelopModel& model, style::FrameTicker& ticker, QWidget* parent = nullptr);
    design::SegmentedControl* segments() const { return segments_; }
    // Reads the model's action again.
    void refresh();

  private:
    QPointer<DevelopModel> model_;
    design::SegmentedControl* segments_;
};

class BrushOptions final : public QWidget {
    Q_OBJECT
  public:
    static constexpr double kLabelWidth = 96;

    explicit BrushOptions(DevelopModel& model, QWidget* parent = nullptr);
    // Size, feather and flow, in that order.
    const std::array<design::ParameterSlider*, 3>& sliders() const { return sliders_; }
    design::CheckBox* autoMask() const { return autoMask_; }
    // Reads the model's brush again.
    void refresh();

  private:
    QPointer<DevelopModel> model_;
    std::array<design::ParameterSlider*, 3> sliders_{};
    design::CheckBox* autoMask_;
};

}  // namespace palomir::develop
