/*
 * Keeps jobs and their items in the catalog's database. A job is inserted as queued, then updated
 * with its state and counts while its new items are appended in the same transaction, and later
 * read back in pages. Enumerations are stored as names through the two tables below, and the
 * readers turn them back, with an error for an unknown name. The column lists and the readers'
 * column numbers depend on each other and have to change together. Two further functions close
 * unfinished jobs and delete old ones.
 */
#include "palomir/catalog/job_records.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "palomir/catalog/rows.hpp"
#include "palomir/foundation/check.hpp"

namespace palomir::catalog {
namespace {

// read_job_record reads these by position, from id at 0 to finished_at at 13, so a column inserted
// in the middle shifts all that follow it.
constexpr std::string_view k_job_columns =
    "id, type, state, phase, done, total, succeeded, failed, skipped, cancelled, failure, "
    "submitted_at, started_at, finished_at";

// Indexed by the enumerations' values.
constexpr std::array<std::string_view, 5> k_state_names = {"queued", "running", "succeeded",
                                                           "failed", "cancelled"};
// The same word can stand at different places in the two tables: "failed" is 3 among the states
// and 1 here. A value therefore has to be looked up in the table of its own enumeration.
constexpr std::array<std::string_view, 4> k_outcome_names = {"succeeded", "failed", "skipped",
                                                             "cancelled"};

template <typename Enum, std::size_t N>
std::string_view name_of(const std::array<std::string_view, N>& names, Enum value) {
    // A negative value becomes a huge index in this cast, so the one check covers both ends of the
    // range.
    const auto index = static_cast<std::size_t>(value);
    PALOMIR_CHECK(index < N, "every stored enumeration value has a name");
    return names[index];
}

// Only exactly the stored names are read back.
template <typename Enum, std::size_t N>
Result<Enum> value_named(const std::array<std::string_view, N>& names, std::string_view text,
                         std::string_view column) {
    // The position found is the enumeration's value, the reverse of name_of: "running" at position
    // 1 gives the state with value 1. Reordering the names would change the meaning of values on
    // the way in and out.
    const auto found = std::find(names.begin(), names.end(), text);
    if (found == names.end()) return detail::unknown_value_error(column, text);
    return static_cast<Enum>(found - names.begin());
}

// Empty texts mean "none" and are stored as NULL.
detail::Parameter text_or_null(std::string_view text) {
    if (text.empty()) return std::monostate{};
    return detail::text_parameter(text);
}

detail::Parameter time_or_null(const std::optional<std::int64_t>& time) {
    if (!time) return std::monostate{};
    return *time;
}

// Counts are unsigned but SQLite's integers are signed: the bits travel as
// they are, so what is read back is what was written.
detail::Parameter count_parameter(std::uint64_t count) { return static_cast<std::int64_t>(count); }

// Reverses count_parameter: 2^64 - 1 is stored as -1 and becomes 2^64 - 1 again here. SQL that
// compares or sums these columns would see the negative number.
std::uint64_t count_at(const detail::Statement& statement, int column) {
    return static_cast<std::uint64_t>(statement.integer(column));
}

// For numbers that SQL compares, where keeping the bits would be wrong: 2^63 would turn negative,
// and "sequence >= ?" would then match all of a job's items. Clamped to 2^63 - 1, it matches none
// that could occur in practice.
std::int64_t clamped(std::uint64_t value) {
    return static_cast<std::int64_t>(
        std::min<std::uint64_t>(value, std::numeric_limits<std::int64_t>::max()));
}

Error no_such_job() { return detail::no_such_entry("job"); }

// Appends the items under the job's next sequence numbers, inside the
// caller's transaction.
Status append_items(detail::Connection& connection, JobRecordId job,
                    std::span<const JobItemRecord> items) {
    // Without items max() is NULL, and so is NULL + 1, which coalesce turns into 0. With items 0
    // to 4 stored, the next is 5. The number is read and used in one transaction, so no other
    // writer can take it in between.
    Result<std::int64_t> next = connection.single_integer(
        "SELECT coalesce(max(sequence) + 1, 0) FROM job_items WHERE job_id = ?", {job.value()});
    if (!next.ok()) return std::move(next).error();
    std::int64_t sequence = *next;

    // Prepared once and bound anew for each item, so that a long list does not compile the same
    // SQL again and again.
    Result<detail::Statement> insert = connection.prepare(
        "INSERT INTO job_items (job_id, sequence, item, outcome, error, reason, output)"
        " VALUES (?, ?, ?, ?, ?, ?, ?)");
    if (!insert.ok()) return std::move(insert).error();
    for (const JobItemRecord& item : items) {
        insert->rebind({job.value(), sequence, detail::text_parameter(item.item),
                        detail::text_parameter(name_of(k_outcome_names, item.outcome)),
                        text_or_null(item.error), detail::text_parameter(item.reason),
                        detail::text_parameter(item.output)});
        // Items inserted before a failure are not taken back here; the caller returns without
        // committing.
        if (Status done = insert->expect_done(); !done.ok()) return done;
        ++sequence;
    }
    return {};
}

// Expects the columns in the order that job_item_records selects them: item, outcome, error,
// reason, output.
Result<JobItemRecord> read_job_item(const detail::Statement& statement) {
    Result<JobItemOutcome> outcome =
        value_named<JobItemOutcome>(k_outcome_names, statement.text(1), "job_items.outcome");
    if (!outcome.ok()) return std::move(outcome).error();
    return JobItemRecord{
        .item = std::string(statement.text(0)),
        .outcome = *outcome,
        .error = std::string(statement.text(2)),
        .reason = std::string(statement.text(3)),
        .output = std::string(statement.text(4)),
    };
}

}  // namespace

namespace detail {

// Expects a row selected with k_job_columns. Only the state can fail to convert; the start and
// finish times may be NULL and are read as optional.
Result<JobRecord> read_job_record(const Statement& statement) {
    Result<JobRecordState> state =
        value_named<JobRecordState>(k_state_names, statement.text(2), "jobs.state");
    if (!state.ok()) return std::move(state).error();
    return JobRecord{
        .id = JobRecordId(statement.integer(0)),
        .type = std::string(statement.text(1)),
        .state = *state,
        .phase = std::string(statement.text(3)),
        .done = count_at(statement, 4),
        .total = count_at(statement, 5),
        .succeeded = count_at(statement, 6),
        .failed = count_at(statement, 7),
        .skipped = count_at(statement, 8),
        .cancelled = count_at(statement, 9),
        .failure = std::string(statement.text(10)),
        .submitted_at = statement.integer(11),
        .started_at = optional_integer(statement, 12),
        .finished_at = optional_integer(statement, 13),
    };
}

}  // namespace detail

// Stores a new job as queued, with no phase and zero counts. The returned record holds the new id,
// the type and the time; its other fields are JobRecord's defaults and are not read back from the
// row.
Result<JobRecord> create_job_record(Catalog& catalog, std::string_view type,
                                    std::int64_t submitted_at) {
    if (type.empty()) {
        return invalid_argument("type", "a job has a type", "an argument is not valid");
    }
    detail::Connection& connection = catalog.connection();
    Status inserted = connection.run(
        "INSERT INTO jobs (type, state, phase, done, total, succeeded, failed, skipped, cancelled,"
        " submitted_at)\n"
        "VALUES (?, 'queued', '', 0, 0, 0, 0, 0, 0, ?)",
        {detail::text_parameter(type), submitted_at});
    if (!inserted.ok()) return std::move(inserted).error();
    // The id belongs to the connection's latest insert, so no other insert may come between the
    // statement above and this call.
    return JobRecord{
        .id = JobRecordId(connection.last_insert_id()),
        .type = std::string(type),
        .submitted_at = submitted_at,
    };
}

// Overwrites the state, phase, counts, failure and times with the record's, so the caller passes
// complete values, not differences. The type and submission time stay as created. Items are added,
// not replaced: passing the same ones in two calls stores them twice.
Status update_job_record(Catalog& catalog, const JobRecord& record,
                         std::span<const JobItemRecord> items) {
    detail::Connection& connection = catalog.connection();
    Result<detail::Transaction> transaction = connection.begin();
    if (!transaction.ok()) return std::move(transaction).error();

    Status updated = connection.run(
        "UPDATE jobs SET state = ?, phase = ?, done = ?, total = ?, succeeded = ?, failed = ?,"
        " skipped = ?,\n"
        "cancelled = ?, failure = ?, started_at = ?, finished_at = ?\n"
        "WHERE id = ?",
        {detail::text_parameter(name_of(k_state_names, record.state)),
         detail::text_parameter(record.phase), count_parameter(record.done),
         count_parameter(record.total), count_parameter(record.succeeded),
         count_parameter(record.failed), count_parameter(record.skipped),
         count_parameter(record.cancelled), text_or_null(record.failure),
         time_or_null(record.started_at), time_or_null(record.finished_at), record.id.value()});
    if (!updated.ok()) return updated;
    // SQLite counts the rows an UPDATE matches, even when their values stay the same, so 0 means
    // that no job has this id. Returning here also keeps items from being added for it.
    if (connection.changes() == 0) return no_such_job();
    if (!items.empty()) {
        if (Status appended = append_items(connection, record.id, items); !appended.ok()) {
            return appended;
        }
    }
    return transaction->commit();
}

// Newest first, in pages: the last id of one page is passed as `before` for the next. With ids 1
// to 5 and a limit of 2, the first call gives 5 and 4, and the call with before = 4 gives 3 and 2.
// Jobs added meanwhile do not shift the pages, as an offset would.
Result<std::vector<JobRecord>> job_records(Catalog& catalog, std::optional<JobRecordId> before,
                                           std::uint32_t limit) {
    const std::int64_t below = before ? before->value() : std::numeric_limits<std::int64_t>::max();
    return catalog.connection().rows(
        fmt::format("SELECT {} FROM jobs WHERE id < ? ORDER BY id DESC LIMIT ?", k_job_columns),
        {below, std::int64_t{limit}}, detail::read_job_record);
}

Result<std::optional<JobRecord>> job_record(Catalog& catalog, JobRecordId id) {
    Result<detail::Statement> statement = catalog.connection().prepare_with(
        fmt::format("SELECT {} FROM jobs WHERE id = ?", k_job_columns), {id.value()});
    if (!statement.ok()) return std::move(statement).error();
    Result<bool> row = statement->step();
    if (!row.ok()) return std::move(row).error();
    // An unknown id is not an error here but an empty optional; callers that need the job have to
    // test for it.
    if (!*row) return std::optional<JobRecord>();
    Result<JobRecord> record = detail::read_job_record(*statement);
    if (!record.ok()) return std::move(record).error();
    return std::optional<JobRecord>(std::move(record).value());
}

Result<std::vector<JobItemRecord>> job_item_records(Catalog& catalog, JobRecordId id,
                                                    std::uint64_t first, std::uint32_t limit) {
    // Asked first so that an unknown job gives an error, where the query alone would give the same
    // empty list as a job without items.
    Result<std::optional<JobRecord>> job = job_record(catalog, id);
    if (!job.ok()) return std::move(job).error();
    if (!*job) return no_such_job();
    // `first` is a sequence number counted from 0, not an id: first = 100 with a limit of 50 gives
    // items 100 to 149, or fewer at the end.
    return catalog.connection().rows(
        "SELECT item, outcome, error, reason, output FROM job_items\n"
        "WHERE job_id = ? AND sequence >= ? ORDER BY sequence LIMIT ?",
        {id.value(), clamped(first), std::int64_t{limit}}, read_job_item);
}

// Affects all queued and running jobs without asking whether something still works on them, so it
// has to be called when nothing does. Their counts and items stay as last recorded. Returns how
// many jobs were changed.
Result<std::int64_t> fail_unfinished_jobs(Catalog& catalog, std::string_view failure,
                                          std::int64_t finished_at) {
    detail::Connection& connection = catalog.connection();
    Status updated = connection.run(
        "UPDATE jobs SET state = 'failed', failure = ?, finished_at = ?"
        " WHERE state IN ('queued', 'running')",
        {text_or_null(failure), finished_at});
    if (!updated.ok()) return std::move(updated).error();
    return connection.changes();
}

// Deletes jobs finished before the cut-off and returns their number. A job finished exactly at the
// cut-off stays, and so does an unfinished one: its finished_at is NULL, and a comparison with
// NULL is not true. Both statements use the same condition, so the rows unlinked are those of the
// jobs deleted.
Result<std::int64_t> forget_old_jobs(Catalog& catalog, std::int64_t cut_off) {
    detail::Connection& connection = catalog.connection();
    Result<detail::Transaction> transaction = connection.begin();
    if (!transaction.ok()) return std::move(transaction).error();
    // A history row that names a job keeps it from being deleted.
    Status unlinked = connection.run(
        "UPDATE history SET batch_job_id = NULL\n"
        "WHERE batch_job_id IN (SELECT id FROM jobs WHERE finished_at < ?)",
        {cut_off});
    if (!unlinked.ok()) return std::move(unlinked).error();
    Status deleted = connection.run("DELETE FROM jobs WHERE finished_at < ?", {cut_off});
    if (!deleted.ok()) return std::move(deleted).error();
    // Read directly after the DELETE, since the count is that of the latest statement; read
    // earlier, it would be the number of history rows unlinked.
    const std::int64_t count = connection.changes();
    if (Status committed = transaction->commit(); !committed.ok()) {
        return std::move(committed).error();
    }
    return count;
}

}  // namespace palomir::catalog
