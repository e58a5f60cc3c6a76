#include "worker_pool.hpp"

#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace palomir::gpu::detail {
namespace {

TEST(WorkerPool, RunsEveryIndexOnceAlsoForLoopsStartedTogether) {
    WorkerPool pool(4);
    EXPECT_EQ(pool.thread_count(), 4u);
    constexpr std::size_t k_count = 10000;
    std::vector<std::atomic<int>> first(k_count);
    std::vector<std::atomic<int>> second(k_count);
    std::thread other([&] {
        for (int round = 0; round < 20; ++round) {
            pool.run(k_count, [&](std::size_t i) { second[i].fetch_add(1); });
        }
    });
    for (int round = 0; round < 20; ++round) {
        pool.run(k_count, [&](std::size_t i) { first[i].fetch_add(1); });
    }
    other.join();
    for (std::size_t i = 0; i < k_count; ++i) {
        ASSERT_EQ(first[i].load(), 20);
        ASSERT_EQ(second[i].load(), 20);
    }
    pool.run(0, [](std::size_t) { FAIL(); });
}

TEST(WorkerPool, LoopsRunWhetherTheWorkersSpinOrSleep) {
    WorkerPool pool(4);
    std::atomic<std::size_t> total{0};
    for (int round = 0; round < 6; ++round) {
        pool.run(64, [&](std::size_t i) { total.fetch_add(i + 1); });
        EXPECT_EQ(total.exchange(0), 64u * 65u / 2u);
        // Long enough for idle workers to stop spinning and block; the next
        // loop must wake them (or run without them) either way.
        if (round % 2 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

TEST(WorkerPool, RangesCoverEveryIndexOnceAndNoneTakesMoreThanHalfAShare) {
    const struct {
        unsigned threads;
        std::size_t count;
    } cases[] = {{1, 5}, {4, 1}, {4, 3}, {4, 4}, {4, 5}, {4, 129}, {8, 4096}, {3, 100003}};
    for (const auto& c : cases) {
        WorkerPool pool(c.threads);
        std::vector<std::atomic<int>> runs(c.count);
        std::mutex mutex;
        std::vector<std::pair<std::size_t, std::size_t>> ranges;
        pool.run_ranges(c.count, [&](std::size_t first, std::size_t last) {
            for (std::size_t i = first; i < last; ++i) runs[i].fetch_add(1);
            const std::lock_guard lock(mutex);
            ranges.emplace_back(first, last);
        });
        for (std::size_t i = 0; i < c.count; ++i) {
            ASSERT_EQ(runs[i].load(), 1) << c.threads << " threads, " << c.count << ", index " << i;
        }
        if (c.threads == 1) {
            // The calling thread alone runs the loop in one call.
            EXPECT_EQ(ranges.size(), 1u);
            continue;
        }
        // A share is count / threads rounded up; a thread takes at most half
        // of what is left of one, so the loop's last ranges are short.
        const std::size_t share = (c.count + c.threads - 1) / c.threads;
        const std::size_t longest = std::max<std::size_t>(1, share / 2);
        for (const auto& [first, last] : ranges) {
            EXPECT_LT(first, last);
            EXPECT_LE(last - first, longest) << c.threads << " threads, " << c.count;
        }
        // Far fewer calls than indices for a long loop.
        if (c.count >= 4096) {
            EXPECT_LE(ranges.size(), c.count / 8);
        }
    }
}

TEST(WorkerPool, EverySleepingWorkerIsWokenForALoopThatNeedsThemAll) {
    constexpr unsigned k_threads = 6;
    WorkerPool pool(k_threads);
    for (int round = 0; round < 4; ++round) {
        // Long enough for every idle worker to block.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Each index waits until all threads are inside the loop at once:
        // only if the wake-ups reach every sleeping worker do all arrive.
        std::atomic<unsigned> inside{0};
        std::atomic<unsigned> met{0};
        pool.run(k_threads, [&](std::size_t) {
            inside.fetch_add(1);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (inside.load() < k_threads && std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
            }
            if (inside.load() == k_threads) met.fetch_add(1);
        });
        EXPECT_EQ(met.load(), k_threads) << "round " << round;
    }
}

// The processors a thread may run on.
std::set<int> processors_of_this_thread() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::set<int> processors;
    if (pthread_getaffinity_np(pthread_self(), sizeof set, &set) != 0) return processors;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) processors.insert(cpu);
    }
    return processors;
}

bool keep_this_thread_to(const std::set<int>& processors) {
    cpu_set_t set;
    CPU_ZERO(&set);
    for (const int cpu : processors) CPU_SET(cpu, &set);
    return pthread_setaffinity_np(pthread_self(), sizeof set, &set) == 0;
}

TEST(WorkerPool, ThreadsKeepToAProcessorEachOnlyWhenThereIsOneForEach) {
    const std::set<int> original = processors_of_this_thread();
    if (original.size() < 2) GTEST_SKIP() << "needs a machine of two processors or more";
    // The test runs on its first two or three processors, as a process
    // started on them would.
    std::set<int> narrowed;
    for (const int cpu : original) {
        if (narrowed.size() < 3) narrowed.insert(cpu);
    }
    ASSERT_TRUE(keep_this_thread_to(narrowed));
    struct Restore {
        const std::set<int>& processors;
        ~Restore() { keep_this_thread_to(processors); }
    } restore{original};
    const auto count = static_cast<unsigned>(narrowed.size());
    const struct {
        unsigned threads;
        bool bound;
    } cases[] = {{count, true}, {count - 1, false}, {count + 1, false}};
    for (const auto& c : cases) {
        if (c.threads < 2) continue;
        WorkerPool pool(c.threads);
        std::mutex mutex;
        std::map<std::thread::id, std::set<int>> seen;
        const std::thread::id caller = std::this_thread::get_id();
        // Indices long enough for the workers to come to the loop.
        pool.run(64, [&](std::size_t) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            const std::set<int> processors = processors_of_this_thread();
            const std::lock_guard lock(mutex);
            seen[std::this_thread::get_id()] = processors;
        });
        ASSERT_TRUE(seen.contains(caller)) << c.threads << " threads";
        if (c.bound) {
            // Each thread on a processor of its own, the caller on the first.
            std::set<int> used;
            for (const auto& [thread, processors] : seen) {
                ASSERT_EQ(processors.size(), 1u) << c.threads << " threads";
                EXPECT_TRUE(narrowed.contains(*processors.begin()));
                EXPECT_TRUE(used.insert(*processors.begin()).second) << c.threads << " threads";
            }
            EXPECT_EQ(seen[caller], std::set<int>{*narrowed.begin()});
        } else {
            for (const auto& [thread, processors] : seen) {
                EXPECT_EQ(processors, narrowed) << c.threads << " threads";
            }
        }
        // The caller has its processors back once the loop has ended.
        EXPECT_EQ(processors_of_this_thread(), narrowed) << c.threads << " threads";
    }
}

TEST(WorkerPool, ATimelineHasEveryLoopWithItsThreadsTimes) {
    WorkerPool plain(4);
    plain.run(100, [](std::size_t) {});
    EXPECT_FALSE(plain.records_timeline());
    EXPECT_TRUE(plain.take_timeline().empty());

    WorkerPool pool(4, true);
    std::atomic<std::size_t> total{0};
    pool.run(
        1, [&](std::size_t) { total.fetch_add(1); }, TimelineKind::copy, "one");
    pool.run(
        64,
        [&](std::size_t) {
            total.fetch_add(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        },
        TimelineKind::row_pass, "many");
    EXPECT_EQ(total.load(), 65u);
    const std::vector<TimelineEntry> entries = pool.take_timeline();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].label, "one");
    EXPECT_EQ(entries[0].kind, TimelineKind::copy);
    EXPECT_EQ(entries[0].indices, 1u);
    EXPECT_EQ(entries[0].threads, 1u);
    const TimelineEntry& many = entries[1];
    EXPECT_EQ(many.label, "many");
    EXPECT_EQ(many.kind, TimelineKind::row_pass);
    EXPECT_EQ(many.indices, 64u);
    EXPECT_GE(many.threads, 1u);
    EXPECT_LE(many.threads, 4u);
    const double wall = many.end - many.start;
    EXPECT_GE(wall, 64 * 200e-6 / 4);
    // The threads were busy at least for the sleeps, and never longer than
    // all of them for the whole loop.
    EXPECT_GE(many.busy, 64 * 200e-6);
    EXPECT_LE(many.busy, 4 * wall);
    EXPECT_LE(many.finishing + many.joining, 4 * wall);
    EXPECT_TRUE(pool.take_timeline().empty());
}

}  // namespace
}  // namespace palomir::gpu::detail
