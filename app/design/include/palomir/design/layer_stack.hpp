#pragma once

// Overlays: every child widget gets the stack's full rectangle; the z-order
// is the children's (`raise()`). GUI thread.

#include <QWidget>

namespace palomir::design {

class LayerStack : public QWidget {
    Q_OBJECT
  public:
    explicit LayerStack(QWidget* parent = nullptr);

  protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void layOut();
};

}  // namespace palomir::design
