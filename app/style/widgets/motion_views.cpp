/*
 * Animates a view's value or its opacity by driving an Animator and passing its signals on. In
 * MotionTransition, insert() and remove() set the target, apply() turns each value into an opacity
 * effect, and settle() ends the run; removal_ tells settle() which of the two was under way.
 */
#include "palomir/style/motion_views.hpp"

#include <QGraphicsOpacityEffect>
#include <QWidget>
#include <algorithm>

#include "palomir/style/view_context.hpp"

namespace palomir::style {

MotionModifier::MotionModifier(QWidget* view, FrameTicker& ticker, const MotionCurve& animation,
                               const QVariant& value)
    : QObject(view), view_(view), animation_(animation), presented_(ticker, value, this) {
    connect(&presented_, &Animator::valueChanged, this, &MotionModifier::presentedChanged);
}

void MotionModifier::setValue(const QVariant& value) {
    // Reduce motion is read at each change, so that turning it on or off
    // takes effect with the next one.
    const ViewContext* context = view_ ? ViewContext::of(view_) : nullptr;
    // A view without a context counts as one with reduce motion off.
    presented_.animateTo(value, animation_, context && context->reduceMotion());
}

MotionModifier* motion(QWidget* view, FrameTicker& ticker, const MotionCurve& animation,
                       const QVariant& value) {
    return new MotionModifier(view, ticker, animation, value);
}

MotionTransition::MotionTransition(QWidget* view, FrameTicker& ticker, Transition transition)
    : QObject(view), view_(view), transition_(transition), opacity_(ticker, 1.0, this) {
    setObjectName(QStringLiteral("palomir.motionTransition"));
    connect(&opacity_, &Animator::valueChanged, this, [this] { apply(opacity()); });
    // Covers fades that run; insert() and remove() call settle() themselves when none started.
    connect(&opacity_, &Animator::finished, this, &MotionTransition::settle);
}

MotionTransition* MotionTransition::of(const QWidget* view) {
    return view ? view->findChild<MotionTransition*>(QStringLiteral("palomir.motionTransition"),
                                                     Qt::FindDirectChildrenOnly)
                : nullptr;
}

void MotionTransition::insert() {
    // Cancels a removal under way, so that settle() neither hides nor deletes the view. The fade
    // then turns back from the opacity reached, say from 0.4 up to 1.
    removal_.reset();
    if (view_->isHidden()) {
        // Only a hidden view starts from 0; a visible one keeps its present opacity.
        opacity_.setValue(0.0);
        view_->show();
        // Has to follow show(), as apply() drops the effect while the view is hidden.
        apply(opacity());  // from its first paint on
    }
    // With the curve of the surrounding withMotion, or at once without one.
    opacity_.animateTo(1.0);
    if (!opacity_.isRunning()) settle();
}

void MotionTransition::remove(Removal removal) {
    removal_ = removal;
    // Nothing can be seen fading, so the removal is completed at once.
    if (view_->isHidden()) {
        settle();
        return;
    }
    opacity_.animateTo(0.0);
    if (!opacity_.isRunning()) settle();
}

void MotionTransition::apply(double value) {
    // Full opacity needs no effect, and removing it spares the view the detour of being painted
    // through one.
    if (value >= 1 || view_->isHidden()) {
        view_->setGraphicsEffect(nullptr);
        return;
    }
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(view_->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(view_);
        view_->setGraphicsEffect(effect);
    }
    effect->setOpacity(std::max(0.0, value));
}

void MotionTransition::settle() {
    // A run still in progress will come back here when it finishes.
    if (opacity_.isRunning()) return;
    if (removal_) {
        const Removal removal = *removal_;
        removal_.reset();
        view_->hide();
        view_->setGraphicsEffect(nullptr);
        // Leaves opacity() at 0 for as long as the view stays hidden.
        opacity_.setValue(0.0);
        emit finished();
        // Comes after finished() and is deferred, because this object is a child of the view and
        // would otherwise be deleted inside its own method.
        if (removal == Removal::destroy) view_->deleteLater();
        return;
    }
    apply(opacity());
    emit finished();
}

MotionTransition* motionTransition(QWidget* view, FrameTicker& ticker, Transition transition) {
    if (MotionTransition* existing = MotionTransition::of(view)) return existing;
    return new MotionTransition(view, ticker, transition);
}

}  // namespace palomir::style
