/*
 * Turns the left-button mouse events of one widget into a drag, reported through the changed,
 * ended and cancelled callbacks. It watches the target as an event filter and keeps two flags:
 * pressed_ from press to release, and dragging_ once the pointer has gone far enough. A press that
 * never became a drag closes without a callback.
 */
#include "palomir/design/drag_recognizer.hpp"

#include <QMouseEvent>
#include <QWidget>
#include <cmath>

namespace palomir::design {

DragRecognizer::DragRecognizer(QWidget* target, double minimumDistance)
    : QObject(target), target_(target), minimumDistance_(minimumDistance) {
    target->installEventFilter(this);
}

bool DragRecognizer::passes(QPointF start, QPointF location, double minimumDistance) {
    const QPointF d = location - start;
    return std::hypot(d.x(), d.y()) >= minimumDistance;
}

bool DragRecognizer::eventFilter(QObject* watched, QEvent* event) {
    if (watched != target_) return false;
    switch (event->type()) {
        // A second press within the double-click interval arrives as a
        // double click instead; it is a press like any other.
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton) break;
            // A drag still open here has not seen its release, so it is closed first. cancel()
            // also clears pressed_, so it has to run before the flag is set again.
            if (dragging_) cancel();
            pressed_ = true;
            start_ = mouse->position();
            // Without a minimum distance the press itself begins the drag.
            if (passes(start_, start_, minimumDistance_)) {
                dragging_ = true;
                if (changed) changed(Drag{start_, start_});
            }
            break;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (!pressed_ || !(mouse->buttons() & Qt::LeftButton)) break;
            const Drag drag{start_, mouse->position()};
            // The distance counts only until the drag begins: with a minimum of 10, a move by (6,
            // 8) starts it, and coming back to within 3 still reports changes.
            if (!dragging_ && !passes(start_, drag.location, minimumDistance_)) break;
            dragging_ = true;
            if (changed) changed(drag);
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() != Qt::LeftButton || !pressed_) break;
            pressed_ = false;
            if (dragging_) {
                dragging_ = false;
                if (ended) ended(Drag{start_, mouse->position()});
            }
            break;
        }
        case QEvent::UngrabMouse:
        case QEvent::Hide:
        case QEvent::WindowDeactivate:
        case QEvent::ParentChange:
            cancel();
            break;
        default:
            break;
    }
    return false;
}

// Both flags are cleared before the callback runs, so a callback that hides the target comes back
// here and finds nothing left to cancel.
void DragRecognizer::cancel() {
    pressed_ = false;
    if (!dragging_) return;
    dragging_ = false;
    if (cancelled) cancelled();
}

}  // namespace palomir::design
