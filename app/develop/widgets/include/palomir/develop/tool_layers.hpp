#pragma once

// The on-photo layers and option bars of the mask, heal and crop tools, as
// the develop viewport hosts them: each is made with the develop model and
// laid over its rectangle by the viewport. These are placeholders that draw
// nothing and take no input, until the tools' own views replace them behind
// the same constructors. GUI thread.

#include <QRectF>
#include <QWidget>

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
class MaskOverlay : public ToolLayer {
    Q_OBJECT
  public:
    using ToolLayer::ToolLayer;
};
class HealOverlay : public ToolLayer {
    Q_OBJECT
  public:
    using ToolLayer::ToolLayer;
};
class CropOverlay : public ToolLayer {
    Q_OBJECT
  public:
    using ToolLayer::ToolLayer;
};
// Over the free rectangle, around the photo.
class CropTurnArea : public ToolLayer {
    Q_OBJECT
  public:
    using ToolLayer::ToolLayer;
    void setPhoto(QRectF photo) { photo_ = photo; }
    QRectF photo() const { return photo_; }

  private:
    QRectF photo_;
};
// At the bottom of the free rectangle.
class HealOptions : public ToolLayer {
    Q_OBJECT
  public:
    using ToolLayer::ToolLayer;
};
class CropOptions : public ToolLayer {
    Q_OBJECT
  public:
    using ToolLayer::ToolLayer;
};

}  // namespace palomir::develop
