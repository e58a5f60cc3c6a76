#include "palomir/library/timeline_bins.hpp"

#include <algorithm>
#include <numeric>

namespace palomir::library {

TimelineBins::TimelineBins(std::span<const Moment> moments, TimeUnit unit) {
    // Sorting positions rather than moments moves no version id until it lands in
    // its bin.
    std::vector<std::size_t> order(moments.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return moments[a].clock < moments[b].clock;
    });
    // Sorted clocks give ascending bin indices, so one bin is filled at a time.
    std::vector<std::string>* bin = nullptr;
    std::int64_t binIndex = 0;
    for (const std::size_t position : order) {
        const Moment& moment = moments[position];
        const std::int64_t momentBin = index(unit, moment.clock);
        if (bin == nullptr || momentBin != binIndex) {
            binIndex = momentBin;
            bin = &versions[binIndex];
        }
        bin->push_back(moment.versionID);
        largest = std::max(largest, bin->size());
    }
}

}  // namespace palomir::library
