#include "palomir/pipeline/memory_plan.hpp"

#include <algorithm>
#include <bit>
#include <numeric>

#include "palomir/foundation/check.hpp"
#include "palomir/foundation/page_aligned_buffer.hpp"

namespace palomir::pipeline {

namespace {

bool steps_overlap(const MemoryRequest& a, const MemoryRequest& b) {
    return a.first_step <= b.last_step && b.first_step <= a.last_step;
}

}  // namespace

MemoryPlan plan_memory(std::span<const MemoryRequest> requests) {
    for (const MemoryRequest& request : requests) {
        PALOMIR_CHECK(request.size > 0 && std::has_single_bit(request.alignment) &&
                          request.first_step <= request.last_step,
                      "a memory request has a positive size, a power-of-two alignment, and an "
                      "ordered step range");
    }
    std::vector<std::size_t> order(requests.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::ranges::stable_sort(order, {}, [&](std::size_t i) { return requests[i].first_step; });

    MemoryPlan plan;
    plan.offsets.assign(requests.size(), 0);
    std::vector<std::size_t> placed;
    placed.reserve(requests.size());
    for (const std::size_t index : order) {
        const MemoryRequest& request = requests[index];
        std::uint64_t candidate = 0;
        // A pass that moves the candidate past one placed request may make it
        // meet an earlier one, so passes repeat until one leaves it in place.
        // The candidate only grows, so this ends after at most one pass more
        // than there are placed requests.
        for (bool moved = true; moved;) {
            moved = false;
            for (const std::size_t other : placed) {
                const MemoryRequest& p = requests[other];
                const std::uint64_t start = plan.offsets[other];
                if (!steps_overlap(p, request)) continue;
                if (candidate < start + p.size && start < candidate + request.size) {
                    candidate = align_up(start + p.size, request.alignment);
                    moved = true;
                }
            }
        }
        plan.offsets[index] = candidate;
        plan.size = std::max(plan.size, candidate + request.size);
        placed.push_back(index);
    }
    return plan;
}

}  // namespace palomir::pipeline
