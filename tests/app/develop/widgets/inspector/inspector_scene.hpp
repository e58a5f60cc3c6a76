#pragma once

// A window for the inspector in the tests: a ground of the theme, the
// inspector at its fixed width and a given height, and the pointer moves a
// person makes with a button held.

#include <QApplication>
#include <QMouseEvent>
#include <QPalette>
#include <QStyleHints>
#include <QTest>
#include <QWidget>
#include <memory>

#include "palomir/client/clock.hpp"
#include "palomir/develop/inspector/inspector.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop::testing {

struct InspectorScene {
    InspectorScene(DevelopModel& model, client::Clock& clock,
                   style::Ground ground = style::Ground::night, int height = 900) {
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(400);
        context = style::ViewContext::install(&root);
        context->setGroundAndBackdrop(ground, style::Backdrop::matching);
        root.setAutoFillBackground(true);
        root.setBackgroundRole(QPalette::Window);
        root.resize(Inspector::kWidth + 16, height + 16);
        inspector = std::make_unique<Inspector>(model, clock, &root);
        inspector->setGeometry(8, 8, Inspector::kWidth, height);
        root.show();
        QApplication::processEvents();
    }
    ~InspectorScene() { inspector.reset(); }

    void setGround(style::Ground ground) {
        context->setGroundAndBackdrop(ground, style::Backdrop::matching);
        QApplication::processEvents();
    }

    QWidget root;
    style::ViewContext* context = nullptr;
    std::unique_ptr<Inspector> inspector;
};

// A pointer move with the left button held.
inline void dragTo(QWidget* target, QPoint to, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QMouseEvent event(QEvent::MouseMove, QPointF(to), target->mapToGlobal(QPointF(to)),
                      Qt::NoButton, Qt::LeftButton, modifiers);
    QApplication::sendEvent(target, &event);
}

}  // namespace palomir::develop::testing
