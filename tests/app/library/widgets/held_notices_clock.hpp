#pragma once

// A clock for real-library tests that look at notices: the model's short
// pauses (reloads, landings, narrowing) run on real time, as the backend's
// answers do, while the long waits that end a notice are held until the test
// advances them. A notice then stays however slowly the machine runs the
// test (a sanitized build beside other tests), and its end is the test's
// own step.

#include <chrono>
#include <map>
#include <utility>

#include "palomir/client/clock.hpp"

namespace palomir::library::testing {

class HeldNoticesClock final : public client::Clock {
  public:
    // Delays shorter than `held` run on `real`; the others wait for advance().
    HeldNoticesClock(client::Clock& real, std::chrono::nanoseconds held)
        : real_(real), held_(held) {}

    std::chrono::nanoseconds now() const override { return real_.now(); }

    Ticket schedule(std::chrono::nanoseconds delay, std::function<void()> fire) override {
        const bool isHeld = delay >= held_;
        const Ticket inner = isHeld ? waiting_.schedule(delay, std::move(fire))
                                    : real_.schedule(delay, std::move(fire));
        tickets_.emplace(++last_, std::pair(isHeld, inner));
        return last_;
    }

    void unschedule(Ticket ticket) override {
        const auto found = tickets_.find(ticket);
        if (found == tickets_.end()) return;
        const auto [isHeld, inner] = found->second;
        tickets_.erase(found);
        if (isHeld) {
            waiting_.unschedule(inner);
        } else {
            real_.unschedule(inner);
        }
    }

    // Lets the held waits run on by `delay`.
    void advance(std::chrono::nanoseconds delay) { waiting_.advance(delay); }

  private:
    client::Clock& real_;
    const std::chrono::nanoseconds held_;
    client::VirtualClock waiting_;
    std::map<Ticket, std::pair<bool, Ticket>> tickets_;
    Ticket last_ = 0;
};

}  // namespace palomir::library::testing
