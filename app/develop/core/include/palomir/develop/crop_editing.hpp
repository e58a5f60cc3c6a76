#pragma once

// The crop being edited in the crop tool and its edits: the crop itself,
// whether it is to be reloaded after a turn, its proportion, its custom
// ratio, its turn and its reset. The develop model owns exactly one for its
// whole life and decides when the crop is loaded, committed and dropped.
// GUI thread only.

#include <QObject>
#include <functional>
#include <optional>

#include "palomir/develop/crop_edit.hpp"
#include "palomir/develop/crop_proportion.hpp"

namespace palomir::develop {

class DevelopArrangement;

class CropEditing : public QObject {
    Q_OBJECT

  public:
    // What the crop edits read of the photo shown and tell the model.
    struct Photo {
        // The shown picture's width over its height.
        std::function<double()> aspectRatio;
        // The warp of the shown photo changed: a new draft is due.
        std::function<void()> warpChanged;
        // A reset drops the straightening guides too.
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

  signals:
    void cropChanged();

  private:
    DevelopArrangement& arrangement_;
    const Photo photo_;
    std::optional<CropEdit> crop_;
    bool reloadsCrop_ = false;
};

}  // namespace palomir::develop
