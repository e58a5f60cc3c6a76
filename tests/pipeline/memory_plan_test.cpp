/*
 * Checks a planner that gives each memory request an offset in one shared block, so that requests
 * whose step ranges do not meet can use the same bytes. Fixed cases pin down exact offsets and the
 * total size, a generated set checks the general rules pair by pair, and death tests cover
 * requests that break the preconditions.
 */
#include "palomir/pipeline/memory_plan.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "pipeline_test_support.hpp"

namespace palomir::pipeline {
namespace {

using palomir::testing::contract_report;

struct PlanCase {
    const char* name;
    std::vector<MemoryRequest> requests;
    std::vector<std::uint64_t> offsets;
    std::uint64_t size;
};

TEST(PlanMemory, PlacesEachRequestAtTheLowestFreeAlignedOffset) {
    // A request lists size, alignment, first step and last step, the last one included. In the
    // third case b meets a at step 1, so it moves from 100 up to 128, the next multiple of 64; c
    // meets only b and fits below it at 0, and the block ends at 128 + 50 = 178.
    const PlanCase cases[] = {
        {"no requests", {}, {}, 0},
        {"one request", {{100, 256, 0, 0}}, {0}, 100},
        {"a meets b, c meets only b",
         {{100, 16, 0, 1}, {50, 64, 1, 2}, {100, 16, 2, 3}},
         {0, 128, 0},
         178},
        {"same steps keep the given order", {{100, 1, 3, 5}, {40, 1, 3, 5}}, {0, 100}, 140},
        {"descending steps are placed ascending",
         {{10, 1, 4, 5}, {10, 1, 2, 4}, {10, 1, 0, 2}},
         {0, 10, 0},
         20},
        {"disjoint lives share bytes", {{500, 256, 0, 1}, {300, 256, 2, 3}}, {0, 0}, 500},
        {"a later pass moves past an earlier placement",
         // d first meets c (placed later, lower), and past c it meets b.
         {{50, 1, 0, 0}, {50, 1, 0, 9}, {50, 1, 1, 9}, {40, 1, 2, 9}},
         {0, 50, 0, 100},
         140},
    };
    for (const PlanCase& c : cases) {
        const MemoryPlan plan = plan_memory(c.requests);
        EXPECT_EQ(plan.offsets, c.offsets) << c.name;
        EXPECT_EQ(plan.size, c.size) << c.name;
    }
}

TEST(PlanMemory, RequestsSharingAStepNeverShareBytes) {
    std::vector<MemoryRequest> requests;
    for (std::uint32_t i = 0; i < 40; ++i) {
        // Spreads sizes over 1 to 300, alignments over 1 to 256 and lives over one to four steps
        // without randomness: i = 5 gives size 186, alignment 32 and steps 9 to 10.
        requests.push_back(
            {1 + (i * 37) % 300, std::uint64_t{1} << (i % 9), (i * 7) % 13, (i * 7) % 13 + i % 4});
    }
    const MemoryPlan plan = plan_memory(requests);
    EXPECT_EQ(plan_memory(requests).offsets, plan.offsets) << "deterministic";
    for (std::size_t a = 0; a < requests.size(); ++a) {
        EXPECT_EQ(plan.offsets[a] % requests[a].alignment, 0u);
        EXPECT_LE(plan.offsets[a] + requests[a].size, plan.size);
        for (std::size_t b = a + 1; b < requests.size(); ++b) {
            // Step ranges include their last step, hence the <=, while byte ranges exclude their
            // end, so blocks that merely touch do not count as sharing.
            const bool steps = requests[a].first_step <= requests[b].last_step &&
                               requests[b].first_step <= requests[a].last_step;
            const bool bytes = plan.offsets[a] < plan.offsets[b] + requests[b].size &&
                               plan.offsets[b] < plan.offsets[a] + requests[a].size;
            EXPECT_FALSE(steps && bytes) << a << " and " << b;
        }
    }
}

using PlanMemoryDeathTest = ::testing::Test;

TEST_F(PlanMemoryDeathTest, RefusesInvalidRequests) {
    const std::string report = contract_report(
        "request.size > 0 && std::has_single_bit(request.alignment) && request.first_step <= "
        "request.last_step",
        "a memory request has a positive size, a power-of-two alignment, and an ordered step "
        "range");
    // Each entry breaks one rule: steps in reverse order, a size of zero, and an alignment of 48,
    // which has two bits set.
    const MemoryRequest bad[] = {{10, 16, 3, 2}, {0, 16, 0, 0}, {10, 48, 0, 0}};
    for (const MemoryRequest& request : bad) {
        // The valid request in front means the check has to look beyond the first element.
        const std::vector<MemoryRequest> requests{{8, 8, 0, 0}, request};
        EXPECT_DEATH((void)plan_memory(requests), report);
    }
}

}  // namespace
}  // namespace palomir::pipeline
