#pragma once

// The changes a model has sent to the backend and not yet seen answered, so
// that the program can wait for them before it ends: the backend stops with
// the program, and a change still queued or in flight would be lost.
//
// A change counts from `begin()` until its `Mark` ends (its answer came, or
// the task carrying it is gone). `finish` ends once none is unfinished, or
// after the wait at the latest, so that a backend that no longer answers
// cannot hold the program; it never blocks the thread. GUI thread only; the
// marks and the waits must not outlive the object.

#include <chrono>
#include <functional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "palomir/client/call.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/task.hpp"

namespace palomir::client {

class UnfinishedChanges {
  public:
    // One change from its sending to its answer; ends at the latest when it
    // goes, so that a cancelled task ends its change too.
    class Mark {
      public:
        Mark() = default;
        Mark(Mark&& other) noexcept : changes_(std::exchange(other.changes_, nullptr)) {}
        Mark& operator=(Mark&& other) noexcept {
            if (this != &other) {
                end();
                changes_ = std::exchange(other.changes_, nullptr);
            }
            return *this;
        }
        Mark(const Mark&) = delete;
        Mark& operator=(const Mark&) = delete;
        ~Mark() { end(); }

        // The change is answered; later ends do nothing.
        void end();

      private:
        friend class UnfinishedChanges;
        explicit Mark(UnfinishedChanges* changes) : changes_(changes) {}
        UnfinishedChanges* changes_ = nullptr;
    };

    UnfinishedChanges() = default;
    UnfinishedChanges(const UnfinishedChanges&) = delete;
    UnfinishedChanges& operator=(const UnfinishedChanges&) = delete;

    // Counts one change as sent, at once, before its task has run.
    [[nodiscard]] Mark begin();
    int count() const { return count_; }

    // Ends once no change is unfinished, or once `wait` has passed on `clock`.
    // Nothing of this object is touched after the wait, which may outlive it.
    Task<> finish(Clock& clock, std::chrono::nanoseconds wait);

    // One model's wait, given what is left of the bound.
    using Finishing = std::function<Task<>(std::chrono::nanoseconds left)>;
    // Runs each wait in turn, all within one bound: ends once every one has
    // ended, or once `wait` has passed since the first began.
    static Task<> finishEach(Clock& clock, std::chrono::nanoseconds wait,
                             std::vector<Finishing> finishings);

    // Awaits `change` as one counted change, with its value.
    template <typename T>
    static Task<T> counted(Mark mark, Task<T> change) {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(change);
            mark.end();
        } else {
            T value = co_await std::move(change);
            mark.end();
            co_return value;
        }
    }

  private:
    void ended();

    int count_ = 0;
    // Those waiting until no change is unfinished.
    std::vector<CallCompletion<std::monostate>> waiting_;
};

}  // namespace palomir::client
