/*
 * Checks how an export run turns a stream of job updates into a phase, progress, outcomes per
 * photo, written files, failures and a selection to retry, and how a photo's mark follows from the
 * run. Small builders make the protobuf messages, the tests feed them to apply and then read the
 * run's accessors. The job in an update replaces the one before it, while item results add up over
 * the run's life. A run can also be made from an earlier one, from which it takes the written
 * files and the finished photos. The last test counts Qt signals to show that observers hear of
 * changes only.
 */
#include "palomir/exporting/export_run.hpp"

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qt_printers.hpp"

namespace palomir::exporting {
namespace {

namespace v1 = palomir::v1;
using client::PalomirError;
using Outcome = ExportRun::Outcome;

// The order of the ids matters, because MessageDifferencer compares repeated fields as ordered
// lists by default. With no ids the versions field is never touched, so the selector's case stays
// unset.
v1::AssetSelector versions(const std::vector<std::string>& ids) {
    v1::AssetSelector selector;
    for (const std::string& id : ids) {
        selector.mutable_versions()->add_version_ids(id);
    }
    return selector;
}

// This is the selection that makeRun hands to each run. The excluded id makes it easy to recognise
// when retrySelection gives it back.
v1::AssetSelector aQuery() {
    v1::AssetSelector selector;
    selector.mutable_query()->add_excluded_version_ids("z");
    return selector;
}

// An empty current item means that the job names no photo in hand.
v1::Job job(v1::JobState state, std::uint64_t done, std::uint64_t total,
            const std::string& currentItem = {}, double itemProgress = 0) {
    v1::Job job;
    job.set_job_id("job-1");
    job.set_type("export");
    job.set_state(state);
    job.set_done(done);
    job.set_total(total);
    job.set_current_item(currentItem);
    job.set_item_progress(itemProgress);
    return job;
}

// The error is left unset, so a failed result from here reads as a default PalomirError unless the
// test fills one in.
v1::ItemResult item(const std::string& version, v1::ItemOutcome outcome,
                    const std::string& output = {}) {
    v1::ItemResult result;
    result.set_item(version);
    result.set_outcome(outcome);
    result.set_output(output);
    return result;
}

// Without items the message reports only the job, and the outcomes already gathered must stay.
v1::JobUpdated update(const v1::Job& job, const std::vector<v1::ItemResult>& items = {}) {
    v1::JobUpdated message;
    *message.mutable_job() = job;
    for (const v1::ItemResult& result : items) {
        *message.add_new_items() = result;
    }
    return message;
}

// The count is what the caller expects to export, used as the total until a job brings its own.
// The last argument is an earlier run to carry results over from, with null for a first run.
std::unique_ptr<ExportRun> makeRun(std::int64_t count = 10, const ExportRun* again = nullptr) {
    return std::make_unique<ExportRun>("job-1", aQuery(), count, "/home/u/Pictures/Exports", again);
}

// Ten photos "v0" … "v9" that all ended with the given outcome.
std::vector<v1::ItemResult> tenItems(v1::ItemOutcome outcome) {
    std::vector<v1::ItemResult> items;
    for (int index = 0; index < 10; ++index) {
        items.push_back(item("v" + std::to_string(index), outcome));
    }
    return items;
}

TEST(ExportRun, StartsWaitingWithNothingKnown) {
    const auto run = makeRun(7);
    EXPECT_EQ(run->id(), "job-1");
    EXPECT_EQ(run->count(), 7);
    EXPECT_EQ(run->destination(), "/home/u/Pictures/Exports");
    EXPECT_FALSE(run->job().has_value());
    EXPECT_TRUE(run->written().isEmpty());
    EXPECT_TRUE(run->failures().empty());
    EXPECT_TRUE(run->outcomes().empty());
    EXPECT_TRUE(run->carried.empty());
    // A new run counts as watched and not dismissed, which the signal test relies on when it sets
    // those same values again.
    EXPECT_TRUE(run->isWatched());
    EXPECT_FALSE(run->isDismissed());
    EXPECT_EQ(run->state(), ExportRun::Phase::waiting);
    // No job has arrived, so the total comes from the caller's count.
    EXPECT_EQ(run->total(), 7);
    EXPECT_EQ(run->done(), 0);
    EXPECT_EQ(run->progress(), 0.0);
    EXPECT_FALSE(run->succeeded());
    EXPECT_FALSE(run->hasProblems());
    EXPECT_FALSE(run->wasCancelled());
    EXPECT_FALSE(run->failure().has_value());
}

TEST(ExportRun, ReadsEveryItemOutcome) {
    const auto run = makeRun();
    // The details hold one value of each kind, text, integer, double and bool, to check that each
    // keeps its type on the way into PalomirError.
    v1::ItemResult failed = item("f", v1::ITEM_OUTCOME_FAILED);
    failed.mutable_error()->set_code(v1::ERROR_CODE_FILE_WRITE_FAILED);
    failed.mutable_error()->set_message("disk full");
    (*failed.mutable_error()->mutable_details())["path"].set_string_value("/x/f.jpg");
    (*failed.mutable_error()->mutable_details())["bytes"].set_integer_value(12);
    (*failed.mutable_error()->mutable_details())["ratio"].set_double_value(0.5);
    (*failed.mutable_error()->mutable_details())["retry"].set_bool_value(false);
    // The item without an outcome and the one with the unknown number 9 both read as cancelled, so
    // they count as unfinished instead of passing for exported. The failure without an error
    // becomes a default PalomirError.
    run->apply(update(
        job(v1::JOB_STATE_RUNNING, 7, 10),
        {item("a", v1::ITEM_OUTCOME_SUCCEEDED, "/x/a.jpg"), item("b", v1::ITEM_OUTCOME_SUCCEEDED),
         failed, item("g", v1::ITEM_OUTCOME_FAILED), item("s", v1::ITEM_OUTCOME_SKIPPED),
         item("c", v1::ITEM_OUTCOME_CANCELLED), item("u", v1::ITEM_OUTCOME_UNSPECIFIED),
         item("o", static_cast<v1::ItemOutcome>(9), "/x/o.jpg")}));

    const PalomirError diskFull(static_cast<std::int32_t>(v1::ERROR_CODE_FILE_WRITE_FAILED),
                                "disk full",
                                {{"path", std::string("/x/f.jpg")},
                                 {"bytes", std::int64_t{12}},
                                 {"ratio", 0.5},
                                 {"retry", false}});
    const std::map<QString, Outcome> expected{
        {"a", Outcome::exported()},       {"b", Outcome::exported()},
        {"f", Outcome::failed(diskFull)}, {"g", Outcome::failed(PalomirError())},
        {"s", Outcome::skipped()},        {"c", Outcome::cancelled()},
        {"u", Outcome::cancelled()},      {"o", Outcome::cancelled()}};
    EXPECT_EQ(run->outcomes(), expected);
    // Only a success with an output writes a file; other outcomes' outputs count not.
    EXPECT_EQ(run->written(), QStringList{"/x/a.jpg"});
    const std::vector<ExportRun::Failure> failures{{"f", diskFull}, {"g", PalomirError()}};
    EXPECT_EQ(run->failures(), failures);
    // Finished means exported or skipped, here a, b and s. Failed and cancelled photos do not
    // count, though they have an outcome.
    EXPECT_EQ(run->finishedCount(), 3);
}

TEST(ExportRun, KeepsWrittenFilesInArrivalOrder) {
    const auto run = makeRun();
    run->apply(update(job(v1::JOB_STATE_RUNNING, 1, 10),
                      {item("z", v1::ITEM_OUTCOME_SUCCEEDED, "/x/z.jpg")}));
    run->apply(update(job(v1::JOB_STATE_RUNNING, 3, 10),
                      {item("b", v1::ITEM_OUTCOME_SUCCEEDED, "relative/b.jpg"),
                       item("a", v1::ITEM_OUTCOME_SUCCEEDED, "/x/a b.jpg")}));
    // The list follows the order of results across updates, not the alphabet, and paths stay as
    // sent, relative or with a space.
    EXPECT_EQ(run->written(), (QStringList{"/x/z.jpg", "relative/b.jpg", "/x/a b.jpg"}));
}

TEST(ExportRun, AnUpdateWithoutAJobHoldsTheWireDefault) {
    const auto run = makeRun();
    // The message has no job at all, yet apply stores an empty one instead of keeping the run
    // without a job. That job's total of 0 then gives way to the count of 10.
    run->apply(v1::JobUpdated());
    ASSERT_TRUE(run->job().has_value());
    EXPECT_EQ(run->job()->state(), v1::JOB_STATE_UNSPECIFIED);
    // An unspecified state counts as ended.
    EXPECT_EQ(run->state(), ExportRun::Phase::ended);
    EXPECT_EQ(run->total(), 10);
}

TEST(ExportRun, PhaseFollowsTheLatestJob) {
    const auto run = makeRun();
    // The rows go to one run in this order, so the last one tests a step back from an ended phase.
    // A state number the code does not know, here 9, counts as ended.
    const std::pair<v1::JobState, ExportRun::Phase> cases[] = {
        {v1::JOB_STATE_QUEUED, ExportRun::Phase::waiting},
        {v1::JOB_STATE_RUNNING, ExportRun::Phase::exporting},
        {v1::JOB_STATE_SUCCEEDED, ExportRun::Phase::ended},
        {v1::JOB_STATE_FAILED, ExportRun::Phase::ended},
        {v1::JOB_STATE_CANCELLED, ExportRun::Phase::ended},
        {v1::JOB_STATE_UNSPECIFIED, ExportRun::Phase::ended},
        {static_cast<v1::JobState>(9), ExportRun::Phase::ended},
        // An update that reports an earlier state moves the phase back.
        {v1::JOB_STATE_RUNNING, ExportRun::Phase::exporting},
    };
    for (const auto& [state, phase] : cases) {
        run->apply(update(job(state, 0, 10)));
        EXPECT_EQ(run->state(), phase) << state;
    }
}

// A row without a job applies no update, and the count is the one given to the constructor.
struct ProgressCase {
    std::optional<v1::Job> job;
    std::int64_t count;
    std::int64_t total;
    std::optional<QString> currentItem;
    double progress;
};

TEST(ExportRun, ProgressCountsTheCurrentItemOnlyWhileRunning) {
    // Progress is the done count plus the share of the current item, divided by the total: (3 +
    // 0.5) / 10 = 0.35. The share counts only while the job runs and names an item, so the queued
    // row and the row without a name give 0.3. When both totals are 0 the division acts as if the
    // total were 1, giving 0.0 or the bare share of 0.5. At 12 of 10 the result stops at 1.0.
    const ProgressCase cases[] = {
        {std::nullopt, 10, 10, std::nullopt, 0.0},
        {job(v1::JOB_STATE_RUNNING, 3, 10, "v3", 0.5), 10, 10, "v3", 0.35},
        {job(v1::JOB_STATE_RUNNING, 3, 10, "", 0.5), 10, 10, std::nullopt, 0.3},
        {job(v1::JOB_STATE_QUEUED, 3, 10, "v3", 0.5), 10, 10, std::nullopt, 0.3},
        {job(v1::JOB_STATE_SUCCEEDED, 10, 10, "v9", 0.5), 10, 10, std::nullopt, 1.0},
        // The job's total wins over the caller's count unless it is 0.
        {job(v1::JOB_STATE_RUNNING, 2, 8), 4, 8, std::nullopt, 0.25},
        {job(v1::JOB_STATE_RUNNING, 1, 0), 4, 4, std::nullopt, 0.25},
        {job(v1::JOB_STATE_RUNNING, 0, 0), 0, 0, std::nullopt, 0.0},
        {job(v1::JOB_STATE_RUNNING, 0, 0, "v0", 0.5), 0, 0, "v0", 0.5},
        {job(v1::JOB_STATE_RUNNING, 12, 10), 10, 10, std::nullopt, 1.0},
    };
    for (const ProgressCase& c : cases) {
        const auto run = makeRun(c.count);
        if (c.job) {
            run->apply(update(*c.job));
        }
        SCOPED_TRACE(c.job ? c.job->ShortDebugString() : std::string("no job"));
        EXPECT_EQ(run->total(), c.total);
        // The done count is not capped: the last row reports 12 of 10, although its progress is
        // held at 1.0.
        EXPECT_EQ(run->done(), c.job ? static_cast<std::int64_t>(c.job->done()) : 0);
        EXPECT_EQ(run->currentItem(), c.currentItem);
        EXPECT_DOUBLE_EQ(run->progress(), c.progress);
    }
}

struct EndCase {
    const char* name;
    v1::Job job;
    std::vector<v1::ItemResult> items;
    bool succeeded;
    bool hasProblems;
    bool wasCancelled;
};

TEST(ExportRun, SuccessNeedsEveryPhotoFinishedAndNoFailure) {
    // Each list starts as ten successes and differs in one place. Dropping the last entry leaves
    // nine results, even where the job itself claims ten done.
    std::vector<v1::ItemResult> nineAndSkip = tenItems(v1::ITEM_OUTCOME_SUCCEEDED);
    nineAndSkip[4] = item("v4", v1::ITEM_OUTCOME_SKIPPED);
    std::vector<v1::ItemResult> nine = tenItems(v1::ITEM_OUTCOME_SUCCEEDED);
    nine.pop_back();
    std::vector<v1::ItemResult> oneFailed = tenItems(v1::ITEM_OUTCOME_SUCCEEDED);
    oneFailed[2] = item("v2", v1::ITEM_OUTCOME_FAILED);
    std::vector<v1::ItemResult> oneCancelled = tenItems(v1::ITEM_OUTCOME_SUCCEEDED);
    oneCancelled[2] = item("v2", v1::ITEM_OUTCOME_CANCELLED);
    // Success is judged by the outcomes, not by the job's counter: "nine of ten" reports 10 done
    // but has 9 finished photos, so it is no success, and as nothing failed, no problem either. A
    // failed photo counts as a problem once the job has ended, so "still running" shows none. A
    // failed job is a problem even when all ten photos came out, and a cancelled job can have
    // problems too. The unknown end is none of the three.
    const EndCase cases[] = {
        {"ten of ten", job(v1::JOB_STATE_SUCCEEDED, 10, 10), tenItems(v1::ITEM_OUTCOME_SUCCEEDED),
         true, false, false},
        {"nine and a skip", job(v1::JOB_STATE_SUCCEEDED, 10, 10), nineAndSkip, true, false, false},
        {"nine of ten", job(v1::JOB_STATE_SUCCEEDED, 10, 10), nine, false, false, false},
        {"one failed", job(v1::JOB_STATE_SUCCEEDED, 10, 10), oneFailed, false, true, false},
        {"one cancelled", job(v1::JOB_STATE_SUCCEEDED, 10, 10), oneCancelled, false, false, false},
        {"still running", job(v1::JOB_STATE_RUNNING, 10, 10), oneFailed, false, false, false},
        {"job failed", job(v1::JOB_STATE_FAILED, 10, 10), tenItems(v1::ITEM_OUTCOME_SUCCEEDED),
         false, true, false},
        {"job cancelled", job(v1::JOB_STATE_CANCELLED, 3, 10), nine, false, false, true},
        {"cancelled with a failure", job(v1::JOB_STATE_CANCELLED, 10, 10), oneFailed, false, true,
         true},
        {"unknown end", job(static_cast<v1::JobState>(9), 10, 10),
         tenItems(v1::ITEM_OUTCOME_SUCCEEDED), false, false, false},
        // Without a total from the job, the caller's count of 10 is the total.
        {"total from count", job(v1::JOB_STATE_SUCCEEDED, 10, 0),
         tenItems(v1::ITEM_OUTCOME_SUCCEEDED), true, false, false},
    };
    for (const EndCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto run = makeRun(10);
        run->apply(update(c.job, c.items));
        EXPECT_EQ(run->succeeded(), c.succeeded);
        EXPECT_EQ(run->hasProblems(), c.hasProblems);
        EXPECT_EQ(run->wasCancelled(), c.wasCancelled);
    }
}

TEST(ExportRun, ALaterSuccessKeepsTheEarlierFailure) {
    const auto run = makeRun(1);
    // Outcomes are kept by photo, so the later success replaces this one, while the list of
    // failures only gains entries and keeps it.
    run->apply(update(job(v1::JOB_STATE_RUNNING, 0, 1), {item("a", v1::ITEM_OUTCOME_FAILED)}));
    run->apply(update(job(v1::JOB_STATE_RUNNING, 1, 1), {item("a", v1::ITEM_OUTCOME_SUCCEEDED)}));
    EXPECT_EQ(run->outcome("a"), Outcome::exported());
    EXPECT_EQ(run->failures().size(), 1u);
    // The failure is on the list, but problems are not reported while the job still runs.
    EXPECT_FALSE(run->hasProblems());
    // This update has no items. The change of state alone brings the old failure to light, and
    // that failure also rules out success.
    run->apply(update(job(v1::JOB_STATE_SUCCEEDED, 1, 1)));
    EXPECT_FALSE(run->succeeded());
    EXPECT_TRUE(run->hasProblems());
}

TEST(ExportRun, AFailedJobCarriesItsError) {
    const auto run = makeRun();
    run->apply(update(job(v1::JOB_STATE_RUNNING, 0, 10)));
    EXPECT_FALSE(run->failure().has_value());

    v1::Job failed = job(v1::JOB_STATE_FAILED, 2, 10);
    run->apply(update(failed));
    // A failed job without an error on the wire still gives a default error, so the presence of a
    // failure tells that the job failed.
    EXPECT_EQ(run->failure(), PalomirError());

    failed.mutable_failure()->set_code(v1::ERROR_CODE_INTERNAL);
    failed.mutable_failure()->set_message("encoder crashed");
    run->apply(update(failed));
    EXPECT_EQ(run->failure(),
              PalomirError(static_cast<std::int32_t>(v1::ERROR_CODE_INTERNAL), "encoder crashed"));
    // A job that did not fail has no failure, even with one on the wire.
    failed.set_state(v1::JOB_STATE_CANCELLED);
    run->apply(update(failed));
    EXPECT_FALSE(run->failure().has_value());
}

TEST(ExportRun, RetriesTheWholeRunUntilEveryOutcomeArrived) {
    const auto run = makeRun(10);
    // With no outcome known yet, a retry takes the original query.
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(run->retrySelection().selector,
                                                                   aQuery()));
    // The ten photos become one cancelled, one failed, one skipped and seven exported. The last
    // result is held back, so the first update leaves one photo without an outcome.
    std::vector<v1::ItemResult> items = tenItems(v1::ITEM_OUTCOME_SUCCEEDED);
    items[1] = item("b", v1::ITEM_OUTCOME_FAILED);
    items[0] = item("a", v1::ITEM_OUTCOME_CANCELLED);
    items[5] = item("v5", v1::ITEM_OUTCOME_SKIPPED);
    const v1::ItemResult last = items.back();
    items.pop_back();

    run->apply(update(job(v1::JOB_STATE_RUNNING, 9, 10), items));
    ExportRun::Selection selection = run->retrySelection();
    // Nine of ten outcomes are in. The missing photo cannot be named, so a list of known leftovers
    // would lose it, and the whole query is the answer.
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(selection.selector, aQuery()));
    EXPECT_EQ(selection.count, 10);

    run->apply(update(job(v1::JOB_STATE_SUCCEEDED, 10, 10), {last}));
    selection = run->retrySelection();
    // With all ten outcomes in, the selection names just the cancelled and the failed photo. The
    // skipped one counts as finished and is left out.
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(selection.selector,
                                                                   versions({"a", "b"})))
        << selection.selector.ShortDebugString();
    EXPECT_EQ(selection.count, 2);
}

TEST(ExportRun, RetriesNothingWhenEveryPhotoFinished) {
    const auto run = makeRun(10);
    run->apply(update(job(v1::JOB_STATE_SUCCEEDED, 10, 10), tenItems(v1::ITEM_OUTCOME_SUCCEEDED)));
    const ExportRun::Selection selection = run->retrySelection();
    // The empty list must still be set as the selection, so that it reads as no photos and not as
    // an unset selector. The check looks at the case directly because versions({}) would leave it
    // unset.
    EXPECT_EQ(selection.selector.selection_case(), v1::AssetSelector::kVersions);
    EXPECT_EQ(selection.selector.versions().version_ids_size(), 0);
    EXPECT_EQ(selection.count, 0);
}

TEST(ExportRun, ARetriedSelectionIsSortedByText) {
    // The count matches the four results below, so every outcome is in and the selection lists ids
    // instead of the query.
    const auto run = makeRun(4);
    run->apply(update(job(v1::JOB_STATE_FAILED, 4, 4),
                      {item("b2", v1::ITEM_OUTCOME_FAILED), item("B1", v1::ITEM_OUTCOME_CANCELLED),
                       item("a10", v1::ITEM_OUTCOME_FAILED), item("a9", v1::ITEM_OUTCOME_FAILED)}));
    const ExportRun::Selection selection = run->retrySelection();
    // Failed and cancelled ids share one list, compared character by character: capitals come
    // before small letters, and "a10" before "a9" because 1 sorts before 9.
    EXPECT_TRUE(google::protobuf::util::MessageDifferencer::Equals(
        selection.selector, versions({"B1", "a10", "a9", "b2"})))
        << selection.selector.ShortDebugString();
    EXPECT_EQ(selection.count, 4);
}

TEST(ExportRun, ExportingAgainCarriesOnlyFinishedPhotos) {
    const auto first = makeRun(5);
    first->apply(update(job(v1::JOB_STATE_RUNNING, 1, 5),
                        {item("e", v1::ITEM_OUTCOME_SUCCEEDED, "/x/e.jpg")}));
    // The second run starts with e carried as exported, and then its own job reports a failure for
    // e.
    const auto second = makeRun(5, first.get());
    second->apply(update(
        job(v1::JOB_STATE_FAILED, 5, 5),
        {item("a", v1::ITEM_OUTCOME_SUCCEEDED, "/x/a.jpg"), item("b", v1::ITEM_OUTCOME_FAILED),
         item("c", v1::ITEM_OUTCOME_SKIPPED), item("d", v1::ITEM_OUTCOME_CANCELLED),
         // A later result for a carried photo replaces it.
         item("e", v1::ITEM_OUTCOME_FAILED)}));
    // Taken before the third run is made, to show later that making it leaves the second run's
    // carried photos alone.
    const std::map<QString, Outcome> secondCarried = second->carried;

    const auto third = makeRun(4, second.get());
    // The failed b and cancelled d are left out as unfinished. So is e, since its later failure
    // outweighs the success carried from the first run.
    const std::map<QString, Outcome> carried{{"a", Outcome::exported()}, {"c", Outcome::skipped()}};
    EXPECT_EQ(third->carried, carried);
    // Written files are carried as a whole list, oldest first. The file of e stays on it although
    // e itself is no longer carried as finished.
    EXPECT_EQ(third->written(), (QStringList{"/x/e.jpg", "/x/a.jpg"}));
    // Carried results are kept apart from the run's own outcomes, which start empty like its
    // failures and its job.
    EXPECT_TRUE(third->outcomes().empty());
    EXPECT_TRUE(third->failures().empty());
    EXPECT_FALSE(third->job().has_value());
    // The earlier run is not changed.
    EXPECT_EQ(second->carried, secondCarried);
    EXPECT_EQ(second->outcomes().size(), 5u);

    EXPECT_EQ(ExportMark("a", third.get()), ExportMark(ExportMark::Kind::done));
    EXPECT_EQ(ExportMark("c", third.get()), ExportMark(ExportMark::Kind::done));
    // The failure from the earlier run does not show here: b is about to be exported again, so it
    // waits.
    EXPECT_EQ(ExportMark("b", third.get()), ExportMark(ExportMark::Kind::waiting));
    EXPECT_EQ(ExportMark("d", third.get()), ExportMark(ExportMark::Kind::waiting));
    EXPECT_EQ(ExportMark("e", third.get()), ExportMark(ExportMark::Kind::waiting));
    // Carried photos do not count as finished by this run's job.
    EXPECT_EQ(third->finishedCount(), 0);
    // Looking up one photo falls back to the carried results, unlike the map of outcomes, which is
    // still empty.
    EXPECT_EQ(third->outcome("a"), Outcome::exported());

    third->apply(update(job(v1::JOB_STATE_RUNNING, 1, 3), {item("b", v1::ITEM_OUTCOME_SUCCEEDED)}));
    EXPECT_EQ(ExportMark("b", third.get()), ExportMark(ExportMark::Kind::done));
}

TEST(ExportMark, FollowsTheRunsStateForEachPhoto) {
    EXPECT_EQ(ExportMark("a", nullptr), ExportMark(ExportMark::Kind::none));

    const auto run = makeRun(5);
    EXPECT_EQ(ExportMark("a", run.get()), ExportMark(ExportMark::Kind::waiting));

    v1::ItemResult failed = item("f", v1::ITEM_OUTCOME_FAILED);
    failed.mutable_error()->set_code(v1::ERROR_CODE_DECODE_FAILED);
    // The update names w as the photo in hand without a result for it, and gives e, s, c and f one
    // outcome of each known kind.
    run->apply(update(job(v1::JOB_STATE_RUNNING, 4, 5, "w", 0.2),
                      {item("e", v1::ITEM_OUTCOME_SUCCEEDED), item("s", v1::ITEM_OUTCOME_SKIPPED),
                       item("c", v1::ITEM_OUTCOME_CANCELLED), failed}));
    const PalomirError decodeFailed(static_cast<std::int32_t>(v1::ERROR_CODE_DECODE_FAILED));
    EXPECT_EQ(ExportMark("w", run.get()), ExportMark(ExportMark::Kind::working));
    EXPECT_EQ(ExportMark("e", run.get()), ExportMark(ExportMark::Kind::done));
    EXPECT_EQ(ExportMark("s", run.get()), ExportMark(ExportMark::Kind::done));
    // A cancelled photo looks like one not reached yet, just as x does, which the run has never
    // heard of.
    EXPECT_EQ(ExportMark("c", run.get()), ExportMark(ExportMark::Kind::waiting));
    EXPECT_EQ(ExportMark("f", run.get()), ExportMark(ExportMark::Kind::failed, decodeFailed));
    EXPECT_EQ(ExportMark("x", run.get()), ExportMark(ExportMark::Kind::waiting));

    // A queued job's current item is not being worked on.
    run->apply(update(job(v1::JOB_STATE_QUEUED, 4, 5, "e")));
    // The update had no items, so the mark comes from the outcome stored earlier.
    EXPECT_EQ(ExportMark("e", run.get()), ExportMark(ExportMark::Kind::done));
    run->apply(update(job(v1::JOB_STATE_QUEUED, 4, 5, "w")));
    // The photo in hand has no outcome, so once the job is queued its mark falls back to waiting.
    EXPECT_EQ(ExportMark("w", run.get()), ExportMark(ExportMark::Kind::waiting));
    // The item in hand shows as working even when it has an earlier outcome.
    run->apply(update(job(v1::JOB_STATE_RUNNING, 4, 5, "f")));
    // The order is therefore: the running job's current item, then the photo's outcome, then
    // waiting.
    EXPECT_EQ(ExportMark("f", run.get()), ExportMark(ExportMark::Kind::working));
}

// Attaches a spy to each signal of one run. A spy records from its construction on, so earlier
// signals are not in the counts.
struct Spies {
    explicit Spies(ExportRun& run)
        : job(&run, &ExportRun::jobChanged),
          written(&run, &ExportRun::writtenChanged),
          failures(&run, &ExportRun::failuresChanged),
          watched(&run, &ExportRun::isWatchedChanged),
          dismissed(&run, &ExportRun::isDismissedChanged),
          outcomes(&run, &ExportRun::outcomesChanged) {}

    // The order is job, written, failures, watched, dismissed, outcomes, and the expected lists
    // below must follow it.
    std::vector<qsizetype> counts() const {
        return {job.count(),     written.count(),   failures.count(),
                watched.count(), dismissed.count(), outcomes.count()};
    }

    QSignalSpy job, written, failures, watched, dismissed, outcomes;
};

using Counts = std::vector<qsizetype>;

TEST(ExportRun, TellsObserversOnlyOfChanges) {
    const auto run = makeRun();
    Spies spies(*run);

    // Both values are what a new run already holds, so neither call may send a signal.
    run->setWatched(true);
    run->setDismissed(false);
    EXPECT_EQ(spies.counts(), (Counts{0, 0, 0, 0, 0, 0}));
    run->setWatched(false);
    run->setWatched(false);
    run->setDismissed(true);
    run->setDismissed(true);
    EXPECT_EQ(spies.counts(), (Counts{0, 0, 0, 1, 1, 0}));

    const v1::Job running = job(v1::JOB_STATE_RUNNING, 1, 10, "b", 0.5);
    run->apply(update(running, {item("a", v1::ITEM_OUTCOME_SUCCEEDED, "/x/a.jpg")}));
    // One update sent three signals: the new job, the written file and the outcome of a.
    EXPECT_EQ(spies.counts(), (Counts{1, 1, 0, 1, 1, 1}));

    // An equal job and a repeated outcome change nothing.
    run->apply(update(running, {item("a", v1::ITEM_OUTCOME_SUCCEEDED)}));
    run->apply(update(running));
    // The repeated success has no output, so it adds no file either.
    EXPECT_EQ(spies.counts(), (Counts{1, 1, 0, 1, 1, 1}));

    // Each assignment of an update is a change of its own.
    run->apply(update(job(v1::JOB_STATE_RUNNING, 3, 10),
                      {item("b", v1::ITEM_OUTCOME_SUCCEEDED, "/x/b.jpg"),
                       item("c", v1::ITEM_OUTCOME_FAILED), item("a", v1::ITEM_OUTCOME_SKIPPED)}));
    // The job changed once, b added a file and c a failure. All three items changed an outcome,
    // since a went from exported to skipped, which takes that count from 1 to 4.
    EXPECT_EQ(spies.counts(), (Counts{2, 2, 1, 1, 1, 4}));
    // The written and failures signals carry the index of the new entry: b.jpg is the second file,
    // c the first failure.
    EXPECT_EQ(spies.written.last().at(0).value<qsizetype>(), 1);
    EXPECT_EQ(spies.failures.last().at(0).value<qsizetype>(), 0);
    // The outcomes signal carries the photo's id, sent in the order of the items. Entry 0 belongs
    // to the first update.
    EXPECT_EQ(spies.outcomes.at(1).at(0).toString(), "b");
    EXPECT_EQ(spies.outcomes.at(2).at(0).toString(), "c");
    EXPECT_EQ(spies.outcomes.at(3).at(0).toString(), "a");

    // A failure is always a new entry of the list, even for the same error.
    run->apply(update(job(v1::JOB_STATE_RUNNING, 3, 10), {item("c", v1::ITEM_OUTCOME_FAILED)}));
    // The job and the outcome of c equal the stored ones, so only the count of failures rises.
    EXPECT_EQ(spies.counts(), (Counts{2, 2, 2, 1, 1, 4}));
    EXPECT_EQ(spies.failures.last().at(0).value<qsizetype>(), 1);
    EXPECT_EQ(run->failures().size(), 2u);
}

}  // namespace
}  // namespace palomir::exporting
