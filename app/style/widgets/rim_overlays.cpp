/*
 * Draws animated or still rims around a host widget without the host taking part. RimOverlay makes
 * itself a sibling of the host where it can and follows its geometry, visibility and stacking
 * through an event filter; the subclasses paint around the rectangle that hostRect() gives. The
 * two modifiers create a rim when a state begins and hand it to fadeOverlay when it ends, which
 * also deletes it. Moving rims listen to the frame ticker and stop when the view context asks for
 * reduced motion.
 */
#include "palomir/style/rim_overlays.hpp"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPaintEvent>
#include <QPainter>
#include <cmath>
#include <memory>

#include "palomir/style/reference_time.hpp"
#include "palomir/style/view_context.hpp"

namespace palomir::style {

namespace {

double seconds(std::chrono::nanoseconds d) { return std::chrono::duration<double>(d).count(); }

// Animated decorations say nothing to assistive technology.
class HiddenDecoration : public QAccessibleWidget {
  public:
    explicit HiddenDecoration(QWidget* widget) : QAccessibleWidget(widget, QAccessible::NoRole) {}
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        return state;
    }
};

QAccessibleInterface* decorationFactory(const QString& key, QObject* object) {
    // Every overlay but the static accent rim (reached through its base class).
    if ((key == QLatin1String("palomir::style::ActivityRim") ||
         key == QLatin1String("palomir::style::WorkingRim") ||
         key == QLatin1String("palomir::style::RimOverlay")) &&
        object && object->isWidgetType() && !qobject_cast<AccentRim*>(object))
        return new HiddenDecoration(static_cast<QWidget*>(object));
    return nullptr;
}

void installDecorationFactory() {
    static const bool installed = [] {
        QAccessible::installFactory(decorationFactory);
        return true;
    }();
    (void)installed;
}

}  // namespace

// Made a sibling of the host where possible, since a child would be clipped to the host and could
// not lie below it. A host without a parent gets the overlay as its child.
RimOverlay::RimOverlay(QWidget* host, double padding, bool belowHost)
    : QWidget(host->parentWidget() ? host->parentWidget() : host),
      host_(host),
      padding_(padding),
      belowHost_(belowHost) {
    installDecorationFactory();
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    host->installEventFilter(this);
    // A sibling of its host outlives it unless it goes too: hidden at once,
    // so nothing paints for a host that is gone.
    connect(host, &QObject::destroyed, this, [this] {
        hide();
        deleteLater();
    });
    follow();
    // For a host that is itself a window, show() before the window is visible lets the overlay
    // appear along with it. A hidden sibling host waits for its Show event.
    if (host->isVisible() || !host->parentWidget()) show();
}

// Undoes the growth in follow(): a 100 by 40 host with padding 16 has a 132 by 72 overlay, and
// this gives 100 by 40 at (16, 16).
QRectF RimOverlay::hostRect() const {
    return QRectF(rect()).adjusted(padding_, padding_, -padding_, -padding_);
}

bool RimOverlay::reduceMotion() const {
    const ViewContext* context = host_ ? ViewContext::of(host_) : nullptr;
    return context && context->reduceMotion();
}

void RimOverlay::follow() {
    if (!host_) return;
    // Rounded up to whole pixels and stored back, so that hostRect() matches the host exactly: 5.5
    // becomes 6 in both places, and later calls leave it at 6.
    const int pad = int(std::ceil(padding_));
    QRect area = parentWidget() == host_ ? host_->rect() : host_->geometry();
    setGeometry(area.adjusted(-pad, -pad, pad, pad));
    padding_ = pad;
    if (parentWidget() != host_) {
        setVisible(host_->isVisible());
        if (belowHost_)
            stackUnder(host_);
        else
            raise();
    }
}

bool RimOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == host_) {
        switch (event->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
            // Restacking the overlay sends this event to the overlay, not the host, so follow()
            // does not set itself off.
            case QEvent::ZOrderChange:
                follow();
                break;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void RimOverlay::setTransitionOpacity(double opacity) {
    transition_ = opacity;
    if (opacity >= 1) {
        // Qt deletes the old effect here. Without one the overlay paints directly, so the cost of
        // an offscreen pass is paid only during a fade.
        setGraphicsEffect(nullptr);
    } else {
        auto* effect = qobject_cast<QGraphicsOpacityEffect*>(graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(this);
            setGraphicsEffect(effect);
        }
        effect->setOpacity(opacity);
    }
}

// Takes over the overlay's end: after a fade-out it is deleted, so the caller must drop its
// pointer. The animator is the overlay's child and goes with it.
void fadeOverlay(RimOverlay* overlay, bool in, FrameTicker& ticker, const MotionCurve& curve) {
    auto* animator = new Animator(ticker, in ? 0.0 : overlay->transitionOpacity(), overlay);
    const bool reduce = ViewContext::of(overlay) && ViewContext::of(overlay)->reduceMotion();
    QPointer<RimOverlay> target(overlay);
    QObject::connect(animator, &Animator::valueChanged, overlay, [target, animator] {
        if (target) target->setTransitionOpacity(animator->value().toDouble());
    });
    QObject::connect(animator, &Animator::finished, overlay, [target, animator, in] {
        if (!target) return;
        if (in) {
            target->setTransitionOpacity(1);
            animator->deleteLater();
        } else {
            target->deleteLater();
        }
    });
    // Set before the first paint, or a new overlay would flash at full strength.
    overlay->setTransitionOpacity(in ? 0.0 : overlay->transitionOpacity());
    animator->animateTo(in ? 1.0 : 0.0, curve, reduce);
    if (reduce || !animator->isRunning()) {
        if (in)
            overlay->setTransitionOpacity(1);
        else
            overlay->deleteLater();
    }
}

AccentRim::AccentRim(QWidget* host, RimShape shape)
    : RimOverlay(host, 16), shape_(std::move(shape)) {}

void AccentRim::paintEvent(QPaintEvent* event) {
    const Theme theme = ViewContext::themeOf(this);
    const double ratio = devicePixelRatioF();
    const QRectF rect = hostRect();
    // The picture is painted again only when this text changes or no picture exists yet; otherwise
    // a repaint is a plain copy.
    const QString key = QStringLiteral("%1x%2/%3/%4/%5,%6,%7x%8")
                            .arg(width())
                            .arg(height())
                            .arg(ratio)
                            .arg(theme.accentRim().rgba())
                            .arg(rect.x())
                            .arg(rect.y())
                            .arg(rect.width())
                            .arg(rect.height());
    if (key != pictureKey_ || picture_.isNull()) {
        picture_ = QImage(QSize(int(std::ceil(width() * ratio)), int(std::ceil(height() * ratio))),
                          QImage::Format_ARGB32_Premultiplied);
        picture_.setDevicePixelRatio(ratio);
        picture_.fill(Qt::transparent);
        QPainter p(&picture_);
        RimPainter::paintAccentRim(p, shape_, rect, theme);
        pictureKey_ = key;
    }
    QPainter painter(this);
    // Only the exposed parts, pixel for pixel.
    for (const QRect& exposed : event->region()) {
        // The source is in image pixels: at a ratio of 2, an exposed 20 by 8 at (10, 0) is read as
        // 40 by 16 at (20, 0).
        const QRectF source(exposed.x() * ratio, exposed.y() * ratio, exposed.width() * ratio,
                            exposed.height() * ratio);
        painter.drawImage(QRectF(exposed), picture_, source);
    }
}

ActivityRim::ActivityRim(QWidget* host, RimShape shape, RimActivity activity, FrameTicker& ticker)
    : RimOverlay(host, 6),
      shape_(std::move(shape)),
      activity_(activity),
      ticker_(ticker),
      start_(ticker.clock().now()) {
    if (activity == RimActivity::failed || activity == RimActivity::noted) {
        settle_ = ticker_.clock().schedule(std::chrono::milliseconds(2700), [this] {
            // Cleared first, as the destructor must not unschedule a callback that has run.
            // settled_ has to be set before updateTicking(), which reads it to stop the listener;
            // the update() then paints the resting state.
            settle_ = 0;
            settled_ = true;
            updateTicking();
            update();
        });
    }
    if (const ViewContext* context = ViewContext::of(this))
        connect(context, &ViewContext::changed, this, [this] {
            updateTicking();
            update();
        });
    updateTicking();
}

ActivityRim::~ActivityRim() {
    if (listener_) ticker_.remove(listener_);
    if (settle_) ticker_.clock().unschedule(settle_);
}

// No value means a still rim. Otherwise the time counts from this rim's creation, so each new
// activity starts its motion from the beginning.
std::optional<double> ActivityRim::elapsed() const {
    if (settled_ || reduceMotion()) return std::nullopt;
    return seconds(ticker_.clock().now() - start_);
}

void ActivityRim::updateTicking() {
    const bool moving = !settled_ && !reduceMotion();
    if (moving && !listener_) {
        listener_ = ticker_.listen([this](std::chrono::nanoseconds) { update(); });
    } else if (!moving && listener_) {
        ticker_.remove(listener_);
        listener_ = 0;
    }
}

void ActivityRim::setDimOpacity(double opacity) {
    if (dim_ == opacity) return;
    dim_ = opacity;
    update();
}

void ActivityRim::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Separate from the fade's graphics effect, so the two multiply: a rim dimmed to 0.3 and
    // halfway through a fade at 0.5 shows at 0.15.
    painter.setOpacity(dim_);
    RimPainter::paintActivityRim(painter, shape_, hostRect(), activity_, elapsed(),
                                 ViewContext::themeOf(this));
}

WorkingRim::WorkingRim(QWidget* host, RimShape shape, FrameTicker& ticker)
    : RimOverlay(host, 16), shape_(std::move(shape)), ticker_(ticker) {
    if (const ViewContext* context = ViewContext::of(this))
        connect(context, &ViewContext::changed, this, [this] {
            updateTicking();
            update();
        });
    updateTicking();
}

WorkingRim::~WorkingRim() {
    if (listener_) ticker_.remove(listener_);
}

// Unlike ActivityRim::elapsed(), taken from the shared clock, so working rims on one clock keep
// the same phase.
double WorkingRim::phase() const {
    return workingPhase(reduceMotion() ? std::nullopt
                                       : std::optional(referenceSeconds(ticker_.clock())));
}

void WorkingRim::updateTicking() {
    const bool moving = !reduceMotion();
    if (moving && !listener_) {
        listener_ = ticker_.listen([this](std::chrono::nanoseconds) { update(); });
    } else if (!moving && listener_) {
        ticker_.remove(listener_);
        listener_ = 0;
    }
}

void WorkingRim::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    RimPainter::paintWorkingRim(painter, shape_, hostRect(), phase(), ViewContext::themeOf(this));
}

ActivityRimModifier::ActivityRimModifier(QWidget* host, RimShape shape, FrameTicker& ticker)
    : QObject(host), host_(host), shape_(std::move(shape)), ticker_(ticker), dim_(ticker, 1.0) {
    connect(&dim_, &Animator::valueChanged, this, [this] {
        if (rim_) rim_->setDimOpacity(dim_.value().toDouble());
    });
}

void ActivityRimModifier::set(std::optional<RimActivity> activity, bool dimmed) {
    const ViewContext* context = host_ ? ViewContext::of(host_) : nullptr;
    const bool reduce = context && context->reduceMotion();
    // Done before the early return, as the dimming can change while the activity stays the same.
    dim_.animateTo(dimmed ? 0.3 : 1.0, Motion::quick(), reduce);
    if (activity == activity_ || !host_) return;
    activity_ = activity;
    if (rim_) fadeOverlay(rim_, false, ticker_, Motion::quick());
    // The old rim now fades and deletes itself; dropping it here keeps later dim changes and calls
    // off it.
    rim_ = nullptr;
    if (activity) {
        rim_ = new ActivityRim(host_, shape_, *activity, ticker_);
        // dim_ belongs to the modifier and outlasts each rim, so a new one takes over its present
        // value, even midway.
        rim_->setDimOpacity(dim_.value().toDouble());
        fadeOverlay(rim_, true, ticker_, Motion::quick());
    }
}

WorkingRimModifier::WorkingRimModifier(QWidget* host, RimShape shape, FrameTicker& ticker)
    : QObject(host), host_(host), shape_(std::move(shape)), ticker_(ticker) {}

void WorkingRimModifier::setWorking(bool working) {
    // The pointer itself is the state: a rim that is fading out is already forgotten, so working
    // can start again with a new one at once.
    if (working == bool(rim_) || !host_) return;
    if (rim_) {
        fadeOverlay(rim_, false, ticker_, Motion::quick());
        rim_ = nullptr;
    } else {
        rim_ = new WorkingRim(host_, shape_, ticker_);
        fadeOverlay(rim_, true, ticker_, Motion::quick());
    }
}

}  // namespace palomir::style
