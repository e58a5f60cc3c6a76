/*
 * Creates edit documents and keeps them consistent with the engine's catalogue and registry.
 * Documents are built through EditDocument::from_parts, which checks every part before storing it,
 * and the setters keep those checks true afterwards. default_document and before_edits derive
 * whole documents, while settings_of copies chosen parts out into a Settings. Broken rules inside
 * the program meet PALOMIR_CHECK; only settings_of, whose ids come from its caller, reports a bad
 * id as an error result.
 */
#include "palomir/document/document.hpp"

#include <utility>

#include "palomir/adjustments/descriptor.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/operators/registry.hpp"
#include "src/registry_versions.hpp"

namespace palomir::document {

EditDocument EditDocument::from_parts(DocumentSource source, AdjustmentStates adjustments,
                                      OperatorVersions operator_versions,
                                      std::vector<LocalAdjustment> local_adjustments,
                                      std::vector<RetouchSpot> retouch_spots) {
    // Equal size and the presence of every catalogue id together mean the keys match exactly. With
    // a catalogue of a, b and c, the map a, b, x passes the size check but fails on c. The
    // operators below are checked in the same way.
    PALOMIR_CHECK(adjustments.size() == adjustments::adjustment_catalogue().size(),
                  "a document has the adjustments of the catalogue");
    for (const adjustments::AdjustmentDescriptor* descriptor :
         adjustments::adjustment_catalogue()) {
        PALOMIR_CHECK(adjustments.contains(descriptor->id),
                      "a document has every adjustment of the catalogue");
    }
    PALOMIR_CHECK(operator_versions.size() == operators::operator_registry().size(),
                  "a document has the operators of the registry");
    for (const operators::OperatorRecord& descriptor : operators::operator_registry()) {
        const auto found = operator_versions.find(descriptor.id);
        PALOMIR_CHECK(found != operator_versions.end(),
                      "a document has every operator of the registry");
        // The version must equal the registry's, not merely be no newer, so older pins have to be
        // raised before this call.
        PALOMIR_CHECK(found->second == descriptor.version,
                      "a document pins a version the engine implements");
    }
    // Both lists are checked before they are moved into the document; after the move there would
    // be nothing left to check.
    PALOMIR_CHECK(validate_local_adjustments(local_adjustments).has_value(),
                  "the local adjustments are valid");
    PALOMIR_CHECK(validate_retouch_spots(retouch_spots).has_value(), "the retouch spots are valid");

    EditDocument document;
    document.source_ = source;
    document.adjustments_ = std::move(adjustments);
    document.operator_versions_ = std::move(operator_versions);
    document.local_adjustments_ = std::move(local_adjustments);
    document.retouch_spots_ = std::move(retouch_spots);
    return document;
}

// The reference points into the document's own map, so it sees a later set_adjustment on the same
// id and must not outlive the document.
const AdjustmentState& EditDocument::adjustment(std::string_view id) const {
    const auto found = adjustments_.find(id);
    PALOMIR_CHECK(found != adjustments_.end(), "the document has no such adjustment");
    return found->second;
}

// It replaces an existing entry and does not add one, so the set of ids stays that of the
// catalogue. The version and values of the new state are not checked here; the caller has to bring
// valid ones.
void EditDocument::set_adjustment(std::string_view id, AdjustmentState state) {
    const auto found = adjustments_.find(id);
    PALOMIR_CHECK(found != adjustments_.end(), "the document has no such adjustment");
    found->second = std::move(state);
}

// The whole list is replaced, after the same check that from_parts makes.
void EditDocument::set_local_adjustments(std::vector<LocalAdjustment> local_adjustments) {
    PALOMIR_CHECK(validate_local_adjustments(local_adjustments).has_value(),
                  "the local adjustments are valid");
    local_adjustments_ = std::move(local_adjustments);
}

void EditDocument::set_retouch_spots(std::vector<RetouchSpot> retouch_spots) {
    PALOMIR_CHECK(validate_retouch_spots(retouch_spots).has_value(), "the retouch spots are valid");
    retouch_spots_ = std::move(retouch_spots);
}

namespace detail {

// Pins each operator at the version the engine has now, which is exactly what from_parts demands.
OperatorVersions registry_versions() {
    OperatorVersions versions;
    for (const operators::OperatorRecord& record : operators::operator_registry()) {
        versions.emplace(std::string(record.id), record.version);
    }
    return versions;
}

}  // namespace detail

// The source kind is not known here, so adjustments marked raw_only start disabled even if their
// descriptor enables them by default. Their default values are still filled in, since a document
// needs every adjustment.
EditDocument default_document(const DocumentSource& source) {
    AdjustmentStates states;
    for (const adjustments::AdjustmentDescriptor* descriptor :
         adjustments::adjustment_catalogue()) {
        states.emplace(std::string(descriptor->id),
                       AdjustmentState{
                           .version = descriptor->version,
                           .enabled = descriptor->enabled_by_default && !descriptor->raw_only,
                           .values = adjustments::default_values(*descriptor),
                       });
    }
    return EditDocument::from_parts(source, std::move(states), detail::registry_versions(), {}, {});
}

// Gives the picture to compare an edit against: geometry comes from the edited document so both
// frames line up, and the rest, including local adjustments and retouch spots, stays as in base.
EditDocument before_edits(const EditDocument& edited, const EditDocument& base) {
    EditDocument before = base;
    for (const auto& [id, state] : edited.adjustments()) {
        const adjustments::AdjustmentDescriptor* descriptor = adjustments::find_adjustment(id);
        PALOMIR_CHECK(descriptor != nullptr,
                      "a document has the adjustments of the engine's catalogue");
        if (descriptor->badge_category == adjustments::BadgeCategory::geometry) {
            before.set_adjustment(id, state);
        }
    }
    return before;
}

std::vector<std::string> presettable_adjustment_ids() {
    std::vector<std::string> ids;
    for (const adjustments::AdjustmentDescriptor* descriptor :
         adjustments::adjustment_catalogue()) {
        if (descriptor->presettable) {
            ids.emplace_back(descriptor->id);
        }
    }
    return ids;
}

// An empty list of ids means every presettable adjustment, and then local adjustments and retouch
// spots are not included; they must be asked for by id.
Result<Settings> settings_of(const EditDocument& document, std::span<const std::string> ids) {
    // Declared outside the if because ids is pointed at it below; inside the block the span would
    // be left dangling.
    std::vector<std::string> presettable;
    if (ids.empty()) {
        presettable = presettable_adjustment_ids();
        ids = presettable;
    }
    Settings settings;
    for (const std::string& id : ids) {
        if (id == k_local_adjustments_id) {
            settings.local_adjustments = document.local_adjustments();
        } else if (id == k_retouch_id) {
            settings.retouch_spots = document.retouch_spots();
        } else {
            const auto held = document.adjustments().find(id);
            // The id must be known to the catalogue and held by the document. One bad id fails the
            // whole call, so no partial settings are returned.
            if (adjustments::find_adjustment(id) == nullptr ||
                held == document.adjustments().end()) {
                return Error(ErrorCode::not_found, "the engine has no such adjustment")
                    .with_detail("entity", std::string("adjustment"))
                    .with_detail("id", id);
            }
            // An id listed twice just writes the same state again.
            settings.adjustments.insert_or_assign(id, held->second);
        }
    }
    return settings;
}

}  // namespace palomir::document
