/*
 * Checks how the machine's memory is divided into four budgets and how these shrink under memory
 * pressure.
 */
#include "palomir/engine/memory_budgets.hpp"

#include <gtest/gtest.h>

namespace palomir::engine {
namespace {

constexpr std::uint64_t k_mib = std::uint64_t{1} << 20;
constexpr std::uint64_t k_gib = std::uint64_t{1} << 30;

// The first three budgets are a twelfth, a twelfth and a twenty-fourth of the memory, rounded
// down: 16 GiB / 12 gives 1431655765. The fourth is 256 MiB up to 8 GiB, even for a memory of 0,
// and 1 GiB at 64 GiB.
TEST(MemoryBudgets, DivideTheMachinesMemory) {
    const struct {
        std::uint64_t memory;
        MemoryBudgets budgets;
    } cases[] = {
        {16 * k_gib, {1431655765, 1431655765, 715827882, 512 * k_mib}},
        {64 * k_gib, {64 * k_gib / 12, 64 * k_gib / 12, 64 * k_gib / 24, k_gib}},
        {4 * k_gib, {4 * k_gib / 12, 4 * k_gib / 12, 4 * k_gib / 24, 256 * k_mib}},
        {8 * k_gib, {8 * k_gib / 12, 8 * k_gib / 12, 8 * k_gib / 24, 256 * k_mib}},
        {8 * k_gib - 1,
         {(8 * k_gib - 1) / 12, (8 * k_gib - 1) / 12, (8 * k_gib - 1) / 24, 256 * k_mib}},
        {0, {0, 0, 0, 256 * k_mib}},
    };
    for (const auto& each : cases) {
        EXPECT_EQ(memory_budgets(each.memory), each.budgets) << each.memory;
    }
}

TEST(MemoryBudgets, ShrinkUnderPressureFromTheBase) {
    const MemoryBudgets base{800, 800, 400, 300};
    // Critical pressure leaves an eighth of the first three (800 to 100) and half of the fourth; a
    // warning halves the first three alone.
    EXPECT_EQ(reduced_budgets(base, MemoryPressure::critical), (MemoryBudgets{100, 100, 50, 150}));
    EXPECT_EQ(reduced_budgets(base, MemoryPressure::warning), (MemoryBudgets{400, 400, 200, 300}));
    EXPECT_EQ(reduced_budgets(base, MemoryPressure::normal), base);
    // A value outside the enumeration leaves the base unchanged.
    EXPECT_EQ(reduced_budgets(base, static_cast<MemoryPressure>(7)), base);
}

}  // namespace
}  // namespace palomir::engine
