#pragma once

// A stream of values that other threads produce and one task of the GUI
// thread reads with `co_await stream.next()`: a value, the normal end
// (nullopt), or the failed end (the error). The buffer keeps every value, only
// the newest, or the newest N, as the stream's reader needs. A reader that must
// not wait for the GUI thread forwards the stream instead: a receiver then gets
// every value and the end on the producer's thread.
//
// The producer (StreamSource) pushes and finishes from any thread, never
// waiting. When the reader cancels its task while reading, or drops the stream
// before it ended, the stream is terminated: the producer's cancel hook runs
// once, and later values are discarded. A stream that was finished never runs
// the hook. A bounded buffer counts the values it dropped unread, so a reader
// that must not miss anything knows when it did.

#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <utility>

#include "palomir/client/result.hpp"
#include "palomir/client/task_context.hpp"

namespace palomir::client {

class StreamBuffer {
  public:
    static StreamBuffer unbounded() {
        return StreamBuffer(std::numeric_limits<std::size_t>::max());
    }
    static StreamBuffer newestOnly() { return StreamBuffer(1); }
    // Keeps the newest `count` (at least 1) values, dropping the oldest.
    static StreamBuffer newest(std::size_t count) { return StreamBuffer(count == 0 ? 1 : count); }

    std::size_t limit() const { return limit_; }

  private:
    explicit StreamBuffer(std::size_t limit) : limit_(limit) {}
    std::size_t limit_;
};

// What a forwarded stream hands out: each value, then the end (the error of a
// failed end). Called one at a time and in order, on a producer's thread.
template <typename T>
struct StreamReceiver {
    StreamReceiver(std::function<void(T)> value,
                   std::function<void(std::optional<PalomirError>)> end)
        : value(std::move(value)), end(std::move(end)) {}
    std::function<void(T)> value;
    std::function<void(std::optional<PalomirError>)> end;
};

namespace detail {

template <typename T>
struct StreamState {
    explicit StreamState(StreamBuffer buffer) : buffer(buffer) {}

    // Takes what the reader gets now, if anything; under the lock.
    std::optional<Result<std::optional<T>>> takeLocked() {
        if (!values.empty()) {
            Result<std::optional<T>> value(std::optional<T>(std::move(values.front())));
            values.pop_front();
            return value;
        }
        if (terminated) return Result<std::optional<T>>(std::optional<T>());
        if (finished) {
            if (failure) return Result<std::optional<T>>(*failure);
            return Result<std::optional<T>>(std::optional<T>());
        }
        return std::nullopt;
    }

    // Ends the stream from the reader's side; returns the hook to run, if any.
    std::function<void()> terminateLocked() {
        if (finished || terminated) return {};
        terminated = true;
        values.clear();
        return std::exchange(onCancel, {});
    }

    // A forwarded stream, on the one thread that set `delivering`: hands out
    // what is buffered, and then the end, until nothing is left. Producers that
    // come meanwhile only buffer, so the order holds across threads. The
    // receiver is called without the lock; after the reader's termination
    // nothing more is handed out.
    void deliver() {
        std::unique_lock lock(mutex);
        for (;;) {
            if (terminated) break;
            if (!values.empty()) {
                T value = std::move(values.front());
                values.pop_front();
                lock.unlock();
                receiver->value(std::move(value));
                lock.lock();
                continue;
            }
            if (finished && !endHanded) {
                endHanded = true;
                std::optional<PalomirError> failed = failure;
                lock.unlock();
                receiver->end(std::move(failed));
                lock.lock();
                continue;
            }
            break;
        }
        delivering = false;
    }

    // Under the lock: whether the caller is now the one to deliver.
    bool claimDeliveryLocked() {
        if (!receiver || delivering) return false;
        delivering = true;
        return true;
    }

    std::mutex mutex;
    StreamBuffer buffer;
    std::deque<T> values;
    // Values pushed out of a bounded buffer before they were read.
    std::uint64_t dropped = 0;
    bool finished = false;
    bool terminated = false;
    std::optional<PalomirError> failure;
    std::function<void()> onCancel;
    std::optional<Wakeup> waiting;
    // Set once, by forward(); read without the lock by the delivering thread.
    std::optional<StreamReceiver<T>> receiver;
    bool delivering = false;
    bool endHanded = false;
};

}  // namespace detail

template <typename T>
class StreamSource {
  public:
    explicit StreamSource(std::shared_ptr<detail::StreamState<T>> state)
        : state_(std::move(state)) {}

    // Discarded once the stream has ended. On a forwarded stream the receiver
    // may run on this thread before push returns.
    void push(T value) const {
        std::optional<detail::Wakeup> wakeup;
        bool deliver = false;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->finished || state_->terminated) return;
            state_->values.push_back(std::move(value));
            while (state_->values.size() > state_->buffer.limit()) {
                state_->values.pop_front();
                ++state_->dropped;
            }
            deliver = state_->claimDeliveryLocked();
            wakeup = std::exchange(state_->waiting, std::nullopt);
        }
        if (deliver) state_->deliver();
        if (wakeup) wakeup->post();
    }

    // The end: normal without an error, failed with one. Only the first counts.
    // NOLINTNEXTLINE(performance-unnecessary-value-param): moved below, unseen in a template
    void finish(std::optional<PalomirError> failure = std::nullopt) const {
        std::optional<detail::Wakeup> wakeup;
        bool deliver = false;
        {
            std::lock_guard lock(state_->mutex);
            if (state_->finished || state_->terminated) return;
            state_->finished = true;
            state_->failure = std::move(failure);
            state_->onCancel = {};
            deliver = state_->claimDeliveryLocked();
            wakeup = std::exchange(state_->waiting, std::nullopt);
        }
        if (deliver) state_->deliver();
        if (wakeup) wakeup->post();
    }

    // What the reader's cancellation or drop does; runs at once when the reader
    // has terminated the stream already.
    // NOLINTNEXTLINE(performance-unnecessary-value-param): moved below, unseen in a template
    void setOnCancel(std::function<void()> hook) const {
        {
            std::lock_guard lock(state_->mutex);
            if (state_->finished) return;
            if (!state_->terminated) {
                state_->onCancel = std::move(hook);
                return;
            }
        }
        if (hook) hook();
    }

    bool isTerminated() const {
        std::lock_guard lock(state_->mutex);
        return state_->terminated;
    }

  private:
    std::shared_ptr<detail::StreamState<T>> state_;
};

template <typename T>
class [[nodiscard]] Stream {
  public:
    explicit Stream(std::shared_ptr<detail::StreamState<T>> state) : state_(std::move(state)) {}
    Stream(Stream&&) noexcept = default;
    Stream& operator=(Stream&& other) noexcept {
        if (this != &other) {
            drop();
            state_ = std::move(other.state_);
        }
        return *this;
    }
    ~Stream() { drop(); }

    class NextAwaiter {
      public:
        explicit NextAwaiter(std::shared_ptr<detail::StreamState<T>> state)
            : state_(std::move(state)) {}
        NextAwaiter(const NextAwaiter&) = delete;
        NextAwaiter& operator=(const NextAwaiter&) = delete;
        ~NextAwaiter() {
            if (wakeup_) {
                wakeup_->disarm();
                std::lock_guard lock(state_->mutex);
                state_->waiting.reset();
            }
        }

        bool await_ready() const noexcept { return false; }

        template <detail::LayerPromise P>
        bool await_suspend(std::coroutine_handle<P> handle) {
            detail::TaskContext& context = *handle.promise().context;
            if (context.stop.stop_requested()) {
                cancel();
                return false;
            }
            {
                std::lock_guard lock(state_->mutex);
                ready_ = state_->takeLocked();
                if (ready_) return false;
                wakeup_.emplace(handle, context.link);
                state_->waiting = wakeup_;
            }
            cancelling_.emplace(context.stop.get_token(), Cancel{this});
            return true;
        }

        // A value, nullopt at the normal end (and after the reader's
        // cancellation), or the error of a failed end.
        Result<std::optional<T>> await_resume() {
            cancelling_.reset();
            if (ready_) return std::move(*ready_);
            std::lock_guard lock(state_->mutex);
            std::optional<Result<std::optional<T>>> taken = state_->takeLocked();
            if (taken) return std::move(*taken);
            return Result<std::optional<T>>(std::optional<T>());
        }

      private:
        struct Cancel {
            NextAwaiter* awaiter;
            void operator()() const { awaiter->cancel(); }
        };

        // Any thread: terminates the stream and wakes the reader.
        void cancel() {
            std::function<void()> hook;
            std::optional<detail::Wakeup> wakeup;
            {
                std::lock_guard lock(state_->mutex);
                hook = state_->terminateLocked();
                wakeup = std::exchange(state_->waiting, std::nullopt);
            }
            if (hook) hook();
            if (wakeup) wakeup->post();
        }

        std::shared_ptr<detail::StreamState<T>> state_;
        std::optional<Result<std::optional<T>>> ready_;
        std::optional<detail::Wakeup> wakeup_;
        std::optional<std::stop_callback<Cancel>> cancelling_;
    };

    NextAwaiter next() { return NextAwaiter(state_); }

    // How many values the buffer has dropped unread so far; it only grows.
    std::uint64_t dropped() const {
        std::lock_guard lock(state_->mutex);
        return state_->dropped;
    }

    // Hands every value, and then the end, to `receiver` on the thread that
    // pushes or finishes it, instead of keeping them for next(), which is not
    // used afterwards. What is buffered already goes first, on this thread.
    // Dropping the stream still terminates it as a reader's cancellation does:
    // the cancel hook runs once, and a value the receiver is given at that
    // moment is the last. Once only.
    void forward(StreamReceiver<T> receiver) {
        {
            std::lock_guard lock(state_->mutex);
            if (state_->receiver) return;
            state_->receiver.emplace(std::move(receiver));
            state_->delivering = true;
        }
        state_->deliver();
    }

  private:
    void drop() {
        if (!state_) return;
        std::function<void()> hook;
        {
            std::lock_guard lock(state_->mutex);
            hook = state_->terminateLocked();
        }
        if (hook) hook();
        state_.reset();
    }

    std::shared_ptr<detail::StreamState<T>> state_;
};

template <typename T>
struct StreamPair {
    StreamPair(Stream<T> stream, StreamSource<T> source)
        : stream(std::move(stream)), source(std::move(source)) {}
    Stream<T> stream;
    StreamSource<T> source;
};

template <typename T>
StreamPair<T> makeStream(StreamBuffer buffer) {
    auto state = std::make_shared<detail::StreamState<T>>(buffer);
    return StreamPair<T>(Stream<T>(state), StreamSource<T>(state));
}

}  // namespace palomir::client
