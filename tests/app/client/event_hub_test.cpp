// The event hub over a scripted C interface: listener buffers, late
// listeners, the end of the subscription, stop, and one listener leaving.

#include "palomir/client/event_hub.hpp"

#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "event_loop.hpp"
#include "fake_backend.hpp"
#include "palomir/client/client_queue.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/task.hpp"
#include "palomir/v1/error.pb.h"
#include "palomir/v1/event_service.pb.h"

namespace palomir::client {
namespace {

using palomir::testing::FakeBackend;
using palomir::testing::runPending;
using palomir::testing::runUntil;
using Event = palomir::v1::Event;

// The full method name under which the fake backend finds the scripted answer to the hub's
// subscription.
constexpr const char* kSubscribe = "palomir.v1.EventService/Subscribe";

// One message as the C interface carries it, in serialized form. The sequence number is what the
// tests recognise an event by; the mutable_job_updated call marks an empty job update as present.
std::string eventBytes(std::uint64_t sequence) {
    palomir::v1::SubscribeResponse response;
    response.mutable_event()->set_sequence(sequence);
    response.mutable_event()->mutable_job_updated();
    return response.SerializeAsString();
}

// What one reader got. The end has three readings: no value while the stream is still open, an ok
// status after a normal end, and the error after a failed read.
struct Read {
    std::vector<Event> events;
    std::optional<Status> end;

    std::vector<std::uint64_t> sequences() const {
        std::vector<std::uint64_t> out;
        for (const Event& event : events) out.push_back(event.sequence());
        return out;
    }
};

// Reads until the stream ends and records how. A result without a value is the normal end; an
// error is kept in read->end, so waiting for end to have a value covers both.
Task<> readEvents(Stream<Event>* stream, Read* read) {
    for (;;) {
        Result<std::optional<Event>> next = co_await stream->next();
        if (!next.ok()) {
            read->end.emplace(next.error());
            co_return;
        }
        if (!next.value()) break;
        read->events.push_back(std::move(*next.value()));
    }
    // A default Status, which the tests read as ok.
    read->end.emplace();
}

// Both bounds are included: range(45, 300) has 256 numbers and range(2, 2) has one.
std::vector<std::uint64_t> range(std::uint64_t first, std::uint64_t last) {
    std::vector<std::uint64_t> out;
    for (std::uint64_t s = first; s <= last; ++s) out.push_back(s);
    return out;
}

class EventHubTest : public ::testing::Test {
  protected:
    void SetUp() override {
        auto created = PalomirHost::create(fake_.functions(), PalomirHostOptions());
        ASSERT_TRUE(created.ok());
        host_ = created.value();
    }

    // The Subscribe call, held until the test answers it.
    std::uint64_t holdSubscription(FakeBackend::Answer answer) {
        // The answer has to be scripted before the hub is built, because building the hub is what
        // leads to the Subscribe call.
        fake_.script(kSubscribe, std::move(answer));
        hub_ = std::make_unique<EventHub>(host_);
        // The call need not have arrived when the constructor returns, hence the wait. EXPECT is
        // used because the ASSERT macros return without a value, which a function returning an id
        // cannot do; the id is then 0.
        EXPECT_TRUE(runUntil([&] { return fake_.heldCalls().size() == 1; }));
        return fake_.heldCalls().empty() ? 0 : fake_.heldCalls().front();
    }

    // Members are destroyed in reverse order: first the hub, then the host it subscribes through,
    // and last the fake whose functions the host was created with.
    FakeBackend fake_;
    std::shared_ptr<PalomirHost> host_;
    std::unique_ptr<EventHub> hub_;
};

TEST_F(EventHubTest, AListenerThatReadsNothingKeepsTheNewest256InOrder) {
    std::vector<std::string> messages;
    // Scripted with the answer and sent on release, so no event can pass before both listeners are
    // registered.
    for (std::uint64_t s = 1; s <= 300; ++s) messages.push_back(eventBytes(s));
    const std::uint64_t id =
        holdSubscription(FakeBackend::Answer(FakeBackend::When::onRelease, false, "", messages));
    Stream<Event> listener = hub_->events();
    // A second listener reads everything: when it has seen the end, the hub
    // has handed out every event and finished every listener.
    Stream<Event> watcher = hub_->events();
    TaskScope watching;
    Read watched;
    watching.start(readEvents(&watcher, &watched));
    ASSERT_TRUE(fake_.release(id));
    ASSERT_TRUE(runUntil([&] { return watched.end.has_value(); }));
    // It may fall behind as well; it sees the newest event last.
    ASSERT_FALSE(watched.events.empty());
    // Only the last event is certain here. How many earlier ones the watcher read depends on how
    // its reads interleave with the arriving messages.
    EXPECT_EQ(watched.events.back().sequence(), 300u);
    TaskScope scope;
    Read read;
    scope.start(readEvents(&listener, &read));
    ASSERT_TRUE(runUntil([&] { return read.end.has_value(); }));
    EXPECT_TRUE(read.end->ok());
    // 300 events less a buffer of 256 leaves 44 dropped, numbers 1 to 44, so the first one kept is
    // 45. A buffer that refused new events when full would give 1 to 256 instead.
    EXPECT_EQ(read.sequences(), range(45, 300));
    // The 44 older ones are counted as dropped; the watcher counts its own.
    EXPECT_EQ(listener.dropped(), 44u);
    // Each event was either read or counted as dropped, so the sum is 300 however the timing fell.
    EXPECT_EQ(watcher.dropped() + watched.events.size(), 300u);
}

TEST_F(EventHubTest, AResponseWithoutAnEventGivesTheEmptyEvent) {
    const std::uint64_t id = holdSubscription(
        FakeBackend::Answer(FakeBackend::When::onRelease, false, "", {"", eventBytes(7)}));
    Stream<Event> listener = hub_->events();
    TaskScope scope;
    Read read;
    scope.start(readEvents(&listener, &read));
    ASSERT_TRUE(fake_.release(id));
    ASSERT_TRUE(runUntil([&] { return read.end.has_value(); }));
    ASSERT_EQ(read.events.size(), 2u);
    // The response without an event is not skipped. It arrives in its place as a default event,
    // which is why two events are expected and the one numbered 7 comes second.
    EXPECT_EQ(read.events[0].SerializeAsString(), Event().SerializeAsString());
    EXPECT_EQ(read.events[1].sequence(), 7u);
}

TEST_F(EventHubTest, ALateListenerGetsOnlyLaterEventsAndAFailedEndEndsListenersWithoutError) {
    palomir::v1::Error error;
    error.set_code(palomir::v1::ErrorCode(4));
    error.set_message("broke");
    // This answer ends the call with an error, unlike the other tests, whose calls end normally.
    const std::uint64_t id = holdSubscription(
        FakeBackend::Answer(FakeBackend::When::onRelease, true, error.SerializeAsString()));
    Stream<Event> first = hub_->events();
    TaskScope scope;
    Read readFirst;
    scope.start(readEvents(&first, &readFirst));
    ASSERT_TRUE(fake_.sendMessage(id, eventBytes(1)));
    // Once the first listener has it, the hub has handed it out: the second
    // listener, registered now, comes too late for it.
    ASSERT_TRUE(runUntil([&] { return readFirst.events.size() == 1; }));
    Stream<Event> second = hub_->events();
    Read readSecond;
    scope.start(readEvents(&second, &readSecond));
    // Sent after both have registered, so this is the first event the second listener can get and
    // the second one for the first.
    ASSERT_TRUE(fake_.sendMessage(id, eventBytes(2)));
    ASSERT_TRUE(fake_.release(id));
    ASSERT_TRUE(runUntil([&] { return readFirst.end && readSecond.end; }));
    EXPECT_EQ(readFirst.sequences(), range(1, 2));
    EXPECT_EQ(readSecond.sequences(), range(2, 2));
    // The call failed, yet the streams end with an ok status: from its stream alone a listener
    // cannot tell a failed subscription from one that ended normally.
    EXPECT_TRUE(readFirst.end->ok());
    EXPECT_TRUE(readSecond.end->ok());
}

TEST_F(EventHubTest, StopEndsListenersAndTheCallOnceAndALaterListenerNeverEnds) {
    const std::uint64_t id =
        holdSubscription(FakeBackend::Answer(FakeBackend::When::onRelease, false, ""));
    Stream<Event> listener = hub_->events();
    TaskScope scope;
    Read read;
    scope.start(readEvents(&listener, &read));
    ASSERT_TRUE(fake_.sendMessage(id, eventBytes(1)));
    ASSERT_TRUE(runUntil([&] { return read.events.size() == 1; }));
    // The call is still held at this point, so the end that the listener sees comes from stop
    // itself and not from the backend.
    hub_->stop();
    ASSERT_TRUE(runUntil([&] { return read.end.has_value(); }));
    EXPECT_TRUE(read.end->ok());
    // The cancellation may reach the backend after the listeners have ended, so it is awaited
    // separately.
    ASSERT_TRUE(runUntil([&] { return fake_.counts().cancels.size() == 1; }));
    EXPECT_EQ(fake_.counts().cancels.front(), id);

    // A second stop has to change nothing; the count of cancellations at the end of the test shows
    // it.
    hub_->stop();
    Stream<Event> late = hub_->events();
    Read readLate;
    scope.start(readEvents(&late, &readLate));
    // The result is not checked, since the call was cancelled already. The release is there to
    // show that even an answer to it does not reach the late listener.
    fake_.release(id);
    // Nothing can be awaited when nothing is to happen, so a fixed number of turns gives a wrong
    // event or end the chance to show up.
    for (int turn = 0; turn < 20; ++turn) runPending();
    EXPECT_FALSE(readLate.end.has_value());
    EXPECT_TRUE(readLate.events.empty());
    EXPECT_EQ(fake_.counts().cancels.size(), 1u);
}

// The GUI thread runs no event while the events arrive and the hub stops: the
// listeners' buffers are filled all the same, and the reader, once it runs,
// gets them before the end.
TEST_F(EventHubTest, ListenerBuffersFillWhileTheGuiThreadIsBusy) {
    const std::uint64_t id =
        holdSubscription(FakeBackend::Answer(FakeBackend::When::onRelease, false, ""));
    Stream<Event> first = hub_->events();
    Stream<Event> second = hub_->events();
    for (std::uint64_t s = 1; s <= 3; ++s) ASSERT_TRUE(fake_.sendMessage(id, eventBytes(s)));
    // The messages were queued for decoding before this mark, on a queue that
    // keeps its order; the GUI thread waits here without running its loop.
    std::promise<void> decoded;
    clientQueue().post([&decoded] { decoded.set_value(); });
    decoded.get_future().wait();
    // Stopped before either reader starts, so all that the readers get below must come from the
    // buffers, followed by the end.
    hub_->stop();

    TaskScope scope;
    Read readFirst;
    Read readSecond;
    scope.start(readEvents(&first, &readFirst));
    scope.start(readEvents(&second, &readSecond));
    ASSERT_TRUE(runUntil([&] { return readFirst.end && readSecond.end; }));
    EXPECT_EQ(readFirst.sequences(), range(1, 3));
    EXPECT_EQ(readSecond.sequences(), range(1, 3));
    EXPECT_TRUE(readFirst.end->ok());
    EXPECT_TRUE(readSecond.end->ok());
    ASSERT_TRUE(runUntil([&] { return fake_.counts().cancels.size() == 1; }));
}

TEST_F(EventHubTest, CancellingOneListenerLeavesTheOthersReceiving) {
    const std::uint64_t id =
        holdSubscription(FakeBackend::Answer(FakeBackend::When::onRelease, false, ""));
    Stream<Event> leaving = hub_->events();
    Stream<Event> staying = hub_->events();
    TaskScope scope;
    Read readLeaving;
    Read readStaying;
    // The handle lets the test cancel this one reader; the other runs on in the same scope.
    TaskHandle leavingTask = scope.start(readEvents(&leaving, &readLeaving));
    scope.start(readEvents(&staying, &readStaying));
    ASSERT_TRUE(fake_.sendMessage(id, eventBytes(1)));
    ASSERT_TRUE(
        runUntil([&] { return readLeaving.events.size() == 1 && readStaying.events.size() == 1; }));
    leavingTask.cancel();
    // The reader runs on after the cancellation and records an end. Whether that end is an error
    // or a normal one is left open here.
    ASSERT_TRUE(runUntil([&] { return readLeaving.end.has_value(); }));
    // Sent only after the leaving reader has ended, so event 2 can reach nobody but the one that
    // stayed.
    ASSERT_TRUE(fake_.sendMessage(id, eventBytes(2)));
    ASSERT_TRUE(fake_.release(id));
    ASSERT_TRUE(runUntil([&] { return readStaying.end.has_value(); }));
    EXPECT_EQ(readStaying.sequences(), range(1, 2));
    EXPECT_EQ(readLeaving.sequences(), range(1, 1));
    // The listeners share the hub's one Subscribe call. If a leaving listener cancelled it, the
    // others would lose their events.
    EXPECT_EQ(fake_.counts().cancels.size(), 0u);
}

}  // namespace
}  // namespace palomir::client
