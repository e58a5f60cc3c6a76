#pragma once

// Photos grouped into the bins of one time unit: each bin's version ids in
// ascending clock order, photos of equal clocks in the order given.

#include "palomir/library/time_unit.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace palomir::library {

// A photo on the timeline: its version id and its clock seconds.
struct Moment {
    std::string versionID;
    std::int64_t clock = 0;

    friend bool operator==(const Moment&, const Moment&) = default;
};

struct TimelineBins {
    TimelineBins() = default;
    TimelineBins(std::span<const Moment> moments, TimeUnit unit);

    // Bin index -> the version ids in it, in ascending clock order.
    std::unordered_map<std::int64_t, std::vector<std::string>> versions;
    // The length of the longest list; 0 without bins.
    std::size_t largest = 0;
};

}  // namespace palomir::library
