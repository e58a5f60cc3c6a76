#pragma once

// The panels that other tools of the develop screen draw inside the
// inspector, behind the interfaces they are made through: the six custom
// panels an adjustment's `ui_hint` chooses, and the mask and spot lists and
// inspectors of the mask and heal tools. Each custom panel, list and
// inspector has a file of its own. GUI thread.

#include <QWidget>

#include "palomir/develop/mask_inspector.hpp"
#include "palomir/develop/mask_list.hpp"
#include "palomir/develop/spot_inspector.hpp"
#include "palomir/develop/spot_list.hpp"
#include "palomir/v1/adjustment.pb.h"

namespace palomir::style {
class FrameTicker;
}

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
// controls of its own parameters. `ticker` moves the panels' animations.
QWidget* makeAdjustmentPanel(DevelopModel& model, const v1::Adjustment& adjustment, QWidget* parent = nullptr,
                             style::FrameTicker* ticker = nullptr);

// A custom panel: its own controls above or around the generic rows of the
// parameters it does not draw itself.
class CustomPanel : public QWidget {
    Q_OBJECT
  public:
    CustomPanel(PanelKind kind, DevelopModel& model, const v1::Adjustment& adjustment, QWidget* parent = nullptr);
    PanelKind kind() const { return kind_; }
    // The generic rows the panel shows.
    ParameterControls* controls() const { return controls_; }

  protected:
    // For panels that lay out their own controls and set `controls_`.
    CustomPanel(PanelKind kind, QWidget* parent) : QWidget(parent), kind_(kind) {}
    ParameterControls* controls_ = nullptr;

  private:
    PanelKind kind_;
};

}  // namespace palomir::develop
