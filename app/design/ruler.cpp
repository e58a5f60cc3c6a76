/*
 * Shows a value on a horizontal scale of tick marks and lets the user drag it. Recognised drags
 * turn the horizontal position into a value and pass it to write(), which stores it, repaints and
 * calls the owner's callback. Accessibility steps take the same route, while setValue() is the way
 * in for the owner and leaves the callback alone. The painting and the drag share a few flags for
 * hover, dragging and the last release.
 */
#include "palomir/design/ruler.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QMouseEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "palomir/design/accessible_children.hpp"
#include "palomir/style/view_context.hpp"
#include "value_control_support.hpp"

namespace palomir::design {

namespace {}  // namespace

// Keeps at least one division, because the steps and the tick positions divide by divisions_.
Ruler::Ruler(double value, style::ClosedRange range, double defaultValue, int divisions,
             OnValue onValue, QWidget* parent)
    : QWidget(parent),
      value_(value),
      range_(range),
      defaultValue_(defaultValue),
      divisions_(std::max(divisions, 1)),
      onValue_(std::move(onValue)) {
    installAccessibleFactory<Ruler, detail::SteppedSliderAccessible<Ruler>>();
    setFocusPolicy(Qt::NoFocus);
    setFixedHeight(int(kHeight));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    auto* drag = new DragRecognizer(this, 0);
    drag->changed = [this](const DragRecognizer::Drag& d) { dragChanged(d); };
    drag->ended = [this](const DragRecognizer::Drag& d) { dragEnded(d); };
    // A cancelled drag keeps the value already written and does not count as a release for the
    // double click.
    drag->cancelled = [this] {
        dragging_ = false;
        update();
    };
}

void Ruler::setValue(double value) {
    if (value == value_) return;
    value_ = value;
    update();
    QAccessibleValueChangeEvent event(this, value_);
    QAccessible::updateAccessibility(&event);
}

// Stores the value before the callback, so an owner that answers with setValue() of the same
// number returns early there.
void Ruler::write(double value) {
    value_ = value;
    update();
    if (onValue_) onValue_(value);
}

double Ruler::fraction() const {
    // An empty or reversed range would divide by zero or flip the scale, so it reads as 0.
    if (!(range_.lower < range_.upper)) return 0;
    const double f = (value_ - range_.lower) / (range_.upper - range_.lower);
    // The negated test catches NaN as well as values below the range.
    if (!(f > 0)) return 0;
    return std::min(f, 1.0);
}

QPainterPath Ruler::pointerPath(const QRectF& r) {
    QPainterPath path;
    path.moveTo(r.left(), r.top());
    path.lineTo(r.right(), r.top());
    path.quadTo(QPointF(r.center().x(), 1.5 * r.bottom()), QPointF(r.left(), r.top()));
    path.closeSubpath();
    return path;
}

// The pointer's centre falls on the tick for the same fraction: at width 101 and fraction 0.5 it
// spans 46 to 55, centred on 50.5.
QRectF Ruler::pointerRect() const { return QRectF(fraction() * (width() - 1) - 4, 0, 9, 7); }

QString Ruler::valueText() const { return detail::percentText(fraction(), detail::localeOf(this)); }

void Ruler::increment() {
    // Steps start from the current value, not from a tick: in 0 to 10 with 5 divisions, 3 goes to
    // 5 and 9 stops at 10.
    const double next = value_ + (range_.upper - range_.lower) / divisions_;
    write(std::min(std::max(next, range_.lower), range_.upper));
}

void Ruler::decrement() {
    const double next = value_ - (range_.upper - range_.lower) / divisions_;
    write(std::min(std::max(next, range_.lower), range_.upper));
}

void Ruler::dragChanged(const DragRecognizer::Drag& drag) {
    dragging_ = true;
    double x = drag.location.x();
    if (width() >= 1) x /= width();
    if (!(x > 0)) x = 0;  // NaN too
    x = std::min(x, 1.0);
    // In a range of 10 to 20 at width 200, x = 50 gives 0.25 and writes 12.5.
    write(range_.lower + x * (range_.upper - range_.lower));
}

void Ruler::dragEnded(const DragRecognizer::Drag& drag) {
    dragging_ = false;
    // Only the horizontal movement decides whether the release was a click.
    if (std::abs(drag.translation().x()) < 2 && timer_.isWithinInterval(lastRelease_))
        write(defaultValue_);
    else
        update();
    // Stored after the test above, which must see the release before this one.
    lastRelease_ = timer_.now();
}

void Ruler::mousePressEvent(QMouseEvent* event) { event->accept(); }

void Ruler::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void Ruler::enterEvent(QEnterEvent*) {
    hovering_ = true;
    update();
}

void Ruler::leaveEvent(QEvent*) {
    hovering_ = false;
    update();
}

void Ruler::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!isEnabled()) painter.setOpacity(0.4);  // disabled controls fade
    painter.setRenderHint(QPainter::Antialiasing);
    const style::Theme theme = style::ViewContext::themeOf(this);
    const double wc = width();
    const double hc = height();
    const double f = fraction();
    const QColor passed = theme.ink();
    const QColor ahead = detail::withOpacity(theme.secondaryInk(), 0.55);
    for (int i = 0; i <= divisions_; ++i) {
        const double x = (wc - 1) * i / divisions_ + 0.5;
        const bool isLong = i % 5 == 0;
        QPen pen(double(i) / divisions_ <= f ? passed : ahead, isLong ? 1 : 0.75);
        pen.setCapStyle(Qt::FlatCap);
        painter.setPen(pen);
        painter.drawLine(QPointF(x, hc), QPointF(x, hc - (isLong ? 8 : 4)));
    }
    const QRectF frame = pointerRect();
    const QPainterPath pointer = pointerPath(QRectF(0, 0, 9, 7)).translated(frame.topLeft());
    const QColor fill = dragging_   ? style::Theme::accent()
                        : hovering_ ? theme.primaryInk()
                                    : theme.ink();
    detail::paintWithAccentEdge(painter, frame.adjusted(-2, -2, 2, 2), theme, dragging_,
                                [&](QPainter& p) { p.fillPath(pointer, fill); });
}

}  // namespace palomir::design
