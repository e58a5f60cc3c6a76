// The count of changes not yet answered and the waits before the program
// ends, over a virtual clock: several models' waits share one bound.

#include "palomir/client/unfinished_changes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <utility>
#include <vector>

#include "event_loop.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/task.hpp"

namespace palomir::client {
namespace {

using namespace std::chrono_literals;
using palomir::testing::runPending;

// Turns the end of a task into a flag the test can poll. The task is taken by value so that the
// coroutine frame owns it while suspended; the flag is written through a plain pointer and must
// still exist at that moment.
Task<> awaitDone(Task<> task, bool* done) {
    co_await std::move(task);
    *done = true;
}

// Times count from the start of the case and must be multiples of 100 ms, because the loop below
// compares them with its steps for equality.
struct SharedBoundCase {
    const char* name;
    // When each of the two models' one change is answered; none: never.
    std::optional<std::chrono::milliseconds> first;
    std::optional<std::chrono::milliseconds> second;
    // When the waiting ends.
    std::chrono::milliseconds ends;
};

// The models are waited for in turn out of one 5 s bound. If the first is answered at 3000 ms,
// 2000 ms remain for the second, so an unanswered second ends the wait at 5000 ms and not at 8000.
TEST(UnfinishedChangesTest, TheWaitsOfSeveralModelsEndTogetherWithinOneBound) {
    const std::vector<SharedBoundCase> cases = {
        {"both answered: the last answer ends it", 1000ms, 3000ms, 3000ms},
        {"the second answered before the first", 2000ms, 500ms, 2000ms},
        {"the first never answered: the bound, the second not waited for again", std::nullopt,
         1000ms, 5000ms},
        {"the second never answered: what is left of the bound", 3000ms, std::nullopt, 5000ms},
        {"neither answered: one bound, not one each", std::nullopt, std::nullopt, 5000ms},
    };
    for (const SharedBoundCase& c : cases) {
        SCOPED_TRACE(c.name);
        VirtualClock clock;
        TaskScope scope;
        UnfinishedChanges first;
        UnfinishedChanges second;
        // Both changes are open before the waiting starts; with none open there would be nothing
        // to wait for.
        UnfinishedChanges::Mark firstMark = first.begin();
        UnfinishedChanges::Mark secondMark = second.begin();
        bool finished = false;
        std::vector<UnfinishedChanges::Finishing> finishings;
        // Each callback is given what remains of the shared bound and passes it on as its model's
        // own limit.
        finishings.emplace_back(
            [&](std::chrono::nanoseconds left) { return first.finish(clock, left); });
        finishings.emplace_back(
            [&](std::chrono::nanoseconds left) { return second.finish(clock, left); });
        scope.start(
            awaitDone(UnfinishedChanges::finishEach(clock, 5s, std::move(finishings)), &finished));
        // Lets the task reach its first wait before any time passes, so the bound is measured from
        // 0.
        runPending();
        std::optional<std::chrono::milliseconds> endedAt;
        // Looks twice per step. An answer at `now` ends the wait before the clock moves, so `now`
        // is recorded; a bound that runs out is seen only after the advance, so 5000 is recorded
        // as 4900 + 100. Running on to 6000 lets a late end show up as a wrong time.
        for (std::chrono::milliseconds now = 0ms; now <= 6000ms; now += 100ms) {
            if (c.first && *c.first == now) firstMark.end();
            if (c.second && *c.second == now) secondMark.end();
            runPending();
            if (finished) {
                endedAt = now;
                break;
            }
            clock.advance(100ms);
            runPending();
            if (finished) {
                endedAt = now + 100ms;
                break;
            }
        }
        ASSERT_TRUE(endedAt.has_value());
        EXPECT_EQ(endedAt->count(), c.ends.count());
    }
}

Task<> answeredAtOnce() { co_return; }

// The test never advances its clock, so this stays suspended until its scope destroys it.
Task<> neverAnswered(Clock& clock) {
    const Status slept = co_await clock.sleep(1h);
    (void)slept;
}

TEST(UnfinishedChangesTest, AChangeCountsFromItsSendingUntilItsTaskEndsOrGoes) {
    VirtualClock clock;
    UnfinishedChanges changes;
    {
        // The inner block ends the scope, and with it the suspended task, while the clock and the
        // counter it uses still exist.
        TaskScope scope;
        // begin() is evaluated as an argument, before the task gets a turn, so the change counts
        // from here on.
        scope.start(UnfinishedChanges::counted(changes.begin(), answeredAtOnce()));
        scope.start(UnfinishedChanges::counted(changes.begin(), neverAnswered(clock)));
        EXPECT_EQ(changes.count(), 2) << "counted before the tasks run";
        runPending();
        EXPECT_EQ(changes.count(), 1) << "the answered one ends";
    }
    EXPECT_EQ(changes.count(), 0) << "a task that goes ends its change";
}

}  // namespace
}  // namespace palomir::client
