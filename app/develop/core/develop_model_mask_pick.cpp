/*
 * Works out which kind of picking applies to the mask part in hand. The model passes its pending
 * part and the shown selected part to the pointer overload, where the optional overload also ends
 * up, and a part of no known kind gives none.
 */
#include "palomir/develop/develop_model.hpp"

namespace palomir::develop {

namespace v1 = palomir::v1;

MaskPickState maskPickState(const std::optional<PendingPart>& pending,
                            const std::optional<v1::SelectionPart>& selected) {
    return maskPickState(pending, selected ? &*selected : nullptr);
}

MaskPickState maskPickState(const std::optional<PendingPart>& pending,
                            const v1::SelectionPart* selected) {
    // Tested before the null check, so a pending colour range counts even with nothing selected.
    if (pending && pending->kind == PartKind::colorRange) return MaskPickState::pendingColorRange;
    if (!selected) return MaskPickState::none;
    const std::optional<PartKind> kind = partKind(*selected);
    if (!kind) return MaskPickState::none;
    switch (*kind) {
        case PartKind::colorRange:
            return MaskPickState::colorRange;
        case PartKind::subject:
        case PartKind::person:
            return MaskPickState::aiInstances;
        default:
            return MaskPickState::none;
    }
}

MaskPickState DevelopModel::maskPickState() const {
    return develop::maskPickState(masks_->pendingPart(), shownSelectedPart());
}

}  // namespace palomir::develop
