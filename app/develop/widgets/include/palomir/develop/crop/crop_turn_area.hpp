#pragma once

// The crop tool's pointer layer over the viewport's free area. It takes
// every press there while a crop is loaded and decides what the press does,
// in this order: a handle's square resizes the crop, the frame body moves it,
// and anywhere else a drag turns the crop about the photo's centre, a tenth
// as fast while Alt or Ctrl is held. The crop
// frame itself is painted by `CropOverlay` above it, which lets the pointer
// through; together they are the crop layer. Every change goes into the
// develop model's crop as a live edit; the model commits it when the crop
// tool is left. GUI thread.

#include <QCursor>
#include <QImage>
#include <QPointF>
#include <QRectF>
#include <QWidget>
#include <optional>

#include "palomir/develop/crop_edit.hpp"

namespace palomir::design {
class DragRecognizer;
}

namespace palomir::develop {

class DevelopModel;

class CropTurnArea : public QWidget {
    Q_OBJECT
  public:
    CropTurnArea(DevelopModel& model, QWidget* parent);
    ~CropTurnArea() override;

    DevelopModel& model() const { return model_; }
    // The shown photo, in the parent's coordinates (the same as this widget's geometry).
    void setPhoto(QRectF photo);
    QRectF photo() const { return photo_; }

    // The pointer's direction from the photo's centre, degrees; −90 at first.
    double direction() const { return direction_; }
    // The edges of the frame drag in progress; none while turning or idle.
    std::optional<CropEdit::Edges> dragged() const { return dragged_; }
    bool isTurning() const { return turning_; }

    // The crop frame in this widget's coordinates; empty without a crop.
    QRectF frameInArea() const;

    // Turn pointer `index` (0 … 15) drawn for a display scale: 28 × 28
    // points, hot spot in the centre.
    static QImage turnPointerImage(int index, double scale);
    static QCursor turnPointer(int index, double scale);

  protected:
    void mouseMoveEvent(QMouseEvent* event) override;

  private:
    void dragChanged(QPointF start, QPointF location);
    void dragEnded();
    void updatePointer(QPointF at);
    void updateActive();
    QPointF centre() const;

    DevelopModel& model_;
    QRectF photo_;
    design::DragRecognizer* recognizer_ = nullptr;
    // The crop as the current gesture found it, and what the press took.
    std::optional<CropEdit> start_;
    std::optional<CropEdit::Edges> dragged_;
    bool turning_ = false;
    double startDirection_ = 0;
    double direction_ = -90;
    // Where the turn measures from: the angle and pointer direction at its
    // start, or where the fine-step modifier was last pressed or released.
    double turnAngle_ = 0;
    double turnDirection_ = 0;
    bool fine_ = false;
};

}  // namespace palomir::develop
