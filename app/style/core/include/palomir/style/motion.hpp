#pragma once

// The application's named animations and the curves behind them. A spring
// has the period of its undamped oscillation (the response, in seconds) and a
// damping fraction (1 is critically damped); an ease in and out, or an ease
// out, has a duration. Every member is made once, on first use, and then shared.
// Values and pure functions: any thread.

#include <chrono>
#include <functional>
#include <optional>

namespace palomir::style {

struct MotionCurve {
    enum class Kind { spring, easeInOut, easeOut };

    Kind kind = Kind::spring;
    // Spring: the period of the undamped spring, in seconds; ease: the duration.
    double seconds = 0;
    // Spring only.
    double dampingFraction = 1;

    static MotionCurve spring(double response, double dampingFraction) {
        return {Kind::spring, response, dampingFraction};
    }
    static MotionCurve easeInOut(double duration) { return {Kind::easeInOut, duration, 1}; }
    static MotionCurve easeOut(double duration) { return {Kind::easeOut, duration, 1}; }

    // How far the move from 0 to 1 has come `elapsed` seconds after it began.
    // An underdamped spring passes 1 and swings back.
    double progress(double elapsed) const;
    // Seconds until the move is logically complete: for an ease its duration,
    // for a spring the time after which it stays within `kSettleThreshold` of
    // the end.
    double settleSeconds() const;

    friend bool operator==(const MotionCurve&, const MotionCurve&) = default;
};

// The fraction of the way left under which a spring counts as settled.
inline constexpr double kSettleThreshold = 0.001;

namespace Motion {
const MotionCurve& quick();
const MotionCurve& gentle();
const MotionCurve& backdropFade();
const MotionCurve& reveal();
const MotionCurve& dismiss();
const MotionCurve& grid();
const MotionCurve& lens();
}  // namespace Motion

// Runs `action` once, synchronously. With reduce motion off, changes that
// animators take while it runs (without a curve of their own) move with
// `motion`; with it on they show at once.
void withMotion(const MotionCurve& motion, bool reduceMotion, const std::function<void()>& action);

// The curve of the innermost withMotion running on this thread, if any.
std::optional<MotionCurve> currentMotion();

}  // namespace palomir::style
