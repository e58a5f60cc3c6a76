#pragma once

// One pinch from either of the desktop's two sources: the native zoom gesture
// of a touchpad (begin, zoom steps with a magnification delta, end), or a run
// of Ctrl+wheel events. A run starts at its first event's position, grows by
// 1.1 per notch (per 120 of angle delta, or pixel delta where the wheel gives
// no angle), and ends when Ctrl is released, when a wheel event comes without
// Ctrl, or `kIdleEnd` after its last event on the clock. The helper knows
// nothing of what is pinched: it reports the start and the cumulative
// magnification of each change, and the end. GUI thread.

#include <QObject>
#include <QPointF>
#include <chrono>
#include <functional>
#include <optional>

#include "palomir/client/clock.hpp"

class QNativeGestureEvent;
class QWheelEvent;

namespace palomir::library {

class PinchGesture : public QObject {
    Q_OBJECT
  public:
    static constexpr double kNotchFactor = 1.1;
    static constexpr double kNotchDelta = 120;
    static constexpr std::chrono::milliseconds kIdleEnd{400};

    // `start` is the pinch's position in the widget's coordinates, the same
    // for every change of one pinch.
    using OnChange = std::function<void(QPointF start, double magnification)>;
    using OnEnd = std::function<void()>;

    PinchGesture(client::Clock& clock, OnChange onChange, OnEnd onEnd, QObject* parent = nullptr);
    ~PinchGesture() override;

    // Whether the event belonged to a pinch (a Ctrl+wheel event or a native
    // zoom); other events are left to the caller.
    bool handleWheel(const QWheelEvent& event);
    bool handleNativeGesture(const QNativeGestureEvent& event);
    // Ends the pinch in progress, if any.
    void end();

    bool isActive() const { return start_.has_value(); }
    std::optional<QPointF> start() const { return start_; }
    double magnification() const { return magnification_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    enum class Source { wheel, native };
    void change(QPointF at, double factor, Source source);
    void restartIdle();
    void stopIdle();

    client::Clock& clock_;
    OnChange onChange_;
    OnEnd onEnd_;
    std::optional<QPointF> start_;
    Source source_ = Source::wheel;
    double magnification_ = 1;
    std::optional<client::Clock::Ticket> idle_;
    bool filtering_ = false;
};

}  // namespace palomir::library
