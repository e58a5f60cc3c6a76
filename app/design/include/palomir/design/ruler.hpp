#pragma once

// A compact horizontal value control: a row of ticks with a small pointer
// riding along its top edge. The user drags anywhere on it (absolute,
// unsnapped), double-clicks to restore the default, or steps it a division at
// a time through accessibility. It works like a two-way binding: every change
// is written through `onValue` and shown at once; the caller's setValue wins
// whenever it comes. GUI thread.

#include <QPainterPath>
#include <QWidget>
#include <functional>
#include <optional>

#include "palomir/design/click_timer.hpp"
#include "palomir/design/drag_recognizer.hpp"
#include "palomir/style/slider_scale.hpp"

namespace palomir::design {

class Ruler : public QWidget {
    Q_OBJECT
  public:
    using OnValue = std::function<void(double)>;

    static constexpr double kHeight = 18;

    // Divisions below 1 become 1.
    Ruler(double value, style::ClosedRange range, double defaultValue, int divisions,
          OnValue onValue, QWidget* parent = nullptr);

    void setValue(double value);
    void setOnValue(OnValue onValue) { onValue_ = std::move(onValue); }
    void setClock(const client::Clock* clock) { timer_.setClock(clock); }

    double value() const { return value_; }
    style::ClosedRange range() const { return range_; }
    int divisions() const { return divisions_; }
    bool isDragging() const { return dragging_; }
    bool isHovering() const { return hovering_; }

    // Where the value lies, 0…1: 0 for a single-point range and for NaN.
    double fraction() const;
    // The pointer's shape in `rect`: a flat top and a rounded tip.
    static QPainterPath pointerPath(const QRectF& rect);
    // The pointer's frame in the widget.
    QRectF pointerRect() const;

    // Accessibility: the fraction as a whole percentage, and steps of one
    // division held to the range.
    QString valueText() const;
    void increment();
    void decrement();

    QSize sizeHint() const override { return QSize(160, int(kHeight)); }
    QSize minimumSizeHint() const override { return QSize(20, int(kHeight)); }

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    void write(double value);
    void dragChanged(const DragRecognizer::Drag& drag);
    void dragEnded(const DragRecognizer::Drag& drag);

    double value_;
    style::ClosedRange range_;
    double defaultValue_;
    int divisions_;
    OnValue onValue_;
    ClickTimer timer_;
    bool dragging_ = false;
    bool hovering_ = false;
    std::optional<ClickTimer::Time> lastRelease_;
};

}  // namespace palomir::design
