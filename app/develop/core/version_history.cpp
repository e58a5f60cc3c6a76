// The open version's history as last read, and its snapshots.
#include "palomir/develop/version_history.hpp"

#include <google/protobuf/util/message_differencer.h>

#include <utility>

#include "palomir/client/service_clients.hpp"

namespace palomir::develop {

namespace v1 = palomir::v1;
using client::Result;
using client::Task;

VersionHistory::VersionHistory(std::shared_ptr<client::PalomirHost> host, Reporter report,
                               client::TaskScope& scope, OpenVersion version)
    : host_(std::move(host)),
      report_(std::move(report)),
      scope_(scope),
      version_(std::move(version)) {}

VersionHistory::~VersionHistory() = default;

void VersionHistory::setHistory(std::optional<palomir::v1::GetHistoryResponse> history) {
    // Both sides are known to hold a value, or both to be empty, before either is dereferenced. An
    // equal answer emits nothing, so views are not redrawn for it.
    const bool same =
        history_.has_value() == history.has_value() &&
        (!history_ || google::protobuf::util::MessageDifferencer::Equals(*history_, *history));
    if (same) return;
    history_ = std::move(history);
    emit historyChanged();
}

void VersionHistory::loadHistory() {
    const std::optional<std::string> versionID = version_();
    // Without an open version nothing is asked and the history last read stays.
    if (!versionID) return;
    scope_.start(historyTask(*versionID));
}

// Takes the id by value: the coroutine outlives the call in loadHistory, and a reference to that
// function's local would dangle after the first suspension.
Task<> VersionHistory::historyTask(std::string versionID) {
    v1::GetHistoryRequest request;
    request.set_version_id(versionID);
    request.set_include_documents(false);
    const client::EditServiceClient edits(host_);
    Result<v1::GetHistoryResponse> answer = co_await edits.getHistory(request);
    if (!answer.ok()) {
        // A failure is reported and leaves the earlier history in place.
        report_(answer.error());
        co_return;
    }
    // Another version may have been opened during the wait, and this answer would then show the
    // wrong history.
    if (version_() != versionID) co_return;
    setHistory(std::move(answer.value()));
}

// An empty list can mean no open version, no snapshots or a failed request; of these, the failure
// is also reported.
Task<std::vector<v1::Snapshot>> VersionHistory::listSnapshots() {
    std::vector<v1::Snapshot> snapshots;
    const std::optional<std::string> versionID = version_();
    if (!versionID) co_return snapshots;
    v1::ListSnapshotsRequest request;
    request.set_version_id(*versionID);
    const client::EditServiceClient edits(host_);
    Result<v1::ListSnapshotsResponse> answer = co_await edits.listSnapshots(request);
    if (!answer.ok()) {
        report_(answer.error());
        co_return snapshots;
    }
    snapshots.assign(answer.value().snapshots().begin(), answer.value().snapshots().end());
    co_return snapshots;
}

// Success is silent and changes nothing held here, so a list of snapshots on show has to be read
// again with listSnapshots(). The same holds for deleteSnapshot().
Task<> VersionHistory::createSnapshot(std::string name) {
    const std::optional<std::string> versionID = version_();
    if (!versionID) co_return;
    v1::CreateSnapshotRequest request;
    request.set_version_id(*versionID);
    request.set_name(name);
    // 0 names the version's current revision.
    request.set_revision(0);
    const client::EditServiceClient edits(host_);
    Result<v1::CreateSnapshotResponse> answer = co_await edits.createSnapshot(request);
    if (!answer.ok()) report_(answer.error());
}

// Goes by the snapshot's own id, so it does not depend on which version is open.
Task<> VersionHistory::deleteSnapshot(v1::Snapshot snapshot) {
    v1::DeleteSnapshotRequest request;
    request.set_snapshot_id(snapshot.snapshot_id());
    const client::EditServiceClient edits(host_);
    Result<v1::DeleteSnapshotResponse> answer = co_await edits.deleteSnapshot(request);
    if (!answer.ok()) report_(answer.error());
}

}  // namespace palomir::develop
