// Mask editing, new masks and parts, the selection and its brief highlight.

#include <QPointer>
#include <utility>

#include "palomir/client/models_model.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/develop/develop_text.hpp"
#include "palomir/develop/mask_editing.hpp"

namespace palomir::develop {

namespace v1 = palomir::v1;
using client::Task;

namespace {

// Compares only what a mask does to the picture, its amount and settings. A change of name or
// selection counts as the same, so updateMask lets the highlight run on.
bool sameAdjustment(const v1::LocalAdjustment& a, const v1::LocalAdjustment& b) {
    // With equal sizes, finding each of a's settings in b is enough. Without the size check {x: 1}
    // would pass as equal to {x: 1, y: 2}.
    if (a.amount() != b.amount() || a.settings_size() != b.settings_size()) return false;
    for (const auto& [parameter, value] : a.settings()) {
        const auto other = b.settings().find(parameter);
        if (other == b.settings().end() || other->second != value) return false;
    }
    return true;
}

}  // namespace

// --- Masks as the user sees them -------------------------------------------------

std::vector<v1::LocalAdjustment> MaskEditing::masks() const {
    const std::optional<v1::EditDocument>& document = photo_.edits.document();
    std::vector<v1::LocalAdjustment> out;
    if (!document) return out;
    out.reserve(static_cast<std::size_t>(document->local_adjustments_size()));
    for (const v1::LocalAdjustment& local : document->local_adjustments()) {
        // The document decides which masks exist and in what order; a draft only replaces its own
        // mask, and a draft without one in the document is not listed.
        const auto draft = photo_.drafts->draftMasks().find(local.id());
        out.push_back(draft != photo_.drafts->draftMasks().end() ? draft->second : local);
    }
    return out;
}

std::optional<v1::LocalAdjustment> MaskEditing::selectedMask() const {
    const v1::LocalAdjustment* mask = shownSelectedMask();
    if (!mask) return std::nullopt;
    return *mask;
}

// Hands out a pointer the caller does not own, for a brief look; selectedMask() copies the mask
// for callers that keep it.
const v1::LocalAdjustment* MaskEditing::shownSelectedMask() const {
    const std::optional<v1::EditDocument>& document = photo_.edits.document();
    if (!selectedMaskID()) return nullptr;
    return shownMask(document, photo_.drafts->draftMasks(), *selectedMaskID());
}

std::optional<v1::SelectionPart> MaskEditing::selectedPart() const {
    const v1::SelectionPart* part = shownSelectedPart();
    if (!part) return std::nullopt;
    return *part;
}

const v1::SelectionPart* MaskEditing::shownSelectedPart() const {
    if (!selectedPartIndex()) return nullptr;
    const v1::LocalAdjustment* mask = shownSelectedMask();
    // The index is kept apart from the mask and may point past its parts once the mask changes, so
    // it is checked on each reading and answers null when out of range.
    const int index = *selectedPartIndex();
    if (!mask || index < 0 || index >= mask->selection().parts_size()) return nullptr;
    return &mask->selection().parts(index);
}

// --- Editing --------------------------------------------------------------------------

void MaskEditing::updateMask(const std::string& id, style::ChangePhase phase,
                             const MaskChange& change) {
    const std::optional<v1::EditDocument>& document = photo_.edits.document();
    const v1::LocalAdjustment* found = shownMask(document, photo_.drafts->draftMasks(), id);
    if (!found) return;
    // The change is made on a copy, so the shown mask stays as it was and can be compared with the
    // result.
    v1::LocalAdjustment copy = *found;
    change(copy);
    // Has to come before the copy is moved away below. A change to the amount or settings takes
    // the highlight off, so that the user sees the effect itself.
    if (!sameAdjustment(copy, *found)) endFlash();
    // A drag goes through the drafts: ongoing, ongoing, ended makes three draft steps and one
    // commit. The second condition catches the closing step, which must end the draft that is
    // already there. A lone ended change without a draft takes the direct way below.
    if (phase == style::ChangePhase::ongoing || photo_.drafts->draftMasks().contains(id)) {
        // Only this mask's draft changes: it is put in place, not the whole
        // map copied and compared, which for a long brush stroke costs more
        // than the rest of the step.
        const bool changed = photo_.drafts->putMask(id, std::move(copy));
        // The draft leaves before the views hear of it, so the renderer works
        // on the step while they redraw.
        photo_.edits.sendDraft();
        if (changed) photo_.drafts->tell();
        photo_.refreshMaskDisplay();
        if (phase == style::ChangePhase::ended) photo_.edits.commitDrafts();
        return;
    }
    // The changed document is shown before the commit is queued, so the views need not wait for
    // the backend's answer.
    if (document) {
        v1::EditDocument changed = *document;
        for (v1::LocalAdjustment& local : *changed.mutable_local_adjustments()) {
            if (local.id() != id) continue;
            local = copy;
            break;
        }
        photo_.edits.show(std::move(changed));
    }
    v1::Operation operation;
    *operation.mutable_update_local_adjustment()->mutable_local_adjustment() = std::move(copy);
    std::vector<v1::Operation> operations;
    operations.push_back(std::move(operation));
    photo_.edits.commit(std::move(operations));
}

void MaskEditing::updatePart(const std::string& id, int index, style::ChangePhase phase,
                             const PartChange& change) {
    // Capturing `change` by reference is enough, since updateMask calls the function before it
    // returns.
    updateMask(id, phase, [index, &change](v1::LocalAdjustment& mask) {
        v1::Selection* selection = mask.mutable_selection();
        // An index outside the parts changes nothing.
        if (index < 0 || index >= selection->parts_size()) return;
        change(*selection->mutable_parts(index));
    });
}

void MaskEditing::setMaskParameter(const std::string& id, const std::string& parameter,
                                   double value, style::ChangePhase phase) {
    updateMask(id, phase, [&parameter, value](v1::LocalAdjustment& mask) {
        // Zero removes the entry instead of storing it, so untouched settings leave no trace.
        // flashSelection relies on this: it takes an empty map as a mask without effect.
        if (value != 0) {
            (*mask.mutable_settings())[parameter] = value;
        } else {
            mask.mutable_settings()->erase(parameter);
        }
    });
}

void MaskEditing::removeMask(const std::string& id) {
    const std::optional<v1::EditDocument>& document = photo_.edits.document();
    if (document) {
        v1::EditDocument changed = *document;
        auto* locals = changed.mutable_local_adjustments();
        // Goes backwards, so deleting an entry does not shift the ones still to be visited.
        for (int i = locals->size() - 1; i >= 0; --i) {
            if (locals->Get(i).id() == id) locals->DeleteSubrange(i, 1);
        }
        // The selection moves to the last mask left: removing the selected B from A, B, C selects
        // C. With no mask left, it is cleared.
        std::optional<std::string> last;
        if (!locals->empty()) last = locals->rbegin()->id();
        photo_.edits.show(std::move(changed));
        if (selectedMaskID() == id) photo_.selectMaskID(std::move(last));
    } else if (selectedMaskID() == id) {
        photo_.selectMaskID(std::nullopt);
    }
    // A live draft of a removed mask would go on naming it in every later draft.
    discardMaskDraft(id);
    v1::Operation operation;
    operation.mutable_remove_local_adjustment()->set_id(id);
    std::vector<v1::Operation> operations;
    operations.push_back(std::move(operation));
    photo_.edits.commit(std::move(operations));
}

void MaskEditing::discardMaskDraft(const std::string& id) {
    // Without a draft for this mask there is nothing to take back, and no draft is sent.
    if (photo_.drafts->draftMasks().count(id) == 0) return;
    std::map<std::string, v1::LocalAdjustment> drafts = photo_.drafts->draftMasks();
    drafts.erase(id);
    photo_.setDraftMasks(std::move(drafts));
    photo_.edits.sendDraft();
}

// --- New masks and parts --------------------------------------------------------------

namespace {

// The model task that a kind of part depends on. Sky and ground share one scene model; the kinds
// under default need none.
std::optional<v1::ModelTask> modelTask(PartKind kind) {
    switch (kind) {
        case PartKind::subject:
            return v1::MODEL_TASK_SEGMENTATION_SUBJECT;
        case PartKind::person:
            return v1::MODEL_TASK_SEGMENTATION_PERSON;
        case PartKind::sky:
        case PartKind::ground:
            return v1::MODEL_TASK_SEGMENTATION_SCENE;
        default:
            return std::nullopt;
    }
}

QString unavailableText(const char* key, const QString& name) {
    return client::Strings::launch().format(developText(QString::fromUtf8(key)),
                                            {client::FormatArgument(name)});
}

}  // namespace

// No text means there is nothing to hold against the model: it is installed, or its blocker is not
// one of those named below.
std::optional<QString> modelUnavailableText(const v1::Model& model) {
    if (model.installed()) return std::nullopt;
    const QString name = QString::fromStdString(model.name());
    switch (model.blocker()) {
        case v1::MODEL_BLOCKER_NOT_CARRIED:
            return developWord("develop.mask.unavailable.notCarried");
        case v1::MODEL_BLOCKER_NO_SELF_TEST:
            return unavailableText("develop.mask.unavailable.noSelfTest %@", name);
        case v1::MODEL_BLOCKER_UNPUBLISHED:
            return unavailableText("develop.mask.unavailable.unpublished %@", name);
        // A model that is not installed but has none of these blockers gives no reason, so addMask
        // and addPart go ahead with it.
        default:
            return std::nullopt;
    }
}

// A reason is given only when one is known: a kind without a model task, no models to ask or no
// model for the task all leave the kind available.
std::optional<QString> MaskEditing::unavailableReason(PartKind kind) const {
    const std::optional<v1::ModelTask> task = modelTask(kind);
    client::ModelsModel* models = photo_.aiModels();
    if (!task || !models) return std::nullopt;
    const v1::Model* model = models->forTask(*task);
    if (!model) return std::nullopt;
    return modelUnavailableText(*model);
}

void MaskEditing::addMask(PartKind kind) {
    if (unavailableReason(kind)) return;
    std::optional<v1::SelectionPart> part = defaultPart(kind);
    // A kind without a default part needs more from the user first. It is kept as pending, with
    // its mode and no mask id, until placePart is called with the finished part.
    if (!part) {
        setPendingPart(PendingPart(kind, std::nullopt, v1::SELECTION_MODE_ADD));
        return;
    }
    placePart(std::move(*part), kind, std::nullopt);
}

void MaskEditing::addPart(PartKind kind, const std::string& maskID, v1::SelectionMode mode) {
    if (unavailableReason(kind)) return;
    std::optional<v1::SelectionPart> part = defaultPart(kind);
    if (!part) {
        // Remembers the mask and the mode, since the part that placePart later receives does not
        // carry this choice yet.
        setPendingPart(PendingPart(kind, maskID, mode));
        return;
    }
    part->set_mode(mode);
    placePart(std::move(*part), kind, maskID);
}

void MaskEditing::placePart(v1::SelectionPart part, PartKind kind,
                            std::optional<std::string> maskID) {
    const std::optional<v1::EditDocument>& document = photo_.edits.document();
    // Must be read before the pending part is cleared on the next line. The pending mode counts
    // only for the same kind; another kind keeps the mode its part came with.
    if (pendingPart() && pendingPart()->kind == kind) part.set_mode(pendingPart()->mode);
    setPendingPart(std::nullopt);
    if (maskID) {
        // The number of parts before the new one is added is also the new part's index: a mask
        // with two parts gets the new one at index 2.
        std::optional<int> count;
        if (const v1::LocalAdjustment* mask =
                shownMask(document, photo_.drafts->draftMasks(), *maskID)) {
            count = mask->selection().parts_size();
        }
        // If the mask is no longer shown, the code falls through and the part starts a new mask
        // instead of being lost.
        if (count) {
            // Passed as an ended change, so the new part is committed at once. It leaves amount
            // and settings alone, so updateMask does not end a highlight for it.
            updateMask(*maskID, style::ChangePhase::ended, [&part](v1::LocalAdjustment& mask) {
                *mask.mutable_selection()->add_parts() = part;
            });
            photo_.selectMaskID(*maskID);
            setSelectedPartIndex(*count);
            flashSelection(*maskID, *count);
            return;
        }
    }
    v1::LocalAdjustment mask;
    mask.set_id(newMaskID());
    mask.set_name(title(kind).resolved().toStdString());
    mask.set_enabled(true);
    mask.set_amount(100);
    mask.mutable_selection()->set_invert(false);
    *mask.mutable_selection()->add_parts() = std::move(part);
    // Counted before the new mask is shown, so it is the place behind the present last mask: index
    // 2 when there are two.
    const std::uint32_t index =
        document ? static_cast<std::uint32_t>(document->local_adjustments_size()) : 0;
    if (document) {
        v1::EditDocument changed = *document;
        *changed.add_local_adjustments() = mask;
        photo_.edits.show(std::move(changed));
    }
    // The id is read here while `mask` is still whole; it is moved into the operation below.
    photo_.selectMaskID(mask.id());
    setSelectedPartIndex(0);
    // A new mask has no settings yet: the mask display shows it without a highlight.
    v1::Operation operation;
    v1::InsertLocalAdjustment* insert = operation.mutable_insert_local_adjustment();
    insert->set_index(index);
    *insert->mutable_local_adjustment() = std::move(mask);
    std::vector<v1::Operation> operations;
    operations.push_back(std::move(operation));
    photo_.edits.commit(std::move(operations));
}

// --- Selection and highlight ------------------------------------------------------------

void MaskEditing::selectMask(const std::string& id) {
    const std::optional<v1::EditDocument>& document = photo_.edits.document();
    photo_.selectMaskID(id);
    // Selects the mask's last part, index 2 of three, or none if it has no parts. The highlight
    // then covers the whole mask, not just that part.
    std::optional<int> last;
    if (const v1::LocalAdjustment* mask = shownMask(document, photo_.drafts->draftMasks(), id)) {
        if (mask->selection().parts_size() > 0) last = mask->selection().parts_size() - 1;
    }
    setSelectedPartIndex(last);
    flashSelection(id, std::nullopt);
}

void MaskEditing::selectPart(int index) {
    setSelectedPartIndex(index);
    // Without a selected mask the index is still stored, but there is nothing to highlight.
    if (selectedMaskID()) flashSelection(*selectedMaskID(), index);
}

void MaskEditing::cancelFlash() {
    // Stops only the fading: the highlight stays as it is and the handle is kept. endFlash also
    // takes the highlight off.
    if (flashing_) flashing_->cancel();
}

void MaskEditing::endFlash() {
    if (flashing_) flashing_->cancel();
    flashing_.reset();
    photo_.showFlash(std::nullopt);
}

void MaskEditing::flashSelection(const std::string& maskID, std::optional<int> part) {
    const std::optional<v1::EditDocument>& document = photo_.edits.document();
    // The earlier fading is cancelled first; its remaining steps would otherwise dim or clear the
    // new highlight.
    if (flashing_) flashing_->cancel();
    flashing_.reset();
    const v1::LocalAdjustment* found = shownMask(document, photo_.drafts->draftMasks(), maskID);
    // No brief highlight for a mask without settings, or while the selection is kept shown anyway;
    // a highlight still up is taken off.
    if (!found || found->settings().empty() || keepsSelectionShown()) {
        photo_.showFlash(std::nullopt);
        return;
    }
    const int parts = found->selection().parts_size();
    std::optional<int> shown;
    // A part is highlighted alone only if the mask has others beside it: index 1 of three parts is
    // shown by itself, index 0 of a single part as the whole mask.
    if (part && parts > 1 && *part >= 0 && *part < parts) shown = part;
    // Shown before the task starts, because flashTask only dims what is already there.
    photo_.showFlash(SelectionFlash(maskID, shown, kFlashOpacity));
    flashing_ = photo_.scope->start(flashTask());
}

Task<> MaskEditing::flashTask() {
    // Holds the full highlight first, then fades it: 32 right after the hold, then 16, 6 and gone,
    // with one kFlashStep before each of the last three. A sleep that fails ends the task without
    // touching the highlight.
    const client::Status held = co_await photo_.clock->sleep(kFlashHold);
    if (!held.ok()) co_return;
    // Looked up again after the wait, since the highlight may have been taken off meanwhile; a
    // step must not bring it back.
    if (selectionFlash()) {
        SelectionFlash step = *selectionFlash();
        step.opacity = 32;
        photo_.showFlash(std::move(step));
    }
    for (const double opacity : {16.0, 6.0, 0.0}) {
        const client::Status waited = co_await photo_.clock->sleep(kFlashStep);
        if (!waited.ok()) co_return;
        // The last step removes the highlight rather than leaving one of opacity 0 behind. The
        // exact comparison holds because the values come straight from the list above.
        if (opacity == 0.0) {
            photo_.showFlash(std::nullopt);
        } else if (selectionFlash()) {
            SelectionFlash step = *selectionFlash();
            step.opacity = opacity;
            photo_.showFlash(std::move(step));
        }
    }
}

}  // namespace palomir::develop
