/*
 * Draws small marks for failures and notes and reports them to assistive technology as invisible
 * widgets without a role. The modifier puts a rim over its host and fades it in or out on a shared
 * ticker; a rim that has faded out is deleted. The marks share one accessible factory, which their
 * constructors install, so it is in place before a mark can be asked for its interface.
 */
#include "palomir/design/failure_marks.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>

#include "palomir/design/accessible_children.hpp"
#include "palomir/design/with_opacity.hpp"
#include "palomir/style/glass_painter.hpp"
#include "palomir/style/rim_painter.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::design {

namespace {

class HiddenMark : public QAccessibleWidget {
  public:
    explicit HiddenMark(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }
};

// Qt passes the class name as the key, so these strings have to follow any change of class name or
// namespace. Returning null for other keys leaves those objects to other factories.
QAccessibleInterface* marksFactory(const QString& key, QObject* object) {
    if ((key == QLatin1String("palomir::design::FailureRim") ||
         key == QLatin1String("palomir::design::FailureDot") ||
         key == QLatin1String("palomir::design::NoteDot")) &&
        object && object->isWidgetType())
        return new HiddenMark(static_cast<QWidget*>(object));
    return nullptr;
}

void installMarksFactory() { installAccessibleFactoryOnce(marksFactory); }

}  // namespace

FailureRim::FailureRim(QWidget* host, style::RimShape shape)
    : RimOverlay(host, 20), shape_(std::move(shape)) {
    installMarksFactory();
}

void FailureRim::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style::RimPainter::paintFailureRim(painter, shape_, hostRect(),
                                       style::ViewContext::themeOf(this));
}

FailureRimModifier::FailureRimModifier(QWidget* host, style::RimShape shape,
                                       style::FrameTicker& ticker)
    : QObject(host), host_(host), shape_(std::move(shape)), ticker_(ticker) {}

FailureRimModifier::~FailureRimModifier() = default;

// Takes seconds and eases out: 0.3 s gives x = 0.5 and a progress of 0.75. The clamp makes the
// result exactly 1 from 0.6 s on, which is what ends the listener in fade().
double FailureRimModifier::fadeProgress(double elapsed) {
    const double x = std::clamp(elapsed / 0.6, 0.0, 1.0);
    return 1 - (1 - x) * (1 - x);
}

void FailureRimModifier::fade(FailureRim* rim, bool in) {
    const style::ViewContext* context = style::ViewContext::of(rim);
    // With reduced motion the rim goes straight to its end state, and no listener is added.
    if (context && context->reduceMotion()) {
        if (in)
            rim->setTransitionOpacity(1);
        else
            rim->deleteLater();
        return;
    }
    const double from = in ? 0.0 : rim->transitionOpacity();
    const auto start = ticker_.clock().now();
    // Set at once, so that a new rim does not show at full opacity before the first tick.
    rim->setTransitionOpacity(from);
    // The listener's number is known only after listen() returns, yet the callback needs it to
    // remove itself, so both share it through this pointer.
    auto listener = std::make_shared<style::FrameTicker::Listener>(0);
    QPointer<FailureRim> target(rim);
    style::FrameTicker& ticker = ticker_;
    *listener =
        ticker.listen([target, listener, &ticker, start, from, in](std::chrono::nanoseconds now) {
            // The rim may be destroyed along with its host in the middle of a fade; the callback
            // then only takes itself off the ticker. It does not use the modifier either, which
            // may also be gone.
            if (!target) {
                ticker.remove(*listener);
                return;
            }
            const double k = fadeProgress(std::chrono::duration<double>(now - start).count());
            target->setTransitionOpacity(in ? from + (1 - from) * k : from * (1 - k));
            if (k >= 1) {
                ticker.remove(*listener);
                if (!in) target->deleteLater();
            }
        });
}

void FailureRimModifier::setOn(bool on) {
    if (on == bool(rim_) || !host_) return;
    if (rim_) {
        fade(rim_, false);
        // Forgotten as soon as the fade begins, so turning the mark on again builds a new rim and
        // does not pick up one that is about to be deleted.
        rim_ = nullptr;
    } else {
        rim_ = new FailureRim(host_, shape_);
        fade(rim_, true);
    }
}

FailureDot::FailureDot(bool onPhoto, QWidget* parent) : QWidget(parent), onPhoto_(onPhoto) {
    installMarksFactory();
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedSize(sizeHint());
}

// The paint code draws with these same numbers: on a photo, a dot of 8 inset by 3 on each side
// fills a disc of 14. The sizes have to change together.
QSize FailureDot::sizeHint() const { return onPhoto_ ? QSize(14, 14) : QSize(8, 8); }

void FailureDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    if (onPhoto_) {
        painter.setBrush(withOpacity(Qt::black, 0.55));
        painter.drawEllipse(QRectF(0, 0, 14, 14));
        painter.setBrush(QColor(240, 122, 106));
        painter.drawEllipse(QRectF(3, 3, 8, 8));
    } else {
        painter.setBrush(style::ViewContext::themeOf(this).failureColor());
        painter.drawEllipse(QRectF(0, 0, 8, 8));
    }
}

NoteDot::NoteDot(QWidget* parent) : QWidget(parent) {
    installMarksFactory();
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void NoteDot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(rect());
    // The circle takes the shorter side and is centred: in a frame of 20 by 12 it is 12 wide and
    // runs from x = 4 to x = 16.
    const double side = std::min(frame.width(), frame.height());
    const QRectF circle(frame.center() - QPointF(side / 2, side / 2), QSizeF(side, side));
    QPainterPath dot;
    dot.addEllipse(circle);
    painter.fillPath(dot, style::rimAccent());
    if (const std::optional<QColor> shadow = style::ViewContext::themeOf(this).rimShadow())
        style::strokeInside(painter, dot, *shadow, 1);
}

}  // namespace palomir::design
