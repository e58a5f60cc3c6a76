/*
 * Lists the AI models that rendering a document calls for, going through denoising, super
 * resolution, retouching and local adjustments in that order. Edits that are switched off or
 * change nothing add no model.
 */
#include "palomir/engine/models_read.hpp"

#include <algorithm>
#include <string_view>

#include "palomir/adjustments/local_parameters.hpp"
#include "palomir/adjustments/super_resolution.hpp"
#include "palomir/engine/plan_ai.hpp"
#include "palomir/engine/plan_selection.hpp"
#include "palomir/engine/plan_support.hpp"
#include "palomir/foundation/check.hpp"

namespace palomir::engine {
namespace {

const ai::ModelManifest* model_of(std::string_view id) {
    const ai::ModelManifest* model = ai::find_model(id);
    // A missing model is a programming error and not a user's, so callers get a pointer they need
    // not test.
    PALOMIR_CHECK(model != nullptr, "the registry has every model a stage reads");
    return model;
}

// An adjustment without effective parts still counts when its selection is inverted, though it
// then has no part that could name a model.
bool has_effect(const document::LocalAdjustment& adjustment) {
    return adjustment.enabled && adjustment.amount != 0.0 && !adjustment.settings.empty() &&
           !adjustments::local_settings_neutral(adjustment.settings) &&
           (!detail::effective_parts(adjustment.selection).empty() || adjustment.selection.invert);
}

}  // namespace

std::vector<const ai::ModelManifest*> models_read(const document::EditDocument& document) {
    std::vector<const ai::ModelManifest*> models;
    // Compares pointers, so a model read by several stages is listed once, at its first use.
    const auto add = [&models](const ai::ModelManifest* model) {
        if (std::find(models.begin(), models.end(), model) == models.end()) {
            models.push_back(model);
        }
    };
    if (detail::adjustment_active(document, "denoise") &&
        document.adjustment("denoise").values.enumeration("method") == "ai") {
        add(model_of("scunet-color-real"));
    }
    if (detail::adjustment_active(document, "super_resolution")) {
        // A choice without a model identifier adds nothing.
        const auto id = adjustments::super_resolution_model_id(
            document.adjustment("super_resolution").values.enumeration("model"));
        if (id.has_value()) {
            add(model_of(*id));
        }
    }
    const auto& spots = document.retouch_spots();
    // One visible removal spot is enough; spots of other modes or with zero opacity do not need
    // the model.
    if (std::any_of(spots.begin(), spots.end(), [](const document::RetouchSpot& spot) {
            return spot.enabled && spot.opacity != 0.0 &&
                   spot.mode == document::RetouchMode::remove;
        })) {
        add(model_of("big-lama"));
    }
    for (const document::LocalAdjustment& adjustment : document.local_adjustments()) {
        if (!has_effect(adjustment)) {
            continue;
        }
        for (const document::SelectionPart* part : detail::effective_parts(adjustment.selection)) {
            // Other kinds of selection part are passed over, as only AI selections name a model.
            if (const auto* ai = std::get_if<document::AiSelection>(&part->kind)) {
                add(&detail::selection_model(ai->task));
            }
        }
    }
    return models;
}

}  // namespace palomir::engine
