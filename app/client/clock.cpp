/*
 * Runs callbacks after a delay, either in real time through one QTimer per ticket or in a virtual
 * time that advance() moves forward. In both clocks a ticket leaves the table before its callback
 * runs, so unscheduling one that has fired does nothing. The real timers need a thread with a
 * running Qt event loop.
 */
#include "palomir/client/clock.hpp"

#include <QTimer>
#include <algorithm>

namespace palomir::client {

SystemClock::SystemClock() { elapsed_.start(); }

SystemClock::~SystemClock() = default;

std::chrono::nanoseconds SystemClock::now() const {
    return std::chrono::nanoseconds(elapsed_.nsecsElapsed());
}

Clock::Ticket SystemClock::schedule(std::chrono::nanoseconds delay, std::function<void()> fire) {
    const Ticket ticket = ++last_;
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    // Whole milliseconds, rounded up: a sleep never ends early.
    const auto milliseconds =
        std::chrono::ceil<std::chrono::milliseconds>(std::max(delay, std::chrono::nanoseconds(0)));
    timer->setInterval(milliseconds);
    QObject::connect(timer.get(), &QTimer::timeout, [this, ticket, fire = std::move(fire)] {
        const auto found = timers_.find(ticket);
        if (found == timers_.end()) return;
        // The timer is inside its own signal: it goes once the signal is done.
        found->second.release()->deleteLater();
        timers_.erase(found);
        fire();
    });
    // The event loop delivers the timeout, not start() itself, so the entry made below is in place
    // before the handler looks for it.
    timer->start();
    timers_.emplace(ticket, std::move(timer));
    return ticket;
}

void SystemClock::unschedule(Ticket ticket) {
    const auto found = timers_.find(ticket);
    if (found == timers_.end()) return;
    found->second->stop();
    found->second.release()->deleteLater();
    timers_.erase(found);
}

Clock::Ticket VirtualClock::schedule(std::chrono::nanoseconds delay, std::function<void()> fire) {
    const Ticket ticket = ++last_;
    // Due time comes before ticket in the key, so callbacks due at the same instant fire in the
    // order they were scheduled.
    scheduled_.emplace(std::pair(now_ + std::max(delay, std::chrono::nanoseconds(0)), ticket),
                       std::move(fire));
    return ticket;
}

void VirtualClock::unschedule(Ticket ticket) {
    std::erase_if(scheduled_, [ticket](const auto& entry) { return entry.first.second == ticket; });
}

void VirtualClock::advance(std::chrono::nanoseconds delay) {
    const std::chrono::nanoseconds end = now_ + std::max(delay, std::chrono::nanoseconds(0));
    // The earliest entry is looked up afresh each round, because a callback may schedule more. In
    // advance(10 ms), one that fires at 4 ms and schedules 5 ms ahead sees that fire at 9 ms, in
    // the same call.
    while (!scheduled_.empty() && scheduled_.begin()->first.first <= end) {
        const auto first = scheduled_.begin();
        now_ = std::max(now_, first->first.first);
        // Moved out and erased before the call, so the callback may change the table freely.
        std::function<void()> fire = std::move(first->second);
        scheduled_.erase(first);
        fire();
    }
    now_ = end;
}

}  // namespace palomir::client
