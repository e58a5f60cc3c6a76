#pragma once

// Photos grouped into the bins of one time unit: each bin's version ids in
// ascending clock order, photos of equal clocks in the order given.

#include <QString>
#include <QStringList>
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>

#include "palomir/library/time_unit.hpp"

namespace palomir::library {

// A photo on the timeline: its version id and its clock seconds.
struct Moment {
    QString versionID;
    std::int64_t clock = 0;

    friend bool operator==(const Moment&, const Moment&) = default;
};

struct TimelineBins {
    TimelineBins() = default;
    TimelineBins(std::span<const Moment> moments, TimeUnit unit);

    // Bin index -> the version ids in it, in ascending clock order. The ids are
    // shared with the moments, not copied.
    std::unordered_map<std::int64_t, QStringList> versions;
    // The length of the longest list; 0 without bins.
    std::size_t largest = 0;
};

}  // namespace palomir::library
