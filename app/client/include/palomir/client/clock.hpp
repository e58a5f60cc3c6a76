#pragma once

// The time every delay, debounce, poll and animation of the application reads.
// `co_await clock.sleep(d)` inside a Task ends after `d` with success, or with
// PalomirError::cancelled() as soon as the task is cancelled. The real clock
// runs on Qt's precise timers; tests use VirtualClock, whose time moves only
// when the test says.
//
// A clock belongs to the GUI thread: now(), sleep() and the schedule run there.

#include <QElapsedTimer>
#include <atomic>
#include <chrono>
#include <coroutine>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <utility>

#include "palomir/client/result.hpp"
#include "palomir/client/task_context.hpp"

class QTimer;

namespace palomir::client {

class Clock {
  public:
    using Ticket = std::uint64_t;

    virtual ~Clock() = default;

    // Time since a fixed point of this clock; never goes back.
    virtual std::chrono::nanoseconds now() const = 0;

    // Runs `fire` on the GUI thread once `delay` has passed (on a later turn,
    // also for a delay of zero), unless unscheduled first.
    virtual Ticket schedule(std::chrono::nanoseconds delay, std::function<void()> fire) = 0;
    // Nothing happens for a ticket that has fired or is unknown.
    virtual void unschedule(Ticket ticket) = 0;

    class SleepAwaiter {
      public:
        SleepAwaiter(Clock& clock, std::chrono::nanoseconds delay) : clock_(clock), delay_(delay) {}
        SleepAwaiter(const SleepAwaiter&) = delete;
        SleepAwaiter& operator=(const SleepAwaiter&) = delete;
        ~SleepAwaiter() {
            cancelling_.reset();
            if (wakeup_) {
                wakeup_->disarm();
                clock_.unschedule(ticket_);
            }
        }

        bool await_ready() const noexcept { return false; }

        template <detail::LayerPromise P>
        bool await_suspend(std::coroutine_handle<P> handle) {
            detail::TaskContext& context = *handle.promise().context;
            if (context.stop.stop_requested()) {
                cancelled_ = true;
                return false;
            }
            wakeup_.emplace(handle, context.link);
            ticket_ = clock_.schedule(delay_, [wakeup = *wakeup_] { wakeup.resumeNow(); });
            cancelling_.emplace(context.stop.get_token(), Cancel{this});
            return true;
        }

        Status await_resume() {
            cancelling_.reset();
            if (wakeup_) clock_.unschedule(ticket_);
            if (cancelled_) return Status(PalomirError::cancelled());
            return Status();
        }

      private:
        struct Cancel {
            SleepAwaiter* awaiter;
            // Any thread.
            void operator()() const {
                awaiter->cancelled_ = true;
                awaiter->wakeup_->post();
            }
        };

        Clock& clock_;
        std::chrono::nanoseconds delay_;
        Ticket ticket_ = 0;
        std::atomic<bool> cancelled_ = false;
        std::optional<detail::Wakeup> wakeup_;
        // Last, so it goes first: the cancel callback reads the members above.
        std::optional<std::stop_callback<Cancel>> cancelling_;
    };

    SleepAwaiter sleep(std::chrono::nanoseconds delay) { return SleepAwaiter(*this, delay); }
};

// Monotonic time from QElapsedTimer; sleeps on QTimer with Qt::PreciseTimer.
class SystemClock final : public Clock {
  public:
    SystemClock();
    ~SystemClock() override;

    std::chrono::nanoseconds now() const override;
    Ticket schedule(std::chrono::nanoseconds delay, std::function<void()> fire) override;
    void unschedule(Ticket ticket) override;

  private:
    QElapsedTimer elapsed_;
    std::map<Ticket, std::unique_ptr<QTimer>> timers_;
    Ticket last_ = 0;
};

// Time that moves only through advance(). Starts at zero.
class VirtualClock final : public Clock {
  public:
    std::chrono::nanoseconds now() const override { return now_; }
    Ticket schedule(std::chrono::nanoseconds delay, std::function<void()> fire) override;
    void unschedule(Ticket ticket) override;

    // Moves time forward by `delay`, firing every schedule that falls due on
    // the way in the order of its time (equal times in the order scheduled),
    // with now() at that time; a resumed task runs until it waits again, and
    // what it schedules within the span fires too.
    void advance(std::chrono::nanoseconds delay);
    // Schedules not yet fired.
    std::size_t pending() const { return scheduled_.size(); }

  private:
    std::chrono::nanoseconds now_{0};
    // By due time, then ticket.
    std::map<std::pair<std::chrono::nanoseconds, Ticket>, std::function<void()>> scheduled_;
    Ticket last_ = 0;
};

}  // namespace palomir::client
