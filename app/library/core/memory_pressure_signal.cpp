#include "palomir/library/memory_pressure_signal.hpp"

#include <QMetaObject>

namespace palomir::library {

MemoryPressureSignal::MemoryPressureSignal()
    : watch_(std::make_unique<MemoryPressureWatch>(
          [this](MemoryPressure pressure) { post(pressure); })) {}

MemoryPressureSignal::MemoryPressureSignal(MemoryPressureWatch::Options options)
    : watch_(std::make_unique<MemoryPressureWatch>(
          [this](MemoryPressure pressure) { post(pressure); }, std::move(options))) {}

MemoryPressureSignal::~MemoryPressureSignal() {
    // Waits for a handler call in progress; what it posted goes with this
    // object's queued invocations.
    watch_.reset();
}

void MemoryPressureSignal::post(MemoryPressure pressure) {
    QMetaObject::invokeMethod(
        this, [this, pressure] { emit pressureChanged(pressure); }, Qt::QueuedConnection);
}

}  // namespace palomir::library
