// What the mask tool edits with.
#include "palomir/develop/mask_editing.hpp"

#include <google/protobuf/util/message_differencer.h>

#include <algorithm>
#include <utility>

#include "stored_value.hpp"

namespace palomir::develop {

using detail::store;

MaskEditing::~MaskEditing() = default;

void MaskEditing::setSettledParts(std::map<std::string, int> parts) {
    if (store(settledParts_, std::move(parts))) emit masksChanged();
}

bool MaskEditing::setSelectedMaskID(std::optional<std::string> id) {
    if (!store(selectedMaskID_, std::move(id))) return false;
    emit masksChanged();
    return true;
}

void MaskEditing::setSelectedPartIndex(std::optional<int> index) {
    if (!store(selectedPartIndex_, index)) return;
    emit masksChanged();
    setPartAction(PartAction::edit);
}

void MaskEditing::setPartAction(PartAction action) {
    if (store(partAction_, action)) emit masksChanged();
}

void MaskEditing::setPreviewsBrush(bool previews) {
    if (store(previewsBrush_, previews)) emit masksChanged();
}

void MaskEditing::setBrush(BrushSettings brush) {
    if (store(brush_, brush)) emit masksChanged();
}

void MaskEditing::setPendingPart(std::optional<PendingPart> part) {
    if (store(pendingPart_, std::move(part))) emit masksChanged();
}

void MaskEditing::setMaskImages(std::vector<palomir::v1::MaskImage> images) {
    const auto same = [](const palomir::v1::MaskImage& a, const palomir::v1::MaskImage& b) {
        return google::protobuf::util::MessageDifferencer::Equals(a, b);
    };
    if (std::equal(maskImages_.begin(), maskImages_.end(), images.begin(), images.end(), same))
        return;
    maskImages_ = std::move(images);
    emit masksChanged();
}

bool MaskEditing::setKeepsSelectionShown(bool keeps) {
    if (!store(keepsSelectionShown_, keeps)) return false;
    emit masksChanged();
    return true;
}

bool MaskEditing::setSelectionFlash(std::optional<SelectionFlash> flash) {
    if (!store(selectionFlash_, std::move(flash))) return false;
    emit masksChanged();
    return true;
}

}  // namespace palomir::develop
