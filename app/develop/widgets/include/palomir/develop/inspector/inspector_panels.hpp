#pragma once

// Where the inspector gets an adjustment's panel: one of the six custom
// panels its `ui_hint` chooses (what they are made from is in
// custom_panel.hpp, each panel in a file of its own), or the generic controls
// of its parameters. GUI thread.

#include <QWidget>

#include "palomir/v1/adjustment.pb.h"

namespace palomir::style {
class FrameTicker;
}

namespace palomir::develop {

class DevelopModel;

// The block's content for the adjustment: its custom panel or the generic
// controls of its own parameters. `ticker` moves the panels' animations.
QWidget* makeAdjustmentPanel(DevelopModel& model, const v1::Adjustment& adjustment,
                             QWidget* parent = nullptr, style::FrameTicker* ticker = nullptr);

}  // namespace palomir::develop
