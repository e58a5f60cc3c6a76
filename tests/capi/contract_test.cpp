// Caller errors at the C boundary end the process with a report that names the
// broken rule.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "death_pattern.hpp"
#include "test_host.hpp"

namespace palomir::testing {
namespace {

// These two do nothing. They give a case callbacks that are not null, so that the checks behind
// the callback checks are reached.
void ignore_completion(void*, std::uint64_t, std::int32_t, const std::uint8_t*, std::size_t) {}
void ignore_message(void*, std::uint64_t, const std::uint8_t*, std::size_t) {}

TEST(ContractDeathTest, CallerErrorsEndTheProcessWithTheRuleTheyBreak) {
    // Real host only where the check under test is not about the host.
    TestHost host;
    palomir_host* h = host.get();
    const BackendLibrary& lib = backend();
    // Null data together with the length 5 breaks the data rule. The rows for call and call_stream
    // pass this pair throughout, so the data rule is broken even where an earlier rule is the one
    // reported.
    const std::uint8_t* none = nullptr;
    std::uint8_t* error = nullptr;
    std::size_t length = 0;
    struct Case {
        std::function<void()> misuse;
        std::string report;
    };
    // The call and call_stream rows start with several bad arguments and mend one at a time, so
    // each report names the first rule still broken and the rows together pin the order of the
    // checks. For example, a valid host with a null method, callback and data must report the
    // method.
    const std::vector<Case> cases{
        {[&] { lib.host_create(nullptr, nullptr, &length); },
         "error != nullptr && error_length != nullptr: palomir_host_create has an error "
         "destination"},
        {[&] { lib.host_create(nullptr, &error, nullptr); },
         "error != nullptr && error_length != nullptr: palomir_host_create has an error "
         "destination"},
        {[&] { lib.delete_catalog(nullptr, nullptr, &error, &length); },
         "package != nullptr: palomir_delete_catalog names a package"},
        {[&] { lib.delete_catalog(nullptr, "/tmp/x.palomir", &error, nullptr); },
         "error != nullptr && error_length != nullptr: palomir_delete_catalog has an error "
         "destination"},
        // The host is checked first, then the method, the callbacks and the data.
        {[&] { lib.call(nullptr, nullptr, none, 5, nullptr, nullptr); },
         "host != nullptr: palomir_call has a host"},
        {[&] { lib.call(h, nullptr, none, 5, nullptr, nullptr); },
         "method != nullptr: palomir_call has a method name"},
        {[&] { lib.call(h, k_get_info, none, 5, nullptr, nullptr); },
         "on_completion != nullptr: palomir_call has a completion callback"},
        {[&] { lib.call(h, k_get_info, none, 5, &ignore_completion, nullptr); },
         "data != nullptr || length == 0: a request with a nonzero length has data"},
        {[&] { lib.call_stream(nullptr, nullptr, none, 5, nullptr, nullptr, nullptr); },
         "host != nullptr: palomir_call_stream has a host"},
        {[&] { lib.call_stream(h, nullptr, none, 5, nullptr, nullptr, nullptr); },
         "method != nullptr: palomir_call_stream has a method name"},
        {[&] { lib.call_stream(h, k_subscribe, none, 5, nullptr, nullptr, nullptr); },
         "on_message != nullptr: palomir_call_stream has a message callback"},
        {[&] { lib.call_stream(h, k_subscribe, none, 5, &ignore_message, nullptr, nullptr); },
         "on_completion != nullptr: palomir_call_stream has a completion callback"},
        {[&] {
             lib.call_stream(h, k_subscribe, none, 5, &ignore_message, &ignore_completion, nullptr);
         },
         "data != nullptr || length == 0: a request with a nonzero length has data"},
        {[&] { lib.set_frame_handler(nullptr, nullptr, nullptr); },
         "host != nullptr: palomir_set_frame_handler has a host"},
        {[&] { lib.cancel(nullptr, 1); }, "host != nullptr: palomir_cancel has a host"},
    };
    for (const Case& c : cases) {
        // EXPECT_DEATH runs the misuse in a child process, so the loop and the host here survive
        // each case. It matches the report as a regular expression, in which the || of several
        // rules would mean alternatives, hence the pass through literally.
        EXPECT_DEATH(c.misuse(), literally("assertion failed: " + c.report)) << c.report;
    }
}

// The user data is the host itself. Completions run on the host's own thread, so a destroy from
// here would have to wait for the very thread it runs on.
void destroy_own_host(void* host, std::uint64_t, std::int32_t, const std::uint8_t*, std::size_t) {
    backend().host_destroy(static_cast<palomir_host*>(host));
}

// The host is created inside the death statement so that its thread belongs to the child process;
// a fork does not carry over other threads. The sleep keeps the child alive until the host thread
// ends it. If no report comes within k_patience, 60 seconds, the child outlives the sleep and the
// test fails.
TEST(ContractDeathTest, AHostIsNotDestroyedFromItsOwnCallbacks) {
    EXPECT_DEATH(
        {
            TestHost host;
            backend().call(host.get(), k_get_info, nullptr, 0, &destroy_own_host, host.get());
            // The report comes from the host thread; this one only waits for it.
            std::this_thread::sleep_for(k_patience);
        },
        literally("assertion failed: !state_->queue.is_queue_thread(): a host is not stopped "
                  "from its own handlers"));
}

}  // namespace
}  // namespace palomir::testing
