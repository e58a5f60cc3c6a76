/*
 * Records which groups, mask groups and adjustments stand open by handing a small change of a set
 * to the matching mutate method.
 */
#include "palomir/develop/develop_arrangement.hpp"

namespace palomir::develop {

void DevelopArrangement::setGroupOpen(int group, bool open) {
    mutateOpenGroups([&](std::set<int>& groups) {
        if (open) {
            groups.insert(group);
        } else {
            groups.erase(group);
        }
    });
}

void DevelopArrangement::setMaskGroupOpen(int group, bool open) {
    mutateOpenMaskGroups([&](std::set<int>& groups) {
        if (open) {
            groups.insert(group);
        } else {
            groups.erase(group);
        }
    });
}

void DevelopArrangement::setAdjustmentUnfolded(const QString& id, bool unfolded) {
    // The set holds folded ids, the reverse of the two above: unfolding erases, so an id it lacks
    // counts as unfolded.
    mutateFoldedAdjustments([&](std::set<QString>& folded) {
        if (unfolded) {
            folded.erase(id);
        } else {
            folded.insert(id);
        }
    });
}

}  // namespace palomir::develop
