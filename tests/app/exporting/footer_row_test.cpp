// The footer's row, the settings area's rim and the run texts as functions of
// the export model's failure and the followed run, without a screen.

#include "palomir/exporting/footer_row.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "palomir/exporting/job_names.hpp"
#include "palomir/v1/event.pb.h"

namespace palomir::exporting {
namespace {

namespace v1 = palomir::v1;
using Kind = FooterRow::Kind;

// Builds one update as the backend would send it. The job id equals the one runWith gives its run,
// so the update belongs to that run. The items are those new in this update, while done and total
// are set independently: nothing here checks that they agree with the items.
v1::JobUpdated jobUpdate(v1::JobState state, std::uint64_t done, std::uint64_t total,
                         const std::vector<std::pair<std::string, v1::ItemOutcome>>& items = {}) {
    v1::JobUpdated update;
    v1::Job& job = *update.mutable_job();
    job.set_job_id("job");
    job.set_type("export");
    job.set_state(state);
    job.set_done(done);
    job.set_total(total);
    for (const auto& [version, outcome] : items) {
        v1::ItemResult& item = *update.add_new_items();
        item.set_item(version);
        item.set_outcome(outcome);
        // Only a succeeded photo has a written file, so version "a" gets /out/a.jpg and a failed
        // or skipped one gets no output.
        if (outcome == v1::ITEM_OUTCOME_SUCCEEDED) item.set_output("/out/" + version + ".jpg");
    }
    return update;
}

// A run of `count` photos with the updates applied, none for a run without a job.
std::unique_ptr<ExportRun> runWith(std::int64_t count, const std::vector<v1::JobUpdated>& updates) {
    // The run emits signals and is a QObject, which can be neither copied nor moved, so it is
    // handed around by pointer. Updates are applied in the order given.
    auto run = std::make_unique<ExportRun>(QStringLiteral("job"), v1::AssetSelector(), count,
                                           QStringLiteral("/out"));
    for (const v1::JobUpdated& update : updates) run->apply(update);
    return run;
}

const client::PalomirError other(3, "no");
// This error and the next share a code and differ in the model_ids detail. That detail decides the
// rim when there is no run: with named models the rim stays off, without them it shows like any
// other failure.
const client::PalomirError missing(600, "missing", {{"model_ids", std::string("m1,m2")}});
const client::PalomirError missingNothing(600, "missing", {});

// A run that is waiting or exporting hides a failure, and a run that has ended gives way to it.
// Without a failure the run's last state decides: a succeeded job with one failed photo counts as
// failed, a skipped photo still counts as done, and a state that is unspecified or unknown counts
// as stopped.
TEST(FooterRow, ChoosesTheRowByTheFailureAndTheRunsPhase) {
    const std::vector<v1::JobUpdated> none;
    const struct Case {
        const char* what;
        std::optional<client::PalomirError> failure;
        // Absent updates mean that there is no run, while an empty list means a run that has not
        // heard of its job yet. The first gives idle or startFailed, the second waiting.
        std::optional<std::vector<v1::JobUpdated>> updates;
        Kind kind;
    } cases[] = {
        {"nothing", std::nullopt, std::nullopt, Kind::idle},
        {"failure, no run", other, std::nullopt, Kind::startFailed},
        // Without a model list a missing model is a failed start.
        {"missing model, no list", missing, std::nullopt, Kind::startFailed},
        {"run without a job", std::nullopt, none, Kind::waiting},
        {"failure while waiting", other, none, Kind::waiting},
        {"queued", std::nullopt, std::vector{jobUpdate(v1::JOB_STATE_QUEUED, 0, 2)}, Kind::waiting},
        {"failure while exporting", other, std::vector{jobUpdate(v1::JOB_STATE_RUNNING, 0, 2)},
         Kind::exporting},
        {"succeeded", std::nullopt,
         std::vector{
             jobUpdate(v1::JOB_STATE_SUCCEEDED, 2, 2,
                       {{"a", v1::ITEM_OUTCOME_SUCCEEDED}, {"b", v1::ITEM_OUTCOME_SKIPPED}})},
         Kind::done},
        {"a photo failed", std::nullopt,
         std::vector{
             jobUpdate(v1::JOB_STATE_SUCCEEDED, 2, 2,
                       {{"a", v1::ITEM_OUTCOME_SUCCEEDED}, {"b", v1::ITEM_OUTCOME_FAILED}})},
         Kind::failed},
        {"job failed", std::nullopt, std::vector{jobUpdate(v1::JOB_STATE_FAILED, 0, 2)},
         Kind::failed},
        {"cancelled", std::nullopt, std::vector{jobUpdate(v1::JOB_STATE_CANCELLED, 1, 2)},
         Kind::stopped},
        {"unspecified state", std::nullopt, std::vector{jobUpdate(v1::JOB_STATE_UNSPECIFIED, 0, 2)},
         Kind::stopped},
        {"unknown state", std::nullopt, std::vector{jobUpdate(v1::JobState(77), 0, 2)},
         Kind::stopped},
        // Once the run has ended a failure replaces its row.
        {"failure after the end", other, std::vector{jobUpdate(v1::JOB_STATE_CANCELLED, 1, 2)},
         Kind::startFailed},
    };
    for (const Case& c : cases) {
        // The run must outlive the call, which gets a bare pointer. The null argument between
        // failure and run is the model list, left out in all these cases.
        std::unique_ptr<ExportRun> run = c.updates ? runWith(2, *c.updates) : nullptr;
        EXPECT_EQ(footerRow(c.failure, nullptr, run.get()).kind, c.kind) << c.what;
    }
}

// A failed run shows the rim whatever the failure says, and an exporting run keeps it off even
// with one. A stopped run or no run leaves the choice to the failure.
TEST(FooterRow, TheRimFollowsTheRunFirstAndTheFailureWithoutOne) {
    // These are functions because each case owns its run through a unique_ptr, so two cases cannot
    // share one.
    const auto failed = [] { return runWith(2, {jobUpdate(v1::JOB_STATE_FAILED, 0, 2)}); };
    const auto exporting = [] { return runWith(2, {jobUpdate(v1::JOB_STATE_RUNNING, 0, 2)}); };
    const auto stopped = [] { return runWith(2, {jobUpdate(v1::JOB_STATE_CANCELLED, 0, 2)}); };
    const struct Case {
        const char* what;
        std::unique_ptr<ExportRun> run;
        std::optional<client::PalomirError> failure;
        bool rim;
    } cases[] = {
        {"failed run, no failure", failed(), std::nullopt, true},
        {"failed run, model failure", failed(), missing, true},
        {"exporting run with a failure", exporting(), other, false},
        {"no run, missing models", nullptr, missing, false},
        {"no run, a model failure naming none", nullptr, missingNothing, true},
        {"no run, another failure", nullptr, other, true},
        {"stopped run, another failure", stopped(), other, true},
        {"stopped run, no failure", stopped(), std::nullopt, false},
        {"nothing", nullptr, std::nullopt, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(settingsRimHolds(c.run.get(), c.failure), c.rim) << c.what;
}

// The photo in hand is the one after those done, capped at the total: 1 of 3 done reads as 2 of 3,
// and 3 of 3 stays at 3. When the job reports a total of 0, the run's own count stands in, so 0 of
// 0 with a count of 5 reads as 1 of 5.
TEST(FooterRow, TheProgressNamesThePhotoInHandAndNeverPassesTheTotal) {
    const struct Case {
        std::uint64_t done;
        std::uint64_t total;
        std::int64_t count;
        std::int64_t inHand;
        std::int64_t shownTotal;
    } cases[] = {
        {0, 3, 3, 1, 3}, {1, 3, 3, 2, 3}, {3, 3, 3, 3, 3}, {0, 0, 0, 0, 0}, {0, 0, 5, 1, 5}};
    for (const Case& c : cases) {
        const auto run = runWith(c.count, {jobUpdate(v1::JOB_STATE_RUNNING, c.done, c.total)});
        EXPECT_EQ(progressText(*run),
                  exportLine("export.exporting %lld %lld", {c.inHand, c.shownTotal}))
            << c.done << "/" << c.total;
    }
    const auto empty = runWith(0, {jobUpdate(v1::JOB_STATE_RUNNING, 0, 0)});
    // With nothing to export, 0 divided by 0 would be NaN and fail this comparison; the progress
    // has to be 0.
    EXPECT_DOUBLE_EQ(empty->progress(), 0.0);
}

TEST(FooterRow, FailureTitlesAndTheirReason) {
    const auto whole = runWith(1, {jobUpdate(v1::JOB_STATE_FAILED, 0, 1)});
    // The job itself succeeded here and its single photo failed, which gets a different title from
    // a job that failed as a whole.
    const auto one =
        runWith(1, {jobUpdate(v1::JOB_STATE_SUCCEEDED, 1, 1, {{"a", v1::ITEM_OUTCOME_FAILED}})});
    std::vector<std::pair<std::string, v1::ItemOutcome>> ten;
    // Photos v0 to v2 fail and the other seven succeed, so the title must read 3 of 10.
    for (int i = 0; i < 10; ++i) {
        ten.emplace_back("v" + std::to_string(i),
                         i < 3 ? v1::ITEM_OUTCOME_FAILED : v1::ITEM_OUTCOME_SUCCEEDED);
    }
    const auto some = runWith(10, {jobUpdate(v1::JOB_STATE_SUCCEEDED, 10, 10, ten)});
    EXPECT_EQ(failureTitle(*whole), exportLine("export.failedWhole"));
    EXPECT_EQ(failureTitle(*one), exportLine("export.failedOne"));
    EXPECT_EQ(failureTitle(*some),
              exportLine("export.failed %lld %lld", {std::int64_t(3), std::int64_t(10)}));
    // A job that failed as a whole gives its own failure as the reason. When just some photos
    // failed, the error of the first failed photo stands for them all, and a cancelled run has no
    // reason to give.
    EXPECT_EQ(failureReason(*whole), whole->failure());
    EXPECT_EQ(failureReason(*some), some->failures().front().error);
    EXPECT_FALSE(
        failureReason(*runWith(2, {jobUpdate(v1::JOB_STATE_CANCELLED, 0, 2)})).has_value());
    // Again counts what is left once every photo has an outcome.
    EXPECT_EQ(againText(*some), exportLine("export.again %lld", {std::int64_t(3)}));
    // This job failed before any photo had an outcome, so the run's one photo is still open and
    // counts as left to export.
    EXPECT_EQ(againText(*whole), exportLine("export.again %lld", {std::int64_t(1)}));
}

TEST(FooterRow, AFailedTryToShowTheFilesIsSaidUntilTheNext) {
    const std::unique_ptr<ExportRun> run = runWith(
        1, {jobUpdate(v1::JOB_STATE_SUCCEEDED, 1, 1, {{"v1", v1::ITEM_OUTCOME_SUCCEEDED}})});
    int changes = 0;
    // Sender and receiver code share one thread, so the lambda runs inside the setter and the
    // count is current without an event loop.
    QObject::connect(run.get(), &ExportRun::revealFailedChanged, [&] { ++changes; });
    EXPECT_EQ(revealNote(*run), std::nullopt);
    run->setRevealFailed(true);
    // Setting the same value again must not signal: true, true, false makes two changes, not
    // three.
    run->setRevealFailed(true);
    EXPECT_EQ(revealNote(*run), exportLine("export.revealFailed"));
    EXPECT_FALSE(revealNote(*run)->resolved().isEmpty());
    // Comparing keys alone would pass even if the text were missing from the string table, so the
    // resolved text must differ from the key.
    EXPECT_NE(revealNote(*run)->resolved(), QStringLiteral("export.revealFailed"));
    run->setRevealFailed(false);
    EXPECT_EQ(revealNote(*run), std::nullopt);
    EXPECT_EQ(changes, 2);
}

TEST(FooterRow, TheWaitingTextNamesOnlyAnotherRunningJob) {
    const auto run = runWith(2, {});
    // This job carries the id runWith gives its run, so it is the run's own job, and naming it as
    // the thing waited for would be wrong.
    v1::Job own;
    own.set_job_id("job");
    own.set_type("export");
    v1::Job import;
    import.set_job_id("imp");
    import.set_type("import");
    EXPECT_EQ(waitingText(*run, std::nullopt), exportLine("export.waitingPlain"));
    EXPECT_EQ(waitingText(*run, own), exportLine("export.waitingPlain"));
    // The job's type goes in as resolved text, not as a key, because it fills the placeholder of
    // the sentence.
    EXPECT_EQ(waitingText(*run, import),
              exportLine("export.waiting %@", {jobTypeName("import").resolved()}));
}

}  // namespace
}  // namespace palomir::exporting
