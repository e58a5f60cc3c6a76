// The spots as shown lay the live drafts over the document; a single
// finished change edits the document at once, a gesture goes through the
// drafts and is committed when it ends.

#include "palomir/develop/spot_editing.hpp"

#include <algorithm>
#include <limits>
#include <utility>

#include "palomir/develop/retouch_spots.hpp"

namespace palomir::develop {

namespace v1 = palomir::v1;
using style::ChangePhase;

SpotEditing::SpotEditing(LiveDrafts& drafts, DocumentEdits edits)
    : drafts_(drafts), edits_(std::move(edits)) {}

SpotEditing::~SpotEditing() = default;

void SpotEditing::setSelectedSpotID(std::optional<std::string> id) {
    // Setting the same value again emits nothing. The mode, size and feather setters below keep
    // the same rule.
    if (selectedSpotID_ == id) return;
    selectedSpotID_ = std::move(id);
    emit spotsChanged();
}

// The mode and the feather are read when a spot is added, so a change here leaves existing spots
// as they are.
void SpotEditing::setSpotMode(palomir::v1::RetouchMode mode) {
    if (spotMode_ == mode) return;
    spotMode_ = mode;
    emit spotsChanged();
}

void SpotEditing::setSpotSize(double size) {
    if (spotSize_ == size) return;
    spotSize_ = size;
    emit spotsChanged();
}

void SpotEditing::setSpotFeather(double feather) {
    if (spotFeather_ == feather) return;
    spotFeather_ = feather;
    emit spotsChanged();
}

// Returns copies in document order, with a spot's draft in place of the document's version where
// there is one. A draft whose id the document lacks is not shown, and without a document the list
// is empty.
std::vector<v1::RetouchSpot> SpotEditing::spots() const {
    const std::optional<v1::EditDocument>& document = edits_.document();
    std::vector<v1::RetouchSpot> shown;
    if (!document) return shown;
    shown.reserve(static_cast<std::size_t>(document->retouch_spots_size()));
    for (const v1::RetouchSpot& spot : document->retouch_spots()) {
        const auto draft = drafts_.draftSpots().find(spot.id());
        shown.push_back(draft != drafts_.draftSpots().end() ? draft->second : spot);
    }
    return shown;
}

void SpotEditing::addSpot(QPointF at, double radius) {
    insertSpot(ellipseSpot(newSpotID(), at, radius, spotMode(), spotFeather()));
}

void SpotEditing::addBrushSpot(const std::vector<QPointF>& points, double radius) {
    // A stroke without points makes no spot.
    if (points.empty()) return;
    insertSpot(brushSpot(newSpotID(), points, radius, spotMode(), spotFeather()));
}

// Shows the new spot in the document first, selects it, then commits the operation, so the view
// does not wait for the commit.
void SpotEditing::insertSpot(v1::RetouchSpot spot) {
    const std::optional<v1::EditDocument>& document = edits_.document();
    // Counted before the edited document is shown, so the index is the place the spot is appended
    // at: with three spots held it is 3.
    const int held = document ? document->retouch_spots_size() : 0;
    const auto index = static_cast<std::uint32_t>(std::max(held, 0));
    if (document) {
        v1::EditDocument edited = *document;
        *edited.add_retouch_spots() = spot;
        edits_.show(std::move(edited));
    }
    // The id is read here because the spot is moved into the operation below. Selecting after show
    // lets listeners to spotsChanged look for a spot already handed to the document.
    setSelectedSpotID(spot.id());
    v1::Operation operation;
    operation.mutable_insert_retouch_spot()->set_index(index);
    *operation.mutable_insert_retouch_spot()->mutable_spot() = std::move(spot);
    std::vector<v1::Operation> operations;
    operations.push_back(std::move(operation));
    edits_.commit(std::move(operations));
}

// Works from the draft when there is one, so the steps of a gesture build on each other. An id the
// document does not hold is ignored.
void SpotEditing::updateSpot(const std::string& id, ChangePhase phase, const SpotChange& change) {
    const std::optional<v1::EditDocument>& document = edits_.document();
    if (!document) return;
    const auto& held = document->retouch_spots();
    const auto inDocument = std::find_if(held.begin(), held.end(),
                                         [&](const v1::RetouchSpot& s) { return s.id() == id; });
    if (inDocument == held.end()) return;
    const auto draft = drafts_.draftSpots().find(id);
    v1::RetouchSpot changed = draft != drafts_.draftSpots().end() ? draft->second : *inDocument;
    // An empty change is allowed: an ended phase can then commit the draft as it stands.
    if (change) change(changed);
    // A finished change to a spot that has a draft also goes this way, so the end of a gesture
    // commits the draft instead of making a second, separate edit.
    if (phase == ChangePhase::ongoing || draft != drafts_.draftSpots().end()) {
        // Only this spot's draft changes; it is sent before the views hear of
        // it, so the renderer works on the step while they redraw.
        const bool differs = drafts_.putSpot(id, std::move(changed));
        edits_.sendDraft();
        if (differs) drafts_.tell();
        if (phase == ChangePhase::ended) edits_.commitDrafts();
        return;
    }
    // A single finished change: the document shows it at once.
    if (document) {
        v1::EditDocument edited = *document;
        for (v1::RetouchSpot& held : *edited.mutable_retouch_spots()) {
            if (held.id() == id) {
                held = changed;
                break;
            }
        }
        edits_.show(std::move(edited));
    }
    v1::Operation operation;
    *operation.mutable_update_retouch_spot()->mutable_spot() = std::move(changed);
    std::vector<v1::Operation> operations;
    operations.push_back(std::move(operation));
    edits_.commit(std::move(operations));
}

void SpotEditing::removeSpots(const std::string& id) {
    const std::optional<v1::EditDocument>& document = edits_.document();
    if (document) {
        v1::EditDocument edited = *document;
        auto* held = edited.mutable_retouch_spots();
        // Runs backwards because deleting moves the later spots down. Going forwards over a, b, b,
        // deleting index 1 would put the second b at 1 while the loop went on to 2.
        for (int i = held->size() - 1; i >= 0; --i) {
            if (held->Get(i).id() == id) held->DeleteSubrange(i, 1);
        }
        edits_.show(std::move(edited));
    }
    if (selectedSpotID() == id) setSelectedSpotID(std::nullopt);
    dropSpotDrafts({id});
    v1::Operation operation;
    operation.mutable_remove_retouch_spot()->set_id(id);
    std::vector<v1::Operation> operations;
    operations.push_back(std::move(operation));
    edits_.commit(std::move(operations));
}

void SpotEditing::removeAllSpots() {
    const std::optional<v1::EditDocument>& document = edits_.document();
    std::vector<std::string> ids;
    // The ids are gathered before the document is cleared, since spots() reads that document.
    for (const v1::RetouchSpot& spot : spots()) ids.push_back(spot.id());
    if (ids.empty()) return;
    if (document) {
        v1::EditDocument edited = *document;
        edited.clear_retouch_spots();
        edits_.show(std::move(edited));
    }
    setSelectedSpotID(std::nullopt);
    dropSpotDrafts(ids);
    std::vector<v1::Operation> operations;
    // One remove operation for each spot, handed over in a single commit.
    for (const std::string& id : ids) {
        v1::Operation operation;
        operation.mutable_remove_retouch_spot()->set_id(id);
        operations.push_back(std::move(operation));
    }
    edits_.commit(std::move(operations));
}

// The document is untouched, so spots() falls back to the document's version of the spot.
void SpotEditing::discardSpotDraft(const std::string& id) { dropSpotDrafts({id}); }

// A removed spot's draft would otherwise be sent in every later draft, for a
// spot the document no longer holds.
void SpotEditing::dropSpotDrafts(const std::vector<std::string>& ids) {
    // Edits a copy, and stores and sends it only if a draft was really dropped.
    std::map<std::string, v1::RetouchSpot> left = drafts_.draftSpots();
    bool dropped = false;
    // The erase stands left of the || so that it runs for each id. The other way round, the first
    // hit would skip the remaining erasures and leave their drafts behind.
    for (const std::string& id : ids) dropped = left.erase(id) > 0 || dropped;
    if (!dropped) return;
    drafts_.setDraftSpots(std::move(left));
    edits_.sendDraft();
}

}  // namespace palomir::develop
