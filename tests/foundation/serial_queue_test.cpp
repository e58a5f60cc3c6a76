/*
 * Checks that SerialQueue runs its tasks one after another on a thread of its own, that stopping
 * or destroying it first runs what was posted, and that misuse ends the process with a readable
 * message. Stopping joins the thread, so the tests can read plain variables written by tasks once
 * the queue has stopped or gone out of scope. Where timing matters, promises hold a task at a
 * known point. The death tests run their statement in a child process and match what it prints.
 */
#include "palomir/foundation/serial_queue.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <future>
#include <string>
#include <vector>

namespace palomir {
namespace {

std::string current_thread_name() {
    // Linux limits a thread name to 15 bytes and a terminating null, which is exactly this size.
    char name[16] = {};
    pthread_getname_np(pthread_self(), name, sizeof name);
    return name;
}

TEST(SerialQueue, RunsTasksInPostingOrderOnTheNamedThread) {
    // Only tasks write to these vectors, and they are read after the block has destroyed the
    // queue, so they need no lock.
    std::vector<int> order;
    std::vector<std::string> names;
    std::vector<bool> on_queue;
    {
        SerialQueue queue("palomir.host");
        for (int i = 0; i < 3; ++i) {
            // The index is copied because the loop moves on before the task runs; by reference, a
            // task could see a later value.
            queue.post([&, i] {
                order.push_back(i);
                names.push_back(current_thread_name());
                on_queue.push_back(queue.is_queue_thread());
            });
        }
        EXPECT_FALSE(queue.is_queue_thread());
    }
    EXPECT_THAT(order, ::testing::ElementsAre(0, 1, 2));
    EXPECT_THAT(names, ::testing::Each(std::string("palomir.host")));
    EXPECT_THAT(on_queue, ::testing::Each(true));
}

TEST(SerialQueue, GivesTheSystemTheFirstFifteenBytesOfALongName) {
    SerialQueue queue("palomir.jobs.updates");
    std::promise<std::string> name;
    queue.post([&] { name.set_value(current_thread_name()); });
    // Waiting on the future keeps the queue alive until the task has run. The system sees 15 of
    // the 20 bytes, while name() still returns the full name.
    EXPECT_EQ(name.get_future().get(), "palomir.jobs.up");
    EXPECT_EQ(queue.name(), "palomir.jobs.updates");
}

TEST(OsThreadName, CutsAtACharacterBoundary) {
    // A 15-byte name passes whole. A two-byte character that begins at byte 15 is dropped
    // entirely, which leaves 14 bytes and not half a character.
    const struct {
        std::string name;
        std::string expected;
    } cases[] = {
        {"short", "short"},
        {"exactly15bytes!", "exactly15bytes!"},
        {"palomir.memory-pressure", "palomir.memory-"},
        // "é" is two bytes that would straddle byte 15.
        {"fourteen_bytes\xC3\xA9tail", "fourteen_bytes"},
    };
    for (const auto& c : cases) EXPECT_EQ(os_thread_name(c.name), c.expected) << c.name;
}

TEST(SerialQueue, RunsATaskPostedWhileDrainingBeforeStopReturns) {
    SerialQueue queue("palomir.test");
    std::promise<void> first_started;
    std::promise<void> release_first;
    std::atomic<bool> second_ran{false};
    queue.post([&] {
        first_started.set_value();
        release_first.get_future().wait();  // stop() is requested meanwhile
        // This post comes from the queue's own thread after a stop was requested and is still
        // accepted, unlike a post from another thread after the stop.
        queue.post([&] { second_ran = true; });
    });
    first_started.get_future().wait();
    // stop() blocks until the running task ends, and that task waits for this test, so calling it
    // here directly would never return.
    std::thread stopper([&] { queue.stop(); });
    // stop() raises its flag before it joins; give it time to, then let the task go on.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    release_first.set_value();
    stopper.join();
    EXPECT_TRUE(second_ran);
    EXPECT_FALSE(queue.is_queue_thread());
}

TEST(SerialQueue, StopTwiceReturnsAtOnceTheSecondTime) {
    SerialQueue queue("palomir.test");
    int ran = 0;
    queue.post([&] { ++ran; });
    queue.stop();
    // The queue's thread has already been joined, so this call must not try to join it again.
    queue.stop();
    EXPECT_EQ(ran, 1);
}

TEST(SerialQueue, DestroyingRunsEveryPendingTask) {
    std::atomic<int> ran{0};
    {
        SerialQueue queue("palomir.test");
        std::promise<void> gate;
        auto opened = gate.get_future().share();
        // The first task holds the queue until the gate opens, so the 100 tasks pile up behind it
        // and many are likely still pending when the queue is destroyed.
        queue.post([opened] { opened.wait(); });
        for (int i = 0; i < 100; ++i) queue.post([&] { ++ran; });
        gate.set_value();
    }
    EXPECT_EQ(ran, 100);
}

TEST(SerialQueue, AcceptsANameOfSixtyThreeBytes) {
    SerialQueue queue(std::string(63, 'q'));
    EXPECT_EQ(queue.name().size(), 63u);
}

TEST(SerialQueueDeath, RefusesNamesOutsideOneToSixtyThreeBytes) {
    // The nearest lengths on either side of the allowed range; 63 is accepted by the test above.
    for (const std::size_t length : {std::size_t{0}, std::size_t{64}}) {
        EXPECT_DEATH(SerialQueue(std::string(length, 'q')),
                     "assertion failed: !name_.empty\\(\\) && name_.size\\(\\) <= "
                     "k_max_thread_name_bytes: a queue name has 1 to 63 bytes")
            << length;
    }
}

TEST(SerialQueueDeath, AnEmptyTaskPrintsExactlyOneReportLine) {
    SerialQueue queue("palomir.test");
    // file:line: assertion failed: condition: message, and nothing else on stderr.
    EXPECT_DEATH(queue.post(SerialQueue::Task()),
                 "^backend/src/foundation/serial_queue\\.cpp:[0-9]+: assertion failed: "
                 "static_cast<bool>\\(task\\): a posted task is not empty\n$");
}

TEST(SerialQueueDeath, RefusesPostsFromOtherThreadsAfterStop) {
    SerialQueue queue("palomir.test");
    queue.stop();
    EXPECT_DEATH(queue.post([] {}),
                 "tasks are posted from other threads only before the queue stops");
}

TEST(SerialQueueDeath, IsNotStoppedFromItsOwnThread) {
    // The queue is made inside the statement because a forked child does not inherit the parent's
    // other threads. The promise is never fulfilled, which keeps the child waiting until the
    // queue's own thread ends the process.
    EXPECT_DEATH(
        {
            SerialQueue queue("palomir.test");
            std::promise<void> never;
            queue.post([&] { queue.stop(); });
            never.get_future().wait();
        },
        "a queue is not stopped from its own thread");
}

TEST(SerialQueueDeath, ATaskThatThrowsEndsTheProcess) {
    // stop() waits for the task, so the child cannot reach the end of the statement before the
    // exception has escaped. The report ends with the exception's what() text.
    EXPECT_DEATH(
        {
            SerialQueue queue("palomir.test");
            queue.post([] { throw std::runtime_error("boom"); });
            queue.stop();
        },
        "assertion failed: SerialQueue tasks do not throw: boom");
    // An int carries no message, so the report uses a fixed text instead.
    EXPECT_DEATH(
        {
            SerialQueue queue("palomir.test");
            queue.post([] { throw 42; });
            queue.stop();
        },
        "SerialQueue tasks do not throw: an exception of unknown type escaped a task");
}

}  // namespace
}  // namespace palomir
