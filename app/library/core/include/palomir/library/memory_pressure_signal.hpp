#pragma once

// The system's memory pressure as a signal of the GUI thread: a watch of the
// backend foundation polls the kernel's figures on a thread of its own, and
// every change of level arrives here by queued invocation. The library model's
// owner connects it to LibraryThumbnails::handleMemoryPressure.

#include <QObject>
#include <memory>

#include "palomir/foundation/memory.hpp"

namespace palomir::library {

class MemoryPressureSignal : public QObject {
    Q_OBJECT

  public:
    // Watches the system's sources, or those the options name (tests).
    MemoryPressureSignal();
    explicit MemoryPressureSignal(MemoryPressureWatch::Options options);
    // Stops the watch first: no level is posted once this has begun.
    ~MemoryPressureSignal() override;

  signals:
    void pressureChanged(palomir::MemoryPressure pressure);

  private:
    void post(MemoryPressure pressure);

    std::unique_ptr<MemoryPressureWatch> watch_;
};

}  // namespace palomir::library
