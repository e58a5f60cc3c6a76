/*
 * Lets an ordinary vertical wheel scroll a horizontal strip sideways while the pointer is over it.
 * Hovering starts a ScrollMonitor for the strip's window, and leaving it or covering the workspace
 * stops it. Each wheel event goes to wheelStep(), where Track works out a target within the
 * limits, and the scroll bar then jumps or glides there. readRange() keeps those limits in step
 * with the bar, and a WindowAnchor reports which window the strip is in.
 */
#include "palomir/design/sideways_wheel.hpp"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "palomir/design/window_anchor.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::design {

// Content 1000 in a container of 300 with insets 10 and 20 runs from -10 to 720. Content that fits
// leaves a single position, since the upper limit never falls below the lower one.
Track::Range Track::rangeOf(double contentOffset, double contentWidth, double containerWidth,
                            double leadingInset, double trailingInset) {
    const double lowest = -leadingInset;
    return {contentOffset, lowest, std::max(contentWidth - containerWidth + trailingInset, lowest)};
}

double Track::step(double delta, bool precise, std::chrono::nanoseconds now) {
    double base = range.offset;
    // Quick steps add up from the last target and not from the bar, which may still be gliding.
    // From 100, two precise steps of -30 lead to 160 even if the bar has only reached 110.
    if (heading && now - heading->time < SidewaysWheel::kAccumulation) base = heading->offset;
    const double k = precise ? 1 : SidewaysWheel::kLine;
    const double target = std::min(range.highest, std::max(range.lowest, base - delta * k));
    // Keeps the clamped target, so turning back at an end takes effect at once.
    heading = Heading{target, now};
    return target;
}

SidewaysWheel::SidewaysWheel(QAbstractScrollArea* area, style::FrameTicker& ticker)
    : QObject(area),
      area_(area),
      bar_(area->horizontalScrollBar()),
      clock_(ticker.clock()),
      position_(ticker, QVariant(double(area->horizontalScrollBar()->value()))) {
    readRange();
    connect(bar_, &QScrollBar::valueChanged, this, &SidewaysWheel::readRange);
    connect(bar_, &QScrollBar::rangeChanged, this, &SidewaysWheel::readRange);
    // The animator works in the bar's own values, including its minimum, and is rounded to whole
    // steps here.
    connect(&position_, &style::Animator::valueChanged, this,
            [this] { bar_->setValue(int(std::lround(position_.value().toDouble()))); });
    area_->installEventFilter(this);
    anchor_ = new WindowAnchor(
        [this](QWidget* window) {
            monitor_.setWindow(window);
            followContext(window);
        },
        [](bool) {}, area_);
    anchor_->setGeometry(area_->rect());
    anchor_->lower();
    anchor_->show();
}

SidewaysWheel::~SidewaysWheel() {
    // The anchor's reports reach this object: it goes first.
    delete anchor_.data();
    monitor_.stop();
}

void SidewaysWheel::setContentInsets(double leading, double trailing) {
    leadingInset_ = leading;
    trailingInset_ = trailing;
    readRange();
}

void SidewaysWheel::readRange() {
    // The bar's range spans the content beyond the container, from its minimum.
    const double container = bar_->pageStep();
    // A bar from 0 to 700 with a page of 300 means content of 1000.
    const double content = double(bar_->maximum() - bar_->minimum()) + container;
    track_.range = Track::rangeOf(double(bar_->value() - bar_->minimum()), content, container,
                                  leadingInset_, trailingInset_);
}

bool SidewaysWheel::wheelStep(QWheelEvent& event) {
    // Gestures that report phases are left to the scroll area.
    if (event.type() != QEvent::Wheel || event.phase() != Qt::NoScrollPhase) return false;
    const bool precise = !event.pixelDelta().isNull();
    // An angle of 120 is one notch, so this yields 1 for it, which Track multiplies by its line
    // length.
    const QPointF delta =
        precise ? QPointF(event.pixelDelta()) : QPointF(event.angleDelta()) / 120.0;
    // Any sideways movement means the area can scroll by itself, so the event is not taken.
    if (delta.x() != 0 || delta.y() == 0) return false;
    const double target = track_.step(delta.y(), precise, clock_.now());
    // Track counts from zero, while the bar counts from its minimum.
    const QVariant value(target + bar_->minimum());
    if (precise) {
        position_.setValue(value);
        bar_->setValue(int(std::lround(target)) + bar_->minimum());
    } else {
        // Animate from where the strip stands, which other scrolling may have moved.
        if (!position_.isRunning()) position_.setValue(QVariant(double(bar_->value())));
        position_.animateTo(value, style::MotionCurve::spring(0.18, 1));
    }
    // Consumed even at the end of the range, so the surroundings do not start to scroll there.
    return true;
}

bool SidewaysWheel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == area_) {
        switch (event->type()) {
            case QEvent::Enter:
                hoverChanged(true);
                break;
            case QEvent::Leave:
            case QEvent::Hide:
                hoverChanged(false);
                break;
            case QEvent::Resize:
                if (anchor_) anchor_->setGeometry(area_->rect());
                break;
            default:
                break;
        }
    }
    return false;
}

void SidewaysWheel::hoverChanged(bool hovered) {
    hovered_ = hovered;
    startOrStop();
}

void SidewaysWheel::followContext(QWidget* window) {
    // The strip may have moved to another window, so the old context must no longer call
    // startOrStop().
    disconnect(contextChange_);
    context_ = window ? style::ViewContext::of(area_) : nullptr;
    if (context_)
        contextChange_ =
            connect(context_, &style::ViewContext::changed, this, &SidewaysWheel::startOrStop);
    startOrStop();
}

void SidewaysWheel::startOrStop() {
    const bool covered = context_ && context_->isWorkspaceCovered();
    // hovered_ stays set while a sheet covers the workspace, so the wheel works again after it
    // without a new enter event.
    if (hovered_ && !covered) {
        if (!monitor_.isStarted())
            monitor_.start([this](QWheelEvent& event) { return wheelStep(event); });
    } else {
        monitor_.stop();
    }
}

}  // namespace palomir::design
