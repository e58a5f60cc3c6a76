#pragma once

// Times the releases of a control's gestures against the platform's
// double-click interval, read from the style hints at every test, on a clock
// that tests replace with a virtual one. GUI thread.

#include <chrono>
#include <optional>

namespace palomir::client {
class Clock;
}

namespace palomir::design {

class ClickTimer {
  public:
    using Time = std::chrono::nanoseconds;

    // The clock to read; none (the default) reads the system's monotonic time.
    void setClock(const client::Clock* clock) { clock_ = clock; }

    Time now() const;
    // QStyleHints::mouseDoubleClickInterval().
    static Time interval();
    // Whether less than the interval has passed since `earlier`; never for none.
    bool isWithinInterval(std::optional<Time> earlier) const;

  private:
    const client::Clock* clock_ = nullptr;
};

}  // namespace palomir::design
