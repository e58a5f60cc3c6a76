/*
 * Holds the crop being edited and carries it between the crop tool and the edit document. Edits
 * are made on a copy of crop_ and handed to setCrop, which signals cropChanged and sends a draft
 * when the warp differs. loadCrop starts from the document, draftOperations describes the preview
 * while cropping, and commitCrop or turnPhoto sends the result as operations. After a turn during
 * cropping, reloadsCrop_ stays set until reloadCrop has taken the crop from the document again.
 */
#include "palomir/develop/crop_editing.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "palomir/develop/develop_arrangement.hpp"
#include "palomir/develop/parameter_operation.hpp"

namespace palomir::develop {

namespace v1 = palomir::v1;

namespace {

// A key missing from the map counts as 0, so a crop with an empty or partly filled perspective
// still gives a number for each key.
double perspectiveOf(const CropEdit& crop, const char* key) {
    const auto found = crop.perspective.find(key);
    return found == crop.perspective.end() ? 0.0 : found->second;
}

// The result points into the document's own map, so it may be used only while that document is
// alive and unchanged. Null stands both for no document and for an adjustment the document lacks.
const v1::AdjustmentState* stateIn(const std::optional<v1::EditDocument>& document,
                                   const std::string& id) {
    if (!document) return nullptr;
    const auto found = document->adjustments().find(id);
    return found == document->adjustments().end() ? nullptr : &found->second;
}

constexpr const char* kPerspectiveKeys[] = {"vertical", "horizontal", "aspect"};

}  // namespace

CropEditing::CropEditing(DevelopArrangement& arrangement, Photo photo)
    : arrangement_(arrangement), photo_(std::move(photo)) {}

void CropEditing::setCrop(std::optional<CropEdit> crop) {
    if (crop_ == crop) return;
    // Worked out before crop_ is replaced, because it compares the old crop with the new one.
    // Clearing an existing crop counts as a change of warp.
    const bool warps = crop ? crop->warpDiffers(crop_) : crop_.has_value();
    crop_ = std::move(crop);
    emit cropChanged();
    // Sent last, because draftOperations reads crop_ and must find the new value there.
    if (warps) photo_.edits.sendDraft();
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
            // The rectangle is in fractions of the photo, so its real shape needs the photo's
            // aspect. With aspect 1.5 and a rectangle 0.4 wide and 0.8 high, 1.5 * 0.4 / 0.8 =
            // 0.75, which is portrait. The lower bound on the height avoids a division by zero.
            portrait = aspect * next.rect.width() / std::max(next.rect.height(), 0.0001) < 1;
            break;
    }
    next.apply(CropProportion(kind, portrait), aspect);
    setCrop(std::move(next));
}

void CropEditing::setCustomCropRatio(double width, double height) {
    if (!std::isfinite(width) || !std::isfinite(height) || width <= 0 || height <= 0) return;
    // The longer side goes first and the orientation is carried apart from it: 4 by 5 becomes the
    // ratio 5:4 with portrait set.
    const CropProportion::Kind ratio =
        CropProportion::Kind::ratio(std::max(width, height), std::min(width, height));
    // Stored even when no crop is being edited, so that a later loadCrop can match against it.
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
    // Comes before the check, so the guides are reset even without a crop. The proportion of an
    // existing crop is left as it is.
    photo_.guidesReset();
    if (!crop_) return;
    CropEdit next = *crop_;
    next.rect = QRectF(0, 0, 1, 1);
    next.angle = 0;
    next.perspective = {{"vertical", 0.0}, {"horizontal", 0.0}, {"aspect", 0.0}};
    setCrop(std::move(next));
}

// --- The crop in the document --------------------------------------------------------

CropEdit CropEditing::documentCrop() const {
    const std::optional<v1::EditDocument>& document = photo_.edits.document();
    return CropEdit(stateIn(document, "crop_rotate"), stateIn(document, "perspective"));
}

void CropEditing::loadCrop(double shownAspect) {
    CropEdit entered = documentCrop();
    const bool whole = entered.rect == QRectF(0, 0, 1, 1);
    // Written as a negated comparison so that a NaN aspect also ends here, not only zero and
    // negative ones.
    if (whole || !(shownAspect > 0)) {
        entered.proportion = CropProportion(CropProportion::Kind::free(), photo_.aspectRatio() < 1);
    } else {
        entered.proportion = CropProportion::matching(arrangement_.customCropRatio(), shownAspect);
    }
    setCrop(std::move(entered));
}

// The perspective keys are sent even when the crop has no entry for them, as 0, so a correction
// committed earlier does not survive a crop without one.
std::vector<v1::Operation> CropEditing::cropOperations(const CropEdit& crop) {
    std::vector<v1::Operation> operations;
    for (const auto& [parameter, number] : crop.cropValues()) {
        operations.push_back(parameterOperation("crop_rotate", parameter, numberValue(number)));
    }
    for (const char* key : kPerspectiveKeys) {
        operations.push_back(
            parameterOperation("perspective", key, numberValue(perspectiveOf(crop, key))));
    }
    return operations;
}

std::vector<v1::Operation> CropEditing::draftOperations() const {
    if (!photo_.cropping() || !crop_) return {};
    // The whole photo, straightened and corrected; the overlay draws the rectangle.
    std::vector<v1::Operation> operations;
    // The parameters run from 0 to 100, while the crop's rectangle runs from 0 to 1.
    operations.push_back(parameterOperation("crop_rotate", "crop_left", numberValue(0)));
    operations.push_back(parameterOperation("crop_rotate", "crop_top", numberValue(0)));
    operations.push_back(parameterOperation("crop_rotate", "crop_right", numberValue(100)));
    operations.push_back(parameterOperation("crop_rotate", "crop_bottom", numberValue(100)));
    operations.push_back(parameterOperation("crop_rotate", "angle", numberValue(crop_->angle)));
    operations.push_back(parameterOperation("crop_rotate", "fit", enumerationValue("free")));
    for (const char* key : kPerspectiveKeys) {
        operations.push_back(
            parameterOperation("perspective", key, numberValue(perspectiveOf(*crop_, key))));
    }
    return operations;
}

// --- Commits and turns ------------------------------------------------------------------

void CropEditing::commitCrop() {
    if (!crop_ || crop_->hasSameGeometry(documentCrop())) return;
    // A copy: the observers of the shown document may change the crop being edited.
    const CropEdit crop = *crop_;
    // The local document holds the crop at once, as it holds any one-shot
    // change: until the reload after the commit answers, the crop tool entered
    // again would start from the old crop, and leaving it would commit that
    // crop back over the new one.
    if (const std::optional<v1::EditDocument>& document = photo_.edits.document()) {
        v1::EditDocument edited = *document;
        auto& adjustments = *edited.mutable_adjustments();
        const auto write = [&](const std::string& adjustment, const std::string& parameter,
                               double number) {
            const auto state = adjustments.find(adjustment);
            // An adjustment the document does not hold is skipped here, not created; the committed
            // operations below still name it.
            if (state == adjustments.end()) return;
            (*state->second.mutable_parameters())[parameter] = numberValue(number);
        };
        for (const auto& [parameter, number] : crop.cropValues())
            write("crop_rotate", parameter, number);
        for (const char* key : kPerspectiveKeys)
            write("perspective", key, perspectiveOf(crop, key));
        photo_.edits.show(std::move(edited));
    }
    photo_.edits.commit(cropOperations(crop));
}

void CropEditing::turnPhoto(bool right) {
    // A crop being edited is committed before the turn, in the same edit.
    const bool cropping = photo_.cropping();
    std::vector<v1::Operation> operations;
    if (cropping && crop_) operations = cropOperations(*crop_);
    // Set before the commit, so that the flag is in place whenever the new document arrives.
    // Without cropping this clears a flag left from an earlier turn.
    setReloadsCrop(cropping);
    photo_.guidesReset();
    v1::Operation turn;
    turn.mutable_turn_photo()->set_quarter_turns(right ? 1 : -1);
    turn.mutable_turn_photo()->set_mirror(false);
    operations.push_back(std::move(turn));
    photo_.edits.commit(std::move(operations));
}

void CropEditing::reloadCrop() {
    // Outside the crop tool the flag stays set and nothing is read.
    if (!reloadsCrop_ || !photo_.cropping()) return;
    // A quarter turn swaps width and height.
    const CropProportion kept =
        crop_ ? CropProportion(crop_->proportion.kind, !crop_->proportion.portrait)
              : CropProportion::free();
    // The document supplies the geometry but the proportion comes from the edited crop, flipped
    // above: a landscape 3:2 goes on as a portrait 3:2.
    CropEdit reloaded = documentCrop();
    reloaded.proportion = kept;
    setCrop(std::move(reloaded));
    setReloadsCrop(false);
}

}  // namespace palomir::develop
