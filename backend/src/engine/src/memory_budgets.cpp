/*
 * Splits the machine's memory into budgets for the engine's caches and shrinks them under memory
 * pressure.
 */
#include "palomir/engine/memory_budgets.hpp"

#include <algorithm>

namespace palomir::engine {

namespace {
constexpr std::uint64_t k_mib = std::uint64_t{1} << 20;
constexpr std::uint64_t k_gib = std::uint64_t{1} << 30;
}  // namespace

MemoryBudgets memory_budgets(std::uint64_t memory) {
    // The first three add up to 5/24 of the memory. The segment has no jump at 8 GiB, where a 32nd
    // is 256 MiB, and stops growing at 32 GiB.
    return MemoryBudgets{
        .sources = memory / 12,
        .node_cache = memory / 12,
        .baked_results = memory / 24,
        .segment = memory < 8 * k_gib ? 256 * k_mib : std::min(memory / 32, k_gib),
    };
}

// Pass the full budgets as `base`: reducing a reduced set would shrink it twice.
MemoryBudgets reduced_budgets(const MemoryBudgets& base, MemoryPressure pressure) {
    switch (pressure) {
        case MemoryPressure::warning:
            return {base.sources >> 1, base.node_cache >> 1, base.baked_results >> 1, base.segment};
        case MemoryPressure::critical:
            return {base.sources >> 3, base.node_cache >> 3, base.baked_results >> 3,
                    base.segment >> 1};
        default:
            return base;
    }
}

}  // namespace palomir::engine
