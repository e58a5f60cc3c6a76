#pragma once

// What the mask tool edits with: the selected mask and part, what a drag on
// the part does, the brush and whether its preview shows, the part waiting
// for a pick on the photo, the imported mask pictures, the highlight of the
// selection (kept on, or flashing), and the count of selection parts of each
// local adjustment of the document. The develop model owns exactly one for
// its whole life and changes the document's masks itself; the masks' live
// drafts are part of its drafts. GUI thread only.
//
// masksChanged tells of every property, only on a change. The setters whose
// change the renderer must see say whether there was one, so that the model
// resends the viewport after the views heard of it.

#include <QObject>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "palomir/develop/develop_values.hpp"
#include "palomir/develop/mask_values.hpp"
#include "palomir/v1/mask_image_service.pb.h"

namespace palomir::develop {

class MaskEditing : public QObject {
    Q_OBJECT

  public:
    MaskEditing() = default;
    ~MaskEditing() override;
    MaskEditing(const MaskEditing&) = delete;
    MaskEditing& operator=(const MaskEditing&) = delete;

    const std::map<std::string, int>& settledParts() const { return settledParts_; }
    void setSettledParts(std::map<std::string, int> parts);
    const std::optional<std::string>& selectedMaskID() const { return selectedMaskID_; }
    bool setSelectedMaskID(std::optional<std::string> id);
    const std::optional<int>& selectedPartIndex() const { return selectedPartIndex_; }
    // A change puts `partAction` back to its first case.
    void setSelectedPartIndex(std::optional<int> index);
    PartAction partAction() const { return partAction_; }
    void setPartAction(PartAction action);
    bool previewsBrush() const { return previewsBrush_; }
    void setPreviewsBrush(bool previews);
    const BrushSettings& brush() const { return brush_; }
    void setBrush(BrushSettings brush);
    const std::optional<PendingPart>& pendingPart() const { return pendingPart_; }
    void setPendingPart(std::optional<PendingPart> part);
    const std::vector<palomir::v1::MaskImage>& maskImages() const { return maskImages_; }
    void setMaskImages(std::vector<palomir::v1::MaskImage> images);
    bool keepsSelectionShown() const { return keepsSelectionShown_; }
    bool setKeepsSelectionShown(bool keeps);
    const std::optional<SelectionFlash>& selectionFlash() const { return selectionFlash_; }
    bool setSelectionFlash(std::optional<SelectionFlash> flash);

  signals:
    void masksChanged();

  private:
    std::map<std::string, int> settledParts_;
    std::optional<std::string> selectedMaskID_;
    std::optional<int> selectedPartIndex_;
    PartAction partAction_ = PartAction::edit;
    bool previewsBrush_ = false;
    BrushSettings brush_;
    std::optional<PendingPart> pendingPart_;
    std::vector<palomir::v1::MaskImage> maskImages_;
    bool keepsSelectionShown_ = false;
    std::optional<SelectionFlash> selectionFlash_;
};

}  // namespace palomir::develop
