#pragma once

// One unary call, awaited inside a Task to a Result<T>. A Call starts when it
// is awaited: `start` gets the completion, which any thread may call once with
// the result; the awaiting task resumes with it on the GUI thread. While the
// call is awaited, cancelling the task runs `onCancel` on the cancelling
// thread, exactly once, also when the task was cancelled before the call
// started (then at once, before `start`). The call still ends through its
// completion: cancelling is the producer's business (a backend call answers
// CANCELLED). Once the awaiting frame is gone, a late completion is dropped.
//
// A call may be awaited promptly: the awaiting task then waits a little on its
// own thread for the answer before it suspends, and goes on at once when the
// answer comes within that time. A call the host answers at once (a question
// about the open document) so takes its answer before the GUI thread turns to
// the work its next turn holds (a repaint of the window), which would
// otherwise come first; a slower answer resumes the task as any other.

#include <chrono>
#include <condition_variable>
#include <coroutine>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "palomir/client/result.hpp"
#include "palomir/client/task_context.hpp"

namespace palomir::client {

namespace detail {

template <typename T>
struct CallState {
    std::mutex mutex;
    std::condition_variable answered;
    std::optional<Result<T>> result;
    std::optional<Wakeup> wakeup;
};

}  // namespace detail

// The producer's side of a call: copyable, any thread; only the first
// completion counts.
template <typename T>
class CallCompletion {
  public:
    explicit CallCompletion(std::shared_ptr<detail::CallState<T>> state)
        : state_(std::move(state)) {}

    void operator()(Result<T> result) const {
        std::optional<detail::Wakeup> wakeup;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->result) return;
            state_->result.emplace(std::move(result));
            wakeup = state_->wakeup;
        }
        state_->answered.notify_all();
        if (wakeup) wakeup->post();
    }

  private:
    std::shared_ptr<detail::CallState<T>> state_;
};

template <typename T>
class [[nodiscard]] Call {
  public:
    using Start = std::function<void(CallCompletion<T>)>;
    using CancelHook = std::function<void()>;

    Call(Start start, CancelHook onCancel)
        : start_(std::move(start)), onCancel_(std::move(onCancel)) {}

    // Awaited, the call waits up to `wait` for its answer before the task
    // suspends (see above). Zero, the default, never waits.
    void setPromptWait(std::chrono::microseconds wait) { promptWait_ = wait; }

    // A call whose result is known already (nothing to start or cancel).
    static Call ready(Result<T> result) {
        auto shared = std::make_shared<std::optional<Result<T>>>(std::move(result));
        return Call([shared](CallCompletion<T> complete) { complete(std::move(**shared)); }, {});
    }

    class Awaiter {
      public:
        explicit Awaiter(Call& call) : call_(call) {}
        Awaiter(const Awaiter&) = delete;
        Awaiter& operator=(const Awaiter&) = delete;
        ~Awaiter() {
            if (state_ && state_->wakeup) state_->wakeup->disarm();
        }

        bool await_ready() const noexcept { return false; }

        // False when the answer came within the prompt wait: the task goes on
        // without suspending, and the resumption the completion posted finds
        // the wakeup disarmed.
        template <detail::LayerPromise P>
        bool await_suspend(std::coroutine_handle<P> handle) {
            detail::TaskContext& context = *handle.promise().context;
            state_ = std::make_shared<detail::CallState<T>>();
            state_->wakeup.emplace(handle, context.link);
            if (call_.onCancel_) {
                // Runs at once when the task is cancelled already.
                cancelling_.emplace(context.stop.get_token(), std::move(call_.onCancel_));
            }
            call_.start_(CallCompletion<T>(state_));
            if (call_.promptWait_.count() <= 0) return true;
            std::unique_lock lock(state_->mutex);
            if (!state_->answered.wait_for(lock, call_.promptWait_,
                                           [this] { return state_->result.has_value(); }))
                return true;
            state_->wakeup->disarm();
            return false;
        }

        Result<T> await_resume() {
            cancelling_.reset();
            std::lock_guard lock(state_->mutex);
            return std::move(*state_->result);
        }

      private:
        Call& call_;
        std::shared_ptr<detail::CallState<T>> state_;
        std::optional<std::stop_callback<CancelHook>> cancelling_;
    };

    Awaiter operator co_await() && { return Awaiter(*this); }

  private:
    Start start_;
    CancelHook onCancel_;
    std::chrono::microseconds promptWait_{0};
};

}  // namespace palomir::client
