#include "palomir/foundation/parallel_parts.hpp"

#include <gtest/gtest.h>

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

TEST(ParallelParts, ThePartCountFollowsTheWorkWithinTheHardwareThreads) {
    const std::uint32_t threads = std::max(1U, std::thread::hardware_concurrency());
    EXPECT_EQ(parts_for(0, 10), 1U);
    EXPECT_EQ(parts_for(19, 10), 1U);
    EXPECT_EQ(parts_for(20, 10), std::min(2U, threads));
    EXPECT_EQ(parts_for(~std::uint64_t{0}, 1), threads);
}

}  // namespace
}  // namespace palomir
