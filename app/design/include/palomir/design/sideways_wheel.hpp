#pragma once

// Makes a notched mouse wheel step a horizontal strip: while the pointer is
// over the scroll area, vertical wheel lines move its horizontal scroll bar
// by 36 points each with a short spring, and notches that follow each other
// within 0.25 s add up from the previous target. Pixel deltas move the strip
// by exactly that many points at once. Trackpad phases, momentum and any
// horizontal part stay with the scroll area. The monitor runs only while the
// pointer hovers over the area, and not while the workspace is covered.
// GUI thread.

#include <QObject>
#include <QPointer>
#include <chrono>
#include <optional>

#include "palomir/client/clock.hpp"
#include "palomir/design/scroll_monitor.hpp"
#include "palomir/style/animator.hpp"
#include "palomir/style/frame_ticker.hpp"

class QAbstractScrollArea;
class QScrollBar;

namespace palomir::style {
class ViewContext;
}

namespace palomir::design {

class WindowAnchor;

// What the wheel knows of the strip's scroll range and its last step.
class Track {
  public:
    struct Range {
        double offset = 0;
        double lowest = 0;
        double highest = 0;
        friend bool operator==(const Range&, const Range&) = default;
    };
    struct Heading {
        double offset = 0;
        std::chrono::nanoseconds time{0};
    };

    // The range of a scroll view: `contentOffset` into content `contentWidth`
    // wide shown in `containerWidth`, with content insets on both sides.
    static Range rangeOf(double contentOffset, double contentWidth, double containerWidth,
                         double leadingInset, double trailingInset);

    // The target of one accepted step of vertical `delta` at `now`: lines
    // (36 points each) or, when `precise`, points. Records the heading.
    double step(double delta, bool precise, std::chrono::nanoseconds now);

    Range range;
    std::optional<Heading> heading;
};

class SidewaysWheel : public QObject {
    Q_OBJECT
  public:
    static constexpr double kLine = 36;
    static constexpr std::chrono::milliseconds kAccumulation{250};

    // Attaches to `area`, which owns the wheel.
    SidewaysWheel(QAbstractScrollArea* area, style::FrameTicker& ticker);
    ~SidewaysWheel() override;

    // Insets before and after the content, in points.
    void setContentInsets(double leading, double trailing);
    const Track& track() const { return track_; }
    ScrollMonitor& monitor() { return monitor_; }

    // The monitor's handler: answers whether the event was used.
    bool wheelStep(QWheelEvent& event);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void readRange();
    void hoverChanged(bool hovered);
    void followContext(QWidget* window);
    void startOrStop();

    QAbstractScrollArea* area_;
    QScrollBar* bar_;
    client::Clock& clock_;
    double leadingInset_ = 0;
    double trailingInset_ = 0;
    Track track_;
    ScrollMonitor monitor_;
    style::Animator position_;
    QPointer<WindowAnchor> anchor_;
    QPointer<style::ViewContext> context_;
    QMetaObject::Connection contextChange_;
    bool hovered_ = false;
};

}  // namespace palomir::design
