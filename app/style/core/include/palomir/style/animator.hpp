#pragma once

// One animated value (a number, point, size, rectangle or colour) moving to
// its target along a Motion curve, frame by frame on a FrameTicker. A new
// target takes over at once from where the value stands; a target equal to
// the current one starts nothing; with reduce motion, or without a curve, the
// value is set at once. GUI thread.

#include <QObject>
#include <QVariant>
#include <chrono>
#include <optional>

#include "palomir/style/frame_ticker.hpp"
#include "palomir/style/motion.hpp"

namespace palomir::style {

class Animator : public QObject {
    Q_OBJECT
  public:
    Animator(FrameTicker& ticker, QVariant value, QObject* parent = nullptr);
    ~Animator() override;

    QVariant value() const { return value_; }
    QVariant target() const { return target_; }
    bool isRunning() const { return listener_ != 0; }

    // Moves to `target` with `motion`, or with the curve of the surrounding
    // withMotion when `motion` is absent; at once under `reduceMotion` or when
    // there is no curve at all.
    void animateTo(const QVariant& target, std::optional<MotionCurve> motion = std::nullopt,
                   bool reduceMotion = false);
    // Sets the value at once, ending any move.
    void setValue(const QVariant& value);

    // The value between `from` and `to` at fraction `t` (not clamped, so a
    // spring may pass its target). Numbers, QPointF, QSizeF, QRectF, QColor.
    static QVariant interpolate(const QVariant& from, const QVariant& to, double t);

  signals:
    void valueChanged();
    // The move has come to its target (logically complete).
    void finished();

  private:
    void frame(std::chrono::nanoseconds now);
    void stop();

    FrameTicker& ticker_;
    QVariant value_;
    QVariant from_;
    QVariant target_;
    MotionCurve curve_;
    std::chrono::nanoseconds start_{0};
    FrameTicker::Listener listener_ = 0;
};

}  // namespace palomir::style
