// The mask display the renderer is asked for: the selected mask's overlay in
// the mask tool, kept on or as its brief highlight.

#include "palomir/develop/develop_model.hpp"

namespace palomir::develop {

namespace v1 = palomir::v1;

// Empty unless the mask tool is active and the selected mask is still among the shown ones, drafts
// included.
std::optional<v1::MaskDisplay> DevelopModel::maskDisplay() const {
    if (tool_ != Tool::mask || !masks_->selectedMaskID()) return std::nullopt;
    const v1::LocalAdjustment* mask =
        shownMask(document_, drafts_->draftMasks(), *masks_->selectedMaskID());
    if (!mask) return std::nullopt;
    v1::MaskDisplay display;
    display.set_local_adjustment_id(mask->id());
    display.set_mode(v1::MASK_DISPLAY_MODE_OVERLAY);
    // A mask without settings changes nothing visible, so its overlay stays on like a kept one.
    // Opacity 0 here does not mean invisible: maskOverlayOpacity() reads it as the default of 0.5.
    if (masks_->keepsSelectionShown() || mask->settings().empty()) {
        display.set_opacity_percent(0);
        return display;
    }
    // A flash left from another mask is ignored.
    if (masks_->selectionFlash() && masks_->selectionFlash()->maskID == mask->id()) {
        if (masks_->selectionFlash()->part)
            display.set_part(static_cast<std::uint32_t>(*masks_->selectionFlash()->part));
        display.set_opacity_percent(masks_->selectionFlash()->opacity);
        return display;
    }
    return std::nullopt;
}

// Turns percent into a fraction: 40 gives 0.4, and 0 gives 0.5.
std::optional<double> DevelopModel::maskOverlayOpacity() const {
    const std::optional<v1::MaskDisplay> display = maskDisplay();
    if (!display || display->mode() != v1::MASK_DISPLAY_MODE_OVERLAY) return std::nullopt;
    return display->opacity_percent() > 0 ? display->opacity_percent() / 100.0 : 0.5;
}

}  // namespace palomir::develop
