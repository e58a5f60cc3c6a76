#pragma once

// What the value controls' tests share: a themed panel to hold a control, a
// virtual clock for double clicks at an interval of 400 ms, the pointer at
// explicit positions with Alt pressed and released through key events, and
// grabs saved under the build tree's test-shots/.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QSpontaneKeyEvent>
#include <QStyleHints>
#include <QTest>
#include <QWidget>
#include <chrono>
#include <string>
#include <vector>

#include "design_scene.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/style/change_phase.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::design::testing {

using namespace std::chrono_literals;

inline const char* phaseName(style::ChangePhase phase) {
    return phase == style::ChangePhase::ongoing ? "ongoing" : "ended";
}

// "value phase", the value with up to ten significant digits.
inline std::string report(double value, style::ChangePhase phase) {
    return QString::number(value, 'g', 10).toStdString() + " " + phaseName(phase);
}

// A window-like panel on a ground; controls are its children at fixed places.
struct Panel {
    explicit Panel(style::Ground ground = style::Ground::night, QSize size = {360, 60}) {
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(400);
        context->setGroundAndBackdrop(ground, style::Backdrop::matching);
        root.setAutoFillBackground(true);
        root.setBackgroundRole(QPalette::Window);
        root.resize(size);
    }
    void show() {
        root.show();
        QApplication::processEvents();
    }
    client::VirtualClock clock;
    QWidget root;
    style::ViewContext* context = style::ViewContext::install(&root);
};

// The pointer's button, Alt and Ctrl, as a person drives them: every event carries
// the modifiers held, as the platform's do, so that the keyboard state the
// application reads now follows them.
struct Pointer {
    explicit Pointer(QWidget* target) : target(target) {}
    void press(QPoint at) { QTest::mousePress(target, Qt::LeftButton, modifiers(), at); }
    void move(QPoint to) {
        QMouseEvent event(QEvent::MouseMove, QPointF(to), target->mapToGlobal(QPointF(to)),
                          Qt::NoButton, QGuiApplication::mouseButtons() | Qt::LeftButton,
                          modifiers());
        QSpontaneKeyEvent::setSpontaneous(&event);
        QApplication::instance()->notify(target, &event);
    }
    void release(QPoint at) { QTest::mouseRelease(target, Qt::LeftButton, modifiers(), at); }
    void click(QPoint at) {
        press(at);
        release(at);
    }
    void holdAlt() {
        alt = true;
        QTest::keyPress(target, Qt::Key_Alt, Qt::AltModifier);
    }
    void releaseAlt() {
        alt = false;
        QTest::keyRelease(target, Qt::Key_Alt, Qt::NoModifier);
    }
    void holdControl() {
        control = true;
        QTest::keyPress(target, Qt::Key_Control, Qt::ControlModifier);
    }
    void releaseControl() {
        control = false;
        QTest::keyRelease(target, Qt::Key_Control, Qt::NoModifier);
    }
    void hover() {
        QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), target->mapToGlobal(QPointF(1, 1)));
        QApplication::sendEvent(target, &enter);
    }
    void leave() {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(target, &leave);
    }
    Qt::KeyboardModifiers modifiers() const {
        Qt::KeyboardModifiers held;
        if (alt) held |= Qt::AltModifier;
        if (control) held |= Qt::ControlModifier;
        return held;
    }
    QWidget* target;
    bool alt = false;
    bool control = false;
};

// Typed characters, any of them, as key events with their text.
inline void typeText(QWidget* field, const QString& text) {
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &release);
    }
}

inline void saveShot(QWidget& widget, const QString& name) {
    QDir().mkpath(PALOMIR_TEST_SHOTS_DIR);
    EXPECT_TRUE(widget.grab().save(QStringLiteral(PALOMIR_TEST_SHOTS_DIR "/") + name + ".png"))
        << name.toStdString();
}

// The widget as painted, at scale 1.
inline QImage paintedImage(QWidget& widget) {
    return widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
}

// Whether two colours are within `tolerance` on every channel.
inline bool nearRgb(QColor a, QColor b, int tolerance = 6) {
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

inline std::string rgb(QColor c) {
    return QString("(%1,%2,%3)").arg(c.red()).arg(c.green()).arg(c.blue()).toStdString();
}

// A colour painted over another with its alpha, as the probes see it.
inline QColor over(QColor top, QColor bottom) {
    const double a = top.alphaF();
    return QColor::fromRgbF(float(top.redF() * a + bottom.redF() * (1 - a)),
                            float(top.greenF() * a + bottom.greenF() * (1 - a)),
                            float(top.blueF() * a + bottom.blueF() * (1 - a)));
}

}  // namespace palomir::design::testing
