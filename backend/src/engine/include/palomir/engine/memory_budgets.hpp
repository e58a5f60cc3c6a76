#pragma once

// How the engine divides the machine's memory among its caches, and how it
// shrinks them when the system runs short.
//
// Pure functions: any thread.

#include <cstdint>

#include "palomir/foundation/memory.hpp"

namespace palomir::engine {

struct MemoryBudgets {
    std::uint64_t sources = 0;        // decoded photos (the source cache)
    std::uint64_t node_cache = 0;     // the executor's cached node results
    std::uint64_t baked_results = 0;  // baked results kept in memory
    std::uint64_t segment = 0;        // the GPU memory of one executor segment

    friend bool operator==(const MemoryBudgets&, const MemoryBudgets&) = default;
};

// A twelfth of `memory` for sources and for cached node results, a
// twenty-fourth for baked results, and a segment budget of 256 MiB below
// 8 GiB, else a thirty-second of the memory up to 1 GiB.
MemoryBudgets memory_budgets(std::uint64_t memory);

// The caches halved under warning, cut to an eighth (and the segment halved)
// under critical pressure; unchanged otherwise. Always from the base budgets,
// so that a return to normal restores them.
MemoryBudgets reduced_budgets(const MemoryBudgets& base, MemoryPressure pressure);

}  // namespace palomir::engine
