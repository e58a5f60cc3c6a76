#pragma once

// One typed call to the real backend, awaited by running the event loop.

#include <chrono>
#include <optional>
#include <utility>

#include "event_loop.hpp"
#include "palomir/client/call.hpp"
#include "palomir/client/result.hpp"
#include "palomir/client/task.hpp"

namespace palomir::develop::testing {

template <typename Response>
client::Task<> awaitCall(client::Call<Response> call,
                         std::optional<client::Result<Response>>* answer) {
    client::Result<Response> result = co_await std::move(call);
    answer->emplace(std::move(result));
}

// The call's answer, or a failure after two minutes.
template <typename Response>
client::Result<Response> wait(client::Call<Response> call) {
    client::TaskScope scope;
    std::optional<client::Result<Response>> answer;
    scope.start(awaitCall(std::move(call), &answer));
    if (!palomir::testing::runUntil([&] { return answer.has_value(); }, std::chrono::minutes(2))) {
        return client::Result<Response>(client::PalomirError(4, "no answer in time"));
    }
    return std::move(*answer);
}

}  // namespace palomir::develop::testing
