// Whole steps of the open version's edit document (undo, redo, revert, reset
// all, restoring a snapshot) and the reload of the document after them.

#include <algorithm>
#include <utility>

#include "palomir/client/service_clients.hpp"
#include "palomir/develop/develop_model.hpp"

namespace palomir::develop {

namespace v1 = palomir::v1;
using client::PalomirHost;
using client::Result;
using client::Task;

namespace {

// Each step is packed as a function that takes the expected revision and is queued through
// runEdit(), so undo, redo, revert and restore take their turn among the parameter edits. The
// coroutines here make the service call and return the resulting revision, from which the next
// queued edit continues. None of them changes the shown document: the queue calls reloadDocument()
// once its last edit has ended, and that brings in the new document and revision.
enum class Step { undo, redo };

// Nothing to undo (or redo) answers NOT_FOUND: the revision stays as it is.
Task<Result<std::uint32_t>> stepEdit(std::shared_ptr<PalomirHost> host, std::string versionID,
                                     Step step, std::uint32_t expected) {
    const client::EditServiceClient edits(std::move(host));
    std::optional<Result<std::uint32_t>> made;
    if (step == Step::undo) {
        v1::UndoRequest request;
        request.set_version_id(versionID);
        request.set_actor(v1::ACTOR_USER);
        request.set_expected_revision(expected);
        Result<v1::UndoResponse> answer = co_await edits.undo(request);
        made = answer.ok() ? Result<std::uint32_t>(answer.value().revision())
                           : Result<std::uint32_t>(answer.error());
    } else {
        v1::RedoRequest request;
        request.set_version_id(versionID);
        request.set_actor(v1::ACTOR_USER);
        request.set_expected_revision(expected);
        Result<v1::RedoResponse> answer = co_await edits.redo(request);
        made = answer.ok() ? Result<std::uint32_t>(answer.value().revision())
                           : Result<std::uint32_t>(answer.error());
    }
    // Returning the expected revision turns this case into a success without change: no error is
    // reported, the next queued edit continues from the same revision, and editTask() sees that no
    // new frame is due.
    if (!made->ok() && made->error().code == v1::ERROR_CODE_NOT_FOUND) co_return expected;
    co_return std::move(*made);
}

// Two revisions travel in the request: the one to go back to and the one the version is expected
// to be at. Reverting to 3 while at 8 sends revision 3 and expected revision 8.
Task<Result<std::uint32_t>> revertEdit(std::shared_ptr<PalomirHost> host, std::string versionID,
                                       std::uint32_t revision, std::uint32_t expected) {
    v1::RevertToRevisionRequest request;
    request.set_version_id(versionID);
    request.set_revision(revision);
    request.set_actor(v1::ACTOR_USER);
    request.set_expected_revision(expected);
    const client::EditServiceClient edits(std::move(host));
    Result<v1::RevertToRevisionResponse> answer = co_await edits.revertToRevision(request);
    if (!answer.ok()) co_return answer.error();
    co_return answer.value().revision();
}

// Only the snapshot's id is sent with the expected revision; no version id goes into the request.
Task<Result<std::uint32_t>> restoreEdit(std::shared_ptr<PalomirHost> host, std::string snapshotID,
                                        std::uint32_t expected) {
    v1::RestoreSnapshotRequest request;
    request.set_snapshot_id(snapshotID);
    request.set_actor(v1::ACTOR_USER);
    request.set_expected_revision(expected);
    const client::EditServiceClient edits(std::move(host));
    Result<v1::RestoreSnapshotResponse> answer = co_await edits.restoreSnapshot(request);
    if (!answer.ok()) co_return answer.error();
    co_return answer.value().revision();
}

}  // namespace

// --- Queued steps ---------------------------------------------------------------------

void DevelopModel::undo() {
    if (!versionID_) return;
    // The id is copied now, so the step applies to the version open at the call even if its turn
    // comes after another one has been opened.
    runEdit([id = *versionID_](std::shared_ptr<PalomirHost> host, std::uint32_t expected) {
        return stepEdit(std::move(host), id, Step::undo, expected);
    });
}

void DevelopModel::redo() {
    if (!versionID_) return;
    runEdit([id = *versionID_](std::shared_ptr<PalomirHost> host, std::uint32_t expected) {
        return stepEdit(std::move(host), id, Step::redo, expected);
    });
}

void DevelopModel::revert(std::uint32_t revision) {
    if (!versionID_) return;
    runEdit(
        [id = *versionID_, revision](std::shared_ptr<PalomirHost> host, std::uint32_t expected) {
            return revertEdit(std::move(host), id, revision, expected);
        });
}

// Builds one reset for each adjustment in the document, whether enabled or not. Without a document
// the list is empty.
std::vector<v1::Operation> DevelopModel::resetAllOperations() const {
    std::vector<v1::Operation> operations;
    if (!document_) return operations;
    // The document's map has no order of its own.
    std::vector<std::string> ids;
    for (const auto& [id, state] : document_->adjustments()) ids.push_back(id);
    // Sorting gives the same document the same sequence of operations each time.
    std::sort(ids.begin(), ids.end());
    for (const std::string& id : ids) {
        v1::Operation operation;
        operation.mutable_reset_adjustment()->set_adjustment(id);
        operations.push_back(std::move(operation));
    }
    return operations;
}

void DevelopModel::resetAll() {
    if (!versionID_) return;
    std::vector<v1::Operation> operations = resetAllOperations();
    // With nothing to reset, no empty edit enters the queue, so no frame is awaited and no reload
    // follows.
    if (operations.empty()) return;
    runOperations(*versionID_, std::move(operations));
}

void DevelopModel::restoreSnapshot(const v1::Snapshot& snapshot) {
    // There is no check for an open version here; runEdit() itself does nothing when no photo is
    // open.
    runEdit(
        [id = snapshot.snapshot_id()](std::shared_ptr<PalomirHost> host, std::uint32_t expected) {
            return restoreEdit(std::move(host), id, expected);
        });
}

// --- The document and the history -----------------------------------------------------

Task<> DevelopModel::reloadDocument() {
    if (!versionID_) co_return;
    // A copy, because versionID_ may change while the answer is on its way; the comparison after
    // the wait needs the id that was asked for.
    const std::string requested = *versionID_;
    v1::GetDocumentRequest request;
    request.set_version_id(requested);
    const client::EditServiceClient edits(host_);
    Result<v1::GetDocumentResponse> answer = co_await edits.getDocument(request);
    // After a failure the shown document and its revision stay as they were.
    if (!answer.ok()) {
        report(answer.error());
        co_return;
    }
    // The answer belongs to a version that is no longer open, and storing it would put one photo's
    // edits on another.
    if (versionID_ != requested) co_return;
    // Edits made while the document was on its way hold their changes in the
    // shown document; the older answer would take them back until their own
    // reload. The last of them reloads once it has landed.
    if (work_ && work_->waitingChanges > 0) co_return;
    setDocument(answer.value().document());
    // The revision is taken from the same answer as the document, so the two match and the next
    // edit that starts from revision_ expects what is shown.
    if (answer.value().revision() != revision_) setRevision(answer.value().revision());
    settleParts();
    cropEditing_->reloadCrop();
    // The history is fetched again only if it has been loaded before; otherwise a reload doesn't
    // cause that extra request.
    if (history_->history()) history_->loadHistory();
}

}  // namespace palomir::develop
