#pragma once

// A window-like root for the library views' tests: a ViewContext on the
// chosen ground over a flat backdrop, a virtual clock with its frame ticker,
// and grabs saved under test-shots/ with the display scale in their names.

#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <QtGlobal>

#include "palomir/client/clock.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/style/theme.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::library::testing {

class Backdrop final : public QWidget {
  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), style::ViewContext::themeOf(this).backdropColor());
    }
};

struct Scene {
    explicit Scene(style::Ground ground = style::Ground::night, bool reduceMotion = false) {
        context->setGroundAndBackdrop(ground, style::Backdrop::matching);
        context->setAccessibility(reduceMotion, false, false);
        root.resize(480, 200);
    }

    client::VirtualClock clock;
    style::FrameTicker ticker{clock};
    Backdrop root;
    style::ViewContext* context = style::ViewContext::install(&root);
};

inline QString groundName(style::Ground ground) {
    return ground == style::Ground::day ? "day" : "night";
}

// The display scale this process runs at (QT_SCALE_FACTOR, or 1).
inline double processScale() {
    return qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
               ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
               : 1.0;
}

// Saves a grab of the widget under test-shots/library/, the scale in its
// name, and returns it.
inline QImage saveShot(QWidget& widget, const QString& name) {
    const QString folder = QStringLiteral(PALOMIR_TEST_SHOTS_DIR "/library");
    QDir().mkpath(folder);
    QImage image = widget.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const QString file = QStringLiteral("%1/%2-x%3.png").arg(folder, name).arg(processScale());
    EXPECT_TRUE(image.save(file)) << file.toStdString();
    return image;
}

}  // namespace palomir::library::testing
