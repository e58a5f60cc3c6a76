#pragma once

// The panels that other tools of the develop screen draw inside the
// inspector, behind the interfaces they are made through: the six custom
// panels an adjustment's `ui_hint` chooses, made here, and the mask and spot
// lists and inspectors of the mask and heal tools. Each custom panel, list
// and inspector has a file of its own. GUI thread.

#include <QWidget>

#include "palomir/develop/custom_panel.hpp"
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

// The block's content for the adjustment: its custom panel or the generic
// controls of its own parameters. `ticker` moves the panels' animations.
QWidget* makeAdjustmentPanel(DevelopModel& model, const v1::Adjustment& adjustment, QWidget* parent = nullptr,
                             style::FrameTicker* ticker = nullptr);

}  // namespace palomir::develop
