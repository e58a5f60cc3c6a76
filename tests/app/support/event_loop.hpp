#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <chrono>
#include <functional>

namespace palomir::testing {

// How long a test over the real library waits for work a loaded machine may
// take long to do (the first renders of a RAW photo, imports).
inline constexpr auto kGenerous = std::chrono::minutes(2);

// Runs the Qt event loop until `done` holds or `timeout` passes; returns whether
// it held. Tests only: application code never runs a nested loop.
inline bool runUntil(const std::function<bool()>& done,
                     std::chrono::milliseconds timeout = std::chrono::seconds(30)) {
    QDeadlineTimer deadline(timeout);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 10);
        QCoreApplication::sendPostedEvents();
    }
    return true;
}

// Delivers every event already posted, including those posted while delivering.
inline void runPending() {
    for (int round = 0; round < 100; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

}  // namespace palomir::testing
