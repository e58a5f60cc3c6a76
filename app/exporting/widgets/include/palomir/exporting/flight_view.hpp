#pragma once

// One photo on its way between the library and the export page's tray: the
// flight's thumbnail filling its rectangle with rounded corners and a
// shadow, drawn at `from` until the page marks it there and then moving,
// growing or shrinking (and fading, for a fading flight) to `to` with the
// spring it was sent with. It takes no pointer events. GUI thread.

#include <QImage>
#include <QWidget>

#include "palomir/exporting/photo_flight.hpp"
#include "palomir/style/animator.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/style/motion.hpp"

namespace palomir::exporting {

class FlightView : public QWidget {
    Q_OBJECT
  public:
    // The spring every flight moves with.
    static style::MotionCurve spring() { return style::MotionCurve::spring(0.5, 0.86); }
    // Room around the picture for the shadow (radius 14, 8 down).
    static constexpr int kMargin = 32;

    FlightView(Flight flight, style::FrameTicker& ticker, QWidget* parent = nullptr);

    const Flight& flight() const { return flight_; }
    // Sets the flight off towards `to`.
    void markThere();
    // Where and how the picture shows now, in the parent's coordinates.
    QRectF presentedRect() const;
    double presentedOpacity() const;
    bool isMoving() const { return progress_.isRunning(); }

  signals:
    // The move has come to its end (logically complete).
    void arrived();

  protected:
    void paintEvent(QPaintEvent*) override;

  private:
    void follow();
    const QImage& shadowImage();

    Flight flight_;
    style::Animator progress_;
    QImage shadow_;
};

}  // namespace palomir::exporting
