#pragma once

// The crop being edited in the crop tool and its edits: the crop itself, its
// loading from the document with the proportion of the picture shown, its
// proportion, custom ratio, turn and reset, the whole-photo draft shown
// while cropping, its commit, the photo's quarter turns and the crop's
// reload after them. The develop model owns exactly one for its whole life
// and decides when the crop is loaded, committed and dropped; the part
// changes the document through the model. GUI thread only.

#include <QObject>
#include <functional>
#include <optional>
#include <vector>

#include "palomir/develop/crop_edit.hpp"
#include "palomir/develop/crop_proportion.hpp"
#include "palomir/develop/document_edits.hpp"
#include "palomir/v1/document.pb.h"

namespace palomir::develop {

class DevelopArrangement;

class CropEditing : public QObject {
    Q_OBJECT

  public:
    // What the crop edits read of the photo shown and tell the model.
    struct Photo {
        // The open version's document, its changes and its live draft, which
        // is sent again when the warp of the shown photo changes.
        DocumentEdits edits;
        // The crop tool is on.
        std::function<bool()> cropping;
        // The shown picture's width over its height.
        std::function<double()> aspectRatio;
        // A reset or a turn drops the straightening guides too.
        std::function<void()> guidesReset;
    };

    CropEditing(DevelopArrangement& arrangement, Photo photo);

    const std::optional<CropEdit>& crop() const { return crop_; }
    void setCrop(std::optional<CropEdit> crop);
    bool reloadsCrop() const { return reloadsCrop_; }
    void setReloadsCrop(bool reloads);
    void setCropProportion(CropProportion::Kind kind);
    void setCustomCropRatio(double width, double height);
    void turnCropProportion();
    void resetCrop();

    // The crop the document holds, with a free landscape proportion.
    CropEdit documentCrop() const;
    // Edits the document's crop, its proportion inferred from `shownAspect`,
    // the width over the height of the picture shown before: the custom
    // ratio or a common one that matches it, else free. A whole photo, or a
    // `shownAspect` of 0 (a compare mode was shown), keeps a free proportion.
    void loadCrop(double shownAspect);
    // The eight operations that store a crop ("fit" is left as it is).
    static std::vector<palomir::v1::Operation> cropOperations(const CropEdit& crop);
    // While cropping: the whole photo, straightened and corrected; else none.
    std::vector<palomir::v1::Operation> draftOperations() const;
    // Commits the crop being edited when its geometry differs from the
    // document's; the document shows it at once.
    void commitCrop();
    // Turns the photo a quarter, committing a crop being edited in the same
    // edit; in the crop tool the crop is reloaded once the turn is read back.
    void turnPhoto(bool right);
    // After the document was read again: the turned document's crop, its
    // proportion turned, when a turn in the crop tool asked for it.
    void reloadCrop();

  signals:
    void cropChanged();

  private:
    DevelopArrangement& arrangement_;
    const Photo photo_;
    std::optional<CropEdit> crop_;
    bool reloadsCrop_ = false;
};

}  // namespace palomir::develop
