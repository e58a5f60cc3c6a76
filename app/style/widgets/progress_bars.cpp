/*
 * Draws two thin bars, one that glides to a known fraction and one that moves while the amount is
 * unknown, and describes both to assistive technology. A new fraction goes to an animator whose
 * changes ask for a repaint, while the accessible value takes the target at once. The pending bar
 * keeps no animation state: each paint works out its phase from the ticker's clock, and it listens
 * to the ticker only while visible and allowed to move.
 */
#include "palomir/style/progress_bars.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QPainter>
#include <cmath>

#include "palomir/style/progress_painter.hpp"
#include "palomir/style/reference_time.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::style {

namespace {

// One element for the whole bar; the stripes and fill are not exposed.
class BarAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
  public:
    explicit BarAccessible(QWidget* widget) : QAccessibleWidget(widget, QAccessible::ProgressBar) {}
    void* interface_cast(QAccessible::InterfaceType type) override {
        // A PendingBar fails the cast, so it is read as a progress bar without a number. The cast
        // to the value interface must be explicit: that base lies at another address than the
        // object's start.
        if (type == QAccessible::ValueInterface && qobject_cast<ProgressBar*>(widget()))
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) {
            if (auto* bar = qobject_cast<ProgressBar*>(widget())) return bar->valueText();
            return QString();
        }
        return QAccessibleWidget::text(t);
    }
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    QVariant currentValue() const override {
        auto* bar = qobject_cast<ProgressBar*>(widget());
        return bar ? QVariant(bar->fraction()) : QVariant();
    }
    void setCurrentValue(const QVariant&) override {}
    QVariant maximumValue() const override { return 1.0; }
    QVariant minimumValue() const override { return 0.0; }
    QVariant minimumStepSize() const override { return 0.0; }
};

QAccessibleInterface* barFactory(const QString& key, QObject* object) {
    if ((key == QLatin1String("palomir::style::ProgressBar") ||
         key == QLatin1String("palomir::style::PendingBar")) &&
        object && object->isWidgetType())
        return new BarAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

void installBarFactory() {
    static const bool installed = [] {
        QAccessible::installFactory(barFactory);
        return true;
    }();
    (void)installed;
}

bool reduceMotionOf(const QWidget* widget) {
    const ViewContext* context = ViewContext::of(widget);
    return context && context->reduceMotion();
}

}  // namespace

ProgressBar::ProgressBar(double done, double total, FrameTicker& ticker, QWidget* parent)
    : QWidget(parent), fraction_(progressFraction(done, total)), shown_(ticker, fraction_) {
    installBarFactory();
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFixedHeight(4);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    connect(&shown_, &Animator::valueChanged, this, qOverload<>(&QWidget::update));
}

void ProgressBar::setProgress(double done, double total) {
    const double fraction = progressFraction(done, total);
    if (fraction == fraction_) return;
    fraction_ = fraction;
    shown_.animateTo(fraction, Motion::quick(), reduceMotionOf(this));
    QAccessibleValueChangeEvent event(this, fraction);
    QAccessible::updateAccessibility(&event);
    update();
}

QString ProgressBar::valueText() const {
    const ViewContext* context = ViewContext::of(this);
    const QLocale locale = context ? context->locale() : QLocale();
    // Taken from the target, not the animated value: 0.426 reads as 43 and the locale's percent
    // sign even while the fill is still moving.
    return locale.toString(std::round(fraction_ * 100), 'f', 0) + locale.percent();
}

void ProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    ProgressPainter::paintProgressBar(
        painter, QRectF(rect()), std::clamp(shownFraction(), 0.0, 1.0), ViewContext::themeOf(this));
}

PendingBar::PendingBar(double height, FrameTicker& ticker, QWidget* parent)
    : QWidget(parent), height_(height), ticker_(ticker) {
    installBarFactory();
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A height of 2.5 takes 3 whole pixels of layout, while paintEvent still draws 2.5.
    setFixedHeight(int(std::ceil(height)));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

PendingBar::~PendingBar() {
    // The listener captures this, so it must go before the bar does; the ticker has to outlive the
    // bar.
    if (listener_) ticker_.remove(listener_);
}

bool PendingBar::reduceMotion() const { return reduceMotionOf(this); }

// Counted from the clock and not from when the bar appeared, so bars on one clock move in step.
// Reduced motion passes no time at all.
double PendingBar::phase() const {
    return pendingPhase(reduceMotion() ? std::nullopt
                                       : std::optional(referenceSeconds(ticker_.clock())));
}

// Can be called repeatedly: listener_ is 0 when not listening, so a second call neither adds
// another listener nor removes one twice.
void PendingBar::updateTicking() {
    const bool moving = isVisible() && !reduceMotion();
    if (moving && !listener_) {
        listener_ = ticker_.listen([this](std::chrono::nanoseconds) { update(); });
    } else if (!moving && listener_) {
        ticker_.remove(listener_);
        listener_ = 0;
    }
}

void PendingBar::showEvent(QShowEvent*) {
    // The context is looked up on show, when the bar has its place in the widget tree. Showing it
    // again must not add a second connection.
    if (const ViewContext* context = ViewContext::of(this))
        connect(context, &ViewContext::changed, this, &PendingBar::updateTicking,
                Qt::UniqueConnection);
    updateTicking();
}

void PendingBar::hideEvent(QHideEvent*) { updateTicking(); }

void PendingBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    ProgressPainter::paintPendingBar(painter, QRectF(0, 0, width(), height_), phase(),
                                     ViewContext::themeOf(this));
}

}  // namespace palomir::style
