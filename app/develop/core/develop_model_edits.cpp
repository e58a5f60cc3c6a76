// Live drafts, their commits, and the queue through which every committed edit
// of the open photo runs, one after another, each with the revision the one
// before it produced.

#include <QPointer>
#include <algorithm>
#include <utility>

#include "palomir/client/service_clients.hpp"
#include "palomir/develop/develop_model.hpp"
#include "palomir/develop/parameter_operation.hpp"

namespace palomir::develop {

namespace v1 = palomir::v1;
using client::PalomirError;
using client::PalomirHost;
using client::Result;
using client::Task;
using style::ChangePhase;

namespace {

// Changes reach the service along two paths that meet in one queue. apply() either keeps a gesture
// in progress as draft values, which sendDraft() sends under a new request number and
// commitDrafts() commits at the end, or writes a one-shot change into the shown document and
// passes its operations to runOperations(). Both paths end in runEdit(), which chains an
// editTask() behind the photo's previous one, so the revision one edit returns is the revision the
// next expects. After the last waiting edit of a photo that is still open, the document is
// reloaded.
v1::Operation setParameterOperation(const Change& change) {
    v1::Operation operation;
    v1::SetParameter* set = operation.mutable_set_parameter();
    set->set_adjustment(change.adjustment);
    set->set_parameter(change.parameter);
    *set->mutable_value() = change.value;
    return operation;
}

// Sends the operations as one request and returns the revision the service answers with. The
// arguments are taken by value because the coroutine is still using them after the lambda that
// called it has returned.
Task<Result<std::uint32_t>> applyOperations(std::shared_ptr<PalomirHost> host,
                                            std::string versionID,
                                            std::vector<v1::Operation> operations,
                                            std::uint32_t expected) {
    v1::ApplyOperationsRequest request;
    request.set_version_id(versionID);
    for (v1::Operation& operation : operations) *request.add_operations() = std::move(operation);
    request.set_actor(v1::ACTOR_USER);
    request.set_expected_revision(expected);
    const client::EditServiceClient edits(std::move(host));
    Result<v1::ApplyOperationsResponse> answer = co_await edits.applyOperations(request);
    if (!answer.ok()) co_return answer.error();
    co_return answer.value().revision();
}

}  // namespace

// --- Reading values --------------------------------------------------------------

std::optional<v1::ParameterValue> DevelopModel::value(const std::string& adjustment,
                                                      const std::string& parameter) const {
    // A draft wins over the document, so during a gesture callers read the value being dragged,
    // not the one last committed. An adjustment or parameter found in neither place gives an empty
    // result, not a default.
    const auto drafted = drafts_->draft().find(Key{adjustment, parameter});
    if (drafted != drafts_->draft().end()) return drafted->second;
    if (!document_) return std::nullopt;
    const auto state = document_->adjustments().find(adjustment);
    if (state == document_->adjustments().end()) return std::nullopt;
    const auto held = state->second.parameters().find(parameter);
    if (held == state->second.parameters().end()) return std::nullopt;
    return held->second;
}

// Reads the document alone: draft values are not merged in, unlike in value().
std::optional<v1::AdjustmentState> DevelopModel::adjustmentState(
    const std::string& adjustment) const {
    if (!document_) return std::nullopt;
    const auto state = document_->adjustments().find(adjustment);
    if (state == document_->adjustments().end()) return std::nullopt;
    return state->second;
}

bool DevelopModel::isAdjustmentActive(const std::string& adjustment) const {
    const std::optional<v1::AdjustmentState> state = adjustmentState(adjustment);
    // An adjustment the document doesn't list counts as active, and so does every adjustment while
    // no document is loaded. Callers that need it to be present must look it up themselves.
    return !state || state->enabled();
}

// --- Changes ---------------------------------------------------------------------

void DevelopModel::setParameter(const std::string& adjustment, const std::string& parameter,
                                v1::ParameterValue value, ChangePhase phase) {
    std::vector<Change> changes;
    changes.push_back(Change{adjustment, parameter, std::move(value)});
    apply(changes, phase);
}

void DevelopModel::setParameter(const std::string& adjustment, const std::string& parameter,
                                double number, ChangePhase phase) {
    v1::ParameterValue value;
    value.set_number(number);
    setParameter(adjustment, parameter, std::move(value), phase);
}

// Takes one step of a gesture, or a one-shot change, for a batch of parameters. A drag that
// arrives as ongoing 0.1, ongoing 0.2, ended 0.3 drafts all three values and commits once, after
// 0.3. A lone ended change with no draft under its keys skips the draft and goes to the queue as
// operations.
void DevelopModel::apply(const std::vector<Change>& changes, ChangePhase phase) {
    std::vector<Key> keys;
    keys.reserve(changes.size());
    // keys[i] belongs to changes[i]; the draft loop below relies on the matching order.
    for (const Change& change : changes) keys.push_back(Key{change.adjustment, change.parameter});
    // A single strayed key is enough to drop the whole batch, including changes whose own keys
    // have not strayed.
    const bool strays = std::any_of(
        keys.begin(), keys.end(), [&](const Key& key) { return drafts_->strayed().contains(key); });
    if (strays) {
        // The gesture began on the photo shown before; its end frees the keys.
        if (phase == ChangePhase::ended) {
            std::set<Key> left = drafts_->strayed();
            for (const Key& key : keys) left.erase(key);
            drafts_->setStrayed(std::move(left));
        }
        return;
    }
    // A real change replaces a film being previewed, so the preview goes before any draft is sent;
    // otherwise draftOperations() would still add the film's operations.
    setPreviewedFilm(std::nullopt);
    // Must be worked out before putValue() below, which adds these keys to the draft. It tells
    // whether an earlier step of the gesture is already drafted.
    const bool drafting = std::any_of(
        keys.begin(), keys.end(), [&](const Key& key) { return drafts_->draft().contains(key); });
    if (drafting || phase == ChangePhase::ongoing) {
        bool changed = false;
        for (std::size_t i = 0; i < changes.size(); ++i) {
            // The |= has no short circuit, so the remaining values are still stored after one has
            // reported a change.
            changed |= drafts_->putValue(keys[i], changes[i].value);
        }
        // The draft leaves before the views hear of it, so the renderer works
        // on the step while the inspector and the photo redraw.
        sendDraft();
        if (changed) drafts_->tell();
        if (drafting && phase == ChangePhase::ended) commitDrafts();
        return;
    }
    // A one-shot change: the local document shows it at once.
    if (document_) {
        // The edit is made on a copy and handed over through setDocument(). If the service refuses
        // the change, the reload that follows the queue's last edit replaces this local guess.
        v1::EditDocument edited = *document_;
        auto& adjustments = *edited.mutable_adjustments();
        for (const Change& change : changes) {
            const auto state = adjustments.find(change.adjustment);
            // An adjustment missing from the document is not created here, yet its operation is
            // still sent below and shows up with the reload.
            if (state == adjustments.end()) continue;
            (*state->second.mutable_parameters())[change.parameter] = change.value;
        }
        setDocument(std::move(edited));
    }
    std::vector<v1::Operation> operations;
    operations.reserve(changes.size());
    for (const Change& change : changes) operations.push_back(setParameterOperation(change));
    if (versionID_) runOperations(*versionID_, std::move(operations));
}

// Unlike a one-shot parameter change, this leaves the shown document alone; the new state appears
// when the document is reloaded after the edit.
void DevelopModel::setAdjustment(const std::string& adjustment, bool enabled) {
    if (!versionID_) return;
    v1::Operation operation;
    operation.mutable_set_enabled()->set_adjustment(adjustment);
    operation.mutable_set_enabled()->set_enabled(enabled);
    std::vector<v1::Operation> operations;
    operations.push_back(std::move(operation));
    runOperations(*versionID_, std::move(operations));
}

void DevelopModel::resetAdjustment(const std::string& adjustment) {
    if (!versionID_) return;
    v1::Operation operation;
    operation.mutable_reset_adjustment()->set_adjustment(adjustment);
    std::vector<v1::Operation> operations;
    operations.push_back(std::move(operation));
    runOperations(*versionID_, std::move(operations));
}

void DevelopModel::runOperations(const std::string& versionID,
                                 std::vector<v1::Operation> operations) {
    // The version id is captured by value, so the edit still addresses the version it was made on
    // if another photo is open by the time its turn comes.
    runEdit([versionID, operations = std::move(operations)](std::shared_ptr<PalomirHost> host,
                                                            std::uint32_t expected) {
        return applyOperations(std::move(host), versionID, operations, expected);
    });
}

// --- The live draft ----------------------------------------------------------------

std::vector<v1::Operation> DevelopModel::draftOperations() const {
    // The whole live state is rebuilt on each call, not just the latest step: crop first, then
    // masks, spots, parameters and lastly the previewed film. An empty result means there is
    // nothing live to show.
    std::vector<v1::Operation> operations = cropEditing_->draftOperations();
    // The maps are ordered by id, so masks and spots go in ascending order.
    for (const auto& [id, mask] : drafts_->draftMasks()) {
        v1::Operation operation;
        *operation.mutable_update_local_adjustment()->mutable_local_adjustment() = mask;
        operations.push_back(std::move(operation));
    }
    for (const auto& [id, spot] : drafts_->draftSpots()) {
        v1::Operation operation;
        *operation.mutable_update_retouch_spot()->mutable_spot() = spot;
        operations.push_back(std::move(operation));
    }
    for (const auto& [key, value] : drafts_->draft()) {
        operations.push_back(parameterOperation(key.adjustment, key.parameter, value));
    }
    if (drafts_->previewedFilm()) {
        std::vector<v1::Operation> film = FilmChoice::filmOperations(*drafts_->previewedFilm());
        operations.insert(operations.end(), std::make_move_iterator(film.begin()),
                          std::make_move_iterator(film.end()));
    }
    return operations;
}

void DevelopModel::askForFrame() {
    // The time is renewed on each request, while the flag is written only when it isn't already
    // set.
    viewport_->setAskedForFrame(clock_.now());
    if (!viewport_->awaitsFrame()) viewport_->setAwaitsFrame(true);
}

// Sends the complete current draft, even when it is empty: that is how a session holding a refused
// draft gets back to the plain document. An empty draft doesn't ask for a frame.
void DevelopModel::sendDraft() {
    std::vector<v1::Operation> operations = draftOperations();
    if (!operations.empty()) askForFrame();
    // The number goes up before it is noted and queued, so the crop angles and the queued draft
    // carry the same one. It rises even when no photo is open.
    viewport_->setDraftRequest(viewport_->draftRequest() + 1);
    cropFrameAngles_->noteDraft(viewport_->draftRequest());
    if (!work_) return;
    drafts_->queue(scope_, work_, std::move(operations), viewport_->draftRequest(),
                   [this](const std::shared_ptr<PhotoWork>& work) {
                       // The guides move with the straightened photo the draft shows.
                       if (work == work_ && tool_ == Tool::crop && !cropGuides_->guides().empty())
                           scope_.start(cropGuides_->refreshGuidePlaces());
                   });
}

// --- Commits ------------------------------------------------------------------------

void DevelopModel::commitDrafts() {
    // Without an open session there is nothing to commit against, so no edit is queued and the
    // draft stays as it is.
    if (!work_ || !work_->sessionID) return;
    // This copy fixes what is being committed. The completion settles exactly these values, even
    // if the drafts have moved on while the edit waited in the queue.
    CommittedDrafts committed = drafts_->committed();
    std::string session = *work_->sessionID;
    std::shared_ptr<TaskOutcome<void>> sending = work_->draftSending;
    QPointer<DevelopModel> self(this);
    runEdit(
        [session = std::move(session), sending = std::move(sending)](
            std::shared_ptr<PalomirHost> host, std::uint32_t expected) {
            return LiveDrafts::commit(std::move(host), session, sending, expected);
        },
        [self, committed = std::move(committed)](bool succeeded) {
            if (self) self->settleCommit(succeeded, committed);
        });
}

void DevelopModel::settleCommit(bool succeeded, const CommittedDrafts& committed) {
    // The values enter the document before their drafts are dropped. With 0 in the document and
    // 0.3 drafted, the opposite order would let value() fall back to 0 for a moment. After a
    // refusal nothing is written, but the drafts are dropped all the same, so value() returns to
    // what the document holds.
    if (succeeded && document_) {
        v1::EditDocument settled = *document_;
        committed.writeInto(settled);
        setDocument(std::move(settled));
    }
    // The mask display is refreshed after the masks are set, as every write of them does.
    drafts_->dropCommitted(committed, [this] { refreshMaskDisplay(); });
    // The session keeps its draft after a refused commit: sending what is left
    // (nothing clears it) makes the picture show what the document holds.
    if (!succeeded) sendDraft();
}

// --- The edit queue ------------------------------------------------------------------

void DevelopModel::runEdit(Edit edit, EditCompletion completion) {
    // With no photo open the edit is dropped, and its completion is never called.
    if (!work_) return;
    // Kept for the case where the photo has been left before this edit runs, when revision_ may
    // already belong to another photo.
    const std::uint32_t atCall = revision_;
    // Matched by the decrement in editTask(). reloadDocument() also reads this count, to discard
    // an answer that newer edits have overtaken.
    ++work_->waitingChanges;
    client::UnfinishedChanges::Mark mark = unfinished_.begin();
    askForFrame();
    std::shared_ptr<TaskOutcome<std::optional<std::uint32_t>>> previous = work_->changes;
    work_->changes = TaskOutcome<std::optional<std::uint32_t>>::start(
        scope_, editTask(work_, std::move(previous), atCall, std::move(edit), std::move(completion),
                         std::move(mark)));
}

Task<> DevelopModel::finishEdits(std::chrono::nanoseconds wait) {
    // The crop tool is left before the wait begins, so that edits queued by leaving it are already
    // among the unfinished ones.
    if (tool_ == Tool::crop) selectTool(Tool::edit);
    // Nothing of the model is touched after the wait, which may outlive it.
    co_await unfinished_.finish(clock_, wait);
}

Task<std::optional<std::uint32_t>> DevelopModel::editTask(
    std::shared_ptr<PhotoWork> work,
    std::shared_ptr<TaskOutcome<std::optional<std::uint32_t>>> previous,
    std::uint32_t revisionAtCall, Edit edit, EditCompletion completion,
    client::UnfinishedChanges::Mark mark) {
    std::optional<std::uint32_t> before;
    // Waits for the previous edit to end, including any reload it does. If that edit failed or was
    // refused, before stays empty.
    if (previous) {
        Result<std::optional<std::uint32_t>> ended = co_await previous->value();
        if (ended.ok()) before = ended.value();
    }
    // With revision_ at 7 and two edits queued, the first expects 7 and returns 8, so the second
    // expects 8. Had the first been refused, the second would fall back to revision_, still 7. If
    // the photo has been left, revision_ no longer describes it and the revision noted at the call
    // is used.
    const std::uint32_t expected = before ? *before : (work_ == work ? revision_ : revisionAtCall);
    Task<Result<std::uint32_t>> call = edit(host_, expected);
    Result<std::uint32_t> made = co_await std::move(call);
    if (!made.ok()) report(made.error());
    // The count and the mark are settled before the check for a changed photo, so an edit of a
    // photo already left still counts as finished. The count is taken from work, not work_,
    // because it belongs to the photo the edit was queued for.
    --work->waitingChanges;
    mark.end();
    const bool drained = work->waitingChanges == 0;
    if (work_ != work) {
        // The revision is still passed on, since further edits of the photo that was left may be
        // waiting for it. Its completion and reload are skipped: they would act on the photo now
        // shown.
        if (made.ok()) co_return made.value();
        co_return std::nullopt;
    }
    if (made.ok()) {
        if (made.value() != revision_) setRevision(made.value());
        if (drained) settleParts();
        // An unchanged revision, such as an undo with nothing to undo, means this edit gives no
        // new picture to wait for. While other edits are waiting the flag stays, as one of them
        // may still bring a frame.
        if (made.value() == expected && drained) viewport_->setAwaitsFrame(false);
    } else if (drained) {
        viewport_->setAwaitsFrame(false);
    }
    // Runs after the flag may have been cleared above: after a refused commit settleCommit() sends
    // the remaining draft, which can ask for a frame again, and clearing the flag later would lose
    // that request.
    if (completion) completion(made.ok());
    // Five edits in quick succession cause one reload, after the fifth. It also runs when the last
    // edit failed, which takes back a one-shot change already shown.
    if (drained) co_await reloadDocument();
    if (made.ok()) co_return made.value();
    co_return std::nullopt;
}

}  // namespace palomir::develop
