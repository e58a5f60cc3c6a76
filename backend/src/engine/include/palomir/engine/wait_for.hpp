#pragma once

// The blocking form of an asynchronous engine operation: starts it with a
// handler that fulfils a promise and waits for the result on the caller's
// thread. Must not be called on the render or the inference thread, which
// the wait would block.

#include <future>
#include <utility>

#include "palomir/foundation/error.hpp"

namespace palomir::engine::detail {

template <typename T, typename Start>
Result<T> wait_for(Start&& start) {
    auto promise = std::make_shared<std::promise<Result<T>>>();
    std::future<Result<T>> future = promise->get_future();
    std::forward<Start>(start)(
        [promise](Result<T> outcome) { promise->set_value(std::move(outcome)); });
    return future.get();
}

}  // namespace palomir::engine::detail
