/*
 * Tells whether an earlier moment lies within the platform's double-click interval of now, reading
 * clock_ when one is set and the steady clock otherwise.
 */
#include "palomir/design/click_timer.hpp"

#include <QGuiApplication>
#include <QStyleHints>

#include "palomir/client/clock.hpp"

namespace palomir::design {

ClickTimer::Time ClickTimer::now() const {
    if (clock_) return clock_->now();
    return std::chrono::duration_cast<Time>(std::chrono::steady_clock::now().time_since_epoch());
}

ClickTimer::Time ClickTimer::interval() {
    return std::chrono::milliseconds(QGuiApplication::styleHints()->mouseDoubleClickInterval());
}

bool ClickTimer::isWithinInterval(std::optional<Time> earlier) const {
    // No earlier time gives false; with an interval of 400 ms, a gap of exactly 400 ms is too
    // long.
    return earlier && now() - *earlier < interval();
}

}  // namespace palomir::design
