#pragma once

// The crop frame over the shown photo while the crop tool is active: the
// photo dimmed outside the crop, a fine grid and a thirds grid inside it, the
// frame line and its eight handles. It lets the pointer through to the crop
// turn area beneath, which decides what a press takes. While guide drawing
// is on it shows the guide overlay in the frame's place instead, which takes
// the pointer itself. GUI thread.

#include <QWidget>

namespace palomir::develop {

class DevelopModel;
class GuideOverlay;

class CropOverlay : public QWidget {
    Q_OBJECT
  public:
    CropOverlay(DevelopModel& model, QWidget* parent);

    DevelopModel& model() const { return model_; }
    GuideOverlay* guides() const { return guides_; }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void follow();

    DevelopModel& model_;
    GuideOverlay* guides_ = nullptr;
};

}  // namespace palomir::develop
