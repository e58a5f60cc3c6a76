// The film look of the open photo: which film is in effect, the marks of the
// rail's film and enhance buttons, choosing a film as one committed edit, and
// the drawers beside the inspector.

#include <utility>

#include "palomir/develop/develop_model.hpp"

namespace palomir::develop {

namespace v1 = palomir::v1;

namespace {

bool positiveNumber(const std::optional<v1::ParameterValue>& value) {
    return value && value->value_case() == v1::ParameterValue::kNumber && value->number() > 0;
}

}  // namespace

std::string DevelopModel::currentFilm() const {
    const std::optional<v1::ParameterValue> film = value(kFilmAdjustment, "film");
    if (!film) return kNoFilm;
    if (film->value_case() == v1::ParameterValue::kEnumeration) return film->enumeration();
    return {};
}

bool DevelopModel::hasFilmLook() const {
    return isAdjustmentActive(kFilmAdjustment) && currentFilm() != kNoFilm &&
           positiveNumber(value(kFilmAdjustment, "amount"));
}

bool DevelopModel::hasEnhancement() const {
    const std::optional<v1::ParameterValue> method = value("denoise", "method");
    const bool aiDenoise = isAdjustmentActive("denoise") && method &&
                           method->value_case() == v1::ParameterValue::kEnumeration &&
                           method->enumeration() == "ai" &&
                           positiveNumber(value("denoise", "ai_amount"));
    if (aiDenoise) return true;
    if (!document_) return false;
    const auto found = document_->adjustments().find("super_resolution");
    return found != document_->adjustments().end() && found->second.enabled();
}

std::vector<v1::Operation> DevelopModel::filmOperations(const std::string& film) {
    std::vector<v1::Operation> operations(2);
    operations[0].mutable_set_enabled()->set_adjustment(kFilmAdjustment);
    operations[0].mutable_set_enabled()->set_enabled(true);
    v1::SetParameter* set = operations[1].mutable_set_parameter();
    set->set_adjustment(kFilmAdjustment);
    set->set_parameter("film");
    set->mutable_value()->set_enumeration(film);
    return operations;
}

void DevelopModel::chooseFilm(const std::string& film) {
    if (drafts_->previewedFilm()) setPreviewedFilm(std::nullopt);
    // The screens show the choice at once; the reload after the edit replaces it.
    if (document_ &&
        document_->adjustments().find(kFilmAdjustment) != document_->adjustments().end()) {
        v1::EditDocument chosen = *document_;
        v1::AdjustmentState& state = (*chosen.mutable_adjustments())[kFilmAdjustment];
        state.set_enabled(true);
        (*state.mutable_parameters())["film"].set_enumeration(film);
        setDocument(std::move(chosen));
    }
    if (versionID_) runOperations(*versionID_, filmOperations(film));
}

void DevelopModel::toggleDrawer(Drawer drawer) {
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
