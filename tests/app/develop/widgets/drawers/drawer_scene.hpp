#pragma once

// A window for one drawer in the tests: a ground of the theme with the
// drawer at its card's width and a given height, as the develop screen
// shows it, and the helpers the drawer tests share.

#include <QApplication>
#include <QPalette>
#include <QStyleHints>
#include <QWidget>
#include <functional>
#include <memory>

#include "palomir/develop/drawers/develop_drawers.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::develop::testing {

struct DrawerScene {
    // `make` builds the drawer as a child of the window.
    DrawerScene(const std::function<QWidget*(QWidget* parent)>& make, Drawer kind, int height = 640,
                style::Ground ground = style::Ground::night) {
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(400);
        context = style::ViewContext::install(&root);
        context->setGroundAndBackdrop(ground, style::Backdrop::matching);
        root.setAutoFillBackground(true);
        root.setBackgroundRole(QPalette::Window);
        const int width = int(drawerWidth(kind));
        root.resize(width + 16, height + 16);
        drawer = make(&root);
        drawer->setGeometry(8, 8, width, height);
        root.show();
        QApplication::processEvents();
    }
    ~DrawerScene() { delete drawer; }

    void setGround(style::Ground ground) {
        context->setGroundAndBackdrop(ground, style::Backdrop::matching);
        QApplication::processEvents();
    }

    QWidget root;
    style::ViewContext* context = nullptr;
    QWidget* drawer = nullptr;
};

}  // namespace palomir::develop::testing
