// What the application benchmarks share: the Core application their models
// need and the event loop they turn while waiting.

#pragma once

#include <QEventLoop>
#include <functional>

namespace palomir::bench {

// Makes the process's QCoreApplication once, unless one exists.
void ensureApplication();

// Processes the thread's events with `flags`, at most `sliceMs` at a time,
// until `done`.
void processEventsUntil(const std::function<bool()>& done, QEventLoop::ProcessEventsFlags flags,
                        int sliceMs);

}  // namespace palomir::bench
