/*
 * Offers the wheel events of one window to a handler before the widgets get them, through an event
 * filter on the application. It works between start() and stop() and needs a window, which
 * windowRecorder() can supply. A handler that returns true consumes the event; after a refusal the
 * event's details are kept, so its copies for parent widgets are let through unasked.
 */
#include "palomir/design/scroll_monitor.hpp"

#include <QCoreApplication>
#include <QWheelEvent>
#include <QWidget>

#include "palomir/design/window_anchor.hpp"

namespace palomir::design {

ScrollMonitor::ScrollMonitor(QObject* parent) : QObject(parent) {}

ScrollMonitor::~ScrollMonitor() { stop(); }

void ScrollMonitor::start(Handler handler) {
    // Must come first, since stop() clears handler_.
    stop();
    handler_ = std::move(handler);
    if (auto* app = QCoreApplication::instance()) {
        app->installEventFilter(this);
        started_ = true;
    }
}

void ScrollMonitor::stop() {
    if (started_) {
        if (auto* app = QCoreApplication::instance()) app->removeEventFilter(this);
    }
    started_ = false;
    handler_ = nullptr;
}

WindowAnchor* ScrollMonitor::windowRecorder(QWidget* parent) {
    // The anchor belongs to its parent and may outlive the monitor, hence the guarded pointer.
    QPointer<ScrollMonitor> self(this);
    return new WindowAnchor(
        [self](QWidget* window) {
            if (self) self->setWindow(window);
        },
        [](bool) {}, parent);
}

bool ScrollMonitor::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::Wheel || !started_ || !handler_ || !window_) return false;
    auto* receiver = qobject_cast<QWidget*>(watched);
    // Popups and dialogs are windows of their own, so their wheel events pass.
    if (!receiver || receiver->window() != window_.data()) return false;
    auto& wheel = static_cast<QWheelEvent&>(*event);
    // Qt delivers an ignored wheel event again to each parent, as a copy.
    if (declinedReceiver_ && receiver->isAncestorOf(declinedReceiver_) &&
        wheel.timestamp() == declinedTimestamp_ && wheel.globalPosition() == declinedGlobal_ &&
        wheel.angleDelta() == declinedAngle_ && wheel.pixelDelta() == declinedPixels_)
        return false;
    // The handler may stop or restart this monitor: call a copy.
    Handler handler = handler_;
    if (handler(wheel)) {
        declinedReceiver_ = nullptr;
        return true;
    }
    // Each delivery is a new event object, so the copy is recognised by these values and not by
    // its address.
    declinedReceiver_ = receiver;
    declinedGlobal_ = wheel.globalPosition();
    declinedAngle_ = wheel.angleDelta();
    declinedPixels_ = wheel.pixelDelta();
    declinedTimestamp_ = wheel.timestamp();
    return false;
}

bool isDiscreteScrollWheel(const QWheelEvent& event) {
    return event.type() == QEvent::Wheel && event.phase() == Qt::NoScrollPhase &&
           event.pixelDelta().isNull();
}

}  // namespace palomir::design
