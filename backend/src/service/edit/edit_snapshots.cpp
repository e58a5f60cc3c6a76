/*
 * Serves the snapshot calls of EditService: create, list, rename, delete and restore. All five
 * take the open catalogue first and then parse the identifier from the request, and the first
 * failure goes back to the caller as it is. The stored work is done by the catalogue functions;
 * the methods here translate between them and the wire messages. Restoring differs from the
 * others: it needs an attribution and passes its result through report_commit, because it yields a
 * new revision of a version.
 */
#include "palomir/catalog/snapshots.hpp"
#include "palomir/catalog/versions.hpp"
#include "palomir/document/message.hpp"
#include "palomir/service/edit_service.hpp"
#include "palomir/v1/edit_service.pb.h"

namespace palomir::service::detail {
namespace {

// Refuses a rename to an empty name. The error points at the request's name field.
Error unnamed() {
    return invalid_argument("name", "a snapshot has a name", "an argument is not valid");
}

}  // namespace

// Shared by create and list, so both describe a snapshot alike. The numeric id travels as text: 42
// leaves as "42", and rename, delete and restore read that text back with parse_identifier.
v1::Snapshot snapshot_message(const catalog::Snapshot& snapshot) {
    v1::Snapshot message;
    message.set_snapshot_id(std::to_string(snapshot.id));
    message.set_version_id(snapshot.version_id.text());
    message.set_name(snapshot.name);
    message.set_revision(snapshot.revision);
    message.set_created_at(snapshot.created_at);
    return message;
}

Result<v1::CreateSnapshotResponse> EditService::create_snapshot(
    const v1::CreateSnapshotRequest& request) {
    Result<catalog::Catalog*> open = catalogs_.require_catalog();
    if (!open.ok()) return open.error();
    Result<std::int64_t> id = parse_identifier("version_id", request.version_id());
    if (!id.ok()) return id.error();
    // Revision 0 on the wire stands for "not given" and becomes an empty optional; revision 5 is
    // passed on as 5. The catalogue decides what an absent revision selects.
    Result<catalog::Snapshot> made = catalog::create_snapshot(
        *open.value(), catalog::VersionId(id.value()), request.name(),
        request.revision() == 0 ? std::nullopt : std::optional<std::uint32_t>(request.revision()));
    if (!made.ok()) return made.error();
    v1::CreateSnapshotResponse response;
    *response.mutable_snapshot() = snapshot_message(made.value());
    return response;
}

Result<v1::ListSnapshotsResponse> EditService::list_snapshots(
    const v1::ListSnapshotsRequest& request) {
    Result<catalog::Catalog*> open = catalogs_.require_catalog();
    if (!open.ok()) return open.error();
    Result<std::int64_t> id = parse_identifier("version_id", request.version_id());
    if (!id.ok()) return id.error();
    const catalog::VersionId version(id.value());
    // An unknown version is told apart from one without snapshots.
    if (Result<catalog::Version> found = catalog::find_version(*open.value(), version);
        !found.ok()) {
        return found.error();
    }
    // Only reached for a version that was found, so an empty result here is a valid answer and
    // gives a response without entries, not an error.
    Result<std::vector<catalog::Snapshot>> snapshots =
        catalog::snapshots_of(*open.value(), version);
    if (!snapshots.ok()) return snapshots.error();
    v1::ListSnapshotsResponse response;
    for (const catalog::Snapshot& snapshot : snapshots.value()) {
        *response.add_snapshots() = snapshot_message(snapshot);
    }
    return response;
}

Result<v1::RenameSnapshotResponse> EditService::rename_snapshot(
    const v1::RenameSnapshotRequest& request) {
    Result<catalog::Catalog*> open = catalogs_.require_catalog();
    if (!open.ok()) return open.error();
    Result<std::int64_t> id = parse_identifier("snapshot_id", request.snapshot_id());
    if (!id.ok()) return id.error();
    // The name first, also for an id that names no snapshot.
    if (request.name().empty()) return unnamed();
    // The status lives only inside the if statement. Success carries no data, so the reply is an
    // empty message.
    if (Status renamed = catalog::rename_snapshot(*open.value(), id.value(), request.name());
        !renamed.ok()) {
        return renamed.error();
    }
    return v1::RenameSnapshotResponse();
}

Result<v1::DeleteSnapshotResponse> EditService::delete_snapshot(
    const v1::DeleteSnapshotRequest& request) {
    Result<catalog::Catalog*> open = catalogs_.require_catalog();
    if (!open.ok()) return open.error();
    Result<std::int64_t> id = parse_identifier("snapshot_id", request.snapshot_id());
    if (!id.ok()) return id.error();
    if (Status deleted = catalog::delete_snapshot(*open.value(), id.value()); !deleted.ok()) {
        return deleted.error();
    }
    return v1::DeleteSnapshotResponse();
}

Result<v1::RestoreSnapshotResponse> EditService::restore_snapshot(
    const v1::RestoreSnapshotRequest& request) {
    Result<catalog::Catalog*> open = catalogs_.require_catalog();
    if (!open.ok()) return open.error();
    Result<std::int64_t> id = parse_identifier("snapshot_id", request.snapshot_id());
    if (!id.ok()) return id.error();
    // The actor is checked before anything is written, so a request with an unusable actor leaves
    // the version as it was.
    Result<document::Attribution> attribution =
        document::attribution_of(request.actor(), document::ChangeOrigin::direct);
    if (!attribution.ok()) return attribution.error();
    // The request names only the snapshot, while report_commit needs the version it belongs to.
    // The lookup supplies that version and also ends the call early when the snapshot can't be
    // read.
    Result<catalog::Snapshot> snapshot = catalog::snapshot(*open.value(), id.value());
    if (!snapshot.ok()) return snapshot.error();
    // The restore's result goes straight into report_commit, failed or not, and what comes back is
    // either the error or the revision for the reply. The expected revision is handed on unchanged
    // for the catalogue to judge. The history kind is revert, which sets this commit apart from an
    // ordinary change.
    Result<std::uint32_t> revision =
        report_commit(snapshot.value().version_id,
                      catalog::restore_snapshot(*open.value(), id.value(), attribution.value(),
                                                request.expected_revision()),
                      document::HistoryKind::revert, attribution.value());
    if (!revision.ok()) return revision.error();
    v1::RestoreSnapshotResponse response;
    response.set_revision(revision.value());
    return response;
}

}  // namespace palomir::service::detail
