// The removals waiting for the user's confirmation.
#include "palomir/library/pending_removals.hpp"

namespace palomir::library {

PendingRemovals::~PendingRemovals() = default;

void PendingRemovals::setRemoval(std::optional<Removal> removal) {
    if (removal_ == removal) return;
    removal_ = std::move(removal);
    emit removalChanged();
}

void PendingRemovals::setFolderRemoval(std::optional<FolderRemoval> removal) {
    if (folderRemoval_ == removal) return;
    folderRemoval_ = std::move(removal);
    emit removalChanged();
}

}  // namespace palomir::library
