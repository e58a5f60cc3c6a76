// The tools of the develop screen: switching between them with each tool's
// entry and exit work, the white-balance eyedropper, and the aspect of the
// picture shown that the crop edits fit to.

#include <algorithm>
#include <cmath>
#include <utility>

#include "palomir/client/service_clients.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/parameter_operation.hpp"
#include "palomir/v1/render_service.pb.h"

namespace palomir::develop {

namespace v1 = palomir::v1;
using client::Result;
using client::Task;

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
    operations.push_back(parameterOperation("white_balance", "mode", enumerationValue("custom")));
    operations.push_back(parameterOperation("white_balance", "temperature_k",
                                            numberValue(answer.value().temperature_k())));
    operations.push_back(
        parameterOperation("white_balance", "tint", numberValue(answer.value().tint())));
    // An answer for a version no longer open is dropped.
    if (!versionID || versionID_ != versionID) co_return;
    runOperations(*versionID, std::move(operations));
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
