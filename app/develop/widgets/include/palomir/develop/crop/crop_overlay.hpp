#pragma once

// The crop frame over the shown photo while the crop tool is active: the
// photo dimmed outside the crop, a fine grid and a thirds grid inside it, the
// frame line and its eight handles. It lets the pointer through to the crop
// turn area beneath, which decides what a press takes. While guide drawing
// is on it shows the guide overlay in the frame's place instead, which takes
// the pointer itself. A tool overlay like the other tools' layers. GUI thread.

#include <QRegion>

#include "palomir/develop/parts/tool_overlay.hpp"

namespace palomir::develop {

class GuideOverlay;

class CropOverlay : public ToolOverlay {
    Q_OBJECT
  public:
    CropOverlay(DevelopModel& model, QWidget* parent);

    GuideOverlay* guides() const { return guides_; }
    // The frame gives no help of its own: the turn area beneath takes the pointer.
    QString helpAt(QPointF at) const override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void follow();
    // The whole layer while the frame is drawn (the dimming covers what lies
    // outside it), nothing while the guides stand in its place.
    QRegion drawnRegion() const override;
    bool previewsRing() const override { return false; }
    bool drawsFrame() const;

    GuideOverlay* guides_ = nullptr;
};

}  // namespace palomir::develop
