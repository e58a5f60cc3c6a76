// Cancellation through the C interface, and destroying a host with calls in
// progress.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "test_host.hpp"
#include "wire_schema.hpp"

namespace palomir::testing {
namespace {

// A cancelled call ends like a refused one, with a failed completion that carries an error. The
// code and message are fixed and there are no details, so nothing in the error says which call it
// was.
void expect_cancelled(const CallLog::Entry& completion) {
    EXPECT_TRUE(completion.completion);
    EXPECT_TRUE(completion.failed);
    const WireError error = decode_error(completion.bytes);
    EXPECT_EQ(error.code, "CANCELLED");
    EXPECT_EQ(error.message, "the call was cancelled");
    EXPECT_TRUE(error.details.empty());
}

TEST(Cancel, IdsNeverIssuedOrAlreadyCompletedAreIgnored) {
    CallLog log;
    TestHost host;
    backend().cancel(host.get(), 0);
    // Ids start at 1 on a new host, so neither 0 nor 12345 has been issued at this point.
    backend().cancel(host.get(), 12345);
    const std::uint64_t done = host.call(k_get_info, "", log);
    ASSERT_TRUE(log.wait_for_completion(done));
    backend().cancel(host.get(), done);
    // A later call runs after any task the cancellations posted.
    const std::uint64_t after = host.call(k_get_info, "", log);
    ASSERT_TRUE(log.wait_for_completion(after));
    host.destroy();

    // Two entries for two calls: cancelling the finished call did not add a second completion.
    ASSERT_EQ(log.entries().size(), 2u);
    EXPECT_FALSE(log.completion_of(done)->failed);
    EXPECT_FALSE(log.completion_of(after)->failed);
}

TEST(Cancel, CallsCancelledBeforeTheyRunEndCancelledAndTheOthersRun) {
    // The callbacks' targets outlive the host, which delivers until destroyed.
    Gate gate;
    CallLog log;
    TestHost host;
    // Hold the host thread in a completion so the calls below wait in the queue.
    backend().call(host.get(), k_get_info, nullptr, 0, &Gate::hold, &gate);
    // Until the gate is held the host thread is free, and calls queued earlier could finish before
    // they are cancelled.
    ASSERT_TRUE(gate.wait_until_held());
    std::vector<std::uint64_t> calls;
    for (int i = 0; i < 100; ++i) calls.push_back(host.call(k_get_info, "", log));
    // Indexes 0, 2 and so on up to 98 are cancelled, 50 of the 100. The calls between them must
    // not be affected.
    for (std::size_t i = 0; i < calls.size(); i += 2) backend().cancel(host.get(), calls[i]);
    // The gate opens only after the last cancel, so none of the calls can run first. Waiting
    // before opening it would time out, because the host thread is still stuck in the gate.
    gate.open();
    ASSERT_TRUE(log.wait_for_completions(calls.size()));
    host.destroy();

    EXPECT_EQ(log.entries().size(), calls.size());
    for (std::size_t i = 0; i < calls.size(); ++i) {
        SCOPED_TRACE(calls[i]);
        const std::optional<CallLog::Entry> completion = log.completion_of(calls[i]);
        ASSERT_TRUE(completion.has_value()) << "exactly one completion";
        if (i % 2 == 0) {
            expect_cancelled(*completion);
        } else {
            EXPECT_FALSE(completion->failed);
        }
    }
}

// Without a gate, a call may finish before its cancellation arrives or be cancelled first. Both
// outcomes are accepted; only the single completion per call is fixed.
TEST(Cancel, CancellingWhileCallsRaceTheHostCompletesEachOnce) {
    CallLog log;
    TestHost host;
    std::vector<std::uint64_t> calls;
    for (int i = 0; i < 500; ++i) calls.push_back(host.call(k_get_info, "", log));
    for (const std::uint64_t call : calls) backend().cancel(host.get(), call);
    ASSERT_TRUE(log.wait_for_completions(calls.size()));
    host.destroy();

    EXPECT_EQ(log.entries().size(), calls.size());
    for (const std::uint64_t call : calls) {
        const std::optional<CallLog::Entry> completion = log.completion_of(call);
        ASSERT_TRUE(completion.has_value()) << call;
        // A failure for a reason other than cancellation still fails the test.
        if (completion->failed) expect_cancelled(*completion);
    }
}

TEST(Cancel, AnOpenStreamEndsCancelledAndReceivesNothingAfterwards) {
    CallLog log;
    TestHost host;
    const std::uint64_t stream =
        host.call_stream(k_subscribe, subscribe_request({"EVENT_TYPE_HOST_STATE_CHANGED"}), log);
    // The first message shows that the subscription is live, so the cancellation meets an open
    // stream and not a call waiting in the queue.
    ASSERT_TRUE(log.wait_for_messages(stream, 1));
    backend().cancel(host.get(), stream);
    ASSERT_TRUE(log.wait_for_completion(stream));
    // Stopping the host would send STOPPING to a stream still subscribed.
    host.destroy();

    const std::vector<CallLog::Entry> entries = log.entries_of(stream);
    // The two entries are the RUNNING message and the completion. A STOPPING message sent by
    // destroy would be a third.
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(host_state_of(entries[0].bytes), "HOST_STATE_RUNNING");
    expect_cancelled(entries[1]);
    EXPECT_EQ(entries[1].thread, "palomir.host");
}

TEST(Destroy, WaitsUntilEveryCallAndStreamHasCompleted) {
    // The callbacks' targets outlive the host, which delivers until destroyed.
    Gate gate;
    CallLog log;
    TestHost host;
    const std::uint64_t stream =
        host.call_stream(k_subscribe, subscribe_request({"EVENT_TYPE_HOST_STATE_CHANGED"}), log);
    // This stream asks for another event type, so it should end with the host without receiving a
    // message.
    const std::uint64_t quiet =
        host.call_stream(k_subscribe, subscribe_request({"EVENT_TYPE_THUMBNAIL_READY"}), log);
    // RUNNING is in the log before the gate blocks the host thread, which settles it as the
    // stream's first entry.
    ASSERT_TRUE(log.wait_for_messages(stream, 1));
    backend().call(host.get(), k_get_info, nullptr, 0, &Gate::hold, &gate);
    ASSERT_TRUE(gate.wait_until_held());
    std::vector<std::uint64_t> calls;
    // These calls queue up behind the held completion, so destroy meets unfinished work.
    for (int i = 0; i < 50; ++i) calls.push_back(host.call(k_get_info, "", log));
    // The gate opens while destroy is (most likely) already waiting; either
    // way destroy may return only once every call has completed.
    std::thread opener([&gate] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        gate.open();
    });
    // Destroy blocks this thread until the held completion returns, so the gate has to be opened
    // from another thread.
    host.destroy();
    opener.join();

    for (const std::uint64_t call : calls) {
        const std::optional<CallLog::Entry> completion = log.completion_of(call);
        ASSERT_TRUE(completion.has_value()) << call;
        // Stopping the host lets queued calls finish normally; it does not cancel them.
        EXPECT_FALSE(completion->failed) << call;
    }
    const std::vector<CallLog::Entry> streamed = log.entries_of(stream);
    // The stream ends in a fixed order: RUNNING, then STOPPING, then a successful completion
    // without bytes.
    ASSERT_EQ(streamed.size(), 3u);
    EXPECT_EQ(host_state_of(streamed[0].bytes), "HOST_STATE_RUNNING");
    EXPECT_FALSE(streamed[1].completion);
    EXPECT_EQ(host_state_of(streamed[1].bytes), "HOST_STATE_STOPPING");
    EXPECT_TRUE(streamed[2].completion);
    EXPECT_FALSE(streamed[2].failed);
    EXPECT_TRUE(streamed[2].bytes.empty());

    const std::vector<CallLog::Entry> quieted = log.entries_of(quiet);
    ASSERT_EQ(quieted.size(), 1u) << "no STOPPING for a stream without host-state events";
    EXPECT_TRUE(quieted[0].completion);
    EXPECT_FALSE(quieted[0].failed);
}

}  // namespace
}  // namespace palomir::testing
