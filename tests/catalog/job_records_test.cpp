/*
 * Checks how jobs and their items are stored in the catalog: creating and updating records,
 * reading them back singly or in pages, failing jobs that a stopped host left behind, and
 * forgetting old ones. The tests mostly write through the catalog's functions, read the result
 * back through them and compare whole records. Plain SQL on the same database is used where the
 * functions cannot show the difference, such as NULL against an empty text, or to plant values the
 * functions would not write. A job has to be created before it can be updated, since the update
 * finds it by the id that creation returned and is also what adds items.
 */
#include "palomir/catalog/job_records.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "resource_fixture.hpp"

namespace palomir::catalog {
namespace {

using testing::detail_text;

constexpr std::int64_t k_submitted = 1'700'000'000'000'000'000;
// Kept as one finished JSON text, because a job's failure is stored and compared as text,
// character by character.
constexpr std::string_view k_failure =
    "{\"code\":\"INTERNAL\",\"message\":\"the host that ran the job stopped before the job "
    "ended\"}";

// Shared by the calls that name a job the catalog does not hold. The error says which kind of
// entry was missing, but its id detail is "(none)" and not the number that was asked for.
void expect_no_such_job(const Status& status) {
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().code(), ErrorCode::not_found) << describe_error(status.error());
    EXPECT_EQ(status.error().message(), "the catalog has no such entry");
    EXPECT_EQ(detail_text(status.error(), "entity"), "job");
    EXPECT_EQ(detail_text(status.error(), "id"), "(none)");
}

// Error, reason and output stay empty, which makes the result usable both as input and as the
// expected record of a plain item.
JobItemRecord item(std::string name, JobItemOutcome outcome = JobItemOutcome::succeeded) {
    return JobItemRecord{.item = std::move(name), .outcome = outcome};
}

class JobRecords : public testing::ResourceTest {
  protected:
    // The returned record carries the id the database gave it. On failure an empty record is
    // returned and the test runs on.
    JobRecord create(std::string_view type = "import", std::int64_t submitted = k_submitted) {
        Result<JobRecord> created = create_job_record(catalog_, type, submitted);
        EXPECT_TRUE(created.ok()) << describe_error(created.error());
        return created.ok() ? *created : JobRecord{};
    }

    // ASSERT_TRUE needs a function returning void and ends only this helper, so a test continues
    // after a failed update. Without items, just the job's own row is updated.
    void update(const JobRecord& record, const std::vector<JobItemRecord>& items = {}) {
        const Status updated = update_job_record(catalog_, record, items);
        ASSERT_TRUE(updated.ok()) << describe_error(updated.error());
    }

    // There are two layers to unwrap: the result fails when reading fails, and the optional is
    // empty when no such job exists. Here both count as test failures.
    JobRecord read(JobRecordId id) {
        Result<std::optional<JobRecord>> read = job_record(catalog_, id);
        EXPECT_TRUE(read.ok()) << describe_error(read.error());
        EXPECT_TRUE(read.ok() && read->has_value());
        return read.ok() && *read ? **read : JobRecord{};
    }

    std::vector<std::string> items_of(JobRecordId id, std::uint64_t first = 0,
                                      std::uint32_t limit = 100) {
        Result<std::vector<JobItemRecord>> items = job_item_records(catalog_, id, first, limit);
        EXPECT_TRUE(items.ok()) << describe_error(items.error());
        std::vector<std::string> names;
        if (items.ok()) {
            for (const JobItemRecord& record : *items) names.push_back(record.item);
        }
        return names;
    }

    // Without a job to start before, the page begins at the newest one.
    std::vector<std::int64_t> ids_of(std::optional<JobRecordId> before, std::uint32_t limit) {
        Result<std::vector<JobRecord>> jobs = job_records(catalog_, before, limit);
        EXPECT_TRUE(jobs.ok()) << describe_error(jobs.error());
        std::vector<std::int64_t> ids;
        if (jobs.ok()) {
            for (const JobRecord& job : *jobs) ids.push_back(job.id.value());
        }
        return ids;
    }
};

TEST_F(JobRecords, ANewRecordIsQueuedWithNothingButItsSubmission) {
    const JobRecord created = create("import", k_submitted);
    EXPECT_GT(created.id.value(), 0);
    const JobRecord expected{.id = created.id, .type = "import", .submitted_at = k_submitted};
    EXPECT_EQ(created, expected);
    EXPECT_EQ(read(created.id), expected);
    // Asks the table directly, because the record cannot tell a NULL failure from an empty text:
    // both are read back as an empty string.
    EXPECT_EQ(count("SELECT count(*) FROM jobs WHERE state = 'queued' AND phase = ''"
                    " AND failure IS NULL AND started_at IS NULL AND finished_at IS NULL"),
              1);

    Result<JobRecord> untyped = create_job_record(catalog_, "", k_submitted);
    ASSERT_FALSE(untyped.ok());
    EXPECT_EQ(untyped.error().code(), ErrorCode::invalid_argument);
    EXPECT_EQ(detail_text(untyped.error(), "argument"), "type");
    EXPECT_EQ(detail_text(untyped.error(), "reason"), "a job has a type");
    // Still the one job from above, so the refused call left no row behind.
    EXPECT_EQ(count("SELECT count(*) FROM jobs"), 1);
}

TEST_F(JobRecords, AnUpdateStoresEveryFieldButTypeAndSubmission) {
    const JobRecord created = create();
    JobRecord record = created;
    // These two are changed on purpose. The update must leave them alone, which the expected
    // record checks by putting the original values back.
    record.type = "ignored";
    record.submitted_at = 1;
    record.state = JobRecordState::failed;
    record.phase = "copying";
    record.done = 7;
    record.total = 9;
    record.succeeded = 3;
    record.failed = 2;
    record.skipped = 1;
    record.cancelled = 1;
    record.failure = std::string(k_failure);
    record.started_at = k_submitted + 5;
    record.finished_at = k_submitted + 10;
    update(record);

    JobRecord expected = record;
    expected.type = "import";
    expected.submitted_at = k_submitted;
    EXPECT_EQ(read(created.id), expected);

    // Empty texts and absent times go back to what a new record holds.
    record.state = JobRecordState::cancelled;
    record.phase.clear();
    record.failure.clear();
    record.started_at.reset();
    record.finished_at.reset();
    update(record);
    EXPECT_EQ(count("SELECT count(*) FROM jobs WHERE state = 'cancelled' AND phase = ''"
                    " AND failure IS NULL AND started_at IS NULL AND finished_at IS NULL"),
              1);
    expected = record;
    expected.type = "import";
    expected.submitted_at = k_submitted;
    EXPECT_EQ(read(created.id), expected);
}

TEST_F(JobRecords, ItemsAreNumberedAcrossUpdatesWithoutGaps) {
    const JobRecord job = create();
    const JobRecord other = create();
    // Another job gets an item first, so the numbering of the job under test would start at 1 if
    // it were counted over the whole table.
    update(other, {item("elsewhere")});

    update(job, {item("a.cr3"),
                 JobItemRecord{.item = "b.cr3",
                               .outcome = JobItemOutcome::skipped,
                               .error = "{\"code\":\"CATALOG_DUPLICATE\"}",
                               .reason = "duplicate"},
                 JobItemRecord{.item = "c.cr3",
                               .outcome = JobItemOutcome::succeeded,
                               .output = "/exports/c.jpg"}});
    // The numbering goes on where the previous update ended: the first call took 0 to 2, this one
    // takes 3 and 4. The call without items that follows must neither add a row nor use up a
    // number.
    update(job, {item("d.cr3", JobItemOutcome::failed), item("e.cr3", JobItemOutcome::cancelled)});
    update(job);

    std::vector<std::int64_t> sequences;
    ASSERT_TRUE(connection()
                    .each_row("SELECT sequence FROM job_items WHERE job_id = ? ORDER BY sequence",
                              {job.id.value()},
                              [&](const detail::Statement& row) -> Status {
                                  sequences.push_back(row.integer(0));
                                  return {};
                              })
                    .ok());
    EXPECT_EQ(sequences, (std::vector<std::int64_t>{0, 1, 2, 3, 4}));
    // Empty errors are NULL; empty reasons and outputs are empty texts.
    EXPECT_EQ(count("SELECT count(*) FROM job_items WHERE job_id = ? AND error IS NULL",
                    {job.id.value()}),
              4);
    // b.cr3 has a reason and c.cr3 an output, so a, d and e remain.
    EXPECT_EQ(count("SELECT count(*) FROM job_items WHERE job_id = ? AND reason = ''"
                    " AND output = ''",
                    {job.id.value()}),
              3);

    Result<std::vector<JobItemRecord>> items = job_item_records(catalog_, job.id, 0, 10);
    ASSERT_TRUE(items.ok()) << describe_error(items.error());
    ASSERT_EQ(items->size(), 5u);
    EXPECT_EQ((*items)[0], item("a.cr3"));
    EXPECT_EQ((*items)[1], (JobItemRecord{.item = "b.cr3",
                                          .outcome = JobItemOutcome::skipped,
                                          .error = "{\"code\":\"CATALOG_DUPLICATE\"}",
                                          .reason = "duplicate"}));
    EXPECT_EQ((*items)[2].output, "/exports/c.jpg");
    EXPECT_EQ((*items)[3], item("d.cr3", JobItemOutcome::failed));
    EXPECT_EQ((*items)[4], item("e.cr3", JobItemOutcome::cancelled));
    EXPECT_EQ(items_of(other.id), (std::vector<std::string>{"elsewhere"}));
}

TEST_F(JobRecords, AnUpdateOfAnUnknownJobWritesNothing) {
    const JobRecord job = create();
    JobRecord unknown = job;
    // The catalog holds a single job, so the next id belongs to none.
    unknown.id = JobRecordId(job.id.value() + 1);
    unknown.state = JobRecordState::running;
    // An item is passed along so that the count below can show that it was not stored either,
    // although the job was found missing.
    expect_no_such_job(update_job_record(catalog_, unknown, std::vector{item("a")}));
    EXPECT_EQ(count("SELECT count(*) FROM job_items"), 0);
    EXPECT_EQ(read(job.id), job);
}

TEST_F(JobRecords, JobsArePagedNewestFirst) {
    std::vector<std::int64_t> ids;
    // The submission times rise with the ids, so newest first means the same by either.
    for (int i = 0; i < 5; ++i) ids.push_back(create("export", k_submitted + i).id.value());

    EXPECT_EQ(ids_of(std::nullopt, 2), (std::vector<std::int64_t>{ids[4], ids[3]}));
    // The job given as the start is itself left out: before ids[3] come ids[2] and ids[1]. The
    // last id of a page can therefore be passed on unchanged to fetch the next page.
    EXPECT_EQ(ids_of(JobRecordId(ids[3]), 2), (std::vector<std::int64_t>{ids[2], ids[1]}));
    EXPECT_EQ(ids_of(JobRecordId(ids[1]), 2), (std::vector<std::int64_t>{ids[0]}));
    EXPECT_EQ(ids_of(JobRecordId(ids[0]), 2), std::vector<std::int64_t>{});
    // The largest limit must work as "no limit" and not overflow.
    EXPECT_EQ(ids_of(std::nullopt, std::numeric_limits<std::uint32_t>::max()).size(), 5u);

    Result<std::optional<JobRecord>> absent = job_record(catalog_, JobRecordId(ids[4] + 1));
    ASSERT_TRUE(absent.ok());
    EXPECT_FALSE(absent->has_value());
}

TEST_F(JobRecords, ItemsArePagedBySequence) {
    const JobRecord job = create();
    const JobRecord empty = create();
    update(job, {item("0"), item("1"), item("2"), item("3"), item("4")});

    EXPECT_EQ(items_of(job.id, 0, 2), (std::vector<std::string>{"0", "1"}));
    // Unlike the id in the job list, the first sequence is part of the page: starting at 3 gives
    // "3" and "4".
    EXPECT_EQ(items_of(job.id, 3, 2), (std::vector<std::string>{"3", "4"}));
    EXPECT_EQ(items_of(job.id, 5, 2), std::vector<std::string>{});
    // This start lies beyond the signed 64-bit integers SQLite stores. Converted carelessly it
    // would become -1, and every item would match; the page has to be empty instead.
    EXPECT_EQ(items_of(job.id, std::numeric_limits<std::uint64_t>::max(), 2),
              std::vector<std::string>{});
    EXPECT_EQ(items_of(empty.id), std::vector<std::string>{});
    // A job without items gives an empty list, an unknown job an error, so a caller can tell the
    // two apart.
    expect_no_such_job(
        job_item_records(catalog_, JobRecordId(empty.id.value() + 1), 0, 2).status());
}

TEST_F(JobRecords, JobsLeftUnfinishedFailWhenTheCatalogIsOpenedAgain) {
    std::vector<JobRecord> jobs;
    for (const JobRecordState state :
         {JobRecordState::queued, JobRecordState::running, JobRecordState::succeeded,
          JobRecordState::failed, JobRecordState::cancelled}) {
        JobRecord job = create();
        job.state = state;
        if (state != JobRecordState::queued) job.started_at = k_submitted + 1;
        // Relies on the order of the enumerators: the three states in which a job has ended have
        // to come from succeeded onwards, after queued and running.
        if (state >= JobRecordState::succeeded) job.finished_at = k_submitted + 2;
        update(job);
        jobs.push_back(job);
    }

    // The host stops (a handle on another package takes this one's place, which
    // releases the package's lock); the next host opens the package.
    catalog_ = testing::open_catalog(folder_ / "Other.palomir", true);
    catalog_ = testing::open_catalog(folder_ / "Library.palomir", false);
    const std::int64_t now = k_submitted + 1000;
    Result<std::int64_t> failed = fail_unfinished_jobs(catalog_, k_failure, now);
    ASSERT_TRUE(failed.ok()) << describe_error(failed.error());
    EXPECT_EQ(*failed, 2);

    for (std::size_t i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE(i);
        JobRecord expected = jobs[i];
        // The first two entries of the list are the queued and the running job. They get the
        // failure and the end time, while everything else stays: the queued job still has no start
        // time. Jobs that had already ended must come back unchanged, including the one that had
        // failed before.
        if (i < 2) {
            expected.state = JobRecordState::failed;
            expected.failure = std::string(k_failure);
            expected.finished_at = now;
        }
        EXPECT_EQ(read(expected.id), expected);
    }
}

TEST_F(JobRecords, OldJobsAreForgottenWithTheirItemsAndHistoryLinks) {
    constexpr std::int64_t k_cut_off = k_submitted + 2'592'000'000'000'000;
    JobRecord at_cut_off = create("batch");
    at_cut_off.state = JobRecordState::succeeded;
    // The two ended jobs lie one unit apart on either side of the limit: a job that finished
    // exactly at the cut-off is kept, one that finished before it is forgotten.
    at_cut_off.finished_at = k_cut_off;
    update(at_cut_off, {item("kept")});
    JobRecord before = create("batch");
    before.state = JobRecordState::succeeded;
    before.finished_at = k_cut_off - 1;
    update(before, {item("gone"), item("gone too")});
    // Has no end time, so it must be kept although it was submitted long before the cut-off.
    JobRecord running = create("batch");
    running.state = JobRecordState::running;
    update(running);

    const VersionId version = add_version();
    ASSERT_TRUE(insert_history_row(version, 1).ok());
    // Has no WHERE and so links every history row there is. It has to run before the second
    // version's row is inserted; the later update is limited to that version.
    run("UPDATE history SET batch_job_id = ?", {before.id.value()});
    const VersionId other = add_version();
    ASSERT_TRUE(insert_history_row(other, 1).ok());
    run("UPDATE history SET batch_job_id = ? WHERE version_id = ?",
        {at_cut_off.id.value(), other.value()});

    Result<std::int64_t> forgotten = forget_old_jobs(catalog_, k_cut_off);
    ASSERT_TRUE(forgotten.ok()) << describe_error(forgotten.error());
    EXPECT_EQ(*forgotten, 1);
    EXPECT_EQ(ids_of(std::nullopt, 10),
              (std::vector<std::int64_t>{running.id.value(), at_cut_off.id.value()}));
    EXPECT_EQ(count("SELECT count(*) FROM job_items WHERE job_id = ?", {before.id.value()}), 0);
    EXPECT_EQ(items_of(at_cut_off.id), (std::vector<std::string>{"kept"}));
    // Only the link to the forgotten job is cleared. The history row itself has to survive with
    // its revision, actor and kind, because it belongs to the version and not to the job.
    EXPECT_EQ(count("SELECT count(*) FROM history WHERE version_id = ? AND revision = 1"
                    " AND batch_job_id IS NULL AND actor = 'user' AND kind = 'create'",
                    {version.value()}),
              1);
    // The row linked to the job that was kept still points to it.
    EXPECT_EQ(count("SELECT batch_job_id FROM history WHERE version_id = ?", {other.value()}),
              at_cut_off.id.value());
}

TEST_F(JobRecords, StateAndOutcomeTextsAreReadOnlyInTheirStoredForms) {
    const JobRecord job = create();
    update(job, {item("a", JobItemOutcome::skipped)});

    // Differs from the stored form only in its capital letter, so it shows that reading does not
    // fold case. A state that is not known must be reported with its column and value, not
    // replaced by a default.
    run("UPDATE jobs SET state = 'Queued'");
    Result<std::optional<JobRecord>> one = job_record(catalog_, job.id);
    ASSERT_FALSE(one.ok());
    EXPECT_EQ(one.error().code(), ErrorCode::internal);
    EXPECT_EQ(one.error().message(), "the catalog records a value it does not know");
    EXPECT_EQ(detail_text(one.error(), "column"), "jobs.state");
    EXPECT_EQ(detail_text(one.error(), "value"), "Queued");
    EXPECT_FALSE(job_records(catalog_, std::nullopt, 10).ok());
    // Listing the items fails as well, although the item's own outcome is still valid at this
    // point: the state of its job is enough to stop it.
    EXPECT_EQ(job_item_records(catalog_, job.id, 0, 10).error().code(), ErrorCode::internal);

    // The state is put right first, so that the next error can come only from the outcome. Its
    // trailing space must not be trimmed away, and the error returns the value with the space
    // still in it.
    run("UPDATE jobs SET state = 'queued'");
    run("UPDATE job_items SET outcome = 'skipped '");
    Result<std::vector<JobItemRecord>> items = job_item_records(catalog_, job.id, 0, 10);
    ASSERT_FALSE(items.ok());
    EXPECT_EQ(items.error().code(), ErrorCode::internal);
    EXPECT_EQ(detail_text(items.error(), "column"), "job_items.outcome");
    EXPECT_EQ(detail_text(items.error(), "value"), "skipped ");
}

}  // namespace
}  // namespace palomir::catalog
