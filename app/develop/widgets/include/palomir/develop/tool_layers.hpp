#pragma once

// The on-photo layers and option bars of the mask, heal and crop tools, as
// the develop viewport hosts them: each is made with the develop model and
// laid over its rectangle by the viewport. These are placeholders that draw
// nothing and take no input, until the tools' own views replace them behind
// the same constructors; the crop frame, turn area and mask
// overlay have theirs. GUI thread.

#include <QRectF>
#include <QWidget>

// The crop tool: the frame over the photo, the pointer layer around it and the options panel.
#include "palomir/develop/crop_options.hpp"
#include "palomir/develop/crop_overlay.hpp"
#include "palomir/develop/crop_turn_area.hpp"
// The mask tool: the layer over the photo.
#include "palomir/develop/mask_overlay.hpp"

namespace palomir::develop {

class DevelopModel;

class ToolLayer : public QWidget {
    Q_OBJECT
  public:
    ToolLayer(DevelopModel& model, QWidget* parent);
    DevelopModel& model() const { return model_; }

  private:
    DevelopModel& model_;
};

// Over the visible picture rectangle.
class HealOverlay : public ToolLayer {
    Q_OBJECT
  public:
    using ToolLayer::ToolLayer;
};
// At the bottom of the free rectangle.
class HealOptions : public ToolLayer {
    Q_OBJECT
  public:
    using ToolLayer::ToolLayer;
};

}  // namespace palomir::develop
