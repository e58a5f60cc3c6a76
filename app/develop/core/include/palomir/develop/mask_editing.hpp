#pragma once

// What the mask tool edits with, and its edits: the selected mask and part,
// what a drag on the part does, the brush and whether its preview shows, the
// part waiting for a pick on the photo, the imported mask pictures, the
// highlight of the selection (kept on, or flashing), and the count of
// selection parts of each local adjustment of the document; the document's
// masks as shown (each replaced by its live draft) with their changes, new
// masks and parts, the parts picked on the photo, and the catalog's mask
// pictures. The develop model owns exactly one for its whole life and hands
// it the live drafts, the way to change the document and what it reads of
// the photo; the masks' live drafts are part of its drafts. GUI thread only.
//
// masksChanged tells of every property, only on a change. The setters whose
// change the renderer must see say whether there was one, so that the model
// resends the viewport after the views heard of it.

#include <QObject>
#include <QPointF>
#include <QString>
#include <QUrl>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "palomir/client/clock.hpp"
#include "palomir/client/palomir_error.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/task.hpp"
#include "palomir/develop/develop_values.hpp"
#include "palomir/develop/document_edits.hpp"
#include "palomir/develop/live_drafts.hpp"
#include "palomir/develop/mask_values.hpp"
#include "palomir/style/change_phase.hpp"
#include "palomir/v1/ai_service.pb.h"
#include "palomir/v1/mask_image_service.pb.h"
#include "palomir/v1/render.pb.h"
#include "palomir/v1/render_service.pb.h"

namespace palomir::client {
class ModelsModel;
}

namespace palomir::develop {

// What the mask tool offers to pick on the photo: a colour for the part that
// waits for one, a colour again for a selected colour-range part, instances
// for a selected subject or person selection, or nothing.
enum class MaskPickState { pendingColorRange = 0, colorRange = 1, aiInstances = 2, none = 3 };

// The pick state from the waiting part and the selected mask's selected part.
MaskPickState maskPickState(const std::optional<PendingPart>& pending,
                            const std::optional<palomir::v1::SelectionPart>& selected);
// The same for a selected part read in place; null for none.
MaskPickState maskPickState(const std::optional<PendingPart>& pending,
                            const palomir::v1::SelectionPart* selected);

// Why a model that is not installed cannot be installed by this build, in
// the user's words; none when it is installed or can be installed.
std::optional<QString> modelUnavailableText(const palomir::v1::Model& model);

class MaskEditing : public QObject {
    Q_OBJECT

  public:
    // Told of a failed call; a cancelled call's error included.
    using Reporter = std::function<void(const client::PalomirError&)>;

    static constexpr double kFlashOpacity = 50;
    static constexpr std::chrono::milliseconds kFlashHold{500};
    static constexpr std::chrono::milliseconds kFlashStep{80};
    static constexpr std::uint32_t kSampleRadius = 3;
    static constexpr double kFirstColorRange = 25.0;
    static constexpr int kMostSamples = 16;
    static constexpr int kMostInstances = 16;
    using MaskChange = std::function<void(palomir::v1::LocalAdjustment&)>;
    using PartChange = std::function<void(palomir::v1::SelectionPart&)>;
    // Normalised points from one space into another; absent where they do not map.
    using PointMapper = std::function<client::Task<std::vector<std::optional<QPointF>>>(
        std::vector<QPointF> points, palomir::v1::CoordinateSpace from,
        palomir::v1::CoordinateSpace to)>;

    // What the mask edits read and change of the open photo, through the
    // develop model: the three setters resend the viewport or refresh the
    // mask display after this part told, as `refreshMaskDisplay` does; the highlight waits on
    // `clock` in `scope`.
    struct Photo {
        DocumentEdits edits;
        LiveDrafts* drafts = nullptr;
        std::function<void(std::optional<std::string> id)> selectMaskID;
        std::function<void(std::optional<SelectionFlash> flash)> showFlash;
        std::function<void(std::map<std::string, palomir::v1::LocalAdjustment> masks)>
            setDraftMasks;
        // Resends the viewport when the mask it shows is not the one wanted now.
        std::function<void()> refreshMaskDisplay;
        // The main session of the photo open now; none while none is.
        std::function<std::optional<std::string>()> session;
        std::function<client::ModelsModel*()> aiModels;
        PointMapper mapPoints;
        client::Clock* clock = nullptr;
        client::TaskScope* scope = nullptr;
    };

    MaskEditing(std::shared_ptr<client::PalomirHost> host, Reporter report, Photo photo);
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
    // Reads the catalog's mask pictures into `maskImages`.
    client::Task<> loadMaskImages();
    // Imports the local file `file` names, then reads the pictures again; an
    // answer without a picture gives an empty one.
    client::Task<std::optional<palomir::v1::MaskImage>> importMaskImage(QUrl file);
    client::Task<> deleteMaskImage(std::string imageID);

    // --- The masks as the user sees them --------------------------------------------
    // The document's masks in its order, each shown by its live draft when it has one.
    std::vector<palomir::v1::LocalAdjustment> masks() const;
    std::optional<palomir::v1::LocalAdjustment> selectedMask() const;
    std::optional<palomir::v1::SelectionPart> selectedPart() const;
    // The selected mask's selected part as shown, read in place (no copy of a
    // long stroke); null for none. Valid until the document or drafts change.
    const palomir::v1::SelectionPart* shownSelectedPart() const;
    // The selected mask as shown, read in place; null for none. Valid until
    // the document or drafts change.
    const palomir::v1::LocalAdjustment* shownSelectedMask() const;
    // What the mask tool picks on the photo now; follows `masksChanged` and
    // the drafts' `draftChanged`.
    MaskPickState maskPickState() const;

    // --- Editing, new parts, selection and highlight ---------------------------------
    // `ongoing` drafts the changed mask; `ended` commits the gesture or, without
    // a draft of the mask, edits the document at once. An unknown id does nothing.
    void updateMask(const std::string& id, style::ChangePhase phase, const MaskChange& change);
    void updatePart(const std::string& id, int index, style::ChangePhase phase,
                    const PartChange& change);
    // A value of 0 removes the parameter's entry.
    void setMaskParameter(const std::string& id, const std::string& parameter, double value,
                          style::ChangePhase phase);
    // Also drops the mask's live draft, so later drafts do not name it.
    void removeMask(const std::string& id);
    void discardMaskDraft(const std::string& id);
    // Why a mask of `kind` cannot be had in this build, when it cannot: an AI
    // kind whose model is neither installed nor installable. Adding such a
    // kind adds nothing, so that no mask is left without its selection.
    std::optional<QString> unavailableReason(PartKind kind) const;
    void addMask(PartKind kind);
    void addPart(PartKind kind, const std::string& maskID, palomir::v1::SelectionMode mode);
    void placePart(palomir::v1::SelectionPart part, PartKind kind,
                   std::optional<std::string> maskID);
    void selectMask(const std::string& id);
    void selectPart(int index);
    // Holds the highlight, then fades it out on the clock.
    void flashSelection(const std::string& maskID, std::optional<int> part);
    // Stops the highlight at once.
    void endFlash();
    // Stops a highlight's fading without changing the highlight.
    void cancelFlash();

    // --- Parts picked on the picture -----------------------------------------------------
    std::optional<ClickTarget> clickTarget() const;
    // A point in normalised cropped-output coordinates. A colour or instance
    // that arrives after the selection moved to another part is dropped.
    client::Task<> click(QPointF point);
    client::Task<std::optional<palomir::v1::WorkingColor>> sampleColor(QPointF point);
    void addColorSample(const palomir::v1::WorkingColor& color);
    // A point in normalised source coordinates.
    void addInstance(QPointF point);
    void previewBrush(style::ChangePhase phase);
    void placeMaskImage(const std::string& imageID);
    bool keepsSelectionShown() const { return keepsSelectionShown_; }
    bool setKeepsSelectionShown(bool keeps);
    const std::optional<SelectionFlash>& selectionFlash() const { return selectionFlash_; }
    bool setSelectionFlash(std::optional<SelectionFlash> flash);

  signals:
    void masksChanged();

  private:
    client::Task<> flashTask();

    const std::shared_ptr<client::PalomirHost> host_;
    const Reporter report_;
    const Photo photo_;
    std::optional<client::TaskHandle> flashing_;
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
