#pragma once

// Changes of a version's edit document. Every change is a commit: a new
// revision of the version (the version row's revision, document and summary
// of its edits) and one history row, written together in one transaction.
// Undo, redo and revert commit the document of an earlier revision again, so a
// version's revision only grows; the undo position is replayed from the kinds
// of the history rows every time it is asked for, never stored.
//
// Free functions on the caller's catalog handle and thread. Each write runs
// in one transaction behind the catalog's write gate and checks, inside it,
// that the version is still at the revision the caller expects. Those in
// detail take the connection and run inside the caller's transaction.

#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/adjustments/descriptor.hpp"
#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/connection.hpp"
#include "palomir/catalog/identifier.hpp"
#include "palomir/catalog/versions.hpp"
#include "palomir/document/document.hpp"
#include "palomir/document/history.hpp"
#include "palomir/document/operation.hpp"
#include "palomir/foundation/error.hpp"

namespace palomir::catalog {

// A revision that was written.
struct Commit {
    std::uint32_t revision = 0;
    std::string document;  // JSON written to the version row
    // What the document changes against the version's document at revision 1;
    // the version counts as edited exactly when this is not empty.
    std::set<adjustments::BadgeCategory> categories;

    friend bool operator==(const Commit&, const Commit&) = default;
};

// Applies `operations` to the version's current document and writes the
// result as its next revision (kind change). INVALID_ARGUMENT (argument
// "operations") for an empty list, before anything is read; NOT_FOUND (entity
// "version"); REVISION_CONFLICT "the version was changed by someone else"
// (details "expected", "current") when the version is no longer at
// `expected_revision`; the error of the first operation that does not apply.
// On any failure nothing is written.
Result<Commit> commit_operations(Catalog& catalog, VersionId version,
                                 std::span<const document::Operation> operations,
                                 const document::Attribution& attribution,
                                 std::uint32_t expected_revision,
                                 std::optional<JobRecordId> batch = std::nullopt);

// Commit the document of the undo (redo) target again. NOT_FOUND (entity
// "revision", detail "reason") when there is nothing to undo (redo).
Result<Commit> undo(Catalog& catalog, VersionId version, const document::Attribution& attribution,
                    std::uint32_t expected_revision);
Result<Commit> redo(Catalog& catalog, VersionId version, const document::Attribution& attribution,
                    std::uint32_t expected_revision);

// Commits the document of any revision the history still holds again, the
// current one and revision 1 included; NOT_FOUND for one it no longer holds.
Result<Commit> revert_to_revision(Catalog& catalog, VersionId version, std::uint32_t revision,
                                  const document::Attribution& attribution,
                                  std::uint32_t expected_revision,
                                  std::optional<JobRecordId> batch = std::nullopt);

// Brings the version back to the state it was created with: the whole
// document without a selection, else the selected adjustments (ids as
// document::settings_of reads them; an empty list selects every presettable
// adjustment). Nothing when nothing differs; then nothing is written.
Result<std::optional<Commit>> reset_settings(
    Catalog& catalog, VersionId version, const std::optional<std::vector<std::string>>& selection,
    const document::Attribution& attribution, std::optional<JobRecordId> batch = std::nullopt);

// Undoes the batch job's change of one version, when that change is still the
// version's newest revision. NOT_FOUND (entity "revision", detail "batch")
// when the batch never changed the version; REVISION_CONFLICT "the version
// was changed after the batch" (details "expected", "current") when it has
// moved on since.
Result<Commit> undo_batch(Catalog& catalog, VersionId version, JobRecordId batch,
                          document::Actor actor);

// The versions a batch job changed, ascending.
Result<std::vector<VersionId>> versions_of_batch(Catalog& catalog, JobRecordId batch);

// The revisions an undo and a redo would commit again. NOT_FOUND (entity
// "version") for a version the catalog does not hold.
Result<document::UndoState> undo_state(Catalog& catalog, VersionId version);

// The document text at a revision the history still holds.
Result<std::string> document_at(Catalog& catalog, VersionId version, std::uint32_t revision);

namespace detail {

// What write_revision stores.
struct NewRevision {
    document::EditDocument document;
    std::span<const document::Operation> operations;  // empty for anything but a change
    document::Attribution attribution;
    document::HistoryKind kind = document::HistoryKind::change;
    std::string action_key;
    VersionId from_version_id;  // 0 for none
    std::optional<std::uint32_t> from_revision;
    std::optional<JobRecordId> batch;
};

// Writes `revision` as revision `current_revision` + 1: the version row, the
// history row packed against `current_document` (the text the version row
// holds now), and the trim of the history to the catalog's number of steps
// once 16 revisions are removable. The categories are computed against
// `creation`, the version's document at revision 1.
Result<Commit> write_revision(Connection& connection, VersionId version,
                              std::uint32_t current_revision, std::string_view current_document,
                              const document::EditDocument& creation, const NewRevision& revision);

// REVISION_CONFLICT "the version was changed by someone else" unless the
// version is at `expected_revision`.
Status check_revision(const VersionRow& version, std::uint32_t expected_revision);

// The version's document at revision 1, decoded.
Result<document::EditDocument> creation_document(Connection& connection, VersionId version);

// The undo state replayed from the kinds of the version's history rows.
Result<document::UndoState> read_undo_state(Connection& connection, VersionId version);

}  // namespace detail

}  // namespace palomir::catalog
