#pragma once

// A value that a view gives later (a card's button, an open panel's choice),
// awaited in a task without a nested event loop. The giver keeps the shared
// state and gives once; the awaiting task resumes on a later turn. A
// cancelled task resumes at once with an empty value. GUI thread.

#include <atomic>
#include <coroutine>
#include <memory>
#include <optional>
#include <stop_token>

#include "palomir/client/task_context.hpp"

namespace palomir::design {

template <typename T>
class Answer {
  public:
    struct State {
        std::optional<T> answer;
        std::optional<client::detail::Wakeup> wakeup;
        void give(T value) {
            if (answer) return;
            answer = std::move(value);
            if (wakeup) wakeup->post();
        }
    };

    explicit Answer(std::shared_ptr<State> state) : state_(std::move(state)) {}
    Answer(const Answer&) = delete;
    Answer& operator=(const Answer&) = delete;
    ~Answer() {
        cancelling_.reset();
        if (state_->wakeup) state_->wakeup->disarm();
    }

    bool await_ready() const noexcept { return state_->answer.has_value(); }

    template <client::detail::LayerPromise P>
    bool await_suspend(std::coroutine_handle<P> handle) {
        client::detail::TaskContext& context = *handle.promise().context;
        if (context.stop.stop_requested()) {
            state_->answer = T();
            return false;
        }
        state_->wakeup.emplace(handle, context.link);
        cancelling_.emplace(context.stop.get_token(), Cancel{state_});
        return true;
    }

    T await_resume() {
        cancelling_.reset();
        return state_->answer.value_or(T());
    }

  private:
    struct Cancel {
        std::shared_ptr<State> state;
        // Any thread: only queues the resumption; the answer stays empty.
        void operator()() const {
            if (state->wakeup) state->wakeup->post();
        }
    };

    std::shared_ptr<State> state_;
    std::optional<std::stop_callback<Cancel>> cancelling_;
};

}  // namespace palomir::design
