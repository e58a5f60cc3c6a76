#pragma once

// The edit methods: a version's edit document, changes to it under an
// expected-revision check, and the extract of its settings that copying,
// syncing and presets build on. The catalog stores the documents and their
// history; every stored revision is reported to the clients and the render
// sessions through the version commits.
//
// Threads: the host thread only; no state of its own.

#include <cstdint>
#include <string>
#include <string_view>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/edits.hpp"
#include "palomir/catalog/identifier.hpp"
#include "palomir/catalog/snapshots.hpp"
#include "palomir/document/document.hpp"
#include "palomir/document/history.hpp"
#include "palomir/document/operation.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/service/catalog_service.hpp"
#include "palomir/service/version_commits.hpp"

namespace palomir::v1 {
class ApplyOperationsRequest;
class ApplyOperationsResponse;
class AssetSelector;
class CopySettingsRequest;
class CopySettingsResponse;
class CreateSnapshotRequest;
class CreateSnapshotResponse;
class DeleteSnapshotRequest;
class DeleteSnapshotResponse;
class GetDocumentRequest;
class GetDocumentResponse;
class GetHistoryRequest;
class GetHistoryResponse;
class ListSnapshotsRequest;
class ListSnapshotsResponse;
class PasteSettingsRequest;
class PasteSettingsResponse;
class RedoRequest;
class RedoResponse;
class RenameSnapshotRequest;
class RenameSnapshotResponse;
class ResetSettingsRequest;
class ResetSettingsResponse;
class RestoreSnapshotRequest;
class RestoreSnapshotResponse;
class RevertToRevisionRequest;
class RevertToRevisionResponse;
class SyncSettingsRequest;
class SyncSettingsResponse;
class UndoBatchRequest;
class UndoBatchResponse;
class UndoRequest;
class UndoResponse;
enum Actor : int;
class SettingsSelection;
class Snapshot;
}  // namespace palomir::v1

namespace palomir::service::detail {

class EditService {
  public:
    EditService(CatalogService& catalogs, VersionCommits& commits);

    // The version's current document and revision.
    Result<v1::GetDocumentResponse> get_document(const v1::GetDocumentRequest& request);
    // Applies the operations as the version's next revision when it is still
    // at `expected_revision`; the new revision. Errors, in this order: no
    // catalog; "version_id"; the first operation that does not convert;
    // "operations" when there is none; the actor; the catalog's (not found,
    // REVISION_CONFLICT, an operation that does not apply).
    Result<v1::ApplyOperationsResponse> apply_operations(const v1::ApplyOperationsRequest& request);

    // Move the version through its history: each stores a new revision with
    // an earlier revision's document. Errors: as apply_operations; NOT_FOUND
    // (entity "revision") when there is nothing to undo or redo, or the
    // revision is not in the history.
    Result<v1::UndoResponse> undo(const v1::UndoRequest& request);
    Result<v1::RedoResponse> redo(const v1::RedoRequest& request);
    Result<v1::RevertToRevisionResponse> revert_to_revision(
        const v1::RevertToRevisionRequest& request);
    // Every stored row, the undo and redo positions and the history-step setting.
    Result<v1::GetHistoryResponse> get_history(const v1::GetHistoryRequest& request);

    // Snapshots name revisions; restoring one reverts its version to it.
    // Errors: "version_id" or "snapshot_id"; "name" for an empty name;
    // NOT_FOUND for a version, revision or snapshot the catalog lacks; as
    // revert_to_revision for restoring.
    Result<v1::CreateSnapshotResponse> create_snapshot(const v1::CreateSnapshotRequest& request);
    Result<v1::ListSnapshotsResponse> list_snapshots(const v1::ListSnapshotsRequest& request);
    Result<v1::RenameSnapshotResponse> rename_snapshot(const v1::RenameSnapshotRequest& request);
    Result<v1::DeleteSnapshotResponse> delete_snapshot(const v1::DeleteSnapshotRequest& request);
    Result<v1::RestoreSnapshotResponse> restore_snapshot(const v1::RestoreSnapshotRequest& request);

    // The named settings of the version (every presettable adjustment when
    // none is named); with `changed_only`, only those that differ from the
    // version's first revision.
    Result<document::Settings> settings_of_version(std::string_view version_id,
                                                   const v1::SettingsSelection& selection,
                                                   bool changed_only);

    // Settings across versions. Copying only reads; the others answer with
    // the id of a job that commits one revision per version, each linked to
    // the job as its batch. Errors: as settings_of_version (copy, sync);
    // the settings, policy and actor checks; the selector's; for undo_batch
    // "job_id" and no_such_job.
    Result<v1::CopySettingsResponse> copy_settings(const v1::CopySettingsRequest& request);
    Result<v1::PasteSettingsResponse> paste_settings(const v1::PasteSettingsRequest& request);
    Result<v1::SyncSettingsResponse> sync_settings(const v1::SyncSettingsRequest& request);
    Result<v1::ResetSettingsResponse> reset_settings(const v1::ResetSettingsRequest& request);
    Result<v1::UndoBatchResponse> undo_batch(const v1::UndoBatchRequest& request);

    // Starts a job applying `settings` to every version of the selector but
    // `source` (0: none); the job id text. Errors, in this order:
    // INVALID_ARGUMENT "settings" when they hold nothing, before the catalog
    // is looked at; the selector's.
    Result<std::string> start_settings_job(std::string type, document::ApplySettings settings,
                                           const v1::AssetSelector& selector,
                                           const document::Attribution& attribution,
                                           catalog::VersionId source);

    // Reports a stored revision; gives it, or the catalog's error unchanged.
    Result<std::uint32_t> report_commit(catalog::VersionId version,
                                        const Result<catalog::Commit>& commit,
                                        document::HistoryKind kind,
                                        const document::Attribution& attribution);

  private:
    // An undo or a redo (by `kind`); the new revision.
    Result<std::uint32_t> step(std::string_view version_id, v1::Actor actor,
                               std::uint32_t expected_revision, document::HistoryKind kind);

    CatalogService& catalogs_;
    VersionCommits& commits_;
};

// The wire form of a snapshot.
v1::Snapshot snapshot_message(const catalog::Snapshot& snapshot);

// An identifier of a catalog row: wholly a signed 64-bit decimal number above
// 0. Errors: INVALID_ARGUMENT under `field`, reason "it is no identifier".
Result<std::int64_t> parse_identifier(std::string_view field, std::string_view text);

}  // namespace palomir::service::detail
