/*
 * Checks that run_in_parts and start_parts run each part number exactly once and that the work is
 * finished when the call, or the wait on the handle, returns. Most tests keep one atomic counter
 * per part, so a skipped part shows as 0 and a repeated one as 2. The rest cover the threads
 * behind the calls: how few are used, that nested and concurrent calls do not mix up or block each
 * other, and that the thread count follows the processors the calling thread may use.
 */
#include "palomir/foundation/parallel_parts.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace palomir {
namespace {

TEST(ParallelParts, EveryPartRunsOnceAndAllHaveFinishedOnReturn) {
    for (const std::uint32_t parts : {0U, 1U, 2U, 7U}) {
        // The counters start at zero and are atomic because parts may run on different threads.
        // The vector gets its final size here, as atomics cannot be moved by a later resize.
        std::vector<std::atomic<int>> runs(parts);
        run_in_parts(parts, [&](std::uint32_t part) { runs[part].fetch_add(1); });
        for (std::uint32_t part = 0; part < parts; ++part) {
            EXPECT_EQ(runs[part].load(), 1) << parts << " parts, part " << part;
        }
    }
}

TEST(PartsInFlight, EveryPartRunsOnceAndAllHaveFinishedAfterTheWait) {
    for (const std::uint32_t parts : {0U, 1U, 2U, 7U, 40U}) {
        std::vector<std::atomic<int>> runs(parts);
        // Both the counters and this function are declared before the handle and so are destroyed
        // after it. Parts still running when the handle goes can use them until its wait ends.
        const std::function<void(std::uint32_t)> work = [&](std::uint32_t part) {
            runs[part].fetch_add(1);
        };
        PartsInFlight started = start_parts(parts, work);
        // With zero parts there is nothing to wait for, so the handle is not pending from the
        // start.
        EXPECT_EQ(started.pending(), parts > 0);
        started.wait();
        EXPECT_FALSE(started.pending());
        for (std::uint32_t part = 0; part < parts; ++part) {
            EXPECT_EQ(runs[part].load(), 1) << parts << " parts, part " << part;
        }
        // Going out of scope after the wait waits for nothing more.
    }
}

TEST(PartsInFlight, TheCallerGoesOnWhileThePartsRunAndTheHandleWaitsWhenItGoes) {
    // The part waits for a word the caller gives only once start_parts has
    // returned: were the parts run before it returns, the part would see
    // the word missing (after a generous wait, not a hang).
    std::mutex mutex;
    std::condition_variable changed;
    bool told = false;
    std::atomic<bool> heard{false};
    std::atomic<int> finished{0};
    const std::function<void(std::uint32_t)> work = [&](std::uint32_t part) {
        if (part == 0) {
            std::unique_lock lock(mutex);
            // The predicate is looked at before sleeping, so a word given before this part got
            // here is not missed. On a timeout the call returns the value of told, which leaves
            // heard false.
            heard = changed.wait_for(lock, std::chrono::seconds(20), [&] { return told; });
        }
        finished.fetch_add(1);
    };
    {
        // No wait() is called on this handle. The count of 3 after the block therefore depends on
        // its destructor waiting for the parts.
        PartsInFlight started = start_parts(3, work);
        {
            // Setting the flag under the mutex keeps the notice from falling between the part's
            // look at the flag and its sleep.
            const std::lock_guard lock(mutex);
            told = true;
        }
        changed.notify_all();
    }
    EXPECT_TRUE(heard.load());
    EXPECT_EQ(finished.load(), 3);
}

TEST(ParallelParts, ManyCallsShareTheSameFewThreads) {
    // More parts than processors, call after call: every part once, and no
    // thread started per call.
    std::mutex mutex;
    std::set<std::thread::id> threads;
    for (int call = 0; call < 50; ++call) {
        std::vector<std::atomic<int>> runs(40);
        run_in_parts(40, [&](std::uint32_t part) {
            runs[part].fetch_add(1);
            // A std::set cannot be changed by several threads at once, unlike the atomic counters.
            const std::lock_guard lock(mutex);
            threads.insert(std::this_thread::get_id());
        });
        ASSERT_TRUE(std::ranges::all_of(runs, [](const auto& r) { return r.load() == 1; }))
            << "call " << call;
    }
    // The 50 calls run 2000 parts in all, yet the distinct thread ids, the caller's among them if
    // it took a part, may not exceed the processor count.
    EXPECT_LE(threads.size(), processor_threads());
}

TEST(ParallelParts, CallsFromSeveralThreadsAndNestedCallsEachRunTheirOwnParts) {
    constexpr std::uint32_t k_outer = 6;
    constexpr std::uint32_t k_inner = 9;
    const auto nested = [] {
        // One counter for each pair of outer and inner part, 54 in all: outer 2 with inner 3 uses
        // index 2 * 9 + 3 = 21.
        std::vector<std::atomic<int>> runs(k_outer * k_inner);
        run_in_parts(k_outer, [&](std::uint32_t outer) {
            run_in_parts(k_inner,
                         [&](std::uint32_t inner) { runs[outer * k_inner + inner].fetch_add(1); });
        });
        return std::ranges::all_of(runs, [](const auto& r) { return r.load() == 1; });
    };
    // Each calling thread writes its own element. These are ints and not bools because
    // vector<bool> packs its elements into shared words, which threads cannot write independently.
    std::vector<int> alike(4, 0);
    {
        // The jthreads join when this block ends, so the results are complete when they are
        // compared.
        std::vector<std::jthread> callers;
        for (int& result : alike) {
            callers.emplace_back([&result, &nested] {
                for (int round = 0; round < 20; ++round) result += nested() ? 1 : 0;
            });
        }
    }
    EXPECT_EQ(alike, std::vector<int>(4, 20));
}

TEST(ParallelParts, ACallRunsOnItsCallerWhenEveryHelperIsHeld) {
    // Every part of the outer call but the caller's waits for the inner call,
    // which the caller makes: with the helpers held by those parts, the inner
    // parts have only the caller to run on.
    const std::uint32_t parts = std::max(2U, processor_threads());
    std::mutex mutex;
    std::condition_variable released;
    bool inner_done = false;
    std::vector<std::atomic<int>> inner(3 * parts);
    const std::thread::id caller = std::this_thread::get_id();
    run_in_parts(parts, [&](std::uint32_t) {
        // A helper that gets an outer part stays blocked here until the inner call is done, which
        // takes it out of use for the inner parts.
        if (std::this_thread::get_id() != caller) {
            std::unique_lock lock(mutex);
            released.wait(lock, [&] { return inner_done; });
            return;
        }
        // The caller may be given several outer parts. Only one that finds inner_done still false
        // makes the inner call; otherwise the inner counters would go past 1.
        bool first = false;
        {
            const std::lock_guard lock(mutex);
            first = !inner_done;
        }
        if (!first) return;
        run_in_parts(3 * parts, [&](std::uint32_t part) { inner[part].fetch_add(1); });
        {
            // Without this flag and the notice after it, the held helpers would never return and
            // the outer call would not end.
            const std::lock_guard lock(mutex);
            inner_done = true;
        }
        released.notify_all();
    });
    EXPECT_TRUE(inner_done);
    EXPECT_TRUE(std::ranges::all_of(inner, [](const auto& r) { return r.load() == 1; }));
}

TEST(ParallelParts, ProcessorThreadsFollowTheAffinitySet) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(detail::count_processor_threads(), static_cast<std::uint32_t>(CPU_COUNT(&all)));

    // A thread narrowed to one processor counts one, whatever the machine has.
    cpu_set_t one;
    CPU_ZERO(&one);
    // The processor must come from the current set, since the system refuses a set holding none
    // the thread may use. The first one found will do.
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    // Stays 0 if the affinity cannot be set, so that case fails the test instead of passing
    // unnoticed.
    std::uint32_t narrowed = 0;
    // An id of 0 means the calling thread, so narrowing a short-lived thread leaves the test's own
    // thread as it was.
    std::thread([&] {
        if (sched_setaffinity(0, sizeof one, &one) == 0)
            narrowed = detail::count_processor_threads();
    }).join();
    EXPECT_EQ(narrowed, 1U);
}

TEST(ParallelParts, ThePartCountFollowsTheWorkWithinTheProcessorThreads) {
    const std::uint32_t threads = processor_threads();
    // At least one part comes back even for no work, and a part is added per full share: 19 units
    // in shares of 10 make one part, 20 make two. The minimum with the thread count keeps this
    // right on a single processor.
    EXPECT_EQ(parts_for(0, 10), 1U);
    EXPECT_EQ(parts_for(19, 10), 1U);
    EXPECT_EQ(parts_for(20, 10), std::min(2U, threads));
    EXPECT_EQ(parts_for(~std::uint64_t{0}, 1), threads);
}

}  // namespace
}  // namespace palomir
