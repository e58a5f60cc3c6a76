#pragma once

// The develop view in a window of the main window's size for the tests: a
// ground of the theme, the view filling the window, the row kept 54 points
// below the top as under the top bar. Motion is reduced unless a test asks
// for it; grabs go under test-shots/ with the ground in their names.

#include <QApplication>
#include <QPalette>
#include <QTest>
#include <QWidget>
#include <memory>

#include "palomir/client/clock.hpp"
#include "palomir/develop/screen/develop_view.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/style/view_context.hpp"
#include "widgets/shots.hpp"

namespace palomir::develop::testing {

struct DevelopScreenScene {
    static constexpr double kTopInset = 54;

    DevelopScreenScene(DevelopModel& model, client::Clock& clock, style::FrameTicker* ticker,
                       QSize size = QSize(1512, 945), bool reduceMotion = true,
                       QWidget* filmstrip = nullptr, QWidget* foot = nullptr) {
        context = style::ViewContext::install(&window);
        context->setAccessibility(reduceMotion, false, false);
        window.setAutoFillBackground(true);
        window.setBackgroundRole(QPalette::Window);
        window.resize(size);
        view = new DevelopView(model, clock, ticker, filmstrip, foot, kTopInset, &window);
        view->setGeometry(QRect(QPoint(0, 0), size));
        window.show();
        QApplication::processEvents();
    }

    void resize(QSize size) {
        window.resize(size);
        view->setGeometry(QRect(QPoint(0, 0), size));
        QApplication::processEvents();
    }

    void setGround(style::Ground ground) {
        context->setGroundAndBackdrop(ground, style::Backdrop::matching);
        QApplication::processEvents();
    }

    // A grab of the whole window in each ground.
    void shots(const QString& name) {
        for (const style::Ground ground : style::kAllGrounds) {
            setGround(ground);
            viewport::testing::saveShot(
                window, QStringLiteral("develop-screen-") + name +
                            (ground == style::Ground::night ? QStringLiteral("-night")
                                                            : QStringLiteral("-day")));
        }
        setGround(style::Ground::night);
    }

    QWidget window;
    style::ViewContext* context = nullptr;
    DevelopView* view = nullptr;
};

}  // namespace palomir::develop::testing
