#include "palomir/foundation/parallel_parts.hpp"

#include <algorithm>
#include <system_error>
#include <thread>
#include <vector>

#include "palomir/foundation/check.hpp"

namespace palomir {

std::uint32_t parts_for(std::uint64_t amount, std::uint64_t least_per_part) {
    PALOMIR_CHECK(least_per_part > 0, "a part gets some work");
    const std::uint64_t threads = std::max(1U, std::thread::hardware_concurrency());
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
