#pragma once

// Frames at 60 Hz on a Clock, running only while someone listens, for
// animations and timeline views. GUI thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>

#include "palomir/client/clock.hpp"

namespace palomir::style {

class FrameTicker {
  public:
    using Listener = std::uint64_t;
    static constexpr std::chrono::nanoseconds kFrame{16'666'667};

    explicit FrameTicker(client::Clock& clock) : clock_(clock) {}
    FrameTicker(const FrameTicker&) = delete;
    FrameTicker& operator=(const FrameTicker&) = delete;
    ~FrameTicker();

    client::Clock& clock() const { return clock_; }

    // `frame` runs on every frame with the clock's time until removed. A
    // listener may remove itself (or others) from within its frame.
    Listener listen(std::function<void(std::chrono::nanoseconds now)> frame);
    void remove(Listener listener);
    bool isTicking() const { return ticket_ != 0; }

  private:
    void tick();

    client::Clock& clock_;
    std::map<Listener, std::function<void(std::chrono::nanoseconds)>> listeners_;
    Listener last_ = 0;
    client::Clock::Ticket ticket_ = 0;
};

}  // namespace palomir::style
