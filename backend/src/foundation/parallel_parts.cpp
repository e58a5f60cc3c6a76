#include "palomir/foundation/parallel_parts.hpp"

#include <sched.h>

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include "palomir/foundation/check.hpp"

namespace palomir {

namespace detail {

std::uint32_t count_processor_threads() noexcept {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<std::uint32_t>(count);
    }
    return std::max(1U, std::thread::hardware_concurrency());
}

}  // namespace detail

std::uint32_t processor_threads() noexcept {
    static const std::uint32_t threads = detail::count_processor_threads();
    return threads;
}

std::uint32_t parts_for(std::uint64_t amount, std::uint64_t least_per_part) {
    PALOMIR_CHECK(least_per_part > 0, "a part gets some work");
    const std::uint64_t threads = processor_threads();
    return static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(amount / least_per_part, 1, threads));
}

void run_in_parts(std::uint32_t parts, const std::function<void(std::uint32_t)>& work) {
    std::vector<std::jthread> helpers;
    std::uint32_t part = 1;
    try {
        for (; part < parts; ++part) helpers.emplace_back(work, part);
    } catch (const std::system_error&) {
        // Without more threads the remaining parts run here.
    }
    for (std::uint32_t rest = part; rest < parts; ++rest) work(rest);
    if (parts > 0) work(0);
}

}  // namespace palomir
