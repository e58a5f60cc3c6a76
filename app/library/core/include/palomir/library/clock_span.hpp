#pragma once

// The stretch of time the library is narrowed to: both ends included, and the unit
// whose bins it was taken from.

#include <QHashFunctions>
#include <cstdint>

#include "palomir/library/time_unit.hpp"

namespace palomir::library {

struct ClockSpan {
    std::int64_t from = 0;   // first second included
    std::int64_t until = 0;  // last second included
    TimeUnit unit = TimeUnit::year;

    bool contains(std::int64_t clock) const { return from <= clock && clock <= until; }

    friend bool operator==(const ClockSpan&, const ClockSpan&) = default;
};

inline size_t qHash(const ClockSpan& span, size_t seed = 0) noexcept {
    return qHashMulti(seed, span.from, span.until, static_cast<int>(span.unit));
}

}  // namespace palomir::library
