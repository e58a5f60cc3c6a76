#include "worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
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

}  // namespace
}  // namespace palomir::gpu::detail
