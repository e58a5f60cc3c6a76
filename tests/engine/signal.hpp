#pragma once

// Events between a test and the render thread, waited for with a bound so
// that a lost event fails the test instead of hanging it.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "palomir/foundation/error.hpp"

namespace palomir::engine::testing {

inline constexpr std::chrono::seconds k_event_bound{20};

// A one-way flag. wait() also returns when `also` becomes true; poke() wakes
// waiters so that they look at `also` again. Waiters are woken under the lock:
// a waiter that sees the flag may end the object's life at once, and a
// notification made after the unlock would then touch a destroyed
// condition variable.
class Signal {
  public:
    void raise() {
        std::lock_guard lock(mutex_);
        raised_ = true;
        changed_.notify_all();
    }
    void poke() {
        std::lock_guard lock(mutex_);
        changed_.notify_all();
    }
    bool raised() const {
        std::lock_guard lock(mutex_);
        return raised_;
    }
    // True when raised (or `also` held) before the bound.
    bool wait(const std::function<bool()>& also = {}) {
        std::unique_lock lock(mutex_);
        const bool seen =
            changed_.wait_for(lock, k_event_bound, [&] { return raised_ || (also && also()); });
        if (!seen) ADD_FAILURE() << "an awaited event did not come";
        return seen;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool raised_ = false;
};

struct Outcome {
    std::string job;
    Status status;
    std::thread::id thread;
};

// The outcomes of completions in the order in which they were called.
class Outcomes {
  public:
    std::function<void(Status)> completion(std::string job) {
        // Notified under the lock, as Signal is.
        return [this, job = std::move(job)](Status status) {
            std::lock_guard lock(mutex_);
            outcomes_.push_back({job, std::move(status), std::this_thread::get_id()});
            changed_.notify_all();
        };
    }
    // Waits until at least `count` outcomes are in and gives them all.
    std::vector<Outcome> wait_for(std::size_t count) {
        std::unique_lock lock(mutex_);
        if (!changed_.wait_for(lock, k_event_bound, [&] { return outcomes_.size() >= count; })) {
            ADD_FAILURE() << "expected " << count << " outcomes, got " << outcomes_.size();
        }
        return outcomes_;
    }
    std::vector<Outcome> now() const {
        std::lock_guard lock(mutex_);
        return outcomes_;
    }

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Outcome> outcomes_;
};

// The reason of a not-finished status, or "" for any other outcome.
inline std::string reason_of(const Status& status) {
    if (status.ok()) return "";
    const Error& error = status.error();
    if (error.code() != ErrorCode::cancelled || error.message() != "the render did not finish") {
        return "";
    }
    const auto found = error.details().find("reason");
    if (found == error.details().end() || error.details().size() != 1) return "";
    const auto* text = std::get_if<std::string>(&found->second);
    return text ? *text : "";
}

}  // namespace palomir::engine::testing
