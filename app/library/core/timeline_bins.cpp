#include "palomir/library/timeline_bins.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace palomir::library {

TimelineBins::TimelineBins(std::span<const Moment> moments, TimeUnit unit) {
    // Clocks with their positions, sorted together: equal clocks keep the order
    // given, and the sort touches one flat array rather than the moments.
    std::vector<std::pair<std::int64_t, std::size_t>> order(moments.size());
    for (std::size_t i = 0; i < moments.size(); ++i) {
        order[i] = {moments[i].clock, i};
    }
    std::sort(order.begin(), order.end());
    // Sorted clocks give ascending bin indices, so each bin is one run: size it,
    // then fill it.
    std::size_t runStart = 0;
    while (runStart < order.size()) {
        const std::int64_t binIndex = index(unit, order[runStart].first);
        std::size_t runEnd = runStart + 1;
        while (runEnd < order.size() && index(unit, order[runEnd].first) == binIndex) {
            ++runEnd;
        }
        QStringList& bin = versions[binIndex];
        bin.reserve(static_cast<qsizetype>(runEnd - runStart));
        for (std::size_t i = runStart; i < runEnd; ++i) {
            bin.push_back(moments[order[i].second].versionID);
        }
        largest = std::max(largest, runEnd - runStart);
        runStart = runEnd;
    }
}

}  // namespace palomir::library
