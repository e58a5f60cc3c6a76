/*
 * Turns Ctrl with the wheel and native zoom gestures into one kind of run: a start point, a
 * growing magnification and an end. Both inputs meet in change(), which opens a run when none is
 * active and reports the total factor since its start. A native run has its own end event, while a
 * wheel run ends on Ctrl's release, on a plain wheel event or after an idle time. All these ways
 * lead through end(), which reports a run's end once.
 */
#include "palomir/library/pinch_gesture.hpp"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QNativeGestureEvent>
#include <QWheelEvent>
#include <cmath>

namespace palomir::library {

PinchGesture::PinchGesture(client::Clock& clock, OnChange onChange, OnEnd onEnd, QObject* parent)
    : QObject(parent), clock_(clock), onChange_(std::move(onChange)), onEnd_(std::move(onEnd)) {}

// Stops the timer and the application-wide filter, both of which refer to this object. A run still
// active is dropped without calling onEnd_.
PinchGesture::~PinchGesture() {
    stopIdle();
    if (filtering_ && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
}

bool PinchGesture::handleWheel(const QWheelEvent& event) {
    if (!(event.modifiers() & Qt::ControlModifier)) {
        // A plain wheel event means Ctrl is up: the run is over.
        if (isActive() && source_ == Source::wheel) end();
        return false;
    }
    // A notched wheel gives angle steps of 120; a touchpad without angles
    // gives pixels, counted the same.
    const QPoint angle = event.angleDelta();
    const QPoint pixels = event.pixelDelta();
    // The first nonzero value counts, angles before pixels and vertical before horizontal. If all
    // are zero the factor is 1, which leaves the size alone but still keeps the run going.
    const int delta = angle.y() != 0    ? angle.y()
                      : angle.x() != 0  ? angle.x()
                      : pixels.y() != 0 ? pixels.y()
                                        : pixels.x();
    // The exponent makes turns add up: kNotchDelta multiplies by kNotchFactor once, half of it by
    // the square root, and the same turn backwards undoes it.
    change(event.position(), std::pow(kNotchFactor, double(delta) / kNotchDelta), Source::wheel);
    return true;
}

bool PinchGesture::handleNativeGesture(const QNativeGestureEvent& event) {
    switch (event.gestureType()) {
        case Qt::BeginNativeGesture:
            if (isActive()) end();
            return false;
        case Qt::ZoomNativeGesture:
            // The event carries the change since the previous one.
            change(event.position(), 1 + event.value(), Source::native);
            return true;
        case Qt::EndNativeGesture:
            if (isActive() && source_ == Source::native) {
                end();
                return true;
            }
            return false;
        default:
            return false;
    }
}

void PinchGesture::change(QPointF at, double factor, Source source) {
    // A run belongs to one source, so onEnd_ for the old run comes before the first onChange_ of
    // the new one.
    if (isActive() && source_ != source) end();
    if (!isActive()) {
        start_ = at;
        source_ = source;
        magnification_ = 1;
        if (source == Source::wheel && !filtering_ && QCoreApplication::instance()) {
            // Ctrl's release may reach any widget: listen application-wide
            // while the run lasts.
            QCoreApplication::instance()->installEventFilter(this);
            filtering_ = true;
        }
    }
    // Factors multiply, so two steps of 1.1 give 1.21. A zero, negative or non-finite factor is
    // skipped, since it would spoil the total for the rest of the run.
    if (std::isfinite(factor) && factor > 0) magnification_ *= factor;
    if (source == Source::wheel) restartIdle();
    // Copied before the call, because the callback may end the run and reset both members.
    const QPointF start = *start_;
    const double magnification = magnification_;
    if (onChange_) onChange_(start, magnification);
}

// The state is cleared before onEnd_ runs, so the callback finds no active run and may start a new
// one. A call without an active run only tidies up.
void PinchGesture::end() {
    stopIdle();
    if (filtering_ && QCoreApplication::instance())
        QCoreApplication::instance()->removeEventFilter(this);
    filtering_ = false;
    if (!isActive()) return;
    start_.reset();
    magnification_ = 1;
    if (onEnd_) onEnd_();
}

void PinchGesture::restartIdle() {
    stopIdle();
    idle_ = clock_.schedule(kIdleEnd, [this] {
        // The timer has fired, so its id is forgotten first; otherwise stopIdle() inside end()
        // would unschedule a spent one.
        idle_.reset();
        end();
    });
}

void PinchGesture::stopIdle() {
    if (!idle_) return;
    clock_.unschedule(*idle_);
    idle_.reset();
}

bool PinchGesture::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyRelease && isActive() && source_ == Source::wheel) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_Control) end();
    }
    // The filter only watches, so the key release still reaches its widget.
    return QObject::eventFilter(watched, event);
}

}  // namespace palomir::library
