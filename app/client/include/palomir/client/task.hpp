#pragma once

// Coroutines of the GUI thread. A Task<T> is lazy: it runs when it is started
// in a TaskScope (on the next turn of the event loop) or awaited by another
// task (at once, as part of it). Every resumption after a wait runs on the
// scope's thread, the GUI thread, through a queued invocation to the scope;
// nothing ever waits in a nested event loop.
//
// TaskScope owns the tasks started in it. Destroying it cuts it off from other
// threads, cancels every task (each pending call runs its cancel hook) and
// destroys the suspended coroutine frames, so nothing runs later on an object
// that is gone. Declare a scope as its owner's last member, so it goes first.
// A task must not destroy its own scope.
//
// Exceptions are not used: a coroutine that lets one escape ends the program.

#include <QObject>
#include <cassert>
#include <coroutine>
#include <cstdint>
#include <exception>
#include <map>
#include <memory>
#include <optional>
#include <stop_token>
#include <type_traits>
#include <utility>

#include "palomir/client/task_context.hpp"

namespace palomir::client {

template <typename T>
class Task;

namespace detail {

template <typename T>
struct TaskPromise;

// Hands over to the awaiting coroutine, or, for a task started in a scope,
// tells the scope that the task has ended.
struct FinalAwaiter {
    FinalAwaiter() = default;
    bool await_ready() const noexcept { return false; }
    template <typename P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> handle) noexcept {
        auto& promise = handle.promise();
        if (promise.continuation) return promise.continuation;
        // The scope destroys the frame on a later turn, never from inside it.
        if (promise.onFinished) promise.onFinished();
        return std::noop_coroutine();
    }
    void await_resume() const noexcept {}
};

struct TaskPromiseCommon : PromiseBase {
    std::suspend_always initial_suspend() noexcept { return {}; }
    FinalAwaiter final_suspend() noexcept { return FinalAwaiter(); }
    void unhandled_exception() noexcept { std::terminate(); }

    std::coroutine_handle<> continuation;
    // Set for a task started in a scope: ends its record there.
    // Runs at the final suspension; the frame stays until the scope's next turn.
    std::function<void()> onFinished;
};

template <typename T>
struct TaskPromise : TaskPromiseCommon {
    Task<T> get_return_object() noexcept;
    template <typename V>
    void return_value(V&& value) {
        result.emplace(std::forward<V>(value));
    }
    std::optional<T> result;
};

template <>
struct TaskPromise<void> : TaskPromiseCommon {
    Task<void> get_return_object() noexcept;
    void return_void() noexcept {}
};

}  // namespace detail

template <typename T = void>
class [[nodiscard]] Task {
  public:
    using promise_type = detail::TaskPromise<T>;
    using Handle = std::coroutine_handle<promise_type>;

    explicit Task(Handle handle) : handle_(handle) {}
    Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Task& operator=(Task&& other) noexcept {
        if (this != &other) {
            reset();
            handle_ = std::exchange(other.handle_, {});
        }
        return *this;
    }
    Task(const Task&) = delete;
    Task& operator=(const Task&) = delete;
    ~Task() { reset(); }

    // Awaited by another task: runs now as part of it, with its context.
    class Awaiter {
      public:
        explicit Awaiter(Handle handle) : handle_(handle) {}
        bool await_ready() const noexcept { return false; }
        template <detail::LayerPromise P>
        std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
            handle_.promise().context = parent.promise().context;
            handle_.promise().continuation = parent;
            return handle_;
        }
        T await_resume() {
            if constexpr (!std::is_void_v<T>) {
                assert(handle_.promise().result.has_value());
                return std::move(*handle_.promise().result);
            }
        }

      private:
        Handle handle_;
    };

    Awaiter operator co_await() && {
        assert(handle_);
        return Awaiter(handle_);
    }

    // For TaskScope: gives up the frame.
    Handle release() { return std::exchange(handle_, {}); }

  private:
    void reset() {
        if (handle_) handle_.destroy();
        handle_ = {};
    }

    Handle handle_;
};

namespace detail {

template <typename T>
Task<T> TaskPromise<T>::get_return_object() noexcept {
    return Task<T>(std::coroutine_handle<TaskPromise<T>>::from_promise(*this));
}

inline Task<void> TaskPromise<void>::get_return_object() noexcept {
    return Task<void>(std::coroutine_handle<TaskPromise<void>>::from_promise(*this));
}

// co_await currentStopToken(): the running task's stop token, without waiting.
class StopTokenAwaiter {
  public:
    StopTokenAwaiter() = default;
    bool await_ready() const noexcept { return false; }
    template <LayerPromise P>
    bool await_suspend(std::coroutine_handle<P> handle) noexcept {
        token_ = handle.promise().context->stop.get_token();
        return false;
    }
    std::stop_token await_resume() const noexcept { return token_; }

  private:
    std::stop_token token_;
};

}  // namespace detail

inline detail::StopTokenAwaiter currentStopToken() { return detail::StopTokenAwaiter(); }

// A task started in a scope, as its starter may keep it: cancel() raises its
// stop source (any thread; the task's awaits end as cancelled), and two
// handles are equal when they name the same task.
class TaskHandle {
  public:
    TaskHandle() = default;
    TaskHandle(std::stop_source stop, std::shared_ptr<const bool> finished)
        : stop_(std::move(stop)), finished_(std::move(finished)) {}

    void cancel() const { stop_.request_stop(); }
    bool isCancelled() const { return stop_.stop_requested(); }
    // Ran to its end (a task destroyed with its scope never finishes).
    bool isFinished() const { return finished_ && *finished_; }

    bool operator==(const TaskHandle& other) const { return stop_ == other.stop_; }

  private:
    std::stop_source stop_{std::nostopstate};
    std::shared_ptr<const bool> finished_;
};

class TaskScope : public QObject {
    Q_OBJECT

  public:
    TaskScope();
    ~TaskScope() override;
    TaskScope(const TaskScope&) = delete;
    TaskScope& operator=(const TaskScope&) = delete;

    // Starts `task` on the next turn of the event loop. The GUI thread only.
    template <typename T>
    TaskHandle start(Task<T> task) {
        return adopt(task.release(), false);
    }
    // Starts `task` at once: it runs on the caller's stack up to its first
    // wait, so a call it makes leaves before whatever the next turn holds
    // (repaints, other tasks' starts). The GUI thread only; the caller must
    // bear the task running inside it.
    template <typename T>
    TaskHandle startNow(Task<T> task) {
        return adopt(task.release(), true);
    }

    // Cancels every task of the scope; the tasks still run to their ends.
    void cancelAll();
    // Tasks started and not yet finished.
    std::size_t size() const { return running_.size(); }

  private:
    struct Running {
        explicit Running(std::shared_ptr<detail::ScopeLink> link) : context(std::move(link)) {}
        detail::TaskContext context;
        std::coroutine_handle<> frame;
        std::shared_ptr<bool> finished = std::make_shared<bool>(false);
    };

    template <typename P>
    TaskHandle adopt(std::coroutine_handle<P> frame, bool now) {
        assert(frame);
        const std::uint64_t id = ++lastID_;
        auto running = std::make_unique<Running>(link_);
        running->frame = frame;
        frame.promise().context = &running->context;
        frame.promise().onFinished = [this, id] { finish(id); };
        TaskHandle handle(running->context.stop, running->finished);
        running_.emplace(id, std::move(running));
        if (now) {
            // A task that ends here is destroyed on a later turn, as any other.
            frame.resume();
        } else {
            queueStart(id);
        }
        return handle;
    }
    void queueStart(std::uint64_t id);
    void finish(std::uint64_t id);

    std::shared_ptr<detail::ScopeLink> link_;
    std::map<std::uint64_t, std::unique_ptr<Running>> running_;
    std::uint64_t lastID_ = 0;
};

}  // namespace palomir::client
