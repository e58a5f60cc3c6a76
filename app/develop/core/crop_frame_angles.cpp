#include "palomir/develop/crop_frame_angles.hpp"

#include <algorithm>
#include <utility>

#include "palomir/develop/crop_editing.hpp"

namespace palomir::develop {

CropFrameAngles::CropFrameAngles(const CropEditing& editing, Photo photo)
    : editing_(editing), photo_(std::move(photo)) {}

double CropFrameAngles::pendingTurn() const {
    if (!photo_.cropping() || !editing_.crop() || !frameCropAngle_ || photo_.comparing()) return 0;
    return editing_.crop()->angle - *frameCropAngle_;
}

void CropFrameAngles::noteDraft(int request) {
    if (photo_.cropping() && editing_.crop()) draftAngles_[request] = editing_.crop()->angle;
}

void CropFrameAngles::noteFrame(std::uint64_t draftNumber, const TakenDrafts* taken) {
    const bool again = frameDraftNumber_ == draftNumber;
    frameDraftNumber_ = draftNumber;
    if (!photo_.cropping() || !editing_.crop() || !taken) {
        draftAngles_.clear();
        frameCropAngle_.reset();
        return;
    }
    // A frame of a draft whose answer has come: that draft's angle. One of
    // the previous frame's draft: its angle. Any other shows a draft not
    // known yet, at an angle not known.
    const auto answered = std::find_if(taken->rbegin(), taken->rend(), [&](const auto& pair) {
        return pair.second == draftNumber;
    });
    if (answered != taken->rend()) {
        const int request = answered->first;
        const auto angle = draftAngles_.find(request);
        frameCropAngle_ = angle == draftAngles_.end() ? std::nullopt : std::optional(angle->second);
        std::erase_if(draftAngles_, [request](const auto& entry) { return entry.first < request; });
    } else if (!again) {
        frameCropAngle_.reset();
    }
}

void CropFrameAngles::forget() {
    draftAngles_.clear();
    frameCropAngle_.reset();
    frameDraftNumber_.reset();
}

}  // namespace palomir::develop
