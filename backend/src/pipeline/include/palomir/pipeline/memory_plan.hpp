#pragma once

// Placement of a segment's images in one heap. Each request names its size,
// alignment and the inclusive range of execution steps during which its bytes
// must stay intact; images whose step ranges never meet may share bytes.
//
// Plain values and a pure function: any thread.

#include <cstdint>
#include <span>
#include <vector>

namespace palomir::pipeline {

struct MemoryRequest {
    std::uint64_t size = 0;       // bytes, above 0
    std::uint64_t alignment = 1;  // a power of two
    std::uint32_t first_step = 0;
    std::uint32_t last_step = 0;  // not below first_step
};

struct MemoryPlan {
    std::vector<std::uint64_t> offsets;  // one per request, in request order
    std::uint64_t size = 0;              // largest offset + size; 0 without requests
};

// Gives every request the lowest offset, a multiple of its alignment, that
// overlaps no earlier placed request sharing a step with it, placing requests
// in the order of their first steps (ties in the given order). Greedy and
// deterministic, not the smallest possible packing; quadratic in the number of
// requests, which is the handful of images of one segment. Invalid requests and
// offsets beyond 64 bits are contract failures.
MemoryPlan plan_memory(std::span<const MemoryRequest> requests);

}  // namespace palomir::pipeline
