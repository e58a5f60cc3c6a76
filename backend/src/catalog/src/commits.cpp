// Commits: the revision check, the application of operations and the writing
// of a new revision with its history row.

#include <utility>

#include "palomir/catalog/catalog_settings.hpp"
#include "palomir/catalog/edits.hpp"
#include "palomir/catalog/history_listing.hpp"
#include "palomir/catalog/history_rows.hpp"
#include "palomir/catalog/history_trimming.hpp"
#include "palomir/catalog/rows.hpp"
#include "palomir/document/difference.hpp"
#include "palomir/document/json.hpp"

namespace palomir::catalog {
namespace {

// Trimming waits until this many revisions are removable, so that a long
// history is trimmed once per run of commits rather than at every one.
constexpr std::uint32_t k_trim_batch = 16;

}  // namespace

// The caller names the revision its operations were made against. If that is 7 and the version is
// at 7, the commit makes revision 8; a second caller who also expected 7 then gets
// revision_conflict and has to start from 8.
Result<Commit> commit_operations(Catalog& catalog, VersionId version,
                                 std::span<const document::Operation> operations,
                                 const document::Attribution& attribution,
                                 std::uint32_t expected_revision,
                                 std::optional<JobRecordId> batch) {
    if (operations.empty()) {
        return invalid_argument("operations", "a commit changes something",
                                "an argument is not valid");
    }
    detail::Connection& connection = catalog.connection();
    // The read, the revision check and the write share this transaction, so that the revision
    // checked is the one replaced. Each early return below leaves without a commit.
    Result<detail::Transaction> transaction = connection.begin();
    if (!transaction.ok()) return std::move(transaction).error();
    Result<detail::VersionRow> row = detail::read_version(connection, version);
    if (!row.ok()) return std::move(row).error();
    if (Status current = detail::check_revision(*row, expected_revision); !current.ok()) {
        return std::move(current).error();
    }
    Result<document::EditDocument> current = document::document_from_json(row->document);
    if (!current.ok()) return std::move(current).error();
    // The document as it was at revision 1. Applying the operations needs it, and write_revision
    // measures the edit categories against it.
    Result<document::EditDocument> creation = detail::creation_document(connection, version);
    if (!creation.ok()) return std::move(creation).error();
    Result<document::EditDocument> changed =
        document::apply_operations(*current, operations, *creation);
    if (!changed.ok()) return std::move(changed).error();

    // A plain change has no source version or revision, so both from_ fields stay empty.
    const detail::NewRevision revision{
        .document = std::move(changed).value(),
        .operations = operations,
        .attribution = attribution,
        .kind = document::HistoryKind::change,
        .action_key = document::history_label_key(operations),
        .from_version_id = VersionId(),
        .from_revision = std::nullopt,
        .batch = batch,
    };
    Result<Commit> commit = detail::write_revision(connection, version, row->revision,
                                                   row->document, *creation, revision);
    if (!commit.ok()) return commit;
    // The new revision is reported only once this has succeeded.
    if (Status committed = transaction->commit(); !committed.ok()) {
        return std::move(committed).error();
    }
    return commit;
}

namespace detail {

// Runs inside the caller's transaction and neither begins nor commits one. The caller must have
// checked current_revision, because the update below does not test it again. The new document goes
// into the version's row and into a history row, which have to agree on revision, text and time.
Result<Commit> write_revision(Connection& connection, VersionId version,
                              std::uint32_t current_revision, std::string_view current_document,
                              const document::EditDocument& creation, const NewRevision& revision) {
    // Document and operations are both turned into text before the first write, so a failure there
    // has touched no row.
    Result<std::string> text = document::document_json(revision.document);
    if (!text.ok()) return std::move(text).error();
    Result<std::string> operations = document::operations_json(revision.operations);
    if (!operations.ok()) return std::move(operations).error();
    // Compared with the creation document, not with the previous revision: a commit that takes
    // back earlier edits can therefore leave no category, which stores 0 in edited.
    std::set<adjustments::BadgeCategory> categories =
        document::edit_categories(revision.document, creation);
    const std::int64_t bits = bits_of_categories(categories);
    // One timestamp serves both rows. It is moved into the history row only after the update has
    // used it.
    std::string time = timestamp_now();
    const std::uint32_t next = current_revision + 1;

    const Status updated = connection.run(
        "UPDATE versions SET revision = ?, document = ?, edited = ?, edit_categories = ?,"
        " edited_at = ? WHERE id = ?",
        {std::int64_t{next}, text_parameter(*text), std::int64_t{bits != 0 ? 1 : 0}, bits,
         text_parameter(time), version.value()});
    if (!updated.ok()) return updated.error();

    const HistoryRow row{
        .revision = next,
        .kind = revision.kind,
        .attribution = revision.attribution,
        .committed_at = std::move(time),
        .operations = std::move(operations).value(),
        .document = *text,
        .action_key = revision.action_key,
        .from_version_id = revision.from_version_id,
        .from_revision = revision.from_revision,
        .batch_job_id = revision.batch,
    };
    // Receives the replaced document as well as the new one, so current_document must still be the
    // text from before the update.
    const Status recorded =
        insert_history_row(connection, version, row, revision.document, current_document);
    if (!recorded.ok()) return recorded.error();

    // The limit is read afresh at each commit, so a changed setting applies from the next one.
    // Trimming comes after the new history row is in place, and its failure fails the whole
    // commit.
    Result<std::uint32_t> steps = setting_steps(connection);
    if (!steps.ok()) return std::move(steps).error();
    const Status trimmed = trim_history(connection, version, next, *steps, k_trim_batch);
    if (!trimmed.ok()) return trimmed.error();
    return Commit{
        .revision = next,
        .document = std::move(text).value(),
        .categories = std::move(categories),
    };
}

// Demands equality, so an expected revision above the current one is a conflict too. Both numbers
// go into the error so that the caller can see how far apart they are.
Status check_revision(const VersionRow& version, std::uint32_t expected_revision) {
    if (version.revision == expected_revision) return {};
    return Error(ErrorCode::revision_conflict, "the version was changed by someone else")
        .with_detail("expected", std::int64_t{expected_revision})
        .with_detail("current", std::int64_t{version.revision});
}

// Depends on revision 1 staying in the history: trimming must keep it, or later commits to the
// version would fail here.
Result<document::EditDocument> creation_document(Connection& connection, VersionId version) {
    Result<std::string> text = history_document(connection, version, 1);
    if (!text.ok()) return std::move(text).error();
    return document::document_from_json(*text);
}

}  // namespace detail

}  // namespace palomir::catalog
