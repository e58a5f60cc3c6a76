#pragma once

// Model tasks awaited by running the event loop, for the develop model's tests.

#include <chrono>
#include <optional>
#include <utility>

#include "event_loop.hpp"
#include "palomir/client/task.hpp"

namespace palomir::develop::testing {

template <typename T>
client::Task<> awaitInto(client::Task<T> task, std::optional<T>* out) {
    T value = co_await std::move(task);
    out->emplace(std::move(value));
}

inline client::Task<> awaitDone(client::Task<> task, bool* done) {
    co_await std::move(task);
    *done = true;
}

// The task's value, started in `scope`; nothing when it has not ended within
// `limit`.
template <typename T>
std::optional<T> finishIn(client::TaskScope& scope, client::Task<T> task,
                          std::chrono::milliseconds limit) {
    std::optional<T> out;
    scope.start(awaitInto(std::move(task), &out));
    palomir::testing::runUntil([&] { return out.has_value(); }, limit);
    return out;
}

// Whether the task, started in `scope`, ended within `limit`.
inline bool finishIn(client::TaskScope& scope, client::Task<> task,
                     std::chrono::milliseconds limit) {
    bool done = false;
    scope.start(awaitDone(std::move(task), &done));
    return palomir::testing::runUntil([&] { return done; }, limit);
}

}  // namespace palomir::develop::testing
