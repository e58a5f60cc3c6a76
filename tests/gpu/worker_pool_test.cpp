#include "worker_pool.hpp"

#include <gtest/gtest.h>

#include <atomic>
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

}  // namespace
}  // namespace palomir::gpu::detail
