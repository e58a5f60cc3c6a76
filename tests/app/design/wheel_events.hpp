#pragma once

// Hand-made wheel events, sent the way Qt delivers them to a widget.

#include <QApplication>
#include <QWheelEvent>
#include <QWidget>

namespace palomir::design::testing {

struct Wheel {
    QPoint angle;
    QPoint pixels;
    Qt::ScrollPhase phase = Qt::NoScrollPhase;
};

inline QWheelEvent makeWheel(const Wheel& wheel, QPointF position = {10, 10}) {
    return QWheelEvent(position, position, wheel.pixels, wheel.angle, Qt::NoButton, Qt::NoModifier,
                       wheel.phase, false);
}

// A notch of `lines` lines (positive towards the start).
inline Wheel notch(int lines) { return {{0, 120 * lines}, {}, Qt::NoScrollPhase}; }

// Sends the event to `widget`; answers whether a widget accepted it.
inline bool sendWheel(QWidget* widget, const Wheel& wheel) {
    QWheelEvent event = makeWheel(wheel, QPointF(widget->width() / 2.0, widget->height() / 2.0));
    QApplication::sendEvent(widget, &event);
    return event.isAccepted();
}

}  // namespace palomir::design::testing
