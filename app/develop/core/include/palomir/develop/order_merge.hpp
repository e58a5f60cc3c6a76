#pragma once

// Puts the items present now into a saved order that may be incomplete or
// hold items that no longer exist. Pure; any thread.

#include <algorithm>
#include <vector>

namespace palomir::develop {

// The saved items that are present, in saved order (a repeat counts at its
// first place); then each present item not yet placed, in present order, right
// after the nearest item before it in `present` that is already placed, or at
// the front when none is. Every present item appears exactly once; saved items
// that are not present are left out.
template <typename T>
std::vector<T> mergedOrder(const std::vector<T>& present, const std::vector<T>& saved) {
    const auto contains = [](const std::vector<T>& list, const T& item) {
        return std::find(list.begin(), list.end(), item) != list.end();
    };
    std::vector<T> merged;
    for (const T& item : saved) {
        if (contains(present, item) && !contains(merged, item)) merged.push_back(item);
    }
    for (auto item = present.begin(); item != present.end(); ++item) {
        if (contains(merged, *item)) continue;
        auto place = merged.begin();
        for (auto before = item; before != present.begin();) {
            --before;
            const auto placed = std::find(merged.begin(), merged.end(), *before);
            if (placed != merged.end()) {
                place = placed + 1;
                break;
            }
        }
        merged.insert(place, *item);
    }
    return merged;
}

}  // namespace palomir::develop
