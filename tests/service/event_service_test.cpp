/*
 * Checks event subscription and publication by driving an EventService directly, with an in-memory
 * recorder standing where the host's stream output would be. A test subscribes numbered calls,
 * publishes payloads, then reads what the recorder collected. Sends and completions land in one
 * shared list, so their relative order can be checked as well as their content. Event kinds are
 * written as plain numbers that are cast to the protobuf enum, which also lets a test ask for
 * values the enum does not have. Sequence numbers belong to the service, so a fresh service per
 * test makes the expected numbers start at 1.
 */
#include "palomir/service/event_service.hpp"

#include <google/protobuf/util/time_util.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "palomir/v1/error.pb.h"
#include "palomir/v1/event.pb.h"
#include "palomir/v1/event_service.pb.h"

namespace palomir::service {
namespace {

// What the service handed to the host: stream messages, decoded as the client
// would decode them, and completions, in the order they happened.
struct SinkEntry {
    CallId call = 0;
    // The recorder sets exactly one of the two optionals, so a test tells a send from a completion
    // by which one holds a value.
    std::optional<v1::SubscribeResponse> message;   // set for a send
    std::optional<Result<std::string>> completion;  // set for a completion
};

// Keeps both kinds of output in a single vector; two separate lists would lose the order between
// the last event of a call and its completion, which the stop test depends on.
class RecordingSink final : public detail::StreamSink {
  public:
    void send(CallId call, const google::protobuf::Message& message) override {
        // The interface passes the protobuf base class, which has no typed accessors. Going
        // through bytes gives a typed copy that stays valid after the caller's message is gone.
        std::string bytes;
        EXPECT_TRUE(message.SerializeToString(&bytes));
        v1::SubscribeResponse response;
        EXPECT_TRUE(response.ParseFromString(bytes)) << "stream messages are SubscribeResponses";
        entries.push_back({call, std::move(response), std::nullopt});
    }
    void complete(CallId call, Result<std::string> result) override {
        entries.push_back({call, std::nullopt, std::move(result)});
    }

    // The events sent on one call, in order.
    std::vector<v1::Event> events_of(CallId call) const {
        // Completions are passed over, so the size of the result counts events alone. The events
        // are copies and survive a later clear of the entries.
        std::vector<v1::Event> events;
        for (const SinkEntry& entry : entries) {
            if (entry.call == call && entry.message) events.push_back(entry.message->event());
        }
        return events;
    }

    // Public so that a test can clear it between two phases; clearing it leaves the service's
    // subscriptions and sequence numbers as they were.
    std::vector<SinkEntry> entries;
};

v1::SubscribeRequest request_of(std::initializer_list<int> types) {
    v1::SubscribeRequest request;
    for (const int type : types) request.add_types(static_cast<v1::EventType>(type));
    return request;
}

// Fills the changed ids and leaves the added ones empty, which the numbering test checks on the
// receiving side.
v1::VersionsChanged changed_versions(std::initializer_list<const char*> ids) {
    v1::VersionsChanged payload;
    for (const char* id : ids) payload.add_changed(id);
    return payload;
}

// The message is the same for any code, so a test can recognise it at the far end and see that the
// error text travels unaltered.
v1::Error render_error(v1::ErrorCode code) {
    v1::Error error;
    error.set_code(code);
    error.set_message("the mask names no local adjustment");
    return error;
}

v1::Frame frame_of(const char* session) {
    v1::Frame frame;
    frame.set_session_id(session);
    return frame;
}

class EventStream : public ::testing::Test {
  protected:
    // A failed ASSERT in here returns from this helper and not from the calling test, which runs
    // on. Client 0 is the default owner, so frame and render events must be published for client 0
    // to reach such a subscription.
    void subscribe(CallId call, std::initializer_list<int> types, detail::ClientId client = 0) {
        const Status status = events.subscribe(request_of(types), call, client);
        ASSERT_TRUE(status.ok()) << describe_error(status.error());
    }

    // Declared before the service that is constructed with it: members are built in this order and
    // destroyed in reverse, so the sink outlives the service.
    RecordingSink sink;
    EventService events{sink};
};

// The reason serves twice: it is the tail of the error message after "types " and the whole text
// of the "reason" detail.
struct InvalidTypesCase {
    std::vector<int> types;
    std::string reason;
    std::optional<std::int64_t> value;  // the detail "value", when the reason carries one
};

// Entries are judged from left to right and the first bad one names the reason: {10, 0} is refused
// for the unknown 10, while {0, 10} is refused for the unspecified 0. In {1, 5, 1} the equal
// entries are not neighbours and still count as duplicates.
TEST_F(EventStream, InvalidTypesAreRefusedByTheirFirstBadEntryAndRecordNothing) {
    const std::vector<InvalidTypesCase> cases = {
        {{}, "must not be empty", std::nullopt},
        {{0}, "must not contain EVENT_TYPE_UNSPECIFIED", std::nullopt},
        {{10}, "must not contain unknown values", 10},
        {{-1}, "must not contain unknown values", -1},
        {{4, 4}, "must not contain duplicates", std::nullopt},
        {{10, 0}, "must not contain unknown values", 10},
        {{0, 10}, "must not contain EVENT_TYPE_UNSPECIFIED", std::nullopt},
        {{1, 5, 1}, "must not contain duplicates", std::nullopt},
    };
    for (const InvalidTypesCase& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.types));
        v1::SubscribeRequest request;
        // Filled by hand because request_of takes an initializer_list, which cannot be made from a
        // vector at run time.
        for (const int type : c.types) request.add_types(static_cast<v1::EventType>(type));

        const Status status = events.subscribe(request, 1, 0);
        ASSERT_FALSE(status.ok());
        const Error& error = status.error();
        EXPECT_EQ(error.code(), ErrorCode::invalid_argument);
        EXPECT_EQ(error.message(), "invalid event subscription: types " + c.reason);
        EXPECT_EQ(error.details().at("argument"), DetailValue("types"));
        EXPECT_EQ(error.details().at("reason"), DetailValue(c.reason));
        if (c.value) {
            EXPECT_EQ(error.details().at("value"), DetailValue(*c.value));
        } else {
            EXPECT_FALSE(error.details().contains("value"));
        }
        EXPECT_TRUE(sink.entries.empty());
        // False means the refused request left no subscription behind. That also lets the next
        // case use call 1 again, since a second subscription on a live call is a contract failure.
        EXPECT_FALSE(events.unsubscribe(1));
    }
}

TEST_F(EventStream, HostStateRunningIsTheFirstMessageOfASubscriptionThatAsksForIt) {
    // Kind 5 is listed before kind 1 on purpose: the host state still arrives first, whatever the
    // order of the request.
    subscribe(4, {5, 1});
    ASSERT_EQ(sink.entries.size(), 1u) << "sent before subscribe returns";

    v1::JobUpdated update;
    update.mutable_job()->set_job_id("12");
    events.publish_job_updated(update);

    const std::vector<v1::Event> received = sink.events_of(4);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0].payload_case(), v1::Event::kHostStateChanged);
    EXPECT_EQ(received[0].host_state_changed().state(), v1::HOST_STATE_RUNNING);
    // The initial state takes a number like any published event, so the job update after it gets
    // 2.
    EXPECT_EQ(received[0].sequence(), 1u);
    EXPECT_EQ(received[1].payload_case(), v1::Event::kJobUpdated);
    EXPECT_EQ(received[1].job_updated().job().job_id(), "12");
    EXPECT_EQ(received[1].sequence(), 2u);
}

TEST_F(EventStream, ASubscriptionWithoutHostStateReceivesNothingUntilAnEventOfItsKinds) {
    subscribe(4, {5});
    EXPECT_TRUE(sink.entries.empty());
}

// The calls subscribe as 9, then 7, and are served as 7, then 9, so the call id decides the order
// and not the time of subscribing.
TEST_F(EventStream, OnePublicationNumbersItsCopiesConsecutivelyInAscendingCallOrder) {
    subscribe(9, {8});
    subscribe(7, {8});
    subscribe(8, {5});  // another kind: no copy, no number
    events.publish_versions_changed(changed_versions({"3", "5"}));
    events.publish_versions_changed(changed_versions({"6"}));

    ASSERT_EQ(sink.entries.size(), 4u);
    // The counter is shared by the whole service. The first publication uses 1 and 2, the second 3
    // and 4, so call 7 sees 1 and 3: a gap in one stream's numbers does not mean a lost event.
    const std::vector<std::pair<CallId, std::uint64_t>> expected = {{7, 1}, {9, 2}, {7, 3}, {9, 4}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        // Guards the dereferences below, because an entry that is a completion has no message.
        ASSERT_TRUE(sink.entries[i].message);
        EXPECT_EQ(sink.entries[i].call, expected[i].first);
        EXPECT_EQ(sink.entries[i].message->event().sequence(), expected[i].second);
    }
    const v1::VersionsChanged& first = sink.entries[0].message->event().versions_changed();
    EXPECT_EQ(first.changed_size(), 2);
    EXPECT_EQ(first.changed(1), "5");
    EXPECT_TRUE(first.added().empty());
    EXPECT_EQ(sink.entries[3].message->event().versions_changed().changed(0), "6");
}

TEST_F(EventStream, EachPublisherFillsThePayloadOfItsOwnKind) {
    // Call k holds only kind k; every publisher runs once.
    for (int kind = 2; kind <= 9; ++kind) subscribe(static_cast<CallId>(kind), {kind});
    // Frames and render failures are addressed to a client. The 0 matches the default client of
    // the subscriptions above; with another value calls 2 and 3 would receive nothing.
    events.publish_frame_ready(frame_of("session-1"), 0);
    events.publish_render_failed("session-1", render_error(v1::ERROR_CODE_GPU_EXECUTION_FAILED), 0);
    events.publish_thumbnail_ready(v1::ThumbnailReady());
    events.publish_job_updated(v1::JobUpdated());
    events.publish_file_status_changed(v1::FileStatusChanged());
    events.publish_document_committed(v1::DocumentCommitted());
    events.publish_versions_changed(changed_versions({"1"}));
    events.publish_sidecars_not_written(v1::SidecarsNotWritten());

    for (int kind = 2; kind <= 9; ++kind) {
        SCOPED_TRACE(kind);
        const std::vector<v1::Event> received = sink.events_of(static_cast<CallId>(kind));
        ASSERT_EQ(received.size(), 1u);
        // The payload's field number is 9 plus the kind.
        EXPECT_EQ(static_cast<int>(received[0].payload_case()), 9 + kind);
    }
}

// Both calls ask for the same kinds and differ in their client alone, so the exact counts of one
// and two events show that nothing crossed over and that client 5's frame reached neither.
TEST_F(EventStream, FramesAndRenderFailuresReachOnlyTheSessionsClient) {
    constexpr detail::ClientId application = 0;
    constexpr detail::ClientId socket_client = 3;
    subscribe(1, {2, 3}, application);
    subscribe(2, {2, 3}, socket_client);

    events.publish_frame_ready(frame_of("session-1"), application);
    events.publish_frame_ready(frame_of("session-2"), socket_client);
    events.publish_render_failed("session-2", render_error(v1::ERROR_CODE_GPU_EXECUTION_FAILED),
                                 socket_client);
    events.publish_frame_ready(frame_of("session-9"), 5);  // a client without subscriptions

    const std::vector<v1::Event> app_events = sink.events_of(1);
    ASSERT_EQ(app_events.size(), 1u);
    EXPECT_EQ(app_events[0].frame_ready().frame().session_id(), "session-1");

    const std::vector<v1::Event> socket_events = sink.events_of(2);
    ASSERT_EQ(socket_events.size(), 2u);
    EXPECT_EQ(socket_events[0].frame_ready().frame().session_id(), "session-2");
    EXPECT_EQ(socket_events[1].render_failed().session_id(), "session-2");
    EXPECT_EQ(socket_events[1].render_failed().error().code(), v1::ERROR_CODE_GPU_EXECUTION_FAILED);
    EXPECT_EQ(socket_events[1].render_failed().error().message(),
              "the mask names no local adjustment");
}

// Call, client and kind are the same for both failures, so the error code alone decides that the
// first is dropped and the second is sent.
TEST_F(EventStream, ACancelledRenderIsNoFailureEvent) {
    subscribe(1, {3});
    events.publish_render_failed("session-1", render_error(v1::ERROR_CODE_CANCELLED), 0);
    EXPECT_TRUE(sink.entries.empty());

    // It took no sequence number either.
    events.publish_render_failed("session-1", render_error(v1::ERROR_CODE_INTERNAL), 0);
    ASSERT_EQ(sink.entries.size(), 1u);
    EXPECT_EQ(sink.entries[0].message->event().sequence(), 1u);
}

// Publishing without subscribers neither stores the event nor advances the counter, so the first
// delivered event carries 1 and the id "2" rather than the earlier "1".
TEST_F(EventStream, EventsBeforeTheFirstSubscriptionAreDroppedAndTakeNoNumber) {
    events.publish_versions_changed(changed_versions({"1"}));
    events.publish_job_updated(v1::JobUpdated());
    events.publish_frame_ready(frame_of("session-1"), 0);
    EXPECT_TRUE(sink.entries.empty());

    subscribe(1, {8});
    EXPECT_TRUE(sink.entries.empty()) << "nothing is replayed";
    events.publish_versions_changed(changed_versions({"2"}));
    ASSERT_EQ(sink.entries.size(), 1u);
    EXPECT_EQ(sink.entries[0].message->event().sequence(), 1u);
    EXPECT_EQ(sink.entries[0].message->event().versions_changed().changed(0), "2");
}

std::int64_t wall_clock_microseconds() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

// Subscribing to kind 1 produces an event at once, so two clock readings around the call enclose
// its timestamp.
TEST_F(EventStream, EventTimeIsTheWallClockInWholeMicroseconds) {
    const std::int64_t before = wall_clock_microseconds();
    subscribe(1, {1});
    const std::int64_t after = wall_clock_microseconds();

    ASSERT_EQ(sink.entries.size(), 1u);
    const google::protobuf::Timestamp& time = sink.entries[0].message->event().time();
    EXPECT_EQ(time.nanos() % 1000, 0);
    EXPECT_GE(time.nanos(), 0);
    const std::int64_t stamped = google::protobuf::util::TimeUtil::TimestampToMicroseconds(time);
    EXPECT_LE(before, stamped);
    EXPECT_LE(stamped, after);
}

// Call 3 belongs to another client and still ends with the rest: stopping is not limited to one
// client. Only call 2 holds kind 1, so it alone gets a last event before its completion.
TEST_F(EventStream, StopSendsStoppingToHostStateSubscribersThenEndsEveryStreamSuccessfully) {
    subscribe(1, {8});
    subscribe(2, {1, 8});
    subscribe(3, {5}, 4);
    sink.entries.clear();  // the RUNNING of call 2

    events.stop();

    std::vector<CallId> completed;
    for (const SinkEntry& entry : sink.entries) {
        if (entry.message) {
            EXPECT_EQ(entry.call, 2u);
            EXPECT_TRUE(completed.empty() || completed.back() != 2u)
                << "STOPPING comes before its stream ends";
            EXPECT_EQ(entry.message->event().host_state_changed().state(), v1::HOST_STATE_STOPPING);
            // Messages are left out of the completed list, which therefore holds just the order in
            // which the streams ended.
            continue;
        }
        ASSERT_TRUE(entry.completion);
        ASSERT_TRUE(entry.completion->ok());
        EXPECT_EQ(entry.completion->value(), "");
        completed.push_back(entry.call);
    }
    EXPECT_EQ(completed, (std::vector<CallId>{1, 2, 3}));
    EXPECT_EQ(sink.events_of(2).size(), 1u);

    // The table is empty: nothing more is delivered and no call is left.
    sink.entries.clear();
    events.publish_versions_changed(changed_versions({"1"}));
    EXPECT_TRUE(sink.entries.empty());
    for (const CallId call : {1u, 2u, 3u}) EXPECT_FALSE(events.unsubscribe(call));
}

// Returning true means that a subscription was removed. A repeated call and an id that was not
// subscribed, 77, both give false and are no contract failure.
TEST_F(EventStream, UnsubscribeRemovesOnlyThatCallsSubscription) {
    subscribe(1, {8});
    subscribe(2, {8});

    EXPECT_TRUE(events.unsubscribe(1));
    EXPECT_FALSE(events.unsubscribe(1));
    EXPECT_FALSE(events.unsubscribe(77));

    events.publish_versions_changed(changed_versions({"1"}));
    ASSERT_EQ(sink.entries.size(), 1u);
    EXPECT_EQ(sink.entries[0].call, 2u);
}

// The second request asks for another kind, so the rule is one subscription per call and not per
// call and kind. EXPECT_DEATH runs the statement in a child process and matches the text as a
// regular expression, hence the escaped parentheses.
TEST(EventStreamDeathTest, ASecondSubscriptionOnOneCallIsAContractFailure) {
    RecordingSink sink;
    EventService events(sink);
    ASSERT_TRUE(events.subscribe(request_of({8}), 5, 0).ok());
    EXPECT_DEATH((void)events.subscribe(request_of({5}), 5, 0),
                 "assertion failed: !subscriptions_.contains\\(call\\): a call has at most one "
                 "subscription");
}

}  // namespace
}  // namespace palomir::service
