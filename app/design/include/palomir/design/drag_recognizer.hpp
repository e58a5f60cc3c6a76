#pragma once

// Recognises a drag on a widget: it begins once the pointer, with the left
// button held, has moved the minimum distance from the press point (with a
// minimum of 0, at the press, which reports the press point); every
// report carries the translation from the press point and the location. A
// release ends it; losing the grab (the widget hidden, its window
// deactivated, the grab taken) cancels it. GUI thread.

#include <QObject>
#include <QPointF>
#include <functional>

class QWidget;

namespace palomir::design {

class DragRecognizer : public QObject {
    Q_OBJECT
  public:
    struct Drag {
        QPointF start;
        QPointF location;
        QPointF translation() const { return location - start; }
    };

    // Watches `target`'s mouse events; `minimumDistance` in points.
    DragRecognizer(QWidget* target, double minimumDistance);

    std::function<void(const Drag&)> changed;
    std::function<void(const Drag&)> ended;
    std::function<void()> cancelled;

    bool isDragging() const { return dragging_; }

    // Whether a pointer moved from `start` to `location` has gone far enough.
    static bool passes(QPointF start, QPointF location, double minimumDistance);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void cancel();

    QWidget* target_;
    double minimumDistance_;
    bool pressed_ = false;
    bool dragging_ = false;
    QPointF start_;
};

}  // namespace palomir::design
