#pragma once

// What the six custom panels of the inspector are made from: the kinds an
// adjustment's `ui_hint` chooses among, and the panel that shows the generic
// rows of the parameters it does not draw itself. GUI thread.

#include <QWidget>
#include <string>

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

// A custom panel: its own controls above or around the generic rows of the
// parameters it does not draw itself.
class CustomPanel : public QWidget {
    Q_OBJECT
  public:
    CustomPanel(PanelKind kind, DevelopModel& model, const v1::Adjustment& adjustment,
                QWidget* parent = nullptr);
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
