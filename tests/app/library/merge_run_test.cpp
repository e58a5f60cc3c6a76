// Merge runs fed by their jobs' updates through the library model: the
// fields an update sets, early updates held and replayed, the follow-ups of
// the update that ends a run (what a partial merge left out, the complete
// merge's own dismissal after 10 s on the virtual clock), dismissals and the
// merged photo shown; and the merge problems an error names, with their
// texts in every language.

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "merge_fixture.hpp"
#include "palomir/client/strings.hpp"
#include "palomir/library/library_text.hpp"
#include "palomir/library/merge_problem.hpp"

namespace palomir::library {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using palomir::v1::ITEM_OUTCOME_FAILED;
using palomir::v1::ITEM_OUTCOME_SKIPPED;
using palomir::v1::ITEM_OUTCOME_SUCCEEDED;
using palomir::v1::JOB_STATE_CANCELLED;
using palomir::v1::JOB_STATE_FAILED;
using palomir::v1::JOB_STATE_QUEUED;
using palomir::v1::JOB_STATE_RUNNING;
using palomir::v1::JOB_STATE_SUCCEEDED;

// Shared, because the list of runs and the test both hold the run: the test can still ask it
// things after the list has dropped it.
std::shared_ptr<MergeRun> runOf(const std::string& job, int frames = 3) {
    return std::make_shared<MergeRun>(QString::fromStdString(job), palomir::v1::MERGE_KIND_EXPOSURE,
                                      frames);
}

// Keeps the order of the list, so comparisons also check how the runs are sorted.
std::vector<QString> idsOf(const std::vector<std::shared_ptr<MergeRun>>& runs) {
    std::vector<QString> out;
    for (const auto& run : runs) out.push_back(run->id());
    return out;
}

// Applies each case's updates in turn to a fresh run and compares the whole visible state,
// including the fields that should have stayed untouched.
TEST(MergeRunApply, TakesTheOutputPartialnessAndFailureFromItemsAndTheJob) {
    // The two errors carry different messages, which shows whether the item's or the job's was
    // taken.
    const palomir::v1::Error broke = error(palomir::v1::ERROR_CODE_INTERNAL, "the merge broke");
    const palomir::v1::Error jobFailure =
        error(palomir::v1::ERROR_CODE_FILE_WRITE_FAILED, "the disk is full");
    // The expected state after the last update. In these cases merged goes with an ended run that
    // has an output, and endedEmpty with an ended run that has neither output nor failure. Both
    // are false while a run is waiting or merging.
    struct Case {
        const char* name;
        std::vector<palomir::v1::JobUpdated> updates;
        MergeRun::Phase phase;
        std::optional<QString> output;
        bool partial;
        // Empty text and no value are different expectations: a failed job that names no error
        // still has a failure, whose message is empty.
        std::optional<std::string> failure;
        bool merged;
        bool endedEmpty;
    };
    // The last successful item decides. After m1 marked "partial", an m2 with the reason "done"
    // leaves the output m2 and partial false; after m1, a success without output takes the output
    // away again. A skipped item's m9 is not taken. States 0 and 42 count as ended, so a run does
    // not wait forever on a state it does not know.
    const Case cases[] = {
        {"nothing yet",
         {},
         MergeRun::Phase::waiting,
         std::nullopt,
         false,
         std::nullopt,
         false,
         false},
        {"queued",
         {update("j", JOB_STATE_QUEUED)},
         MergeRun::Phase::waiting,
         std::nullopt,
         false,
         std::nullopt,
         false,
         false},
        {"running",
         {update("j", JOB_STATE_RUNNING)},
         MergeRun::Phase::merging,
         std::nullopt,
         false,
         std::nullopt,
         false,
         false},
        {"merged",
         {update("j", JOB_STATE_SUCCEEDED, {item(ITEM_OUTCOME_SUCCEEDED, "m1")})},
         MergeRun::Phase::ended,
         "m1",
         false,
         std::nullopt,
         true,
         false},
        {"partial, then another success clears it",
         {update("j", JOB_STATE_RUNNING, {item(ITEM_OUTCOME_SUCCEEDED, "m1", "partial")}),
          update("j", JOB_STATE_SUCCEEDED, {item(ITEM_OUTCOME_SUCCEEDED, "m2", "done")})},
         MergeRun::Phase::ended,
         "m2",
         false,
         std::nullopt,
         true,
         false},
        {"partial",
         {update("j", JOB_STATE_SUCCEEDED, {item(ITEM_OUTCOME_SUCCEEDED, "m1", "partial")})},
         MergeRun::Phase::ended,
         "m1",
         true,
         std::nullopt,
         true,
         false},
        {"a success without output",
         {update("j", JOB_STATE_SUCCEEDED,
                 {item(ITEM_OUTCOME_SUCCEEDED, "m1"), item(ITEM_OUTCOME_SUCCEEDED)})},
         MergeRun::Phase::ended,
         std::nullopt,
         false,
         std::nullopt,
         false,
         true},
        {"skipped items say nothing",
         {update("j", JOB_STATE_CANCELLED, {item(ITEM_OUTCOME_SKIPPED, "m9")})},
         MergeRun::Phase::ended,
         std::nullopt,
         false,
         std::nullopt,
         false,
         true},
        {"the job's failure without a failed item",
         {update("j", JOB_STATE_FAILED, {}, jobFailure)},
         MergeRun::Phase::ended,
         std::nullopt,
         false,
         "the disk is full",
         false,
         false},
        {"the item's error before the job's",
         {update("j", JOB_STATE_FAILED, {item(ITEM_OUTCOME_FAILED, "", "", broke)}, jobFailure)},
         MergeRun::Phase::ended,
         std::nullopt,
         false,
         "the merge broke",
         false,
         false},
        {"a failed job without a failure: the empty error",
         {update("j", JOB_STATE_FAILED)},
         MergeRun::Phase::ended,
         std::nullopt,
         false,
         "",
         false,
         false},
        {"unspecified",
         {update("j", 0)},
         MergeRun::Phase::ended,
         std::nullopt,
         false,
         std::nullopt,
         false,
         true},
        {"a state outside the enumeration",
         {update("j", 42)},
         MergeRun::Phase::ended,
         std::nullopt,
         false,
         std::nullopt,
         false,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MergeRun run("j", palomir::v1::MERGE_KIND_NOISE, 2);
        for (const auto& each : c.updates) run.apply(each);
        EXPECT_EQ(run.phase(), c.phase);
        EXPECT_EQ(run.output(), c.output);
        EXPECT_EQ(run.isPartial(), c.partial);
        // An assertion rather than an expectation, since the next check reads through the optional
        // and needs it to hold a value.
        ASSERT_EQ(run.failure().has_value(), c.failure.has_value());
        if (c.failure) {
            EXPECT_EQ(run.failure()->message, *c.failure);
        }
        EXPECT_EQ(run.isMerged(), c.merged);
        EXPECT_EQ(run.endedEmpty(), c.endedEmpty);
    }
}

// One update sets the job, the output and the failure together, and is then applied twice. The
// second time nothing differs, so each of the three signals must still have been sent exactly
// once.
TEST(MergeRunApply, TellsOnlyOfChanges) {
    MergeRun run("j", palomir::v1::MERGE_KIND_NOISE, 2);
    QSignalSpy job(&run, &MergeRun::jobChanged);
    QSignalSpy output(&run, &MergeRun::outputChanged);
    QSignalSpy failure(&run, &MergeRun::failureChanged);
    const auto done = update("j", JOB_STATE_FAILED, {item(ITEM_OUTCOME_SUCCEEDED, "m1")},
                             error(palomir::v1::ERROR_CODE_FILE_WRITE_FAILED, "full"));
    run.apply(done);
    run.apply(done);
    EXPECT_EQ(job.count(), 1);
    EXPECT_EQ(output.count(), 1);
    EXPECT_EQ(failure.count(), 1);
}

// Walks the table in the order of kAllMergeProblems and checks each raw value in both directions,
// from problem to text and back.
TEST(MergeProblems, RawValuesAndTextKeysFollowTheTable) {
    struct Case {
        MergeProblem problem;
        const char* raw;
        const char* key;
    };
    const Case cases[] = {
        {MergeProblem::tooFewFrames, "too_few_frames", "library.merge.problem.tooFewFrames"},
        {MergeProblem::tooManyFrames, "too_many_frames", "library.merge.problem.tooManyFrames"},
        {MergeProblem::sizesDiffer, "sizes_differ", "library.merge.problem.sizesDiffer"},
        {MergeProblem::unaligned, "unaligned", "library.merge.problem.unaligned"},
        {MergeProblem::changed, "changed", "library.merge.problem.changed"},
        {MergeProblem::starsUnmatched, "stars_unmatched", "library.merge.problem.starsUnmatched"},
        {MergeProblem::noOverlap, "no_overlap", "library.merge.problem.noOverlap"},
        {MergeProblem::oneView, "one_view", "library.merge.problem.oneView"},
        {MergeProblem::tooWideFlat, "too_wide_flat", "library.merge.problem.tooWideFlat"},
        {MergeProblem::tooLarge, "too_large", "library.merge.problem.tooLarge"},
        {MergeProblem::notRaw, "not_raw", "library.merge.problem.notRaw"},
    };
    // Stops the test when the sizes differ, because the loop uses one index for both lists. A new
    // problem therefore needs a row here, at the same position.
    ASSERT_EQ(std::size(cases), kAllMergeProblems.size());
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(kAllMergeProblems[i], c.problem);
        EXPECT_EQ(rawValue(c.problem), c.raw);
        EXPECT_EQ(textKey(c.problem), QString::fromLatin1(c.key));
        EXPECT_EQ(mergeProblem(std::string_view(c.raw)), c.problem);
        for (const client::AppLanguage language :
             {client::AppLanguage::english, client::AppLanguage::japanese,
              client::AppLanguage::chineseSimplified}) {
            // A text that is empty or merely echoes its key does not count as translated.
            const QString text =
                client::Strings::compiledIn(language).text(libraryText(textKey(c.problem)));
            EXPECT_FALSE(text.isEmpty());
            EXPECT_NE(text, textKey(c.problem));
        }
        // Catches a Japanese entry that is just the English text again, which the two checks above
        // would let through.
        EXPECT_NE(client::Strings::compiledIn(client::AppLanguage::japanese)
                      .text(libraryText(textKey(c.problem))),
                  client::Strings::compiledIn(client::AppLanguage::english)
                      .text(libraryText(textKey(c.problem))));
    }
    // The match is exact: letter case, spaces in place of underscores and a trailing space each
    // make the value unknown.
    for (const char* raw : {"", "Too_Few_Frames", "too few frames", "no_overlap "})
        EXPECT_EQ(mergeProblem(std::string_view(raw)), std::nullopt) << raw;
}

// The code is looked at before the detail. With the same detail "no_overlap", an invalid argument
// gives noOverlap, an unsupported decode gives notRaw and an internal error gives nothing.
TEST(MergeProblems, AnErrorNamesAProblemByItsCodeAndTextDetail) {
    using client::PalomirError;
    struct Case {
        const char* name;
        PalomirError error;
        std::optional<MergeProblem> problem;
    };
    // For an invalid argument the detail must be a string that is a known raw value; an integer,
    // the word "wobbly" or no detail at all yields no problem rather than a default one.
    const Case cases[] = {
        {"text detail",
         PalomirError(palomir::v1::ERROR_CODE_INVALID_ARGUMENT, "no",
                      {{"problem", std::string("no_overlap")}}),
         MergeProblem::noOverlap},
        {"integer detail",
         PalomirError(palomir::v1::ERROR_CODE_INVALID_ARGUMENT, "no",
                      {{"problem", std::int64_t(6)}}),
         std::nullopt},
        {"no raw value",
         PalomirError(palomir::v1::ERROR_CODE_INVALID_ARGUMENT, "no",
                      {{"problem", std::string("wobbly")}}),
         std::nullopt},
        {"no detail", PalomirError(palomir::v1::ERROR_CODE_INVALID_ARGUMENT, "no"), std::nullopt},
        {"undecodable, whatever the details",
         PalomirError(palomir::v1::ERROR_CODE_DECODE_UNSUPPORTED, "no",
                      {{"problem", std::string("no_overlap")}}),
         MergeProblem::notRaw},
        {"another code",
         PalomirError(palomir::v1::ERROR_CODE_INTERNAL, "no",
                      {{"problem", std::string("no_overlap")}}),
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mergeProblem(c.error), c.problem);
    }
}

class MergeRunsTest : public MergeFixture {};

// Sends the updates as published events instead of calling apply(), so the way from the event hub
// through the model to the run is covered too.
TEST_F(MergeRunsTest, AMergeJobsEventsReachItsRunAndACompleteMergeGoesAfterTenSeconds) {
    auto model = make();
    const auto run = runOf("j1");
    model->merges().mergeRuns().add({run});
    // A run that has not ended is listed in runs() but not in shown().
    EXPECT_TRUE(model->merges().mergeRuns().shown().empty());
    palomir::v1::Event event;
    *event.mutable_job_updated() = update("j1", JOB_STATE_RUNNING);
    harness_.publish(event);
    EXPECT_EQ(run->phase(), MergeRun::Phase::merging);
    *event.mutable_job_updated() =
        update("j1", JOB_STATE_SUCCEEDED, {item(ITEM_OUTCOME_SUCCEEDED, "m1")});
    harness_.publish(event);
    EXPECT_TRUE(run->isMerged());
    EXPECT_EQ(idsOf(model->merges().mergeRuns().shown()), std::vector<QString>{"j1"});
    // Nine seconds must not be enough and the tenth must be, which pins the delay from both sides.
    clock_.advance(9s);
    harness_.settle();
    EXPECT_EQ(idsOf(model->merges().mergeRuns().shown()), std::vector<QString>{"j1"});
    clock_.advance(1s);
    harness_.settle();
    EXPECT_TRUE(run->isDismissed());
    // Dismissing a run that has ended also takes it out of the list; the test's own pointer keeps
    // it readable.
    EXPECT_TRUE(model->merges().mergeRuns().runs().empty());
    // A complete merge reads no outcome.
    EXPECT_TRUE(sent<palomir::v1::GetMergeRequest>(kGetMerge).empty());
}

TEST_F(MergeRunsTest, EarlyUpdatesAreReplayedWhenTheRunIsAddedAndTheOldestJobsGo) {
    auto model = make();
    // Five jobs report before their runs exist; the first goes.
    for (const char* job : {"j1", "j2", "j3", "j4", "j5"})
        model->merges().mergeRuns().apply(update(job, JOB_STATE_RUNNING));
    // A second update for a job that is already held joins that job's entry. It neither takes up
    // another place nor moves j3 behind j5.
    model->merges().mergeRuns().apply(
        update("j3", JOB_STATE_SUCCEEDED, {item(ITEM_OUTCOME_SUCCEEDED, "m3", "partial")}));
    std::vector<QString> held;
    for (const auto& pair : model->merges().mergeRuns().earlyUpdates()) held.push_back(pair.job);
    // Four jobs are kept, so the fifth pushed out j1, the one that reported first.
    EXPECT_EQ(held, (std::vector<QString>{"j2", "j3", "j4", "j5"}));
    EXPECT_EQ(model->merges().mergeRuns().earlyUpdates()[1].updates.size(), 2u);

    const auto first = runOf("j1");
    const auto third = runOf("j3");
    const auto fourth = runOf("j4");
    QSignalSpy told(&model->merges().mergeRuns(), &MergeRuns::mergeRunsChanged);
    // Given out of job order on purpose: the list must keep the order of this call and not sort by
    // id.
    model->merges().mergeRuns().add({third, first, fourth});
    // Newest first, in the order given.
    EXPECT_EQ(idsOf(model->merges().mergeRuns().runs()), (std::vector<QString>{"j3", "j1", "j4"}));
    EXPECT_EQ(told.count(), 3);
    // The pushed-out job's updates are gone; the others are applied.
    EXPECT_EQ(first->job(), std::nullopt);
    // j4's single running update was replayed. j1 above has no job at all, because its update was
    // dropped before the run was added.
    EXPECT_EQ(fourth->phase(), MergeRun::Phase::merging);
    EXPECT_EQ(third->output(), QString("m3"));
    EXPECT_TRUE(third->isPartial());
    std::vector<QString> left;
    for (const auto& pair : model->merges().mergeRuns().earlyUpdates()) left.push_back(pair.job);
    // Adding a run uses up its held updates; j2 and j5 have no run yet and go on waiting.
    EXPECT_EQ(left, (std::vector<QString>{"j2", "j5"}));
    // The ending update's follow-up ran on the replay: the outcome is read.
    const std::vector<palomir::v1::GetMergeRequest> asked =
        sent<palomir::v1::GetMergeRequest>(kGetMerge);
    // Only j3 ended partially, so one request is expected, and the size is asserted before the
    // first element is read.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].version_id(), "m3");
}

// A partial success makes the model ask for the merge's outcome. The call is held, so the test
// decides what the answer says.
TEST_F(MergeRunsTest, APartialMergeReadsItsOutcomeOnceAndStaysShown) {
    auto model = make();
    const auto run = runOf("j1");
    model->merges().mergeRuns().add({run});
    model->merges().mergeRuns().apply(
        update("j1", JOB_STATE_SUCCEEDED, {item(ITEM_OUTCOME_SUCCEEDED, "m1", "partial")}));
    const std::uint64_t call = next(kGetMerge);
    palomir::v1::GetMergeResponse response;
    // A frame counts as left out when its text is not empty. Two of these four have one, which
    // together with the moved value gives the outcome (2, 0.25).
    for (const char* leftOut : {"", "it moved", "", "too dark"})
        response.add_frames()->set_left_out(leftOut);
    response.set_moved(0.25);
    harness_.answer(call, response);
    EXPECT_EQ(run->outcome(), MergeOutcome(2, 0.25));
    // A later update of the ended run changes it, but starts nothing.
    model->merges().mergeRuns().apply(
        update("j1", JOB_STATE_SUCCEEDED, {item(ITEM_OUTCOME_SUCCEEDED, "m2")}));
    EXPECT_EQ(run->output(), QString("m2"));
    EXPECT_FALSE(run->isPartial());
    // A complete merge would normally start its ten seconds here. As the run had already ended
    // before this update, no wait may be on the clock.
    EXPECT_EQ(clock_.pending(), 0u);
    clock_.advance(60s);
    harness_.settle();
    // Counts all requests since the test began, so 1 means that the later update did not read the
    // outcome again.
    EXPECT_EQ(sent<palomir::v1::GetMergeRequest>(kGetMerge).size(), 1u);
    EXPECT_EQ(idsOf(model->merges().mergeRuns().shown()), std::vector<QString>{"j1"});
}

TEST_F(MergeRunsTest, AnUnreadOutcomeLeavesThePartialRunWithoutOne) {
    auto model = make();
    const auto run = runOf("j1");
    model->merges().mergeRuns().add({run});
    model->merges().mergeRuns().apply(
        update("j1", JOB_STATE_SUCCEEDED, {item(ITEM_OUTCOME_SUCCEEDED, "m1", "partial")}));
    // Failing to read the outcome stays a private matter of the run: the model reports no failure,
    // and the partial merge remains shown without details.
    harness_.fail(next(kGetMerge), palomir::v1::ERROR_CODE_NOT_FOUND, "no merge");
    EXPECT_EQ(run->outcome(), std::nullopt);
    EXPECT_FALSE(model->failure().has_value());
    EXPECT_EQ(idsOf(model->merges().mergeRuns().shown()), std::vector<QString>{"j1"});
}

// Ends that leave nothing to read, a complete merge or one with no result, go by themselves. A
// failure or a partial merge stays until it is dismissed.
TEST_F(MergeRunsTest, WhichEndsDismissThemselves) {
    struct Case {
        const char* name;
        palomir::v1::JobUpdated end;
        bool dismissesItself;
    };
    const Case cases[] = {
        {"complete", update("j1", JOB_STATE_SUCCEEDED, {item(ITEM_OUTCOME_SUCCEEDED, "m1")}), true},
        {"ended with nothing", update("j1", JOB_STATE_CANCELLED), true},
        {"failed",
         update("j1", JOB_STATE_FAILED, {},
                error(palomir::v1::ERROR_CODE_FILE_WRITE_FAILED, "full")),
         false},
        {"partial",
         update("j1", JOB_STATE_SUCCEEDED, {item(ITEM_OUTCOME_SUCCEEDED, "m1", "partial")}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The list of runs belongs to the model, so a new one per case lets the same job id be
        // used again. The clock is the fixture's and simply runs on.
        auto model = make();
        const auto run = runOf("j1");
        model->merges().mergeRuns().add({run});
        model->merges().mergeRuns().apply(c.end);
        // Comes before the clock moves, so that a dismissal's wait has begun: one that started
        // after the jump would still have its ten seconds ahead.
        harness_.settle();
        clock_.advance(10s);
        harness_.settle();
        EXPECT_EQ(run->isDismissed(), c.dismissesItself);
        EXPECT_EQ(model->merges().mergeRuns().runs().empty(), c.dismissesItself);
    }
}

// Dismissing hides a run at once, but it leaves the list only when a dismissal finds it already
// ended. j1 is dismissed while running and so outlives its own dismissal.
TEST_F(MergeRunsTest, ARunDismissedWhileRunningStaysHiddenUntilALaterDismissalFindsItEnded) {
    auto model = make();
    const auto early = runOf("j1");
    const auto late = runOf("j2");
    model->merges().mergeRuns().add({late, early});
    model->merges().mergeRuns().apply(update("j1", JOB_STATE_RUNNING));
    model->merges().mergeRuns().dismiss(*early);
    // Still listed, although it is already marked as dismissed.
    EXPECT_EQ(idsOf(model->merges().mergeRuns().runs()), (std::vector<QString>{"j2", "j1"}));
    model->merges().mergeRuns().apply(update(
        "j1", JOB_STATE_FAILED, {}, error(palomir::v1::ERROR_CODE_FILE_WRITE_FAILED, "full")));
    // Ended but dismissed: not shown, still listed.
    EXPECT_TRUE(model->merges().mergeRuns().shown().empty());
    EXPECT_EQ(model->merges().mergeRuns().runs().size(), 2u);
    model->merges().mergeRuns().apply(update(
        "j2", JOB_STATE_FAILED, {}, error(palomir::v1::ERROR_CODE_FILE_WRITE_FAILED, "full")));
    EXPECT_EQ(idsOf(model->merges().mergeRuns().shown()), std::vector<QString>{"j2"});
    // This dismissal clears out each run that is both ended and dismissed, so j1 goes together
    // with j2.
    model->merges().mergeRuns().dismiss(*late);
    EXPECT_TRUE(model->merges().mergeRuns().runs().empty());
}

TEST_F(MergeRunsTest, ShowingTheResultSelectsTheMergedPhotoAloneAndDismisses) {
    auto model = make();
    model->selection().select("v2", false, false);
    // The true adds v4 to the selection instead of replacing v2, which gives the pair checked
    // further down.
    model->selection().select("v4", true, false);
    const auto empty = runOf("j1");
    const auto merged = runOf("j2");
    model->merges().mergeRuns().add({merged, empty});
    model->merges().mergeRuns().apply(update(
        "j1", JOB_STATE_FAILED, {}, error(palomir::v1::ERROR_CODE_FILE_WRITE_FAILED, "full")));
    model->merges().mergeRuns().apply(
        update("j2", JOB_STATE_SUCCEEDED, {item(ITEM_OUTCOME_SUCCEEDED, "v5")}));
    harness_.settle();
    // Without a merged photo nothing happens.
    model->merges().showMergeResult(*empty);
    EXPECT_FALSE(empty->isDismissed());
    EXPECT_EQ(model->selection().value().mode, PhotoSelection::Mode::explicitly({"v2", "v4"}));
    // Half of the ten seconds, so the merged run's own dismissal is still waiting when its result
    // is shown.
    clock_.advance(5s);
    harness_.settle();
    model->merges().showMergeResult(*merged);
    EXPECT_EQ(model->selection().value().mode, PhotoSelection::Mode::explicitly({"v5"}));
    EXPECT_EQ(model->currentID(), QString("v5"));
    // Showing the result dismissed j2 alone; the failed j1 was never dismissed and stays.
    EXPECT_EQ(idsOf(model->merges().mergeRuns().runs()), std::vector<QString>{"j1"});
    // The run's own dismissal later finds it gone.
    clock_.advance(5s);
    harness_.settle();
    // The wait for j2 has now run its full ten seconds. It must neither trip over the removed run
    // nor take j1 with it.
    EXPECT_EQ(idsOf(model->merges().mergeRuns().runs()), std::vector<QString>{"j1"});
}

TEST_F(MergeRunsTest, ShowingAMergedPhotoNotListedYetListsAndRevealsIt) {
    // The notice comes with the job's end; the catalog lists the new photo
    // a moment later.
    auto model = make(4);
    // An earlier selection, so that the later checks show it being replaced by v5 and not
    // extended.
    model->selection().select("v2", false, false);
    const auto merged = runOf("j2");
    model->merges().mergeRuns().add({merged});
    model->merges().mergeRuns().apply(
        update("j2", JOB_STATE_SUCCEEDED, {item(ITEM_OUTCOME_SUCCEEDED, "v5")}));
    harness_.settle();
    // Reads the model's pages anew on each call, so the same check serves before and after the
    // reload.
    const auto lists = [&](const std::string& id) {
        return std::any_of(
            model->pages().photos().begin(), model->pages().photos().end(),
            [&](const palomir::v1::VersionSummary& photo) { return photo.version_id() == id; });
    };
    const char* query = "palomir.v1.CatalogService/QueryVersions";
    // The test rests on v5 being absent: the four photos served are v1 to v4.
    ASSERT_FALSE(lists("v5"));
    // sent() counts from the start of the test, so the first loads are measured here and a new
    // query shows as a larger number.
    const std::size_t queries = sent<palomir::v1::QueryVersionsRequest>(query).size();
    model->merges().showMergeResult(*merged);
    // The selection moves to v5 at once, before the catalog has listed it.
    EXPECT_EQ(model->selection().value().mode, PhotoSelection::Mode::explicitly({"v5"}));
    EXPECT_GT(sent<palomir::v1::QueryVersionsRequest>(query).size(), queries)
        << "the photos are asked for again";
    // The count is raised before serve(), which then answers the held query with v1 to v5, as if
    // the catalog had caught up.
    photos_ = 5;
    serve();
    harness_.settle();
    EXPECT_TRUE(lists("v5"));
    // Once the photo is listed it becomes the current one, and the reload must not have disturbed
    // the selection made earlier.
    EXPECT_EQ(model->currentID(), QString("v5"));
    EXPECT_EQ(model->selection().value().mode, PhotoSelection::Mode::explicitly({"v5"}));
    // The run was dismissed by showing its result, with no time passing on the clock.
    EXPECT_TRUE(model->merges().mergeRuns().runs().empty());
}

}  // namespace
}  // namespace palomir::library
