#include "palomir/library/timeline_bins.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <palomir/foundation/check.hpp>
#include <utility>
#include <vector>

namespace palomir::library {
namespace {

// How far ahead scattered reads are fetched.
constexpr std::size_t kLookAhead = 16;

// Where a text keeps its reference count (null for a text that shares nothing).
const void* sharedHeader(const QString& text) {
    return const_cast<QString&>(text).data_ptr().d_ptr();
}

// Sorts keys by their low `bits` bits, eleven at a time, least significant first.
void radixSort(std::vector<std::uint64_t>& keys, int bits) {
    constexpr int digitBits = 11;
    constexpr std::size_t digits = std::size_t{1} << digitBits;
    std::vector<std::uint64_t> other(keys.size());
    for (int shift = 0; shift < bits; shift += digitBits) {
        std::array<std::size_t, digits> counts{};
        for (const std::uint64_t key : keys) {
            ++counts[(key >> shift) & (digits - 1)];
        }
        std::size_t position = 0;
        for (std::size_t& count : counts) {
            position += std::exchange(count, position);
        }
        for (const std::uint64_t key : keys) {
            other[counts[(key >> shift) & (digits - 1)]++] = key;
        }
        keys.swap(other);
    }
}

// The positions of the moments in ascending clock order, equal clocks in the
// order given, and their clocks in that order.
struct ClockOrder {
    explicit ClockOrder(std::size_t count) : positions(count), clocks(count) {}
    std::vector<std::uint32_t> positions;
    std::vector<std::int64_t> clocks;
};

ClockOrder clockOrder(std::span<const Moment> moments) {
    PALOMIR_CHECK(moments.size() < std::numeric_limits<std::uint32_t>::max(),
                  "the timeline bins fewer than 2^32 - 1 moments");
    ClockOrder order(moments.size());
    if (moments.empty()) {
        return order;
    }
    const auto [lowest, highest] =
        std::minmax_element(moments.begin(), moments.end(),
                            [](const Moment& a, const Moment& b) { return a.clock < b.clock; });
    const std::uint64_t least = static_cast<std::uint64_t>(lowest->clock);
    const int positionBits = std::bit_width(moments.size() - 1);
    const int clockBits = std::bit_width(static_cast<std::uint64_t>(highest->clock) - least);
    if (positionBits + clockBits <= 64) {
        // The clock's offset from the earliest above the position: sorting these
        // whole numbers orders by clock, then by position, in a few linear passes.
        std::vector<std::uint64_t> keys(moments.size());
        for (std::size_t i = 0; i < moments.size(); ++i) {
            keys[i] = ((static_cast<std::uint64_t>(moments[i].clock) - least) << positionBits) | i;
        }
        radixSort(keys, positionBits + clockBits);
        const std::uint64_t positionMask = (std::uint64_t{1} << positionBits) - 1;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            order.positions[i] = static_cast<std::uint32_t>(keys[i] & positionMask);
            order.clocks[i] = static_cast<std::int64_t>((keys[i] >> positionBits) + least);
        }
        return order;
    }
    std::vector<std::pair<std::int64_t, std::uint32_t>> pairs(moments.size());
    for (std::size_t i = 0; i < moments.size(); ++i) {
        pairs[i] = {moments[i].clock, static_cast<std::uint32_t>(i)};
    }
    std::sort(pairs.begin(), pairs.end());
    for (std::size_t i = 0; i < pairs.size(); ++i) {
        order.positions[i] = pairs[i].second;
        order.clocks[i] = pairs[i].first;
    }
    return order;
}

// Far enough from the end of the clock's range that the next bin of any unit
// starts within it.
constexpr std::int64_t kLastClockWithANextBin = std::numeric_limits<std::int64_t>::max() / 2;

}  // namespace

TimelineBins::TimelineBins(std::span<const Moment> moments, TimeUnit unit) {
    const ClockOrder sorted = clockOrder(moments);
    const std::vector<std::uint32_t>& order = sorted.positions;
    const std::vector<std::int64_t>& clocks = sorted.clocks;
    // Sorted clocks give ascending bin indices, so each bin is one run: find its
    // end by the bin's last second, size it, then fill it.
    std::size_t runStart = 0;
    while (runStart < order.size()) {
        const std::int64_t first = clocks[runStart];
        const std::int64_t binIndex = index(unit, first);
        std::size_t runEnd = runStart + 1;
        if (first <= kLastClockWithANextBin) {
            const std::int64_t last = end(unit, binIndex);
            while (runEnd < order.size() && clocks[runEnd] <= last) {
                ++runEnd;
            }
        } else {
            while (runEnd < order.size() && index(unit, clocks[runEnd]) == binIndex) {
                ++runEnd;
            }
        }
        QStringList& bin = versions[binIndex];
        bin.reserve(static_cast<qsizetype>(runEnd - runStart));
        for (std::size_t i = runStart; i < runEnd; ++i) {
            // The moments lie scattered in catalog order, and each id's reference
            // count too: fetch them a little ahead rather than wait for each.
            if (i + 2 * kLookAhead < order.size()) {
                __builtin_prefetch(&moments[order[i + 2 * kLookAhead]]);
            }
            if (i + kLookAhead < order.size()) {
                __builtin_prefetch(sharedHeader(moments[order[i + kLookAhead]].versionID), 1);
            }
            bin.push_back(moments[order[i]].versionID);
        }
        largest = std::max(largest, runEnd - runStart);
        runStart = runEnd;
    }
}

}  // namespace palomir::library
