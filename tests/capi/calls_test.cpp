// Unary and streaming calls through the C interface: ids, results, the
// host's refusals, and the thread callbacks run on.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "test_host.hpp"
#include "wire_schema.hpp"

namespace palomir::testing {
namespace {

using Details = std::map<std::string, std::string>;

// A length-delimited field that claims five bytes and has two.
constexpr std::string_view k_truncated =
    "\x0a\x05"
    "ab";

// Unary and streaming calls draw on one sequence: the stream takes 2 after the first unary call,
// and the next unary call takes 3.
TEST(Calls, IdsStartAtOneAndIncreaseAcrossUnaryAndStreamingCalls) {
    CallLog log;
    TestHost host;
    std::vector<std::uint64_t> ids;
    ids.push_back(host.call(k_get_info, "", log));
    ids.push_back(
        host.call_stream(k_subscribe, subscribe_request({"EVENT_TYPE_JOB_UPDATED"}), log));
    // The host has no such method and refuses the call through its completion, yet the call still
    // uses up id 3.
    ids.push_back(host.call("palomir.v1.NoService/Nothing", "", log));
    ids.push_back(host.call(k_get_info, "", log));
    EXPECT_EQ(ids, (std::vector<std::uint64_t>{1, 2, 3, 4}));
    // Only call 4 is awaited, because the stream with id 2 stays open until destroy ends it. That
    // is why the four completions are counted after destroy.
    ASSERT_TRUE(log.wait_for_completion(4));
    host.destroy();
    EXPECT_EQ(log.completion_count(), 4u);
}

TEST(Calls, AUnaryCallCompletesOnceOnTheHostThreadWithTheResponse) {
    CallLog log;
    TestHost host;
    const std::uint64_t call = host.call(k_get_info, "", log);
    ASSERT_TRUE(log.wait_for_completion(call));
    // Once the host is destroyed no callback can still be on its way, so the single entry found
    // below is final.
    host.destroy();

    const std::vector<CallLog::Entry> entries = log.entries_of(call);
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_TRUE(entries[0].completion);
    EXPECT_FALSE(entries[0].failed);
    EXPECT_EQ(entries[0].thread, "palomir.host");
    const auto response = parse_message("palomir.v1.GetInfoResponse", entries[0].bytes);
    ASSERT_NE(response, nullptr);
    EXPECT_EQ(response->GetReflection()->GetString(
                  *response, response->GetDescriptor()->FindFieldByName("api_package")),
              "palomir.v1");
}

TEST(Calls, ALengthOfZeroSendsAnEmptyRequestWhateverTheDataPointerHolds) {
    CallLog log;
    TestHost host;
    // The pointer leads to bytes that GetInfo refuses as undecodable when they are sent with their
    // real length. A success here therefore shows that the length of 0 alone decides what is read.
    const std::uint64_t call = backend().call(host.get(), k_get_info, bytes_of(k_truncated), 0,
                                              &CallLog::on_completion, &log);
    ASSERT_TRUE(log.wait_for_completion(call));
    EXPECT_FALSE(log.completion_of(call)->failed);
}

// The cases run one after another on the same host, so a refusal must also leave the host able to
// answer the next call.
TEST(Calls, RefusalsArriveAsSerializedErrorsThroughTheCompletion) {
    struct Case {
        const char* name;
        const char* method;
        std::string request;
        bool streaming;
        const char* code;
        std::string message;
        Details details;
    };
    const std::vector<Case> cases{
        {"unknown method",
         "palomir.v1.SystemService/NoSuchMethod",
         "",
         false,
         "NOT_FOUND",
         "the host has no method palomir.v1.SystemService/NoSuchMethod",
         {{"entity", "method"}, {"id", "palomir.v1.SystemService/NoSuchMethod"}}},
        {"letter case differs",
         "palomir.v1.systemservice/getinfo",
         "",
         false,
         "NOT_FOUND",
         "the host has no method palomir.v1.systemservice/getinfo",
         {{"entity", "method"}, {"id", "palomir.v1.systemservice/getinfo"}}},
        // Stray bytes of a name that is not UTF-8 come back as U+FFFD, so
        // that the error parses.
        {"method name that is not UTF-8",
         "palomir.v1.SystemService/\xff\xc3",
         "",
         false,
         "NOT_FOUND",
         "the host has no method palomir.v1.SystemService/\xef\xbf\xbd\xef\xbf\xbd",
         {{"entity", "method"}, {"id", "palomir.v1.SystemService/\xef\xbf\xbd\xef\xbf\xbd"}}},
        {"undecodable request",
         k_get_info,
         std::string(k_truncated),
         false,
         "INVALID_ARGUMENT",
         "the request is not a valid palomir.v1.GetInfoRequest message",
         {{"argument", "request"}, {"reason", "invalid encoding"}}},
        {"unary call of a streaming method",
         k_subscribe,
         subscribe_request({"EVENT_TYPE_HOST_STATE_CHANGED"}),
         false,
         "INVALID_ARGUMENT",
         "palomir.v1.EventService/Subscribe: the method is a streaming method",
         {{"argument", "method"}, {"reason", "the method is a streaming method"}}},
        {"streaming call of a unary method",
         k_get_info,
         "",
         true,
         "INVALID_ARGUMENT",
         "palomir.v1.SystemService/GetInfo: the method is a unary method",
         {{"argument", "method"}, {"reason", "the method is a unary method"}}},
    };
    CallLog log;
    TestHost host;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The flag picks the entry point, not the kind of the method. The last two rows use that
        // to pair Subscribe with the unary call and GetInfo with the streaming one.
        const std::uint64_t call = c.streaming ? host.call_stream(c.method, c.request, log)
                                               : host.call(c.method, c.request, log);
        // Even a call that is going to be refused gets a nonzero id, and its completion is found
        // by that id.
        ASSERT_NE(call, 0u);
        ASSERT_TRUE(log.wait_for_completion(call));
        const std::vector<CallLog::Entry> entries = log.entries_of(call);
        ASSERT_EQ(entries.size(), 1u) << "no stream message, one completion";
        EXPECT_TRUE(entries[0].failed);
        // The bytes of a failed completion hold a serialized error instead of the method's
        // response.
        const WireError error = decode_error(entries[0].bytes);
        EXPECT_EQ(error.code, c.code);
        EXPECT_EQ(error.message, c.message);
        // The maps are compared whole, so an unexpected extra detail fails the case just as a
        // missing one does.
        EXPECT_EQ(error.details, c.details);
    }
}

// The request cannot be decoded and the method writes, so on the read-only host two refusals are
// possible. READ_ONLY_HOST shows that access is checked first; a host that decoded first would
// answer INVALID_ARGUMENT, as the writable one does.
TEST(Calls, AReadOnlyHostRefusesWriteMethodsBeforeReadingTheRequest) {
    const char* write_method = "palomir.v1.JobService/CancelJob";
    // The empty braces zero the other options, so read_only is the only one asked for.
    palomir_host_options options{};
    options.read_only = true;
    TestHost read_only(&options);
    TestHost writable;

    const WireError refused =
        decode_error(read_only.call_and_wait(write_method, k_truncated).bytes);
    EXPECT_EQ(refused.code, "READ_ONLY_HOST");
    EXPECT_EQ(refused.message,
              "the host is read-only: palomir.v1.JobService/CancelJob changes the catalog");
    EXPECT_EQ(refused.details, (Details{{"method", write_method}}));

    // The same bytes on a writable host get as far as decoding.
    EXPECT_EQ(decode_error(writable.call_and_wait(write_method, k_truncated).bytes).code,
              "INVALID_ARGUMENT");

    // READ methods run on the read-only host.
    const CallLog::Entry read = read_only.call_and_wait(k_get_info);
    EXPECT_FALSE(read.failed);
}

TEST(Calls, EveryCallFromEightThreadsCompletesExactlyOnce) {
    constexpr int k_threads = 8;
    constexpr int k_calls_per_thread = 400;
    CallLog log;
    TestHost host;
    // The outer vector gets its full size before a thread starts and is not resized later, so the
    // reference each thread takes to its own inner vector stays valid and needs no lock.
    std::vector<std::vector<std::uint64_t>> ids(k_threads);
    std::vector<std::thread> callers;
    for (int t = 0; t < k_threads; ++t) {
        // The loop goes on changing t while the threads run, so t is captured by value.
        callers.emplace_back([&host, &log, &mine = ids[t], t] {
            for (int i = 0; i < k_calls_per_thread; ++i) {
                // Every fourth call fails, so both kinds of completion race.
                const char* method = (i + t) % 4 == 0 ? "palomir.v1.X/Y" : k_get_info;
                // For t = 1 the failing calls are i = 3, 7, 11 and so on. That makes 100 of 400 in
                // each thread and 800 of the 3200 in total.
                mine.push_back(host.call(method, "", log));
            }
        });
    }
    // The threads write the id vectors without a lock, so these may be read only after the joins.
    for (std::thread& caller : callers) caller.join();
    constexpr std::size_t k_total = k_threads * k_calls_per_thread;
    ASSERT_TRUE(log.wait_for_completions(k_total));
    host.destroy();

    std::set<std::uint64_t> issued;
    for (const auto& mine : ids) {
        // is_sorted accepts equal neighbours; a repeated id is caught by the size of the set
        // below.
        EXPECT_TRUE(std::is_sorted(mine.begin(), mine.end())) << "one thread's ids increase";
        issued.insert(mine.begin(), mine.end());
    }
    ASSERT_EQ(issued.size(), k_total) << "ids are unique";
    EXPECT_EQ(*issued.begin(), 1u);
    // 3200 distinct ids with 1 as the lowest and 3200 as the highest leave no room for a gap.
    EXPECT_EQ(*issued.rbegin(), k_total);

    std::map<std::uint64_t, int> completions;
    for (const CallLog::Entry& entry : log.entries()) {
        ASSERT_TRUE(entry.completion);
        EXPECT_EQ(entry.thread, "palomir.host");
        ++completions[entry.call];
    }
    // 3200 different ids here, each completed once and each among those issued, match completions
    // and calls one to one.
    EXPECT_EQ(completions.size(), k_total);
    for (const auto& [call, count] : completions) {
        EXPECT_EQ(count, 1) << call;
        EXPECT_TRUE(issued.contains(call)) << call;
    }
}

// The test itself changes no host state, so the first message has to come from the host
// unprompted. The stream is left open at the end: the log is declared before the host and so
// outlives it, which matters because destroying the host still delivers to the log.
TEST(Calls, ASubscriptionToHostStatesSeesRunningFirst) {
    CallLog log;
    TestHost host;
    const std::uint64_t call =
        host.call_stream(k_subscribe, subscribe_request({"EVENT_TYPE_HOST_STATE_CHANGED"}), log);
    ASSERT_TRUE(log.wait_for_messages(call, 1));
    const std::vector<CallLog::Entry> entries = log.entries_of(call);
    ASSERT_FALSE(entries.empty());
    EXPECT_FALSE(entries[0].completion);
    EXPECT_EQ(entries[0].thread, "palomir.host");
    EXPECT_EQ(host_state_of(entries[0].bytes), "HOST_STATE_RUNNING");
}

}  // namespace
}  // namespace palomir::testing
