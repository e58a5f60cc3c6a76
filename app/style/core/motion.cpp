#include "palomir/style/motion.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace palomir::style {
namespace {

// A timing curve: the cubic Bézier from (0, 0) to (1, 1) through the control
// points (x1, y1) and (x2, y2), read at the time fraction x.
double timingCurve(double x1, double y1, double x2, double y2, double x) {
    if (x <= 0) return 0;
    if (x >= 1) return 1;
    const auto bezier = [](double a, double b, double t) {
        const double u = 1 - t;
        return 3 * u * u * t * a + 3 * u * t * t * b + t * t * t;
    };
    double lo = 0, hi = 1;
    for (int i = 0; i < 60; ++i) {
        const double mid = (lo + hi) / 2;
        (bezier(x1, x2, mid) < x ? lo : hi) = mid;
    }
    return bezier(y1, y2, (lo + hi) / 2);
}

// The platform's ease in and out, (0.42, 0), (0.58, 1), and ease out,
// (0, 0), (0.58, 1).
double easeInOutCurve(double x) { return timingCurve(0.42, 0, 0.58, 1, x); }
double easeOutCurve(double x) { return timingCurve(0, 0, 0.58, 1, x); }

// The largest distance from the end that the spring can still reach after t.
double springEnvelope(const MotionCurve& curve, double t) {
    const double omega = 2 * std::numbers::pi / curve.seconds;
    const double zeta = curve.dampingFraction;
    if (zeta >= 1) return std::exp(-omega * t) * (1 + omega * t);
    const double omegaD = omega * std::sqrt(1 - zeta * zeta);
    const double k = zeta * omega / omegaD;
    return std::exp(-zeta * omega * t) * std::sqrt(1 + k * k);
}

thread_local std::optional<MotionCurve> current;

}  // namespace

double MotionCurve::progress(double elapsed) const {
    if (elapsed <= 0) return 0;
    if (seconds <= 0) return 1;
    if (kind == Kind::easeInOut) return easeInOutCurve(elapsed / seconds);
    if (kind == Kind::easeOut) return easeOutCurve(elapsed / seconds);
    const double omega = 2 * std::numbers::pi / seconds;
    const double zeta = dampingFraction;
    const double t = elapsed;
    if (zeta >= 1) {
        // Critically damped (an overdamped spring is held to critical).
        return 1 - std::exp(-omega * t) * (1 + omega * t);
    }
    const double omegaD = omega * std::sqrt(1 - zeta * zeta);
    return 1 - std::exp(-zeta * omega * t) *
                   (std::cos(omegaD * t) + zeta * omega / omegaD * std::sin(omegaD * t));
}

double MotionCurve::settleSeconds() const {
    if (seconds <= 0) return 0;
    if (kind != Kind::spring) return seconds;
    // The envelope falls monotonically: step until it is under the threshold.
    double t = 0;
    const double step = seconds / 1000;
    while (springEnvelope(*this, t) >= kSettleThreshold) t += step;
    return t;
}

namespace Motion {
const MotionCurve& quick() {
    static const MotionCurve c = MotionCurve::spring(0.2, 0.85);
    return c;
}
const MotionCurve& gentle() {
    static const MotionCurve c = MotionCurve::spring(0.26, 0.85);
    return c;
}
const MotionCurve& backdropFade() {
    static const MotionCurve c = MotionCurve::easeInOut(0.35);
    return c;
}
const MotionCurve& reveal() {
    static const MotionCurve c = MotionCurve::spring(0.62, 0.9);
    return c;
}
const MotionCurve& dismiss() {
    static const MotionCurve c = MotionCurve::easeInOut(0.32);
    return c;
}
const MotionCurve& grid() {
    static const MotionCurve c = MotionCurve::spring(0.48, 0.9);
    return c;
}
const MotionCurve& lens() {
    static const MotionCurve c = MotionCurve::spring(0.52, 0.86);
    return c;
}
}  // namespace Motion

void withMotion(const MotionCurve& motion, bool reduceMotion, const std::function<void()>& action) {
    const std::optional<MotionCurve> outer = current;
    current = reduceMotion ? std::nullopt : std::optional<MotionCurve>(motion);
    struct Restore {
        std::optional<MotionCurve> outer;
        ~Restore() { current = outer; }
    } restore{outer};
    action();
}

std::optional<MotionCurve> currentMotion() { return current; }

}  // namespace palomir::style
