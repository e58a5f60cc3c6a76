// The mark of the rail's enhance button and the drawers beside the inspector.

#include <utility>

#include "palomir/develop/develop_model.hpp"

namespace palomir::develop {

namespace v1 = palomir::v1;

namespace {

// Decides whether the enhance button is marked, from AI denoise or super resolution, and opens or
// closes the drawers so that at most one is open.
bool positiveNumber(const std::optional<v1::ParameterValue>& value) {
    return value && value->value_case() == v1::ParameterValue::kNumber && value->number() > 0;
}

}  // namespace

bool DevelopModel::hasEnhancement() const {
    // value() looks at drafts first, so the mark follows a drag of the amount before it is
    // committed.
    const std::optional<v1::ParameterValue> method = value("denoise", "method");
    const bool aiDenoise = isAdjustmentActive("denoise") && method &&
                           method->value_case() == v1::ParameterValue::kEnumeration &&
                           method->enumeration() == "ai" &&
                           positiveNumber(value("denoise", "ai_amount"));
    if (aiDenoise) return true;
    if (!document_) return false;
    // Looked up directly because isAdjustmentActive() would count a missing adjustment as active.
    const auto found = document_->adjustments().find("super_resolution");
    return found != document_->adjustments().end() && found->second.enabled();
}

void DevelopModel::toggleDrawer(Drawer drawer) {
    // Toggling the open drawer closes it and leaves the tool alone; opening one switches to the
    // edit tool first.
    if (arrangement_->drawer() == drawer) {
        arrangement_->setDrawer(std::nullopt);
        return;
    }
    selectTool(Tool::edit);
    arrangement_->setDrawer(drawer);
}

void DevelopModel::toggleFilmDrawer() { toggleDrawer(Drawer::film); }

void DevelopModel::toggleEnhanceDrawer() { toggleDrawer(Drawer::enhance); }

}  // namespace palomir::develop
