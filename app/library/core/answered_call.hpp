#pragma once

// A call awaited for its outcome alone, for the library's commands: the jobs
// they start report through the backend's events, so the response is
// dropped. Private to the library core.

#include <utility>

#include "palomir/client/call.hpp"
#include "palomir/client/result.hpp"
#include "palomir/client/task.hpp"

namespace palomir::library {

template <typename Response>
client::Task<client::Status> answered(client::Call<Response> call) {
    client::Result<Response> answer = co_await std::move(call);
    if (!answer.ok()) co_return client::Status(answer.error());
    co_return client::Status();
}

}  // namespace palomir::library
