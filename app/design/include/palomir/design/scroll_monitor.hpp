#pragma once

// Watches the application's wheel events for one window: while started, an
// application event filter hands each wheel event whose receiver lies in the
// recorded window to the handler, and an event the handler uses (answers
// true) reaches no widget. Events of other windows, and every event before a
// window is recorded, pass untouched. Destroying a monitor removes its
// filter. GUI thread.

#include <QObject>
#include <QPointF>
#include <QPointer>
#include <functional>

class QWheelEvent;
class QWidget;

namespace palomir::design {

class WindowAnchor;

class ScrollMonitor : public QObject {
    Q_OBJECT
  public:
    using Handler = std::function<bool(QWheelEvent& event)>;

    explicit ScrollMonitor(QObject* parent = nullptr);
    ~ScrollMonitor() override;

    // Installs the filter with `handler`, replacing one already installed.
    void start(Handler handler);
    // Removes the filter, if any.
    void stop();
    bool isStarted() const { return started_; }

    QWidget* window() const { return window_; }
    void setWindow(QWidget* window) { window_ = window; }

    // An anchor for the owning view's background that records the window it
    // reports; it holds this monitor weakly and ignores sheet reports.
    WindowAnchor* windowRecorder(QWidget* parent);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    Handler handler_;
    bool started_ = false;
    QPointer<QWidget> window_;
    // The event last left to the views, so that its propagation to the
    // receiver's parents is not offered to the handler again.
    QPointer<QWidget> declinedReceiver_;
    QPointF declinedGlobal_;
    QPoint declinedAngle_;
    QPoint declinedPixels_;
    quint64 declinedTimestamp_ = 0;
};

// A notched mouse wheel: a wheel event with no scroll phase (momentum counts
// as one) and no pixel delta. Under X11 some touchpads send neither and pass
// for wheels.
bool isDiscreteScrollWheel(const QWheelEvent& event);

}  // namespace palomir::design
