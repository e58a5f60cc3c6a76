// The event stream through the host's streaming calls: refused subscriptions
// end their call at once, and the numbering of events is what subscribers see
// on their streams.

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "palomir/service/host.hpp"
#include "palomir/service/host_state.hpp"
#include "palomir/v1/event.pb.h"
#include "palomir/v1/event_service.pb.h"

namespace palomir::service {
namespace {

constexpr std::string_view k_subscribe = "palomir.v1.EventService/Subscribe";

// Takes plain ints so that a test can send numbers that v1::EventType does not name. They are
// added in the given order, which the test of bad types depends on.
std::string subscribe_request(const std::vector<int>& types) {
    v1::SubscribeRequest request;
    for (const int type : types) request.add_types(static_cast<v1::EventType>(type));
    return request.SerializeAsString();
}

// What the host delivered on stream calls, in order.
class Streams {
  public:
    // The handler keeps a bare pointer to this object, so the object must outlive every call the
    // handler is passed to. Bytes are parsed before the lock is taken, and a failed parse is
    // reported with EXPECT, so the entry is still stored and a waiting test wakes up.
    MessageHandler on_message() {
        return [this](CallId call, const std::string& bytes) {
            v1::SubscribeResponse response;
            EXPECT_TRUE(response.ParseFromString(bytes));
            std::lock_guard lock(mutex_);
            events_.emplace_back(call, response.event());
            changed_.notify_all();
        };
    }
    CompletionHandler on_completion() {
        return [this](CallId call, const Result<std::string>& result) {
            std::lock_guard lock(mutex_);
            completions_.emplace_back(call, result);
            changed_.notify_all();
        };
    }

    // Blocks without a time limit until at least `count` events are stored. The result is a copy
    // of the whole list made under the lock, so it can hold more than `count` entries and stays
    // valid while handlers append.
    std::vector<std::pair<CallId, v1::Event>> wait_for_events(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return events_.size() >= count; });
        return events_;
    }
    std::vector<std::pair<CallId, Result<std::string>>> wait_for_completions(std::size_t count) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return completions_.size() >= count; });
        return completions_;
    }
    // Does not wait, so the number is final only once no more messages can arrive; the tests ask
    // after Host::stop().
    std::size_t event_count() {
        std::lock_guard lock(mutex_);
        return events_.size();
    }

  private:
    std::mutex mutex_;
    // Shared by both lists: each waiter checks its own list again after a wake-up, so a completion
    // does not end a wait for events.
    std::condition_variable changed_;
    std::vector<std::pair<CallId, v1::Event>> events_;
    std::vector<std::pair<CallId, Result<std::string>>> completions_;
};

v1::VersionsChanged added(const char* id) {
    v1::VersionsChanged payload;
    payload.add_added(id);
    return payload;
}

TEST(HostEvents, TheFirstBadTypeDecidesAndTheCallEndsWithoutAMessage) {
    struct Case {
        std::vector<int> types;
        std::string reason;
    };
    // The same two bad values in both orders. With {10, 0} the unknown 10 is met first, with {0,
    // 10} the unspecified 0 is, so a check with a fixed precedence between the two reasons would
    // fail one case.
    const std::vector<Case> cases = {
        {{10, 0}, "must not contain unknown values"},
        {{0, 10}, "must not contain EVENT_TYPE_UNSPECIFIED"},
    };
    Host host(HostMode::in_process, {});
    Streams streams;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].reason);
        const CallId call = host.call_stream(k_subscribe, subscribe_request(cases[i].types),
                                             streams.on_message(), streams.on_completion());
        // Completions pile up over the loop: case 0 waits for one entry, case 1 for two, and index
        // i is this case's own because the previous call had already ended.
        const auto completions = streams.wait_for_completions(i + 1);
        ASSERT_EQ(completions[i].first, call);
        const Result<std::string>& result = completions[i].second;
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error().code(), ErrorCode::invalid_argument);
        EXPECT_EQ(result.error().message(), "invalid event subscription: types " + cases[i].reason);
        EXPECT_EQ(result.error().details().at("reason"), DetailValue(cases[i].reason));
    }
    // Stopping first makes the count below final, so a late message would be noticed.
    host.stop();
    EXPECT_EQ(streams.event_count(), 0u);
}

TEST(HostEvents, EarlierEventsAreNeverDeliveredAndOnePublicationNumbersEachStreamInTurn) {
    Host host(HostMode::in_process, {});
    Host::State& state = host.state();
    // Published while nobody listens: dropped, no number taken.
    state.post([&state] { state.events.publish_versions_changed(added("1")); });

    Streams streams;
    // Both lists contain 8, so one publication reaches both streams although the second list also
    // asks for another type.
    const CallId first = host.call_stream(k_subscribe, subscribe_request({8}), streams.on_message(),
                                          streams.on_completion());
    const CallId second = host.call_stream(k_subscribe, subscribe_request({5, 8}),
                                           streams.on_message(), streams.on_completion());
    // The queue runs in order: both subscriptions exist when this runs.
    state.post([&state] { state.events.publish_versions_changed(added("2")); });

    // The numbers run on across the streams: the first gets 1 and the second 2, not 1 each. Had
    // the publication of "1" taken a number, they would start at 2.
    const auto events = streams.wait_for_events(2);
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].first, first);
    EXPECT_EQ(events[0].second.sequence(), 1u);
    EXPECT_EQ(events[1].first, second);
    EXPECT_EQ(events[1].second.sequence(), 2u);
    for (const auto& [call, event] : events) {
        ASSERT_EQ(event.payload_case(), v1::Event::kVersionsChanged);
        EXPECT_EQ(event.versions_changed().added(0), "2");
    }

    // Stopping the host is what ends the two open streams, and it ends them with success, unlike a
    // refused subscription.
    host.stop();
    const auto completions = streams.wait_for_completions(2);
    for (const auto& [call, result] : completions) EXPECT_TRUE(result.ok()) << call;
    EXPECT_EQ(streams.event_count(), 2u);
}

}  // namespace
}  // namespace palomir::service
