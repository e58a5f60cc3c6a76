#pragma once

// A call started now as a task of its own in a scope, so that it runs beside
// the calls its starter awaits; `result()` awaits its end. Cancelling it cancels
// the call's task, which still ends through the call.

#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "palomir/client/call.hpp"
#include "palomir/client/task.hpp"

namespace palomir::library::detail {

template <typename T>
class ChildCall {
  public:
    ChildCall(client::TaskScope& scope, client::Call<T> call) : state_(std::make_shared<State>()) {
        handle_ = scope.start(run(std::move(call), state_));
    }

    void cancel() const { handle_.cancel(); }

    client::Call<T> result() const {
        return client::Call<T>(
            [state = state_](client::CallCompletion<T> complete) {
                std::optional<client::Result<T>> known;
                {
                    std::lock_guard lock(state->mutex);
                    if (state->result) {
                        known = state->result;
                    } else {
                        state->waiting.emplace(std::move(complete));
                        return;
                    }
                }
                complete(std::move(*known));
            },
            {});
    }

  private:
    struct State {
        std::mutex mutex;
        std::optional<client::Result<T>> result;
        std::optional<client::CallCompletion<T>> waiting;
    };

    static client::Task<> run(client::Call<T> call, std::shared_ptr<State> state) {
        client::Result<T> result = co_await std::move(call);
        std::optional<client::CallCompletion<T>> waiting;
        {
            std::lock_guard lock(state->mutex);
            state->result.emplace(result);
            waiting = std::exchange(state->waiting, std::nullopt);
        }
        if (waiting) (*waiting)(std::move(result));
    }

    std::shared_ptr<State> state_;
    client::TaskHandle handle_;
};

}  // namespace palomir::library::detail
