/*
 * Draws and edits a colour wheel with a luminance bar and a title beneath it. The layout runs one
 * way, from wheelRect() through barRect() to titleRect(), and hit testing, painting and
 * accessibility read those same rectangles. A drag picks its region from where it started, keeps
 * its working value in dragValue_ and sends it through report(). After construction value_ changes
 * only in setValue(), so the owner must hand back what it accepts. Accessibility steps take the
 * same report() path.
 */
#include "palomir/design/grading_wheel.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QConicalGradient>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRadialGradient>
#include <algorithm>
#include <cmath>

#include "palomir/client/strings.hpp"
#include "palomir/design/accessible_children.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/style_texts.hpp"
#include "palomir/style/typography.hpp"
#include "palomir/style/view_context.hpp"
#include "value_control_support.hpp"

namespace palomir::design {

namespace {

// The luminance bar: an adjustable element inside the wheel's.
class LuminanceAccessible : public QAccessibleInterface, public QAccessibleActionInterface {
  public:
    explicit LuminanceAccessible(GradingWheel* wheel) : wheel_(wheel) {}
    bool isValid() const override { return bool(wheel_); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return wheel_ ? wheel_->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override {
        return QAccessible::queryAccessibleInterface(wheel_);
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override {
        if (!wheel_) return {};
        if (t == QAccessible::Name) return wheel_->luminanceLabel();
        if (t == QAccessible::Value) return wheel_->luminanceText();
        return {};
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override {
        if (!wheel_) return {};
        // The bar's edges can be fractional, so they are widened to whole pixels and the reported
        // rectangle never cuts the bar short.
        const QRect bar = wheel_->barRect().toAlignedRect();
        return QRect(wheel_->mapToGlobal(bar.topLeft()), bar.size());
    }
    QAccessible::Role role() const override { return QAccessible::Slider; }
    QAccessible::State state() const override { return {}; }
    void* interface_cast(QAccessible::InterfaceType type) override {
        return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                    : nullptr;
    }
    QStringList actionNames() const override { return {increaseAction(), decreaseAction()}; }
    void doAction(const QString& name) override {
        if (!wheel_) return;
        if (name == increaseAction())
            wheel_->incrementLuminance();
        else if (name == decreaseAction())
            wheel_->decrementLuminance();
    }
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

  private:
    // The bar is no QObject of its own, so everything is answered from the wheel. A tool may hold
    // this interface after the wheel has gone; the pointer then reads null, isValid() turns false,
    // and text, rectangle and actions come back empty.
    QPointer<GradingWheel> wheel_;
};

class WheelAccessible : public QAccessibleWidget {
  public:
    explicit WheelAccessible(GradingWheel* wheel)
        : QAccessibleWidget(wheel, QAccessible::Grouping) {}
    // The bar's interface is registered without an object, so Qt does not drop it along with the
    // widget. It is deleted here by its id, if child() ever made it.
    ~WheelAccessible() override {
        if (bar_) QAccessible::deleteAccessibleInterface(bar_);
    }
    GradingWheel* wheel() const { return static_cast<GradingWheel*>(widget()); }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Name) return wheel()->titleText();
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return 1; }
    // Made on the first request and kept by id, so later requests return the same interface. An id
    // of 0 means not made yet.
    QAccessibleInterface* child(int index) const override {
        if (index != 0) return nullptr;
        if (!bar_)
            bar_ = QAccessible::registerAccessibleInterface(new LuminanceAccessible(wheel()));
        return QAccessible::accessibleInterface(bar_);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        return bar_ && child == QAccessible::accessibleInterface(bar_) ? 0 : -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        return wheel()->barRect().contains(wheel()->mapFromGlobal(QPointF(x, y))) ? child(0)
                                                                                  : nullptr;
    }

  private:
    mutable QAccessible::Id bar_ = 0;
};

constexpr double kDefaultSide = 120;

}  // namespace

GradingWheel::GradingWheel(client::LocalizedText title, style::WheelValue value, Swatch swatch,
                           OnChange onChange, QWidget* parent)
    : QWidget(parent),
      title_(std::move(title)),
      value_(value),
      swatch_(std::move(swatch)),
      onChange_(std::move(onChange)) {
    installAccessibleFactory<GradingWheel, WheelAccessible>();
    setFocusPolicy(Qt::NoFocus);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts consult heightForWidth() only when the policy carries this flag.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    auto* drag = new DragRecognizer(this, 0);
    drag->changed = [this](const DragRecognizer::Drag& d) { dragChanged(d); };
    drag->ended = [this](const DragRecognizer::Drag& d) { dragEnded(d, false); };
    // An empty Drag is enough here, because dragEnded() disregards the translation when the drag
    // was cancelled.
    drag->cancelled = [this] { dragEnded(DragRecognizer::Drag{}, true); };
}

void GradingWheel::setTitle(const client::LocalizedText& title) {
    if (title == title_) return;
    title_ = title;
    // A repaint is enough: titleHeight() depends on the font and not on the text, so the layout
    // stays as it is.
    update();
}

// Leaves dragValue_ and region_ alone, so a value that arrives from the owner in the middle of a
// drag does not end it.
void GradingWheel::setValue(const style::WheelValue& value) {
    if (value == value_) return;
    value_ = value;
    update();
}

void GradingWheel::setSwatch(Swatch swatch) {
    swatch_ = std::move(swatch);
    update();
}

double GradingWheel::titleHeight() const {
    return std::ceil(QFontMetricsF(style::Typography::caption()).height());
}

QSize GradingWheel::sizeHint() const {
    return QSize(int(kDefaultSide), heightForWidth(int(kDefaultSide)));
}

QSize GradingWheel::minimumSizeHint() const { return QSize(40, heightForWidth(40)); }

int GradingWheel::heightForWidth(int width) const {
    return int(std::ceil(width + 2 * kSpacing + kBarHeight + titleHeight()));
}

// The inverse of heightForWidth(): the largest square that leaves room for the bar and title,
// centred across the width. At the height computed for width 120, a width of 120 gives side 120 at
// x 0, while a width of 200 keeps a side of about 120 at x about 40. Too little height gives side
// 0, never a negative one.
QRectF GradingWheel::wheelRect() const {
    const double below = 2 * kSpacing + kBarHeight + titleHeight();
    const double side = std::max(0.0, std::min(double(width()), height() - below));
    return QRectF((width() - side) / 2, 0, side, side);
}

// Spans the widget's width less the insets, not the wheel's side, so it can be wider than the
// disc. The width stops at 0 when the widget is narrower than both insets.
QRectF GradingWheel::barRect() const {
    return QRectF(kInset, wheelRect().bottom() + kSpacing, std::max(0.0, width() - 2 * kInset),
                  kBarHeight);
}

QRectF GradingWheel::titleRect() const {
    return QRectF(0, barRect().bottom() + kSpacing, width(), titleHeight());
}

// Must use the same radius, inset and top-left origin as the hueAndAmount() call in dragChanged(),
// or the puck would be drawn away from the point that set it.
QPointF GradingWheel::puckCentre() const {
    const QRectF wheel = wheelRect();
    return wheel.topLeft() + shownValue().point(wheel.width() / 2, kInset);
}

QString GradingWheel::titleText() const { return title_.resolved(); }

QString GradingWheel::luminanceLabel() const {
    return client::Strings::launch().text(style::designSystemText("designSystem.wheel.luminance"));
}

QString GradingWheel::luminanceText() const {
    return detail::percentText(shownValue().luminance, detail::localeOf(this));
}

// Starts from value_ and only reports the result; nothing moves on screen until the owner calls
// setValue(). The clamp keeps the range: a delta of 0.05 on 0.98 gives 1, not 1.03.
void GradingWheel::stepLuminance(double delta) {
    const double luminance = std::clamp(value_.luminance + delta, -1.0, 1.0);
    report(style::WheelValue{value_.hue, value_.amount, luminance}, style::ChangePhase::ended);
}

void GradingWheel::incrementLuminance() { stepLuminance(kLuminanceStep); }

void GradingWheel::decrementLuminance() { stepLuminance(-kLuminanceStep); }

void GradingWheel::report(const style::WheelValue& value, style::ChangePhase phase) {
    if (onChange_) onChange_(value, phase);
}

// The bar's row with its edges, so that even a bar of no width takes a press.
bool GradingWheel::onBar(QPointF at) const {
    // Compared by hand with inclusive edges because QRectF::contains() is false for a rectangle of
    // no width.
    const QRectF bar = barRect();
    return at.x() >= bar.left() && at.x() <= bar.right() && at.y() >= bar.top() &&
           at.y() <= bar.bottom();
}

void GradingWheel::dragChanged(const DragRecognizer::Drag& drag) {
    const QRectF wheel = wheelRect();
    const double r = wheel.width() / 2;
    // The region is chosen once and held until dragEnded(), so the pointer may leave the disc or
    // the bar without switching controls. A drag that started outside both returns before anything
    // is stored or reported.
    if (region_ == Region::none) {
        // Only the disc takes a wheel drag; the bar's whole row takes its own.
        const QPointF fromCentre = drag.start - wheel.center();
        if (r > 0 && std::hypot(fromCentre.x(), fromCentre.y()) <= r)
            region_ = Region::wheel;
        else if (onBar(drag.start))
            region_ = Region::bar;
        else
            return;
    }
    const style::WheelValue shown = shownValue();
    // Starts from the shown value, so a wheel drag keeps the luminance and a bar drag keeps hue
    // and amount.
    style::WheelValue next = shown;
    if (region_ == Region::wheel) {
        const auto polar =
            style::WheelValue::hueAndAmount(drag.location - wheel.topLeft(), r, kInset);
        next.hue = polar.hue;
        next.amount = polar.amount;
    } else {
        const QRectF bar = barRect();
        // Position along the bar as a fraction, mapped from 0..1 to -1..1: three quarters along
        // gives 0.75 * 2 - 1 = 0.5. Dividing by at least 1 avoids a division by zero on a bar of
        // no width, and positions past either end are held at -1 or 1.
        const double u = (drag.location.x() - bar.left()) / std::max(bar.width(), 1.0);
        next.luminance = u >= 0 ? std::min(u, 1.0) * 2 - 1 : -1;  // NaN gives −1
    }
    dragValue_ = next;
    update();
    // Reported last, once the drag state is complete, since the callback may call back into the
    // wheel.
    report(next, style::ChangePhase::ongoing);
}

void GradingWheel::dragEnded(const DragRecognizer::Drag& drag, bool cancelled) {
    // Cleared before any callback runs. A drag that never took a region ends here without a
    // report.
    const Region region = std::exchange(region_, Region::none);
    if (region == Region::none) return;
    // Read before the reset below, which discards the dragged value. update() only queues a paint,
    // so a setValue() made from inside the callback lands before the old value_ could be drawn.
    style::WheelValue final = shownValue();
    dragValue_.reset();
    update();
    // Ends the same way whether cancelled or not, and leaves lastRelease_ alone, so a tap on the
    // bar never counts towards the wheel's double tap.
    if (region == Region::bar) {
        report(final, style::ChangePhase::ended);
        return;
    }
    const QPointF t = drag.translation();
    // A second tap soon after a wheel release resets hue and amount but keeps luminance. A
    // movement of (1, -1) still counts as a tap; (3, 0) does not.
    if (!cancelled && std::abs(t.x()) < 2 && std::abs(t.y()) < 2 &&
        timer_.isWithinInterval(lastRelease_)) {
        final.hue = 0;
        final.amount = 0;
    }
    report(final, style::ChangePhase::ended);
    // Any wheel release that was not cancelled counts as the first of a pair, even the end of a
    // long drag.
    if (!cancelled) lastRelease_ = timer_.now();
}

// QWidget's own handler would ignore the press and let it travel on to the parent.
void GradingWheel::mousePressEvent(QMouseEvent* event) { event->accept(); }

void GradingWheel::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }

void GradingWheel::changeEvent(QEvent* event) {
    // The title's height is part of the size hints, so layouts are told to ask for them again.
    if (event->type() == QEvent::FontChange) updateGeometry();
    QWidget::changeEvent(event);
}

void GradingWheel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const style::Theme theme = style::ViewContext::themeOf(this);
    const QRectF wheel = wheelRect();
    const double r = wheel.width() / 2;
    const style::WheelValue shown = shownValue();
    const bool dragging = isDragging();
    if (r > 0) {
        const QPointF centre = wheel.center();
        QPainterPath disc;
        disc.addEllipse(centre, r, r);
        // Qt's conical gradient runs counter-clockwise from its angle, as hues
        // do here: position k/24 holds the swatch of hue k/24.
        QConicalGradient hues(centre, 0);
        // There are 25 stops, the last repeating hue 0 so that the circle closes without a seam.
        // For k = 6 the stop at 0.25 holds hue 0.25, at the top of the disc. Without a swatch
        // function every stop is grey.
        for (int k = 0; k <= 24; ++k) {
            const double hue = k == 24 ? 0.0 : k / 24.0;
            hues.setColorAt(k / 24.0, swatch_ ? swatch_(hue) : QColor(Qt::gray));
        }
        painter.fillPath(disc, hues);
        QRadialGradient pale(centre, r);
        // The same colour at zero alpha, so the veil fades out towards the rim without changing
        // its tint.
        QColor clear = theme.controlFill();
        clear.setAlphaF(0);
        pale.setColorAt(0, theme.controlFill());
        pale.setColorAt(1, clear);
        painter.fillPath(disc, pale);
        style::strokeInside(painter, disc, theme.strongHairline(), 1);
        painter.setPen(QPen(theme.secondaryInk(), 1));
        painter.drawLine(centre + QPointF(0, -3), centre + QPointF(0, 3));
        painter.drawLine(centre + QPointF(-3, 0), centre + QPointF(3, 0));
        // The puck.
        const QPointF at = puckCentre();
        const QRectF puck(at.x() - kPuck / 2, at.y() - kPuck / 2, kPuck, kPuck);
        painter.setPen(Qt::NoPen);
        painter.setBrush(shown.amount > 0 ? theme.primaryInk() : theme.ink());
        painter.drawEllipse(puck);
        const QColor ring = dragging ? style::Theme::accent() : theme.wellFill();
        detail::paintWithAccentEdge(painter, puck.adjusted(-2, -2, 2, 2), theme, dragging,
                                    [&](QPainter& p) {
                                        // A pen straddles its outline, so insetting by 0.75, half
                                        // of 1.5, keeps the ring inside the puck.
                                        p.setPen(QPen(ring, 1.5));
                                        p.setBrush(Qt::NoBrush);
                                        p.drawEllipse(puck.adjusted(0.75, 0.75, -0.75, -0.75));
                                    });
    }
    // The luminance bar.
    const QRectF bar = barRect();
    const double w = bar.width();
    // The reverse of the mapping in dragChanged(): luminance 0.5 gives t = 0.75, which puts the
    // knob's centre at 75 on a bar 100 wide. The knob overhangs the track by 3.5 at either end.
    const double t = (shown.luminance + 1) / 2;
    painter.save();
    // Puts y = 0 on the bar's middle line; the restore below brings back widget coordinates for
    // the title.
    painter.translate(bar.left(), bar.center().y());
    painter.fillPath(style::capsule(QRectF(0, -1, w, 2)), theme.trackFill());
    painter.fillRect(QRectF(w * 0.5, -2.5, 1, 5), theme.secondaryInk());
    const QRectF knob(w * t - 3.5, -3.5, 7, 7);
    const QColor knobFill = dragging ? style::Theme::accent() : theme.primaryInk();
    detail::paintWithAccentEdge(painter, knob.adjusted(-2, -2, 2, 2), theme, dragging,
                                [&](QPainter& p) { p.fillPath(style::capsule(knob), knobFill); });
    painter.restore();
    // The title, as a section label.
    const style::TextStyle label = style::sectionLabel(theme.ink());
    painter.setFont(label.font);
    painter.setPen(label.color);
    painter.drawText(titleRect(), Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine,
                     label.apply(titleText()));
}

}  // namespace palomir::design
