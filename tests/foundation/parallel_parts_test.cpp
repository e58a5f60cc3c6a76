#include "palomir/foundation/parallel_parts.hpp"

#include <gtest/gtest.h>
#include <sched.h>

#include <atomic>
#include <thread>
#include <vector>

namespace palomir {
namespace {

TEST(ParallelParts, EveryPartRunsOnceAndAllHaveFinishedOnReturn) {
    for (const std::uint32_t parts : {0U, 1U, 2U, 7U}) {
        std::vector<std::atomic<int>> runs(parts);
        run_in_parts(parts, [&](std::uint32_t part) { runs[part].fetch_add(1); });
        for (std::uint32_t part = 0; part < parts; ++part) {
            EXPECT_EQ(runs[part].load(), 1) << parts << " parts, part " << part;
        }
    }
}

TEST(ParallelParts, ProcessorThreadsFollowTheAffinitySet) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(detail::count_processor_threads(), static_cast<std::uint32_t>(CPU_COUNT(&all)));

    // A thread narrowed to one processor counts one, whatever the machine has.
    cpu_set_t one;
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &all)) {
            CPU_SET(cpu, &one);
            break;
        }
    }
    std::uint32_t narrowed = 0;
    std::thread([&] {
        if (sched_setaffinity(0, sizeof one, &one) == 0)
            narrowed = detail::count_processor_threads();
    }).join();
    EXPECT_EQ(narrowed, 1U);
}

TEST(ParallelParts, ThePartCountFollowsTheWorkWithinTheProcessorThreads) {
    const std::uint32_t threads = processor_threads();
    EXPECT_EQ(parts_for(0, 10), 1U);
    EXPECT_EQ(parts_for(19, 10), 1U);
    EXPECT_EQ(parts_for(20, 10), std::min(2U, threads));
    EXPECT_EQ(parts_for(~std::uint64_t{0}, 1), threads);
}

}  // namespace
}  // namespace palomir
