#pragma once

// A task started in a scope whose end any number of other tasks may await:
// `value()` resumes each waiter once the task has ended (on a later turn, also
// when it had ended already) with the task's value. A waiter whose own task is
// cancelled keeps waiting; one destroyed with its scope is dropped. GUI
// thread only.

#include <memory>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "palomir/client/call.hpp"
#include "palomir/client/task.hpp"

namespace palomir::develop {

template <typename T>
class TaskOutcome {
  public:
    // What waiters get: the task's value, or an empty mark for Task<>.
    using Value = std::conditional_t<std::is_void_v<T>, std::monostate, T>;

    // Starts `task` in `scope` (on the next turn of its event loop).
    static std::shared_ptr<TaskOutcome> start(client::TaskScope& scope, client::Task<T> task) {
        std::shared_ptr<TaskOutcome> outcome(new TaskOutcome());
        outcome->handle_ = scope.start(run(std::move(task), outcome->state_));
        return outcome;
    }
    // Starts `task` in `scope` at once, up to its first wait; it may have
    // finished when this returns.
    static std::shared_ptr<TaskOutcome> startNow(client::TaskScope& scope, client::Task<T> task) {
        std::shared_ptr<TaskOutcome> outcome(new TaskOutcome());
        outcome->handle_ = scope.startNow(run(std::move(task), outcome->state_));
        return outcome;
    }

    const client::TaskHandle& handle() const { return handle_; }
    bool finished() const { return state_->value.has_value(); }

    client::Call<Value> value() const {
        return client::Call<Value>(
            [state = state_](client::CallCompletion<Value> complete) {
                if (state->value) {
                    complete(*state->value);
                    return;
                }
                state->waiting.push_back(std::move(complete));
            },
            {});
    }

  private:
    struct State {
        std::optional<Value> value;
        std::vector<client::CallCompletion<Value>> waiting;
    };

    TaskOutcome() : state_(std::make_shared<State>()) {}

    static client::Task<> run(client::Task<T> task, std::shared_ptr<State> state) {
        if constexpr (std::is_void_v<T>) {
            co_await std::move(task);
            state->value.emplace();
        } else {
            T value = co_await std::move(task);
            state->value.emplace(std::move(value));
        }
        std::vector<client::CallCompletion<Value>> waiting = std::exchange(state->waiting, {});
        for (const client::CallCompletion<Value>& complete : waiting) complete(*state->value);
    }

    std::shared_ptr<State> state_;
    client::TaskHandle handle_;
};

}  // namespace palomir::develop
