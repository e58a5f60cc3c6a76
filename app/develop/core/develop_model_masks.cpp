// Mask editing, new masks and parts, the selection and its brief highlight.

#include <QPointer>
#include <utility>

#include "palomir/client/models_model.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/develop_text.hpp"

namespace palomir::develop {

namespace v1 = palomir::v1;
using client::Task;

namespace {

bool sameAdjustment(const v1::LocalAdjustment& a, const v1::LocalAdjustment& b) {
    if (a.amount() != b.amount() || a.settings_size() != b.settings_size()) return false;
    for (const auto& [parameter, value] : a.settings()) {
        const auto other = b.settings().find(parameter);
        if (other == b.settings().end() || other->second != value) return false;
    }
    return true;
}

}  // namespace

// --- Masks as the user sees them -------------------------------------------------

std::vector<v1::LocalAdjustment> DevelopModel::masks() const {
    std::vector<v1::LocalAdjustment> out;
    if (!document_) return out;
    out.reserve(static_cast<std::size_t>(document_->local_adjustments_size()));
    for (const v1::LocalAdjustment& local : document_->local_adjustments()) {
        const auto draft = drafts_->draftMasks().find(local.id());
        out.push_back(draft != drafts_->draftMasks().end() ? draft->second : local);
    }
    return out;
}

std::optional<v1::LocalAdjustment> DevelopModel::selectedMask() const {
    const v1::LocalAdjustment* mask = shownSelectedMask();
    if (!mask) return std::nullopt;
    return *mask;
}

const v1::LocalAdjustment* DevelopModel::shownSelectedMask() const {
    if (!masks_->selectedMaskID()) return nullptr;
    return shownMask(document_, drafts_->draftMasks(), *masks_->selectedMaskID());
}

std::optional<v1::SelectionPart> DevelopModel::selectedPart() const {
    const v1::SelectionPart* part = shownSelectedPart();
    if (!part) return std::nullopt;
    return *part;
}

const v1::SelectionPart* DevelopModel::shownSelectedPart() const {
    if (!masks_->selectedPartIndex()) return nullptr;
    const v1::LocalAdjustment* mask = shownSelectedMask();
    const int index = *masks_->selectedPartIndex();
    if (!mask || index < 0 || index >= mask->selection().parts_size()) return nullptr;
    return &mask->selection().parts(index);
}

// --- Editing --------------------------------------------------------------------------

void DevelopModel::updateMask(const std::string& id, style::ChangePhase phase,
                              const MaskChange& change) {
    const v1::LocalAdjustment* found = shownMask(document_, drafts_->draftMasks(), id);
    if (!found) return;
    v1::LocalAdjustment copy = *found;
    change(copy);
    if (!sameAdjustment(copy, *found)) endFlash();
    if (phase == style::ChangePhase::ongoing || drafts_->draftMasks().contains(id)) {
        // Only this mask's draft changes: it is put in place, not the whole
        // map copied and compared, which for a long brush stroke costs more
        // than the rest of the step.
        const bool changed = drafts_->putMask(id, std::move(copy));
        // The draft leaves before the views hear of it, so the renderer works
        // on the step while they redraw.
        sendDraft();
        if (changed) drafts_->tell();
        refreshMaskDisplay();
        if (phase == style::ChangePhase::ended) commitDrafts();
        return;
    }
    if (document_) {
        v1::EditDocument changed = *document_;
        for (v1::LocalAdjustment& local : *changed.mutable_local_adjustments()) {
            if (local.id() != id) continue;
            local = copy;
            break;
        }
        setDocument(std::move(changed));
    }
    if (!versionID_) return;
    v1::Operation operation;
    *operation.mutable_update_local_adjustment()->mutable_local_adjustment() = std::move(copy);
    std::vector<v1::Operation> operations;
    operations.push_back(std::move(operation));
    runOperations(*versionID_, std::move(operations));
}

void DevelopModel::updatePart(const std::string& id, int index, style::ChangePhase phase,
                              const PartChange& change) {
    updateMask(id, phase, [index, &change](v1::LocalAdjustment& mask) {
        v1::Selection* selection = mask.mutable_selection();
        // An index outside the parts changes nothing.
        if (index < 0 || index >= selection->parts_size()) return;
        change(*selection->mutable_parts(index));
    });
}

void DevelopModel::setMaskParameter(const std::string& id, const std::string& parameter,
                                    double value, style::ChangePhase phase) {
    updateMask(id, phase, [&parameter, value](v1::LocalAdjustment& mask) {
        if (value != 0) {
            (*mask.mutable_settings())[parameter] = value;
        } else {
            mask.mutable_settings()->erase(parameter);
        }
    });
}

void DevelopModel::removeMask(const std::string& id) {
    if (document_) {
        v1::EditDocument changed = *document_;
        auto* locals = changed.mutable_local_adjustments();
        for (int i = locals->size() - 1; i >= 0; --i) {
            if (locals->Get(i).id() == id) locals->DeleteSubrange(i, 1);
        }
        std::optional<std::string> last;
        if (!locals->empty()) last = locals->rbegin()->id();
        setDocument(std::move(changed));
        if (masks_->selectedMaskID() == id) setSelectedMaskID(std::move(last));
    } else if (masks_->selectedMaskID() == id) {
        setSelectedMaskID(std::nullopt);
    }
    // A live draft of a removed mask would go on naming it in every later draft.
    discardMaskDraft(id);
    if (!versionID_) return;
    v1::Operation operation;
    operation.mutable_remove_local_adjustment()->set_id(id);
    std::vector<v1::Operation> operations;
    operations.push_back(std::move(operation));
    runOperations(*versionID_, std::move(operations));
}

void DevelopModel::discardMaskDraft(const std::string& id) {
    if (drafts_->draftMasks().count(id) == 0) return;
    std::map<std::string, v1::LocalAdjustment> drafts = drafts_->draftMasks();
    drafts.erase(id);
    setDraftMasks(std::move(drafts));
    sendDraft();
}

// --- New masks and parts --------------------------------------------------------------

namespace {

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
        default:
            return std::nullopt;
    }
}

std::optional<QString> DevelopModel::unavailableReason(PartKind kind) const {
    const std::optional<v1::ModelTask> task = modelTask(kind);
    client::ModelsModel* models = services_->aiModels();
    if (!task || !models) return std::nullopt;
    const v1::Model* model = models->forTask(*task);
    if (!model) return std::nullopt;
    return modelUnavailableText(*model);
}

void DevelopModel::addMask(PartKind kind) {
    if (unavailableReason(kind)) return;
    std::optional<v1::SelectionPart> part = defaultPart(kind);
    if (!part) {
        masks_->setPendingPart(PendingPart(kind, std::nullopt, v1::SELECTION_MODE_ADD));
        return;
    }
    placePart(std::move(*part), kind, std::nullopt);
}

void DevelopModel::addPart(PartKind kind, const std::string& maskID, v1::SelectionMode mode) {
    if (unavailableReason(kind)) return;
    std::optional<v1::SelectionPart> part = defaultPart(kind);
    if (!part) {
        masks_->setPendingPart(PendingPart(kind, maskID, mode));
        return;
    }
    part->set_mode(mode);
    placePart(std::move(*part), kind, maskID);
}

void DevelopModel::placePart(v1::SelectionPart part, PartKind kind,
                             std::optional<std::string> maskID) {
    if (masks_->pendingPart() && masks_->pendingPart()->kind == kind)
        part.set_mode(masks_->pendingPart()->mode);
    masks_->setPendingPart(std::nullopt);
    if (maskID) {
        std::optional<int> count;
        if (const v1::LocalAdjustment* mask =
                shownMask(document_, drafts_->draftMasks(), *maskID)) {
            count = mask->selection().parts_size();
        }
        if (count) {
            updateMask(*maskID, style::ChangePhase::ended, [&part](v1::LocalAdjustment& mask) {
                *mask.mutable_selection()->add_parts() = part;
            });
            setSelectedMaskID(*maskID);
            masks_->setSelectedPartIndex(*count);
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
    const std::uint32_t index =
        document_ ? static_cast<std::uint32_t>(document_->local_adjustments_size()) : 0;
    if (document_) {
        v1::EditDocument changed = *document_;
        *changed.add_local_adjustments() = mask;
        setDocument(std::move(changed));
    }
    setSelectedMaskID(mask.id());
    masks_->setSelectedPartIndex(0);
    // A new mask has no settings yet: the mask display shows it without a highlight.
    if (!versionID_) return;
    v1::Operation operation;
    v1::InsertLocalAdjustment* insert = operation.mutable_insert_local_adjustment();
    insert->set_index(index);
    *insert->mutable_local_adjustment() = std::move(mask);
    std::vector<v1::Operation> operations;
    operations.push_back(std::move(operation));
    runOperations(*versionID_, std::move(operations));
}

// --- Selection and highlight ------------------------------------------------------------

void DevelopModel::selectMask(const std::string& id) {
    setSelectedMaskID(id);
    std::optional<int> last;
    if (const v1::LocalAdjustment* mask = shownMask(document_, drafts_->draftMasks(), id)) {
        if (mask->selection().parts_size() > 0) last = mask->selection().parts_size() - 1;
    }
    masks_->setSelectedPartIndex(last);
    flashSelection(id, std::nullopt);
}

void DevelopModel::selectPart(int index) {
    masks_->setSelectedPartIndex(index);
    if (masks_->selectedMaskID()) flashSelection(*masks_->selectedMaskID(), index);
}

void DevelopModel::endFlash() {
    if (flashing_) flashing_->cancel();
    flashing_.reset();
    setSelectionFlash(std::nullopt);
}

void DevelopModel::flashSelection(const std::string& maskID, std::optional<int> part) {
    if (flashing_) flashing_->cancel();
    flashing_.reset();
    const v1::LocalAdjustment* found = shownMask(document_, drafts_->draftMasks(), maskID);
    if (!found || found->settings().empty() || masks_->keepsSelectionShown()) {
        setSelectionFlash(std::nullopt);
        return;
    }
    const int parts = found->selection().parts_size();
    std::optional<int> shown;
    if (part && parts > 1 && *part >= 0 && *part < parts) shown = part;
    setSelectionFlash(SelectionFlash(maskID, shown, kFlashOpacity));
    flashing_ = scope_.start(flashTask());
}

Task<> DevelopModel::flashTask() {
    const client::Status held = co_await clock_.sleep(kFlashHold);
    if (!held.ok()) co_return;
    if (masks_->selectionFlash()) {
        SelectionFlash step = *masks_->selectionFlash();
        step.opacity = 32;
        setSelectionFlash(std::move(step));
    }
    for (const double opacity : {16.0, 6.0, 0.0}) {
        const client::Status waited = co_await clock_.sleep(kFlashStep);
        if (!waited.ok()) co_return;
        if (opacity == 0.0) {
            setSelectionFlash(std::nullopt);
        } else if (masks_->selectionFlash()) {
            SelectionFlash step = *masks_->selectionFlash();
            step.opacity = opacity;
            setSelectionFlash(std::move(step));
        }
    }
}

std::optional<v1::MaskDisplay> DevelopModel::maskDisplay() const {
    if (tool_ != Tool::mask || !masks_->selectedMaskID()) return std::nullopt;
    const v1::LocalAdjustment* mask =
        shownMask(document_, drafts_->draftMasks(), *masks_->selectedMaskID());
    if (!mask) return std::nullopt;
    v1::MaskDisplay display;
    display.set_local_adjustment_id(mask->id());
    display.set_mode(v1::MASK_DISPLAY_MODE_OVERLAY);
    if (masks_->keepsSelectionShown() || mask->settings().empty()) {
        display.set_opacity_percent(0);
        return display;
    }
    if (masks_->selectionFlash() && masks_->selectionFlash()->maskID == mask->id()) {
        if (masks_->selectionFlash()->part)
            display.set_part(static_cast<std::uint32_t>(*masks_->selectionFlash()->part));
        display.set_opacity_percent(masks_->selectionFlash()->opacity);
        return display;
    }
    return std::nullopt;
}

std::optional<double> DevelopModel::maskOverlayOpacity() const {
    const std::optional<v1::MaskDisplay> display = maskDisplay();
    if (!display || display->mode() != v1::MASK_DISPLAY_MODE_OVERLAY) return std::nullopt;
    return display->opacity_percent() > 0 ? display->opacity_percent() / 100.0 : 0.5;
}

}  // namespace palomir::develop
