/*
 * Gives widget tests a fixed place to paint in and the colour arithmetic to judge the result. A
 * control placed under the scene's root takes its theme from the installed context; the root can
 * then be grabbed as an image and single pixels compared with a colour that composite works out
 * over the backdrop. The clock is a virtual one, so time is in the test's hands.
 */
#pragma once

// A window-like root for the design controls' tests: a ViewContext on the
// chosen ground, a flat backdrop so pixels can be probed against a known
// colour, and a helper that saves grabs under test-shots/.

#include <QDir>
#include <QImage>
#include <QPainter>
#include <QWidget>
#include <cmath>

#include "palomir/client/clock.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/style/theme.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::design::testing {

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
    explicit Scene(style::Ground ground, bool reduceMotion = false,
                   bool reduceTransparency = false) {
        context->setGroundAndBackdrop(ground, style::Backdrop::matching);
        context->setAccessibility(reduceMotion, reduceTransparency, false);
        root.resize(480, 320);
    }
    QColor backdrop() const { return context->theme().backdropColor(); }
    QImage grab() { return root.grab().toImage().convertToFormat(QImage::Format_ARGB32); }

    // The ticker is built from the clock and the context from root, so those two must be declared
    // first. The constructor's body relies on the context being in place already.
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

// `over` drawn over the opaque `under`.
inline QColor composite(const QColor& over, const QColor& under) {
    // Gives an opaque colour: at alpha 0.5, a channel of 200 over 100 becomes 200 × 0.5 + 100 ×
    // 0.5 = 150.
    const double a = over.alphaF();
    const auto mix = [a](int o, int u) { return int(std::lround(o * a + u * (1 - a))); };
    return QColor(mix(over.red(), under.red()), mix(over.green(), under.green()),
                  mix(over.blue(), under.blue()));
}

inline QColor withOpacity(QColor color, double k) {
    // Scales the alpha the colour already has: 0.5 with k = 0.5 gives 0.25.
    color.setAlphaF(float(color.alphaF() * k));
    return color;
}

inline bool near(const QColor& a, const QColor& b, int tolerance = 2) {
    // Each channel may differ by the tolerance itself; alpha is not compared.
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

inline std::string describe(const QColor& c) {
    return "(" + std::to_string(c.red()) + ", " + std::to_string(c.green()) + ", " +
           std::to_string(c.blue()) + ", " + std::to_string(c.alpha()) + ")";
}

}  // namespace palomir::design::testing
