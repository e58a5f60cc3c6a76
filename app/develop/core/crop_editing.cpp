#include "palomir/develop/crop_editing.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

#include "palomir/develop/develop_arrangement.hpp"

namespace palomir::develop {

CropEditing::CropEditing(DevelopArrangement& arrangement, Photo photo)
    : arrangement_(arrangement), photo_(std::move(photo)) {}

void CropEditing::setCrop(std::optional<CropEdit> crop) {
    if (crop_ == crop) return;
    const bool warps = crop ? crop->warpDiffers(crop_) : crop_.has_value();
    crop_ = std::move(crop);
    emit cropChanged();
    if (warps) photo_.warpChanged();
}

void CropEditing::setReloadsCrop(bool reloads) {
    if (reloadsCrop_ == reloads) return;
    reloadsCrop_ = reloads;
    emit cropChanged();
}

void CropEditing::setCropProportion(CropProportion::Kind kind) {
    if (!crop_) return;
    CropEdit next = *crop_;
    const double aspect = photo_.aspectRatio();
    bool portrait = next.proportion.portrait;
    switch (kind.which()) {
        case CropProportion::Kind::Case::free:
            break;
        case CropProportion::Kind::Case::original:
            portrait = aspect < 1;
            break;
        case CropProportion::Kind::Case::ratio:
            portrait = aspect * next.rect.width() / std::max(next.rect.height(), 0.0001) < 1;
            break;
    }
    next.apply(CropProportion(kind, portrait), aspect);
    setCrop(std::move(next));
}

void CropEditing::setCustomCropRatio(double width, double height) {
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0) return;
    const CropProportion::Kind ratio =
        CropProportion::Kind::ratio(std::max(width, height), std::min(width, height));
    arrangement_.setCustomCropRatio(ratio);
    if (!crop_) return;
    CropEdit next = *crop_;
    next.apply(CropProportion(ratio, width < height), photo_.aspectRatio());
    setCrop(std::move(next));
}

void CropEditing::turnCropProportion() {
    if (!crop_) return;
    CropEdit next = *crop_;
    next.turn(photo_.aspectRatio());
    setCrop(std::move(next));
}

void CropEditing::resetCrop() {
    photo_.guidesReset();
    if (!crop_) return;
    CropEdit next = *crop_;
    next.rect = QRectF(0, 0, 1, 1);
    next.angle = 0;
    next.perspective = {{"vertical", 0.0}, {"horizontal", 0.0}, {"aspect", 0.0}};
    setCrop(std::move(next));
}

}  // namespace palomir::develop
