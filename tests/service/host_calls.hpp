#pragma once

// Calls into an in-process host as the C interface makes them, waited for in
// the test's thread, and tasks run on the host queue.

#include <future>
#include <string>
#include <string_view>
#include <utility>

#include "palomir/service/host_state.hpp"

namespace palomir::service::testing {

// Runs one unary call to its end.
inline Result<std::string> call_and_wait(Host& host, std::string_view method,
                                         const std::string& request) {
    std::promise<Result<std::string>> answered;
    host.call(method, request,
              [&](CallId, const Result<std::string>& result) { answered.set_value(result); });
    return answered.get_future().get();
}

// The call's response parsed as `Response`, or its error.
template <typename Response>
Result<Response> call_for(Host& host, std::string_view method, const std::string& request) {
    Result<std::string> answer = call_and_wait(host, method, request);
    if (!answer.ok()) return answer.error();
    Response response;
    if (!response.ParseFromString(answer.value())) {
        return Error(ErrorCode::internal, "the response does not parse");
    }
    return response;
}

// Runs `task` on the host queue and gives what it returns.
template <typename Task>
auto on_host_queue(Host& host, Task task) -> decltype(task()) {
    std::packaged_task<decltype(task())()> packaged(std::move(task));
    auto future = packaged.get_future();
    host.state().post([&packaged] { packaged(); });
    return future.get();
}

}  // namespace palomir::service::testing
