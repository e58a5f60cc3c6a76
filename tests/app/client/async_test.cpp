// Tasks, calls, streams and clocks: where results resume, how cancellation
// reaches a call, and that a scope that is gone runs nothing.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "event_loop.hpp"
#include "palomir/client/call.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/stream.hpp"
#include "palomir/client/stream_reading.hpp"
#include "palomir/client/task.hpp"

namespace palomir::client {
namespace {

using namespace std::chrono_literals;
using palomir::testing::runPending;
using palomir::testing::runUntil;

// A call the test completes by hand, recording what the layer did with it.
struct ManualCall {
    // Filled when the call starts, so the tests also use has_value() as the sign that the task has
    // reached its call.
    std::optional<CallCompletion<int>> completion;
    int cancels = 0;
    // Start and cancel in the order they happened, since a cancel may come before the start.
    std::vector<std::string> order;

    // Both hooks hold a pointer to this object, so it must stay in place for as long as the call
    // may run either of them.
    Call<int> call() {
        return Call<int>(
            [this](CallCompletion<int> complete) {
                order.push_back("start");
                completion.emplace(std::move(complete));
            },
            [this] {
                order.push_back("cancel");
                ++cancels;
            });
    }
};

// Shows how far awaitCall got: `reached` is set before the wait, while the thread and the result
// are set only after it resumes.
struct Outcome {
    std::optional<Result<int>> result;
    QThread* thread = nullptr;
    bool reached = false;
};

// The coroutine frame keeps only copies of the pointers, so what they point to must outlive the
// task.
Task<> awaitCall(ManualCall* call, Outcome* outcome) {
    outcome->reached = true;
    Result<int> result = co_await call->call();
    outcome->thread = QThread::currentThread();
    outcome->result.emplace(std::move(result));
}

// A child task with a result of its own: a success is doubled, a failure becomes -1.
Task<int> twice(ManualCall* call) {
    const Result<int> result = co_await call->call();
    co_return result.ok() ? 2 * result.value() : -1;
}

Task<> awaitChild(ManualCall* call, std::optional<int>* value) { *value = co_await twice(call); }

TEST(Async, ATaskStartsOnTheNextTurnAndResumesOnTheGuiThread) {
    TaskScope scope;
    ManualCall call;
    Outcome outcome;
    const TaskHandle handle = scope.start(awaitCall(&call, &outcome));
    EXPECT_FALSE(outcome.reached) << "started on the next turn of the loop";
    ASSERT_TRUE(runUntil([&] { return call.completion.has_value(); }));

    // The completion runs wholly on the producer thread and is joined before the loop turns again,
    // so the later thread check proves that the resumption was carried over to the GUI thread.
    std::thread producer([&] { (*call.completion)(Result<int>(42)); });
    producer.join();
    ASSERT_TRUE(runUntil([&] { return outcome.result.has_value(); }));
    EXPECT_EQ(outcome.result->value(), 42);
    EXPECT_EQ(outcome.thread, QCoreApplication::instance()->thread());
    EXPECT_TRUE(runUntil([&] { return handle.isFinished(); }));
    // A finished task leaves its scope, so the count is back to zero.
    EXPECT_EQ(scope.size(), 0u);
    EXPECT_EQ(call.cancels, 0);
}

TEST(Async, ATaskStartedNowRunsUpToItsFirstWaitBeforeTheStartReturns) {
    TaskScope scope;
    ManualCall call;
    Outcome outcome;
    const TaskHandle handle = scope.startNow(awaitCall(&call, &outcome));
    EXPECT_TRUE(outcome.reached);
    ASSERT_TRUE(call.completion.has_value()) << "the call left inside the start";
    // The call has started but has no answer, so startNow must have come back at the task's first
    // wait.
    EXPECT_FALSE(outcome.result.has_value());

    std::thread producer([&] { (*call.completion)(Result<int>(5)); });
    producer.join();
    ASSERT_TRUE(runUntil([&] { return outcome.result.has_value(); }));
    EXPECT_EQ(outcome.result->value(), 5);
    EXPECT_EQ(outcome.thread, QCoreApplication::instance()->thread());
    EXPECT_TRUE(runUntil([&] { return handle.isFinished() && scope.size() == 0; }));
}

// A call answered by `answer` (on the starting thread or another) while its
// task waits promptly for `wait`.
Task<> awaitPromptly(Call<int> call, std::chrono::microseconds wait, Outcome* outcome) {
    // The wait has to be set before the call is awaited, as the await is what uses it.
    call.setPromptWait(wait);
    outcome->reached = true;
    Result<int> result = co_await std::move(call);
    outcome->thread = QThread::currentThread();
    outcome->result.emplace(std::move(result));
}

// A prompt wait lets a task continue inside startNow when the answer arrives in time. Otherwise it
// suspends and resumes through the event loop, and both routes must give the same result on the
// same thread.
TEST(Async, APromptlyAwaitedCallGoesOnAtOnceOnlyWhenItsAnswerComesWithinTheWait) {
    enum class Answer { inTheStart, fromAnotherThread, later };
    struct Case {
        const char* name;
        Answer answer;
        std::chrono::microseconds wait;
        // Whether the result is expected before the event loop has had a turn.
        bool goesOnAtOnce;
    };
    // The long waits only bound a loaded machine; the answers come at once.
    const Case cases[] = {
        {"answered inside the start", Answer::inTheStart, 10s, true},
        {"answered from another thread within the wait", Answer::fromAnotherThread, 10s, true},
        {"answered after the wait", Answer::later, 1ms, false},
        {"no wait asked", Answer::fromAnotherThread, 0us, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TaskScope scope;
        std::optional<CallCompletion<int>> held;
        std::thread producer;
        Call<int> call(
            [&](CallCompletion<int> complete) {
                switch (c.answer) {
                    case Answer::inTheStart:
                        complete(Result<int>(1));
                        break;
                    case Answer::fromAnotherThread:
                        // The completion is copied into the thread, so it stays valid after the
                        // start hook has returned.
                        producer = std::thread([complete] { complete(Result<int>(1)); });
                        break;
                    case Answer::later:
                        // Kept until after the check below, so the 1ms wait is certain to run out
                        // first.
                        held.emplace(std::move(complete));
                        break;
                }
            },
            {});
        Outcome outcome;
        const TaskHandle handle = scope.startNow(awaitPromptly(std::move(call), c.wait, &outcome));
        // Joining first means the answer has been given before the check. In the case with no
        // wait, the result is then still absent only because the loop has not run. A thread left
        // joinable would also end the program when destroyed.
        if (producer.joinable()) producer.join();
        ASSERT_TRUE(outcome.reached);
        // No event loop has turned since startNow, so a result here can only come from the prompt
        // wait.
        EXPECT_EQ(outcome.result.has_value(), c.goesOnAtOnce);
        // Only the `later` case holds a completion; the others have already answered.
        if (held) (*held)(Result<int>(1));
        ASSERT_TRUE(runUntil([&] { return outcome.result.has_value(); }));
        EXPECT_EQ(outcome.result->value(), 1);
        EXPECT_EQ(outcome.thread, QCoreApplication::instance()->thread());
        // The resumption the answer posted finds the task gone on and does nothing.
        runPending();
        EXPECT_TRUE(handle.isFinished());
        EXPECT_EQ(scope.size(), 0u);
    }
}

// The child waits on the call while the parent waits on the child. Completing with 21 resumes the
// child, which returns 2 * 21 = 42 to the parent.
TEST(Async, AnAwaitedTaskRunsAsPartOfItsParent) {
    TaskScope scope;
    ManualCall call;
    std::optional<int> value;
    scope.start(awaitChild(&call, &value));
    ASSERT_TRUE(runUntil([&] { return call.completion.has_value(); }));
    (*call.completion)(Result<int>(21));
    ASSERT_TRUE(runUntil([&] { return value.has_value(); }));
    EXPECT_EQ(*value, 42);
}

// Cancelling does not end a call by itself. It runs the cancel hook, and the awaiting task goes on
// only when the call's completion is used, so a cancelled call must still be completed.
TEST(Async, ACancelledCallRunsItsCancelHookOnceAndStillEndsThroughItsCompletion) {
    struct Case {
        const char* name;
        bool cancelBeforeStart;
        // A task cancelled before its first turn still runs as far as its call, so the cancel hook
        // comes first and the start follows.
        std::vector<std::string> order;
    };
    const Case cases[] = {
        {"cancelled before the call started", true, {"cancel", "start"}},
        {"cancelled while the call runs", false, {"start", "cancel"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TaskScope scope;
        ManualCall call;
        Outcome outcome;
        const TaskHandle handle = scope.start(awaitCall(&call, &outcome));
        // start() leaves the task for the next turn of the loop, so this cancel reaches it before
        // any of its body has run.
        if (c.cancelBeforeStart) handle.cancel();
        ASSERT_TRUE(runUntil([&] { return call.completion.has_value(); }));
        // Repeated on purpose: the first case cancels three times in all and the second twice, yet
        // the hook may run only once.
        handle.cancel();
        handle.cancel();
        EXPECT_TRUE(handle.isCancelled());
        EXPECT_EQ(call.cancels, 1);
        EXPECT_EQ(call.order, c.order);
        EXPECT_FALSE(outcome.result.has_value()) << "the call has not ended yet";
        (*call.completion)(Result<int>(PalomirError(3, "the call was cancelled")));
        ASSERT_TRUE(runUntil([&] { return outcome.result.has_value(); }));
        // The task sees the error the call completed with, not one made up by the cancellation.
        EXPECT_EQ(outcome.result->error(), PalomirError(3, "the call was cancelled"));
        EXPECT_EQ(call.cancels, 1);
    }
}

TEST(Async, OnlyTheFirstCompletionCounts) {
    TaskScope scope;
    ManualCall call;
    Outcome outcome;
    scope.start(awaitCall(&call, &outcome));
    ASSERT_TRUE(runUntil([&] { return call.completion.has_value(); }));
    (*call.completion)(Result<int>(1));
    (*call.completion)(Result<int>(2));
    ASSERT_TRUE(runUntil([&] { return outcome.result.has_value(); }));
    // Gives anything the second completion might have posted a chance to run before the value is
    // checked.
    runPending();
    EXPECT_EQ(outcome.result->value(), 1);
}

// Covers two tasks at different stages when their scope goes away: one suspended in its call, the
// other still queued for its first turn. Both ManualCalls live outside the block, because a
// completion is used after the scope is gone.
TEST(Async, ADestroyedScopeRunsNothingLater) {
    ManualCall running;
    ManualCall queued;
    Outcome runningOutcome;
    Outcome queuedOutcome;
    {
        auto scope = std::make_unique<TaskScope>();
        scope->start(awaitCall(&running, &runningOutcome));
        ASSERT_TRUE(runUntil([&] { return running.completion.has_value(); }));
        scope->start(awaitCall(&queued, &queuedOutcome));
        // The loop has not turned since the second start, so that task is still queued here.
        scope.reset();
    }
    EXPECT_EQ(running.cancels, 1) << "the pending call was cancelled";
    // The producer still completes, from another thread and from this one.
    std::thread producer([&] { (*running.completion)(Result<int>(7)); });
    producer.join();
    // Lets any posted resumption run; with the scope gone, it must not touch the task.
    runPending();
    EXPECT_FALSE(runningOutcome.result.has_value());
    EXPECT_FALSE(queuedOutcome.reached) << "a task queued to start never starts";
}

// Records the delay and the wake-up time only for a sleep that ran its full length. The status is
// reported either way, unless the caller passes null.
Task<> sleepAndRecord(Clock* clock, std::chrono::milliseconds delay, std::vector<int>* ended,
                      std::vector<std::chrono::nanoseconds>* times, std::optional<Status>* status) {
    Status slept = co_await clock->sleep(delay);
    if (slept.ok()) {
        ended->push_back(static_cast<int>(delay.count()));
        times->push_back(clock->now());
    }
    // Moved from last, since the check above still needs the status.
    if (status != nullptr) status->emplace(std::move(slept));
}

// The second sleep is begun from within the wake-up of the first, so its due time counts from the
// moment the first one ended.
Task<> sleepTwice(Clock* clock, std::vector<std::chrono::nanoseconds>* times) {
    const Status first = co_await clock->sleep(10ms);
    if (!first.ok()) co_return;
    times->push_back(clock->now());
    const Status second = co_await clock->sleep(10ms);
    if (!second.ok()) co_return;
    times->push_back(clock->now());
}

TEST(Async, VirtualSleepsEndInTheOrderOfTheirTimes) {
    TaskScope scope;
    VirtualClock clock;
    std::vector<int> ended;
    std::vector<std::chrono::nanoseconds> times;
    for (const auto delay : {30ms, 10ms, 20ms, 10ms}) {
        scope.start(sleepAndRecord(&clock, delay, &ended, &times, nullptr));
    }
    // The tasks start on a later turn. Advancing before all four sleeps are registered would make
    // them count from a later time.
    ASSERT_TRUE(runUntil([&] { return clock.pending() == 4; }));
    // Covers the sleeps due at 10, 10 and 20ms but not the one at 30ms. The results are checked
    // with no loop turn in between, so advance() itself has to resume the sleepers.
    clock.advance(25ms);
    EXPECT_EQ(ended, (std::vector<int>{10, 10, 20}));
    // During each wake-up the clock reads that sleep's due time; it reads 25ms only once the
    // advance is over.
    EXPECT_EQ(times, (std::vector<std::chrono::nanoseconds>{10ms, 10ms, 20ms}));
    EXPECT_EQ(clock.now(), 25ms);
    clock.advance(5ms);
    EXPECT_EQ(ended, (std::vector<int>{10, 10, 20, 30}));

    std::vector<std::chrono::nanoseconds> again;
    scope.start(sleepTwice(&clock, &again));
    ASSERT_TRUE(runUntil([&] { return clock.pending() == 1; }));
    // The clock stands at 30ms and moves to 55ms. The first sleep ends at 40ms and the second,
    // begun there, at 50ms, so both fit into one advance.
    clock.advance(25ms);
    EXPECT_EQ(again, (std::vector<std::chrono::nanoseconds>{40ms, 50ms}))
        << "a sleep begun within the span ends within it";
    EXPECT_TRUE(runUntil([&] { return scope.size() == 0; }));
}

// A sleep ends with the cancelled error whether the cancel comes while it waits or before its task
// has run. In both cases the clock is left with no pending entry.
TEST(Async, ACancelledSleepEndsAsCancelled) {
    TaskScope scope;
    VirtualClock clock;
    std::vector<int> ended;
    std::vector<std::chrono::nanoseconds> times;
    std::optional<Status> status;
    const TaskHandle handle = scope.start(sleepAndRecord(&clock, 10ms, &ended, &times, &status));
    ASSERT_TRUE(runUntil([&] { return clock.pending() == 1; }));
    handle.cancel();
    ASSERT_TRUE(runUntil([&] { return status.has_value(); }));
    EXPECT_EQ(status->error(), PalomirError::cancelled());
    EXPECT_EQ(clock.pending(), 0u);
    // Moves past the 10ms at which the sleep was due, to show that it does not wake a second time
    // as a success.
    clock.advance(20ms);
    EXPECT_TRUE(ended.empty());

    // Cancelled before it slept: ends at once, nothing scheduled.
    std::optional<Status> early;
    const TaskHandle cancelledFirst =
        scope.start(sleepAndRecord(&clock, 10ms, &ended, &times, &early));
    // Comes before the loop turns, so the task meets its sleep already cancelled.
    cancelledFirst.cancel();
    ASSERT_TRUE(runUntil([&] { return early.has_value(); }));
    EXPECT_EQ(early->error(), PalomirError::cancelled());
    EXPECT_EQ(clock.pending(), 0u);
}

// Destroying the scope must also remove the sleep from the clock, which outlives it here. An entry
// left behind would be woken by the later advance.
TEST(Async, ASleepOfADestroyedScopeIsUnscheduled) {
    VirtualClock clock;
    std::vector<int> ended;
    std::vector<std::chrono::nanoseconds> times;
    {
        TaskScope scope;
        scope.start(sleepAndRecord(&clock, 10ms, &ended, &times, nullptr));
        ASSERT_TRUE(runUntil([&] { return clock.pending() == 1; }));
    }
    EXPECT_EQ(clock.pending(), 0u);
    clock.advance(20ms);
    runPending();
    EXPECT_TRUE(ended.empty());
}

TEST(Async, TheSystemClockSleepsAndMovesForward) {
    TaskScope scope;
    SystemClock clock;
    std::vector<int> ended;
    std::vector<std::chrono::nanoseconds> times;
    // Taken before the task starts, so the measured span includes the whole sleep and can only be
    // longer than 5ms, however slow the machine is.
    const auto before = clock.now();
    scope.start(sleepAndRecord(&clock, 5ms, &ended, &times, nullptr));
    ASSERT_TRUE(runUntil([&] { return !ended.empty(); }));
    EXPECT_GE(times.front() - before, 5ms) << "a sleep never ends early";
}

struct Reading {
    std::vector<int> values;
    // Unset while reading goes on. An ok result with no value means a normal end, and an error
    // means the stream failed.
    std::optional<Result<std::optional<int>>> end;
};

// Reads until next() gives an error or an empty value, and keeps that last answer so a test can
// tell the two ends apart.
Task<> readAll(Stream<int>* stream, Reading* reading) {
    for (;;) {
        Result<std::optional<int>> next = co_await stream->next();
        if (!next.ok() || !next.value().has_value()) {
            reading->end.emplace(std::move(next));
            co_return;
        }
        reading->values.push_back(*next.value());
    }
}

// All five values and the failure are in before the reader starts, so the buffer alone decides
// what is left. newest(2) drops 1, 2 and 3 and keeps 4 and 5. The failure comes after the kept
// values and does not displace them.
TEST(Async, StreamsKeepWhatTheirBufferSays) {
    struct Case {
        const char* name;
        StreamBuffer buffer;
        std::vector<int> read;
    };
    const Case cases[] = {
        {"unbounded", StreamBuffer::unbounded(), {1, 2, 3, 4, 5}},
        {"newest only", StreamBuffer::newestOnly(), {5}},
        {"newest two", StreamBuffer::newest(2), {4, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [stream, source] = makeStream<int>(c.buffer);
        int cancels = 0;
        source.setOnCancel([&cancels] { ++cancels; });
        // Pushed from another thread before the reader starts.
        std::thread producer([source = source] {
            for (int value = 1; value <= 5; ++value) source.push(value);
            source.finish(PalomirError(13, "the stream failed"));
        });
        producer.join();
        TaskScope scope;
        Reading reading;
        scope.start(readAll(&stream, &reading));
        ASSERT_TRUE(runUntil([&] { return reading.end.has_value(); }));
        EXPECT_EQ(reading.values, c.read);
        EXPECT_EQ(reading.end->error(), PalomirError(13, "the stream failed"));
        EXPECT_EQ(cancels, 0) << "a finished stream never runs its hook";
    }
}

// Wraps readEach and sets `ended` once it returns. `after` is optional and runs after the value is
// recorded, so a value whose hook stops the task is still in the list.
Task<> readEachValue(Stream<int>* stream, StreamReading reading, std::vector<int>* values,
                     std::function<void(int)> after, bool* ended) {
    co_await readEach(
        *stream,
        [&](int value) {
            values->push_back(value);
            if (after) after(value);
        },
        reading);
    *ended = true;
}

// readEach returns in the same way for a normal end and for a failure; in both cases the three
// buffered values are handed on first.
TEST(Async, ReadingEachValueHandsThemOnInOrderUntilTheStreamEnds) {
    struct Case {
        const char* name;
        std::optional<PalomirError> failure;
    };
    const Case cases[] = {
        {"ends normally", std::nullopt},
        {"fails", PalomirError(13, "the stream failed")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [stream, source] = makeStream<int>(StreamBuffer::unbounded());
        for (int value = 1; value <= 3; ++value) source.push(value);
        if (c.failure) {
            source.finish(*c.failure);
        } else {
            source.finish();
        }
        TaskScope scope;
        std::vector<int> values;
        bool ended = false;
        scope.start(readEachValue(&stream, StreamReading::toItsEnd, &values, {}, &ended));
        ASSERT_TRUE(runUntil([&] { return ended; }));
        EXPECT_EQ(values, (std::vector<int>{1, 2, 3}));
    }
}

TEST(Async, ReadingUntilStoppedHandsOnNothingOnceTheTaskIsAskedToStop) {
    auto [stream, source] = makeStream<int>(StreamBuffer::unbounded());
    for (int value = 1; value <= 3; ++value) source.push(value);
    TaskScope scope;
    std::vector<int> values;
    bool ended = false;
    // Declared before the start because the hook captures it by reference. The task first runs on
    // a later turn of the loop, so the handle has been assigned by the time the hook uses it.
    TaskHandle handle;
    handle = scope.start(readEachValue(
        &stream, StreamReading::untilStopped, &values, [&](int) { handle.cancel(); }, &ended));
    ASSERT_TRUE(runUntil([&] { return ended; }));
    // The hook cancels while handling 1, so 2 and 3 are not handed on although they were already
    // buffered.
    EXPECT_EQ(values, (std::vector<int>{1})) << "the values buffered after the stop stay unread";
}

TEST(Async, AStreamDeliversWhilePushedAndEndsNormally) {
    auto [stream, source] = makeStream<int>(StreamBuffer::unbounded());
    TaskScope scope;
    Reading reading;
    scope.start(readAll(&stream, &reading));
    // Lets the reader reach its wait on the empty stream, so that the first push has to wake it.
    runPending();
    for (int value = 1; value <= 3; ++value) {
        // Each value comes from a fresh thread and must arrive before the next is pushed, so this
        // checks waking a waiting reader rather than emptying a buffer.
        std::thread([source = source, value] { source.push(value); }).join();
        ASSERT_TRUE(
            runUntil([&] { return reading.values.size() == static_cast<std::size_t>(value); }));
    }
    source.finish();
    ASSERT_TRUE(runUntil([&] { return reading.end.has_value(); }));
    EXPECT_EQ(reading.values, (std::vector<int>{1, 2, 3}));
    ASSERT_TRUE(reading.end->ok());
    EXPECT_FALSE(reading.end->value().has_value());
}

// The hook tells the producer that nobody reads any more. It runs once when the reader is
// cancelled or the stream is dropped, and not at all when the producer finished first.
TEST(Async, AReaderThatStopsRunsTheCancelHookOnce) {
    // Cancelled while waiting: the reader sees the end, not an error.
    {
        auto [stream, source] = makeStream<int>(StreamBuffer::unbounded());
        int cancels = 0;
        source.setOnCancel([&cancels] { ++cancels; });
        TaskScope scope;
        Reading reading;
        const TaskHandle handle = scope.start(readAll(&stream, &reading));
        // Brings the reader to its wait, so the cancel below meets a suspended read.
        runPending();
        handle.cancel();
        ASSERT_TRUE(runUntil([&] { return reading.end.has_value(); }));
        ASSERT_TRUE(reading.end->ok());
        EXPECT_FALSE(reading.end->value().has_value());
        EXPECT_EQ(cancels, 1);
        // The producer may go on after the reader has left: these calls are accepted, but the hook
        // does not run again.
        source.push(1);
        source.finish();
        EXPECT_TRUE(source.isTerminated());
        EXPECT_EQ(cancels, 1);
    }
    // Dropped before it ended; a hook set afterwards runs at once.
    {
        int cancels = 0;
        // A copy of the source that outlives the stream, as a producer's copy may.
        std::optional<StreamSource<int>> kept;
        {
            auto [stream, source] = makeStream<int>(StreamBuffer::newestOnly());
            source.setOnCancel([&cancels] { ++cancels; });
            kept.emplace(source);
        }
        // The stream was dropped at the end of the block, which ran the first hook.
        EXPECT_EQ(cancels, 1);
        kept->setOnCancel([&cancels] { ++cancels; });
        EXPECT_EQ(cancels, 2);
    }
    // Dropped after it finished: no hook.
    {
        int cancels = 0;
        {
            auto [stream, source] = makeStream<int>(StreamBuffer::unbounded());
            source.setOnCancel([&cancels] { ++cancels; });
            // Finishing before the drop is what keeps the hook from running when the block ends.
            source.finish();
        }
        EXPECT_EQ(cancels, 0);
    }
}

// What a forwarded stream's receiver saw, and on which thread.
struct Forwarded {
    // The receiver may run on the test's thread and on a producer's, so both callbacks take this
    // lock before they record.
    std::mutex mutex;
    std::vector<int> values;
    std::vector<std::thread::id> threads;
    std::vector<std::optional<PalomirError>> ends;

    // The callbacks point back to this object, so it has to outlive the forwarding.
    StreamReceiver<int> receiver() {
        return StreamReceiver<int>(
            [this](int value) {
                std::lock_guard lock(mutex);
                values.push_back(value);
                threads.push_back(std::this_thread::get_id());
            },
            [this](std::optional<PalomirError> failure) {
                std::lock_guard lock(mutex);
                ends.push_back(std::move(failure));
            });
    }
};

// Forwarding bypasses the event loop: a pushed value reaches the receiver inside push(), on the
// thread that pushed it. Only the values buffered before forward() go out on the caller's thread.
TEST(Async, AForwardedStreamHandsOutOnTheProducersThreadInOrder) {
    auto [stream, source] = makeStream<int>(StreamBuffer::unbounded());
    int cancels = 0;
    source.setOnCancel([&cancels] { ++cancels; });
    source.push(1);
    source.push(2);
    Forwarded forwarded;
    // What was buffered goes at once, on this thread.
    stream.forward(forwarded.receiver());
    EXPECT_EQ(forwarded.values, (std::vector<int>{1, 2}));
    std::thread::id producerThread;
    // No event loop runs from here on: the receiver needs none.
    std::thread producer([source = source, &producerThread] {
        producerThread = std::this_thread::get_id();
        for (int value = 3; value <= 5; ++value) source.push(value);
        source.finish(PalomirError(13, "the stream failed"));
        // Pushed after the finish, so it must not reach the receiver.
        source.push(6);
    });
    // After the join no other thread writes to the record, so the checks below can read it without
    // the lock.
    producer.join();
    EXPECT_EQ(forwarded.values, (std::vector<int>{1, 2, 3, 4, 5}));
    ASSERT_EQ(forwarded.threads.size(), 5u);
    // The first value was buffered before forward() and so came on this thread; the fifth came on
    // the producer's.
    EXPECT_EQ(forwarded.threads[0], std::this_thread::get_id());
    EXPECT_EQ(forwarded.threads[4], producerThread);
    ASSERT_EQ(forwarded.ends.size(), 1u);
    EXPECT_EQ(forwarded.ends[0], PalomirError(13, "the stream failed"));
    EXPECT_EQ(cancels, 0) << "a finished stream never runs its hook";
}

// Dropping the stream counts as the reader leaving, not as an end. The cancel hook runs once, the
// receiver gets no end call, and later pushes go nowhere.
TEST(Async, DroppingAForwardedStreamCancelsItOnceAndHandsOutNothingMore) {
    int cancels = 0;
    Forwarded forwarded;
    std::optional<StreamSource<int>> kept;
    {
        auto [stream, source] = makeStream<int>(StreamBuffer::unbounded());
        source.setOnCancel([&cancels] { ++cancels; });
        kept.emplace(source);
        stream.forward(forwarded.receiver());
        // Handed to the receiver during the push, so it is recorded before the block drops the
        // stream.
        source.push(1);
    }
    EXPECT_EQ(cancels, 1);
    kept->push(2);
    kept->finish();
    EXPECT_EQ(forwarded.values, (std::vector<int>{1}));
    EXPECT_TRUE(forwarded.ends.empty());
    EXPECT_EQ(cancels, 1);
}

// Two producers push at once; each one's values reach the receiver in the
// order it pushed them, one call at a time.
TEST(Async, AForwardedStreamKeepsEachProducersOrder) {
    auto [stream, source] = makeStream<int>(StreamBuffer::unbounded());
    // Counts the receiver calls in progress. fetch_add returns the count from before, so anything
    // but 0 means that another call had not yet returned.
    std::atomic<int> inside = 0;
    std::atomic<bool> overlapped = false;
    std::vector<int> values;
    stream.forward(StreamReceiver<int>(
        [&](int value) {
            if (inside.fetch_add(1) != 0) overlapped = true;
            // Not locked: the vector relies on the stream making one receiver call at a time,
            // which is the very thing under test.
            values.push_back(value);
            inside.fetch_sub(1);
        },
        [](const std::optional<PalomirError>&) {}));
    constexpr int kCount = 2000;
    // Each thread gets its own copy of this lambda, and with it a copy of the source that feeds
    // the same stream.
    auto produce = [source = source](int base) {
        for (int n = 0; n < kCount; ++n) source.push(base + n);
    };
    std::thread first(produce, 0);
    // The bases keep the ranges apart, 0 to 1999 and 100000 to 101999, so a value alone tells
    // which producer sent it.
    std::thread second(produce, 100000);
    first.join();
    second.join();
    EXPECT_FALSE(overlapped);
    ASSERT_EQ(values.size(), 2u * kCount);
    std::vector<int> fromFirst;
    std::vector<int> fromSecond;
    for (int value : values) (value < 100000 ? fromFirst : fromSecond).push_back(value);
    ASSERT_EQ(fromFirst.size(), static_cast<std::size_t>(kCount));
    ASSERT_EQ(fromSecond.size(), static_cast<std::size_t>(kCount));
    // The two producers may interleave in any way; only the order within each one's own values is
    // fixed.
    for (int n = 0; n < kCount; ++n) {
        ASSERT_EQ(fromFirst[n], n);
        ASSERT_EQ(fromSecond[n], 100000 + n);
    }
}

}  // namespace
}  // namespace palomir::client
