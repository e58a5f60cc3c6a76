// Undo, redo, revert and reset: each commits the document of an earlier
// revision again as a new revision; nothing is rewound.

#include <utility>

#include "palomir/catalog/edits.hpp"
#include "palomir/catalog/history_rows.hpp"
#include "palomir/catalog/rows.hpp"
#include "palomir/document/json.hpp"

namespace palomir::catalog {
namespace {

// How one of the steps here records itself.
struct Step {
    // read_undo_state reads this kind back from the history table and hands it to the replay, so
    // undo, redo and revert each need their own value here.
    document::HistoryKind kind;
    // Views the string literals below, which outlive every Step; commit_again copies it into the
    // revision it writes.
    std::string_view action_key;
};

constexpr Step k_undo{document::HistoryKind::undo, "history.undo"};
constexpr Step k_redo{document::HistoryKind::redo, "history.redo"};
constexpr Step k_revert{document::HistoryKind::revert, "history.revert"};

// Uses the same error as a missing revision and puts the cause in the "reason" detail, which is
// where a caller can tell the two refusals of undo_or_redo apart.
Error no_step_error(std::string_view reason) {
    return detail::no_such_entry("revision").with_detail("reason", std::string(reason));
}

// Inside the caller's transaction: writes the document of `target` as the
// version's next revision.
Result<Commit> commit_again(detail::Connection& connection, VersionId version,
                            const detail::VersionRow& row, std::uint32_t target, const Step& step,
                            const document::Attribution& attribution,
                            std::optional<JobRecordId> batch) {
    // All three documents are read and checked before write_revision runs, so a target that cannot
    // be read or parsed fails with nothing written by this function.
    Result<std::string> text = detail::history_document(connection, version, target);
    if (!text.ok()) return std::move(text).error();
    Result<document::EditDocument> earlier = document::document_from_json(*text);
    if (!earlier.ok()) return std::move(earlier).error();
    Result<document::EditDocument> creation = detail::creation_document(connection, version);
    if (!creation.ok()) return std::move(creation).error();
    // The operations stay empty because the new document is given whole rather than as a change to
    // the current one. What the step went back to is kept in from_revision instead: undoing from
    // revision 5 to revision 3 writes revision 6 with the document of 3 and from_revision 3.
    const detail::NewRevision revision{
        .document = std::move(earlier).value(),
        .operations = {},
        .attribution = attribution,
        .kind = step.kind,
        .action_key = std::string(step.action_key),
        .from_version_id = version,
        .from_revision = target,
        .batch = batch,
    };
    // The row must have been read in the caller's open transaction: its revision and document
    // stand for the state that this write follows.
    return detail::write_revision(connection, version, row.revision, row.document, *creation,
                                  revision);
}

// Undo (`forward` false) or redo.
Result<Commit> undo_or_redo(Catalog& catalog, VersionId version,
                            const document::Attribution& attribution,
                            std::uint32_t expected_revision, bool forward) {
    detail::Connection& connection = catalog.connection();
    // Opened before the first read, so that the revision check, the replay of the history and the
    // write all belong to one transaction. The error returns below leave without calling commit().
    Result<detail::Transaction> transaction = connection.begin();
    if (!transaction.ok()) return std::move(transaction).error();
    Result<detail::VersionRow> row = detail::read_version(connection, version);
    if (!row.ok()) return std::move(row).error();
    // Stops a caller who decided on an older state: the step to take depends on the history as it
    // stands, so it is chosen after this check.
    if (Status current = detail::check_revision(*row, expected_revision); !current.ok()) {
        return std::move(current).error();
    }
    Result<document::UndoState> state = detail::read_undo_state(connection, version);
    if (!state.ok()) return std::move(state).error();
    // An empty target is an ordinary outcome, not a failed read: there is simply no step in that
    // direction, and the error below says which one was asked for.
    const std::optional<std::uint32_t> target =
        forward ? state->redo_revision : state->undo_revision;
    if (!target) {
        return no_step_error(forward ? "nothing was undone"
                                     : "the document is at the state it was created with");
    }
    // No batch is passed, so the new history row does not count as the batch's own work, even when
    // undo_batch asked for it. The batch lookups further down select rows by that id.
    Result<Commit> commit = commit_again(connection, version, *row, *target,
                                         forward ? k_redo : k_undo, attribution, std::nullopt);
    if (!commit.ok()) return commit;
    // The Commit is handed out after the transaction has ended well; a failed commit returns the
    // error in its place.
    if (Status committed = transaction->commit(); !committed.ok()) {
        return std::move(committed).error();
    }
    return commit;
}

}  // namespace

// The caller passes the revision it last saw. If the version has moved on since, the call fails
// instead of undoing a change the caller does not know of.
Result<Commit> undo(Catalog& catalog, VersionId version, const document::Attribution& attribution,
                    std::uint32_t expected_revision) {
    return undo_or_redo(catalog, version, attribution, expected_revision, false);
}

// Fails with the reason "nothing was undone" when the replayed history offers no redo target.
Result<Commit> redo(Catalog& catalog, VersionId version, const document::Attribution& attribution,
                    std::uint32_t expected_revision) {
    return undo_or_redo(catalog, version, attribution, expected_revision, true);
}

// Goes to a revision named by the caller, where undo and redo take theirs from the replayed
// history. Revision 1 is the document the version was created with, which is how reset_settings
// uses this.
Result<Commit> revert_to_revision(Catalog& catalog, VersionId version, std::uint32_t revision,
                                  const document::Attribution& attribution,
                                  std::uint32_t expected_revision,
                                  std::optional<JobRecordId> batch) {
    detail::Connection& connection = catalog.connection();
    Result<detail::Transaction> transaction = connection.begin();
    if (!transaction.ok()) return std::move(transaction).error();
    Result<detail::VersionRow> row = detail::read_version(connection, version);
    if (!row.ok()) return std::move(row).error();
    if (Status current = detail::check_revision(*row, expected_revision); !current.ok()) {
        return std::move(current).error();
    }
    // Not used, but a history that does not replay is not written to.
    Result<document::UndoState> state = detail::read_undo_state(connection, version);
    if (!state.ok()) return std::move(state).error();
    // The batch is passed on here, unlike in undo and redo, so a revert made by a batch job can be
    // found again by undo_batch and versions_of_batch.
    Result<Commit> commit =
        commit_again(connection, version, *row, revision, k_revert, attribution, batch);
    if (!commit.ok()) return commit;
    if (Status committed = transaction->commit(); !committed.ok()) {
        return std::move(committed).error();
    }
    return commit;
}

// Returns an empty optional when the settings in question already equal those at creation, so a
// reset without effect adds no revision. With a selection, only the named settings go back, as an
// ordinary operation; without one, the whole document goes back through a revert to revision 1.
Result<std::optional<Commit>> reset_settings(
    Catalog& catalog, VersionId version, const std::optional<std::vector<std::string>>& selection,
    const document::Attribution& attribution, std::optional<JobRecordId> batch) {
    // Read outside a transaction: the commit at the end checks, inside its
    // own, that the version is still at the revision read here.
    Result<Version> found = find_version(catalog, version);
    if (!found.ok()) return std::move(found).error();
    Result<document::EditDocument> creation =
        detail::creation_document(catalog.connection(), version);
    if (!creation.ok()) return std::move(creation).error();
    Result<document::EditDocument> current = document::document_from_json(found->document);
    if (!current.ok()) return std::move(current).error();

    // A placeholder that lets both branches assign their result; each branch either overwrites it
    // or returns.
    Result<Commit> commit = Commit{};
    // A selection that is present but empty still takes this branch. Only an absent one resets the
    // whole document.
    if (selection) {
        Result<document::Settings> original = document::settings_of(*creation, *selection);
        if (!original.ok()) return std::move(original).error();
        Result<document::Settings> now = document::settings_of(*current, *selection);
        if (!now.ok()) return std::move(now).error();
        // Compared before `original` is moved into the operation below.
        if (*original == *now) return std::optional<Commit>();
        const document::Operation operation = document::ApplySettings{
            .settings = std::move(original).value(),
            .local_policy = document::LocalAdjustmentsPolicy::replace,
        };
        // Passes the revision read at the top as the expected one, so an edit made in between is
        // refused and not overwritten by a comparison that is out of date.
        commit = commit_operations(catalog, version, std::span(&operation, 1), attribution,
                                   found->revision, batch);
    } else {
        // Compares the parsed documents rather than their JSON text, so a difference in formatting
        // alone does not lead to a new revision.
        if (*creation == *current) return std::optional<Commit>();
        commit = revert_to_revision(catalog, version, 1, attribution, found->revision, batch);
    }
    if (!commit.ok()) return std::move(commit).error();
    return std::optional<Commit>(std::move(commit).value());
}

// Undoes a batch's change to one version, provided that nothing was committed to the version
// afterwards. If the batch wrote revision 7 and an edit made it 8, the call fails with expected 7
// and current 8. A second call after a successful one fails the same way, because the undo itself
// became revision 8.
Result<Commit> undo_batch(Catalog& catalog, VersionId version, JobRecordId batch,
                          document::Actor actor) {
    struct Revisions {
        std::uint32_t batch;
        std::uint32_t current;
    };
    // Takes the newest revision the batch wrote to this version, together with the version's
    // current revision, in one statement so that both come from the same state.
    Result<std::vector<Revisions>> found = catalog.connection().rows(
        "SELECT history.revision, versions.revision"
        " FROM history JOIN versions ON versions.id = history.version_id\n"
        "WHERE history.version_id = ? AND history.batch_job_id = ?"
        " ORDER BY history.revision DESC LIMIT 1",
        {version.value(), batch.value()}, [](const detail::Statement& row) {
            return Revisions{.batch = static_cast<std::uint32_t>(row.integer(0)),
                             .current = static_cast<std::uint32_t>(row.integer(1))};
        });
    if (!found.ok()) return std::move(found).error();
    // No row means that the history of this version holds nothing from this batch.
    if (found->empty())
        return detail::no_such_entry("revision").with_detail("batch", batch.value());
    const Revisions revisions = found->front();
    if (revisions.batch != revisions.current) {
        return Error(ErrorCode::revision_conflict, "the version was changed after the batch")
            .with_detail("expected", std::int64_t{revisions.batch})
            .with_detail("current", std::int64_t{revisions.current});
    }
    // The query above ran outside a transaction. Passing the batch's revision as the expected one
    // makes undo check it again inside its own, so a change that slips in between is refused.
    return undo(catalog, version,
                document::Attribution{.actor = actor, .origin = document::ChangeOrigin::batch},
                revisions.batch);
}

// DISTINCT lists a version once even if the batch wrote several revisions to it. A batch without
// history rows gives an empty list, not an error.
Result<std::vector<VersionId>> versions_of_batch(Catalog& catalog, JobRecordId batch) {
    return catalog.connection().rows(
        "SELECT DISTINCT version_id FROM history WHERE batch_job_id = ? ORDER BY version_id",
        {batch.value()}, [](const detail::Statement& row) { return VersionId(row.integer(0)); });
}

Result<document::UndoState> undo_state(Catalog& catalog, VersionId version) {
    // The history query finds no rows for an unknown version, which is not an error in itself, so
    // the version is checked first.
    if (Status exists = detail::require_version(catalog.connection(), version); !exists.ok()) {
        return std::move(exists).error();
    }
    return detail::read_undo_state(catalog.connection(), version);
}

Result<std::string> document_at(Catalog& catalog, VersionId version, std::uint32_t revision) {
    return detail::history_document(catalog.connection(), version, revision);
}

namespace detail {

// Replays the kinds of all history rows of the version. The rows must come in ascending revision
// order, since what an undo or redo refers to depends on the steps before it.
Result<document::UndoState> read_undo_state(Connection& connection, VersionId version) {
    Result<std::vector<document::HistoryStep>> steps = connection.rows(
        "SELECT revision, kind FROM history WHERE version_id = ? ORDER BY revision",
        {version.value()}, [](const Statement& row) -> Result<document::HistoryStep> {
            const std::string_view text = row.text(1);
            const std::optional<document::HistoryKind> kind =
                document::history_kind_from_name(text);
            // An unknown kind is an error and is not skipped: leaving one step out would change
            // what the later steps mean in the replay.
            if (!kind) return unknown_value_error("history.kind", text);
            return document::HistoryStep{.revision = static_cast<std::uint32_t>(row.integer(0)),
                                         .kind = *kind};
        });
    if (!steps.ok()) return std::move(steps).error();
    return document::undo_state_of(*steps);
}

}  // namespace detail

}  // namespace palomir::catalog
