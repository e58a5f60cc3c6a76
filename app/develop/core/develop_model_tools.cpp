// The tools of the develop screen: switching between them with each tool's
// entry and exit work, the white-balance eyedropper, and the crop edits as the
// model performs them (the document's crop, the whole-photo draft while
// cropping, commits, proportions, turns).

#include <algorithm>
#include <cmath>
#include <utility>

#include "palomir/client/service_clients.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/v1/render_service.pb.h"

namespace palomir::develop {

namespace v1 = palomir::v1;
using client::Result;
using client::Task;

namespace {

v1::ParameterValue numberValue(double number) {
    v1::ParameterValue value;
    value.set_number(number);
    return value;
}

v1::ParameterValue enumerationValue(const std::string& id) {
    v1::ParameterValue value;
    value.set_enumeration(id);
    return value;
}

double perspectiveOf(const CropEdit& crop, const char* key) {
    const auto found = crop.perspective.find(key);
    return found == crop.perspective.end() ? 0.0 : found->second;
}

const v1::AdjustmentState* stateIn(const std::optional<v1::EditDocument>& document,
                                   const std::string& id) {
    if (!document) return nullptr;
    const auto found = document->adjustments().find(id);
    return found == document->adjustments().end() ? nullptr : &found->second;
}

constexpr const char* kPerspectiveKeys[] = {"vertical", "horizontal", "aspect"};

}  // namespace

// --- Selecting a tool ---------------------------------------------------------------

void DevelopModel::selectTool(Tool next) {
    if (next == tool_) return;
    if (!document_) return;
    if (tool_ == Tool::crop && cropEditing_->crop()) commitCrop(*cropEditing_->crop());
    // Taken while the frame still shows the picture as the old tool showed it.
    const bool comparing = viewport_->compare() != Compare::off;
    const double aspect = comparing ? 0.0 : frameAspectRatio();
    setTool(next);
    masks_->setPendingPart(std::nullopt);
    if (next == Tool::crop) {
        CropEdit entered = documentCrop();
        const bool whole = entered.rect == QRectF(0, 0, 1, 1);
        if (comparing || whole || !(aspect > 0)) {
            entered.proportion =
                CropProportion(CropProportion::Kind::free(), frameAspectRatio() < 1);
        } else {
            entered.proportion = CropProportion::matching(arrangement_->customCropRatio(), aspect);
        }
        cropEditing_->setCrop(std::move(entered));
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

// --- The white-balance eyedropper -------------------------------------------------------

void DevelopModel::togglePicksWhiteBalance() {
    if (!picksWhiteBalance_) selectTool(Tool::edit);
    setPicksWhiteBalance(!picksWhiteBalance_);
}

void DevelopModel::pickWhiteBalance(double x, double y) {
    setPicksWhiteBalance(false);
    if (!sessionID_) return;
    scope_.start(pickTask(*sessionID_, x, y, versionID_));
}

Task<> DevelopModel::pickTask(std::string sessionID, double x, double y,
                              std::optional<std::string> versionID) {
    v1::PickWhiteBalanceRequest request;
    request.set_session_id(sessionID);
    request.set_space(v1::COORDINATE_SPACE_CROPPED_OUTPUT);
    request.mutable_point()->set_x(x);
    request.mutable_point()->set_y(y);
    request.set_radius(4);
    const client::RenderServiceClient render(host_);
    Result<v1::PickWhiteBalanceResponse> answer = co_await render.pickWhiteBalance(request);
    if (!answer.ok()) {
        report(answer.error());
        co_return;
    }
    std::vector<v1::Operation> operations;
    operations.push_back(operation("white_balance", "mode", enumerationValue("custom")));
    operations.push_back(
        operation("white_balance", "temperature_k", numberValue(answer.value().temperature_k())));
    operations.push_back(operation("white_balance", "tint", numberValue(answer.value().tint())));
    // An answer for a version no longer open is dropped.
    if (!versionID || versionID_ != versionID) co_return;
    runOperations(*versionID, std::move(operations));
}

// --- The crop ---------------------------------------------------------------------------

double DevelopModel::frameAspectRatio() const {
    if (viewport_->frame() && viewport_->frame()->metadata.output_size().height() != 0) {
        return double(viewport_->frame()->metadata.output_size().width()) /
               viewport_->frame()->metadata.output_size().height();
    }
    if (viewport_->sourceSize().height() > 0)
        return viewport_->sourceSize().width() / viewport_->sourceSize().height();
    return 1.5;
}

CropEdit DevelopModel::documentCrop() const {
    return CropEdit(stateIn(document_, "crop_rotate"), stateIn(document_, "perspective"));
}

v1::Operation DevelopModel::operation(const std::string& adjustment, const std::string& parameter,
                                      v1::ParameterValue value) {
    v1::Operation made;
    v1::SetParameter* set = made.mutable_set_parameter();
    set->set_adjustment(adjustment);
    set->set_parameter(parameter);
    *set->mutable_value() = std::move(value);
    return made;
}

std::vector<v1::Operation> DevelopModel::cropOperations(const CropEdit& crop) {
    std::vector<v1::Operation> operations;
    for (const auto& [parameter, number] : crop.cropValues()) {
        operations.push_back(operation("crop_rotate", parameter, numberValue(number)));
    }
    for (const char* key : kPerspectiveKeys) {
        operations.push_back(operation("perspective", key, numberValue(perspectiveOf(crop, key))));
    }
    return operations;
}

std::vector<v1::Operation> DevelopModel::cropDraftOperations() const {
    if (tool_ != Tool::crop || !cropEditing_->crop()) return {};
    // The whole photo, straightened and corrected; the overlay draws the rectangle.
    std::vector<v1::Operation> operations;
    operations.push_back(operation("crop_rotate", "crop_left", numberValue(0)));
    operations.push_back(operation("crop_rotate", "crop_top", numberValue(0)));
    operations.push_back(operation("crop_rotate", "crop_right", numberValue(100)));
    operations.push_back(operation("crop_rotate", "crop_bottom", numberValue(100)));
    operations.push_back(
        operation("crop_rotate", "angle", numberValue(cropEditing_->crop()->angle)));
    operations.push_back(operation("crop_rotate", "fit", enumerationValue("free")));
    for (const char* key : kPerspectiveKeys) {
        operations.push_back(
            operation("perspective", key, numberValue(perspectiveOf(*cropEditing_->crop(), key))));
    }
    return operations;
}

void DevelopModel::commitCrop(const CropEdit& crop) {
    if (crop.hasSameGeometry(documentCrop())) return;
    if (!versionID_) return;
    // The local document holds the crop at once, as it holds any one-shot
    // change: until the reload after the commit answers, the crop tool entered
    // again would start from the old crop, and leaving it would commit that
    // crop back over the new one.
    if (document_) {
        v1::EditDocument edited = *document_;
        auto& adjustments = *edited.mutable_adjustments();
        const auto write = [&](const std::string& adjustment, const std::string& parameter,
                               double number) {
            const auto state = adjustments.find(adjustment);
            if (state == adjustments.end()) return;
            (*state->second.mutable_parameters())[parameter] = numberValue(number);
        };
        for (const auto& [parameter, number] : crop.cropValues())
            write("crop_rotate", parameter, number);
        for (const char* key : kPerspectiveKeys)
            write("perspective", key, perspectiveOf(crop, key));
        setDocument(std::move(edited));
    }
    runOperations(*versionID_, cropOperations(crop));
}

void DevelopModel::turnPhoto(bool right) {
    // A crop being edited is committed before the turn, in the same edit.
    std::vector<v1::Operation> operations;
    if (tool_ == Tool::crop && cropEditing_->crop())
        operations = cropOperations(*cropEditing_->crop());
    cropEditing_->setReloadsCrop(tool_ == Tool::crop);
    cropGuides_->setGuides({});
    cropGuides_->setGuidePlaces({});
    v1::Operation turn;
    turn.mutable_turn_photo()->set_quarter_turns(right ? 1 : -1);
    turn.mutable_turn_photo()->set_mirror(false);
    operations.push_back(std::move(turn));
    if (versionID_) runOperations(*versionID_, std::move(operations));
}

void DevelopModel::reloadCrop() {
    if (!cropEditing_->reloadsCrop() || tool_ != Tool::crop) return;
    // A quarter turn swaps width and height.
    const CropProportion kept = cropEditing_->crop()
                                    ? CropProportion(cropEditing_->crop()->proportion.kind,
                                                     !cropEditing_->crop()->proportion.portrait)
                                    : CropProportion::free();
    CropEdit reloaded = documentCrop();
    reloaded.proportion = kept;
    cropEditing_->setCrop(std::move(reloaded));
    cropEditing_->setReloadsCrop(false);
}

}  // namespace palomir::develop
