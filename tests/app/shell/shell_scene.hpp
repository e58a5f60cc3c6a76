#pragma once

// A window-like root for the shell's views: a ViewContext on the chosen
// ground over a flat backdrop, a virtual clock for animations, and grabs
// saved under test-shots/.

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <cmath>
#include <string>

#include "palomir/client/clock.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/style/theme.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::shell::testing {

class Backdrop final : public QWidget {
  public:
    Backdrop() = default;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), style::ViewContext::themeOf(this).backdropColor());
    }
};

struct Scene {
    explicit Scene(style::Ground ground, bool reduceMotion = false) {
        context->setGroundAndBackdrop(ground, style::Backdrop::matching);
        context->setAccessibility(reduceMotion, false, false);
        root.resize(1000, 200);
    }
    QImage grab() { return root.grab().toImage().convertToFormat(QImage::Format_ARGB32); }

    client::VirtualClock clock;
    style::FrameTicker ticker{clock};
    Backdrop root;
    style::ViewContext* context = style::ViewContext::install(&root);
};

inline QString groundName(style::Ground ground) {
    return ground == style::Ground::day ? "day" : "night";
}

inline void saveShot(const QImage& image, const QString& name) {
    QDir().mkpath(PALOMIR_TEST_SHOTS_DIR);
    image.save(QStringLiteral(PALOMIR_TEST_SHOTS_DIR "/") + name + ".png");
}

inline int distance(const QColor& a, const QColor& b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()),
                     std::abs(a.blue() - b.blue())});
}

inline std::string describe(const QColor& c) {
    return "(" + std::to_string(c.red()) + ", " + std::to_string(c.green()) + ", " +
           std::to_string(c.blue()) + ")";
}

// The pixel of `rect` that differs most from `ground`: the core of a text or
// glyph drawn there.
inline QColor strongest(const QImage& image, const QRect& rect, const QColor& ground) {
    QColor best = ground;
    int most = -1;
    for (int y = rect.top(); y <= rect.bottom(); ++y)
        for (int x = rect.left(); x <= rect.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (const int d = distance(c, ground); d > most) {
                most = d;
                best = c;
            }
        }
    return best;
}

}  // namespace palomir::shell::testing
