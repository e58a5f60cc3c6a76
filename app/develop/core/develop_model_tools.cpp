// The tools of the develop screen: switching between them with each tool's
// entry and exit work, and the aspect of the picture shown that the crop
// edits fit to.

#include <optional>

#include "palomir/develop/develop_model.hpp"

namespace palomir::develop {

// --- Selecting a tool ---------------------------------------------------------------

void DevelopModel::selectTool(Tool next) {
    if (next == tool_) return;
    if (!document_) return;
    if (tool_ == Tool::crop) cropEditing_->commitCrop();
    // Taken while the frame still shows the picture as the old tool showed it.
    const bool comparing = viewport_->compare() != Compare::off;
    const double aspect = comparing ? 0.0 : frameAspectRatio();
    setTool(next);
    masks_->setPendingPart(std::nullopt);
    if (next == Tool::crop) {
        cropEditing_->loadCrop(aspect);
    } else {
        cropGuides_->setDrawsGuides(false);
        cropEditing_->setCrop(std::nullopt);
    }
    if (next == Tool::mask) {
        if (!masks_->selectedMaskID() && document_ && !document_->local_adjustments().empty()) {
            setSelectedMaskID(document_->local_adjustments().rbegin()->id());
        }
        if (masks_->selectedMaskID())
            masks_->flashSelection(*masks_->selectedMaskID(), std::nullopt);
    } else {
        masks_->endFlash();
    }
    if (next == Tool::crop || viewport_->compare() == Compare::before) setCompare(Compare::off);
    sendDraft();
    sendViewport();
}

// --- The shown picture ----------------------------------------------------------------

double DevelopModel::frameAspectRatio() const {
    if (viewport_->frame() && viewport_->frame()->metadata.output_size().height() != 0) {
        return double(viewport_->frame()->metadata.output_size().width()) /
               viewport_->frame()->metadata.output_size().height();
    }
    if (viewport_->sourceSize().height() > 0)
        return viewport_->sourceSize().width() / viewport_->sourceSize().height();
    return 1.5;
}

}  // namespace palomir::develop
