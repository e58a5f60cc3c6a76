#pragma once

// The panels that other tools of the develop screen draw inside the
// inspector, behind the interfaces they are made through: the six custom
// panels an adjustment's `ui_hint` chooses, and the mask and spot lists and
// inspectors of the mask and heal tools. Until those tools draw their own,
// a custom panel shows the generic controls of its adjustment, and the mask
// and spot panels are empty cards. GUI thread.

#include <QWidget>

#include "palomir/v1/adjustment.pb.h"

namespace palomir::develop {

class DevelopModel;
class ParameterControls;

// What an adjustment block shows under its header.
enum class PanelKind { whiteBalance, hsl, grading, curves, lut, lensCorrection, generic };

// The panel a `ui_hint` chooses, by exact, case-sensitive comparison of the
// whole text; every other text, the empty text included, gives the generic
// controls.
PanelKind panelKind(const std::string& uiHint);

// The block's content for the adjustment: its custom panel or the generic
// controls of its own parameters.
QWidget* makeAdjustmentPanel(DevelopModel& model, const v1::Adjustment& adjustment, QWidget* parent = nullptr);

// A custom panel that shows, for now, the generic controls of its
// adjustment's parameters.
class CustomPanel : public QWidget {
    Q_OBJECT
  public:
    CustomPanel(PanelKind kind, DevelopModel& model, const v1::Adjustment& adjustment, QWidget* parent = nullptr);
    PanelKind kind() const { return kind_; }
    ParameterControls* controls() const { return controls_; }

  private:
    PanelKind kind_;
    ParameterControls* controls_;
};

class WhiteBalancePanel final : public CustomPanel {
    Q_OBJECT
  public:
    WhiteBalancePanel(DevelopModel& model, const v1::Adjustment& adjustment, QWidget* parent = nullptr)
        : CustomPanel(PanelKind::whiteBalance, model, adjustment, parent) {}
};

class HSLPanel final : public CustomPanel {
    Q_OBJECT
  public:
    HSLPanel(DevelopModel& model, const v1::Adjustment& adjustment, QWidget* parent = nullptr)
        : CustomPanel(PanelKind::hsl, model, adjustment, parent) {}
};

class GradingPanel final : public CustomPanel {
    Q_OBJECT
  public:
    GradingPanel(DevelopModel& model, const v1::Adjustment& adjustment, QWidget* parent = nullptr)
        : CustomPanel(PanelKind::grading, model, adjustment, parent) {}
};

class CurvesPanel final : public CustomPanel {
    Q_OBJECT
  public:
    CurvesPanel(DevelopModel& model, const v1::Adjustment& adjustment, QWidget* parent = nullptr)
        : CustomPanel(PanelKind::curves, model, adjustment, parent) {}
};

class LutPanel final : public CustomPanel {
    Q_OBJECT
  public:
    LutPanel(DevelopModel& model, const v1::Adjustment& adjustment, QWidget* parent = nullptr)
        : CustomPanel(PanelKind::lut, model, adjustment, parent) {}
};

class LensCorrectionPanel final : public CustomPanel {
    Q_OBJECT
  public:
    LensCorrectionPanel(DevelopModel& model, const v1::Adjustment& adjustment, QWidget* parent = nullptr)
        : CustomPanel(PanelKind::lensCorrection, model, adjustment, parent) {}
};

// The mask and heal tools' panels, made with the develop model; each holds
// its place in the inspector until its tool draws it.
class ToolPanelStub : public QWidget {
    Q_OBJECT
  public:
    ToolPanelStub(DevelopModel& model, int minimumHeight, QWidget* parent = nullptr);
    DevelopModel& model() const { return model_; }

  private:
    DevelopModel& model_;
};

class MaskList final : public ToolPanelStub {
    Q_OBJECT
  public:
    explicit MaskList(DevelopModel& model, QWidget* parent = nullptr) : ToolPanelStub(model, 120, parent) {}
};

class MaskInspector final : public ToolPanelStub {
    Q_OBJECT
  public:
    explicit MaskInspector(DevelopModel& model, QWidget* parent = nullptr) : ToolPanelStub(model, 80, parent) {}
};

class SpotList final : public ToolPanelStub {
    Q_OBJECT
  public:
    explicit SpotList(DevelopModel& model, QWidget* parent = nullptr) : ToolPanelStub(model, 120, parent) {}
};

class SpotInspector final : public ToolPanelStub {
    Q_OBJECT
  public:
    explicit SpotInspector(DevelopModel& model, QWidget* parent = nullptr) : ToolPanelStub(model, 80, parent) {}
};

}  // namespace palomir::develop
