#pragma once

// The view forms of Motion. A MotionModifier animates the changes of one
// value of a view with its curve, except when the view's context asks to
// reduce motion (read again on every change), where a change shows at once.
// A MotionTransition gives a view its opacity transition for insertion and
// removal: inside withMotion with reduce motion off it fades along that
// curve, otherwise it shows or goes at once; it does not read reduce motion
// itself. The opacity effect exists only while a fade runs. GUI thread.

#include <QObject>
#include <QPointer>
#include <QVariant>
#include <optional>

#include "palomir/style/animator.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/style/motion.hpp"

class QWidget;

namespace palomir::style {

class MotionModifier : public QObject {
    Q_OBJECT
  public:
    // Owned by `view`; starts showing `value`.
    MotionModifier(QWidget* view, FrameTicker& ticker, const MotionCurve& animation,
                   const QVariant& value);

    const MotionCurve& animation() const { return animation_; }
    // The watched value; setting an equal one starts nothing.
    QVariant value() const { return presented_.target(); }
    void setValue(const QVariant& value);
    // What the view shows now, on the way to value().
    QVariant presented() const { return presented_.value(); }
    bool isAnimating() const { return presented_.isRunning(); }

  signals:
    // presented() moved: the view repaints.
    void presentedChanged();

  private:
    QPointer<QWidget> view_;
    MotionCurve animation_;
    Animator presented_;
};

// Gives `view` the animation of `value`'s changes with `animation`.
MotionModifier* motion(QWidget* view, FrameTicker& ticker, const MotionCurve& animation,
                       const QVariant& value);

enum class Transition { opacity };

class MotionTransition : public QObject {
    Q_OBJECT
  public:
    // What a removal does with the view once it has faded out.
    enum class Removal { hide, destroy };

    // The transition `view` was given, if any.
    static MotionTransition* of(const QWidget* view);

    Transition transition() const { return transition_; }
    // Shows the view (fading in from where it stands, if a removal was under way).
    void insert();
    // Fades the view out, then hides or deletes it.
    void remove(Removal removal = Removal::hide);
    // The view's opacity now (1 when no fade runs and it is shown).
    double opacity() const { return opacity_.value().toDouble(); }
    bool isRunning() const { return opacity_.isRunning(); }

  signals:
    // An insertion or removal has come to its end.
    void finished();

  private:
    friend MotionTransition* motionTransition(QWidget*, FrameTicker&, Transition);
    MotionTransition(QWidget* view, FrameTicker& ticker, Transition transition);
    void apply(double opacity);
    void settle();

    QWidget* view_;
    Transition transition_;
    Animator opacity_;
    std::optional<Removal> removal_;
};

// Gives `view` `transition` for its insertion and removal (once: a second
// call returns the first transition).
MotionTransition* motionTransition(QWidget* view, FrameTicker& ticker,
                                   Transition transition = Transition::opacity);

}  // namespace palomir::style
