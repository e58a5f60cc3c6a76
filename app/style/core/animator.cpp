/*
 * Moves a QVariant from its current value to a target, one step per tick of a shared ticker.
 * animateTo() notes the starting value, curve and time and registers a single listener; each tick
 * then runs frame(), which interpolates and emits valueChanged() until the curve has settled and
 * the value lands exactly on the target. setValue() cuts any run short and jumps. A non-zero
 * listener_ marks the registration that stop() removes.
 */
#include "palomir/style/animator.hpp"

#include <QColor>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

namespace palomir::style {
namespace {

double lerp(double a, double b, double t) { return a + (b - a) * t; }

}  // namespace

Animator::Animator(FrameTicker& ticker, QVariant value, QObject* parent)
    : QObject(parent), ticker_(ticker), value_(value), target_(std::move(value)) {}

Animator::~Animator() { stop(); }

void Animator::animateTo(const QVariant& target, std::optional<MotionCurve> motion,
                         bool reduceMotion) {
    // Compared with the target, not the value on show, so repeating the target of a running
    // animation does not restart it.
    if (target == target_) return;
    if (!motion) motion = currentMotion();
    if (reduceMotion || !motion || motion->seconds <= 0) {
        setValue(target);
        return;
    }
    target_ = target;
    // A new target in mid-flight sets off from the value reached so far, and the listener already
    // registered carries on.
    from_ = value_;
    curve_ = *motion;
    start_ = ticker_.clock().now();
    if (listener_ == 0)
        listener_ = ticker_.listen([this](std::chrono::nanoseconds now) { frame(now); });
}

void Animator::setValue(const QVariant& value) {
    // Asked before stop() drops the listener, so that finished() follows a run cut short but not a
    // plain assignment.
    const bool wasRunning = isRunning();
    stop();
    target_ = value;
    if (value_ != value) {
        value_ = value;
        emit valueChanged();
    }
    if (wasRunning) emit finished();
}

void Animator::frame(std::chrono::nanoseconds now) {
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    if (elapsed >= curve_.settleSeconds()) {
        // The listener goes before the signals, so a slot that calls animateTo() finds listener_
        // at 0 and registers anew.
        stop();
        value_ = target_;
        emit valueChanged();
        emit finished();
        return;
    }
    value_ = interpolate(from_, target_, curve_.progress(elapsed));
    emit valueChanged();
}

void Animator::stop() {
    if (listener_ != 0) ticker_.remove(listener_);
    listener_ = 0;
}

QVariant Animator::interpolate(const QVariant& from, const QVariant& to, double t) {
    switch (to.metaType().id()) {
        case QMetaType::QPointF: {
            const QPointF a = from.toPointF(), b = to.toPointF();
            return QPointF(lerp(a.x(), b.x(), t), lerp(a.y(), b.y(), t));
        }
        case QMetaType::QSizeF: {
            const QSizeF a = from.toSizeF(), b = to.toSizeF();
            return QSizeF(lerp(a.width(), b.width(), t), lerp(a.height(), b.height(), t));
        }
        case QMetaType::QRectF: {
            const QRectF a = from.toRectF(), b = to.toRectF();
            return QRectF(lerp(a.x(), b.x(), t), lerp(a.y(), b.y(), t),
                          lerp(a.width(), b.width(), t), lerp(a.height(), b.height(), t));
        }
        case QMetaType::QColor: {
            const QColor a = from.value<QColor>(), b = to.value<QColor>();
            const auto channel = [t](float x, float y) {
                // Progress outside 0 to 1 would carry a channel beyond the range fromRgbF()
                // accepts.
                return float(std::clamp(lerp(x, y, t), 0.0, 1.0));
            };
            return QColor::fromRgbF(channel(a.redF(), b.redF()), channel(a.greenF(), b.greenF()),
                                    channel(a.blueF(), b.blueF()), channel(a.alphaF(), b.alphaF()));
        }
        default:
            // Other types are read as numbers: 10 to 20 at t = 0.25 gives 12.5.
            return lerp(from.toDouble(), to.toDouble(), t);
    }
}

}  // namespace palomir::style
