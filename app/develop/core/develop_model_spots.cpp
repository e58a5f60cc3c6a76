// Retouch spot editing: the spots with their live drafts laid over the
// document, new ellipse and brush spots, live and one-shot changes, removals.

#include <algorithm>
#include <limits>

#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/retouch_spots.hpp"

namespace palomir::develop {

namespace v1 = palomir::v1;
using style::ChangePhase;

// Keeps the document's order and replaces each spot that has a draft with that draft. A draft
// whose spot is not in the document is not shown.
std::vector<v1::RetouchSpot> DevelopModel::spots() const {
    std::vector<v1::RetouchSpot> shown;
    if (!document_) return shown;
    shown.reserve(static_cast<std::size_t>(document_->retouch_spots_size()));
    for (const v1::RetouchSpot& spot : document_->retouch_spots()) {
        const auto draft = drafts_->draftSpots().find(spot.id());
        shown.push_back(draft != drafts_->draftSpots().end() ? draft->second : spot);
    }
    return shown;
}

void DevelopModel::addSpot(QPointF at, double radius) {
    insertSpot(ellipseSpot(newSpotID(), at, radius, spotEditing_->spotMode(),
                           spotEditing_->spotFeather()));
}

// A stroke without points makes no spot.
void DevelopModel::addBrushSpot(const std::vector<QPointF>& points, double radius) {
    if (points.empty()) return;
    insertSpot(brushSpot(newSpotID(), points, radius, spotEditing_->spotMode(),
                         spotEditing_->spotFeather()));
}

// Shows the spot in the local document first and then sends the operation, so the view does not
// wait for the backend.
void DevelopModel::insertSpot(v1::RetouchSpot spot) {
    const int held = document_ ? document_->retouch_spots_size() : 0;
    // Read before the spot is appended, so it is the position the spot takes: with three spots
    // held, the new one gets index 3.
    const auto index = static_cast<std::uint32_t>(std::max(held, 0));
    if (document_) {
        v1::EditDocument edited = *document_;
        *edited.add_retouch_spots() = spot;
        setDocument(std::move(edited));
    }
    // Has to come before the spot is moved into the operation, as its ID is read here.
    spotEditing_->setSelectedSpotID(spot.id());
    v1::Operation operation;
    operation.mutable_insert_retouch_spot()->set_index(index);
    *operation.mutable_insert_retouch_spot()->mutable_spot() = std::move(spot);
    std::vector<v1::Operation> operations;
    operations.push_back(std::move(operation));
    if (versionID_) runOperations(*versionID_, std::move(operations));
}

// Takes one of two ways: a live change goes through the drafts until its last step commits them,
// while a single finished change goes straight into the document and out as an operation. An ID
// the document does not hold is ignored.
void DevelopModel::updateSpot(const std::string& id, ChangePhase phase, const SpotChange& change) {
    if (!document_) return;
    const auto& held = document_->retouch_spots();
    const auto inDocument = std::find_if(held.begin(), held.end(),
                                         [&](const v1::RetouchSpot& s) { return s.id() == id; });
    if (inDocument == held.end()) return;
    const auto draft = drafts_->draftSpots().find(id);
    // Starts from the draft if there is one, so the steps of a drag build on each other instead of
    // restarting from the document's values.
    v1::RetouchSpot changed = draft != drafts_->draftSpots().end() ? draft->second : *inDocument;
    if (change) change(changed);
    // A phase of ended also comes this way when a draft exists, because that draft has to be
    // committed rather than bypassed.
    if (phase == ChangePhase::ongoing || draft != drafts_->draftSpots().end()) {
        // Only this spot's draft changes; it is sent before the views hear of
        // it, so the renderer works on the step while they redraw.
        const bool differs = drafts_->putSpot(id, std::move(changed));
        sendDraft();
        // The views are told only if the draft really changed, although the draft is sent either
        // way.
        if (differs) drafts_->tell();
        if (phase == ChangePhase::ended) commitDrafts();
        return;
    }
    // A single finished change: the document shows it at once.
    if (document_) {
        v1::EditDocument edited = *document_;
        for (v1::RetouchSpot& held : *edited.mutable_retouch_spots()) {
            if (held.id() == id) {
                held = changed;
                break;
            }
        }
        setDocument(std::move(edited));
    }
    v1::Operation operation;
    *operation.mutable_update_retouch_spot()->mutable_spot() = std::move(changed);
    std::vector<v1::Operation> operations;
    operations.push_back(std::move(operation));
    if (versionID_) runOperations(*versionID_, std::move(operations));
}

// Removes the spot from the document, the selection and the drafts before the operation goes out,
// so no view can still show it.
void DevelopModel::removeSpots(const std::string& id) {
    if (document_) {
        v1::EditDocument edited = *document_;
        auto* held = edited.mutable_retouch_spots();
        // Runs from the end because a deletion shifts the later entries down: after removing index
        // 1, the old index 2 sits at 1, which a forward loop would step over.
        for (int i = held->size() - 1; i >= 0; --i) {
            if (held->Get(i).id() == id) held->DeleteSubrange(i, 1);
        }
        setDocument(std::move(edited));
    }
    if (spotEditing_->selectedSpotID() == id) spotEditing_->setSelectedSpotID(std::nullopt);
    dropSpotDrafts({id});
    v1::Operation operation;
    operation.mutable_remove_retouch_spot()->set_id(id);
    std::vector<v1::Operation> operations;
    operations.push_back(std::move(operation));
    if (versionID_) runOperations(*versionID_, std::move(operations));
}

void DevelopModel::removeAllSpots() {
    // The IDs are collected first, since spots() reads the document that is emptied below.
    std::vector<std::string> ids;
    for (const v1::RetouchSpot& spot : spots()) ids.push_back(spot.id());
    if (ids.empty()) return;
    if (document_) {
        v1::EditDocument edited = *document_;
        edited.clear_retouch_spots();
        setDocument(std::move(edited));
    }
    spotEditing_->setSelectedSpotID(std::nullopt);
    dropSpotDrafts(ids);
    std::vector<v1::Operation> operations;
    // One operation for each spot, all handed over in a single runOperations() call.
    for (const std::string& id : ids) {
        v1::Operation operation;
        operation.mutable_remove_retouch_spot()->set_id(id);
        operations.push_back(std::move(operation));
    }
    if (versionID_) runOperations(*versionID_, std::move(operations));
}

// The spot falls back to the document's values, which spots() returns once no draft covers it.
void DevelopModel::discardSpotDraft(const std::string& id) { dropSpotDrafts({id}); }

// A removed spot's draft would otherwise be sent in every later draft, for a
// spot the document no longer holds.
void DevelopModel::dropSpotDrafts(const std::vector<std::string>& ids) {
    std::map<std::string, v1::RetouchSpot> left = drafts_->draftSpots();
    bool dropped = false;
    // The erase stands on the left of the ||, so it runs for every ID. The other way round, the
    // first hit would short-circuit the rest and leave their drafts behind.
    for (const std::string& id : ids) dropped = left.erase(id) > 0 || dropped;
    // Without a change there is no new draft to send.
    if (!dropped) return;
    drafts_->setDraftSpots(std::move(left));
    sendDraft();
}

}  // namespace palomir::develop
