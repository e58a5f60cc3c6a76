/*
 * Makes the process's Qt application on first need and polls its event loop against a caller's
 * condition.
 */
#include "app_bench_support.hpp"

#include <QCoreApplication>

namespace palomir::bench {

void ensureApplication() {
    if (QCoreApplication::instance() != nullptr) return;
    // QCoreApplication keeps references to argc and argv, so they must outlive it.
    static int argc = 1;
    static char name[] = "palomir_app_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
}

void processEventsUntil(const std::function<bool()>& done, QEventLoop::ProcessEventsFlags flags,
                        int sliceMs) {
    while (!done()) QCoreApplication::processEvents(flags, sliceMs);
}

}  // namespace palomir::bench
