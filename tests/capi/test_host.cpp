/*
 * Drives the C interface that backend() returns and turns its callbacks into values a test can
 * check. A TestHost owns one host until destroy, and each call hands over a CallLog as user data,
 * which its callbacks fill. Gate blocks the host's thread inside a completion callback while the
 * test thread waits for that moment and later opens it; the two threads share its flags under one
 * mutex.
 */
#include "test_host.hpp"

#include <gtest/gtest.h>

#include "wire_schema.hpp"

namespace palomir::testing {

TestHost::TestHost(const palomir_host_options* options) {
    std::uint8_t* error = nullptr;
    std::size_t error_length = 0;
    host_ = backend().host_create(options, &error, &error_length);
    if (host_ == nullptr) {
        // The error is decoded into strings of its own before its bytes are freed below.
        const WireError failure =
            decode_error({reinterpret_cast<const char*>(error), error_length});
        ADD_FAILURE() << "the host was not created: " << failure.code << ": " << failure.message;
        backend().free(error);
    }
}

void TestHost::destroy() {
    backend().host_destroy(host_);
    // The destructor calls destroy again after a test has done so; clearing the pointer keeps the
    // old host from being destroyed twice.
    host_ = nullptr;
}

std::uint64_t TestHost::call(const char* method, std::string_view request, CallLog& log) const {
    return backend().call(host_, method, bytes_of(request), request.size(), &CallLog::on_completion,
                          &log);
}

std::uint64_t TestHost::call_stream(const char* method, std::string_view request,
                                    CallLog& log) const {
    return backend().call_stream(host_, method, bytes_of(request), request.size(),
                                 &CallLog::on_message, &CallLog::on_completion, &log);
}

CallLog::Entry TestHost::call_and_wait(const char* method, std::string_view request) const {
    CallLog log;
    const std::uint64_t call = this->call(method, request, log);
    EXPECT_TRUE(log.wait_for_completion(call)) << method;
    const std::optional<CallLog::Entry> completion = log.completion_of(call);
    EXPECT_TRUE(completion.has_value()) << method;
    return completion.value_or(CallLog::Entry{});
}

void Gate::hold(void* gate, std::uint64_t, std::int32_t, const std::uint8_t*, std::size_t) {
    auto& self = *static_cast<Gate*>(gate);
    std::unique_lock lock(self.mutex_);
    self.held_ = true;
    self.changed_.notify_all();
    // A test that failed before opening the gate still lets the host stop.
    self.changed_.wait_for(lock, k_patience, [&self] { return self.open_; });
}

bool Gate::wait_until_held() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, k_patience, [this] { return held_; });
}

void Gate::open() {
    {
        // Setting the flag under the mutex keeps hold from missing the notification between
        // testing the flag and going to sleep.
        std::lock_guard lock(mutex_);
        open_ = true;
    }
    changed_.notify_all();
}

}  // namespace palomir::testing
