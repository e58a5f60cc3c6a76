#pragma once

// Calls into an in-process host as the C interface makes them, waited for in
// the test's thread, and tasks run on the host queue.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "palomir/service/host.hpp"
#include "palomir/service/host_state.hpp"
#include "palomir/v1/job_service.pb.h"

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

// The job's final state and its first 100 items, once it has ended, asked
// through the job methods.
inline std::pair<v1::Job, std::vector<v1::ItemResult>> finished_job(Host& host,
                                                                    const std::string& job) {
    v1::GetJobRequest request;
    request.set_job_id(job);
    v1::Job state;
    for (int attempt = 0; attempt < 3000; ++attempt) {
        const Result<v1::GetJobResponse> got = call_for<v1::GetJobResponse>(
            host, "palomir.v1.JobService/GetJob", request.SerializeAsString());
        EXPECT_TRUE(got.ok());
        if (!got.ok()) break;
        state = got.value().job();
        if (state.state() >= v1::JOB_STATE_SUCCEEDED) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(state.state(), v1::JOB_STATE_SUCCEEDED) << "job " << job << " did not end";
    v1::GetJobItemsRequest items_request;
    items_request.set_job_id(job);
    items_request.set_limit(100);
    const Result<v1::GetJobItemsResponse> items = call_for<v1::GetJobItemsResponse>(
        host, "palomir.v1.JobService/GetJobItems", items_request.SerializeAsString());
    EXPECT_TRUE(items.ok());
    std::vector<v1::ItemResult> list;
    if (items.ok()) list.assign(items.value().items().begin(), items.value().items().end());
    return {state, list};
}

}  // namespace palomir::service::testing
