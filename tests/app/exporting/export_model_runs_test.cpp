// Starting exports and following them: the request, refused starts, updates
// that come early, exporting again, the running job, watching, dismissal on
// the virtual clock, cancelling and the job feed.

#include <google/protobuf/util/message_differencer.h>
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "export_model_fixture.hpp"
#include "palomir/exporting/export_preferences.hpp"
#include "qt_printers.hpp"

namespace palomir::exporting::testing {
namespace {

using google::protobuf::util::MessageDifferencer;
using Outcome = ExportRun::Outcome;

// The helpers hand updates straight to `model_->handle`, not through the event feed, so their
// effect is there when they return. They need `makeModel` to have run first, and a run that is
// still alive, since they read its id.
class ExportModelRunsTest : public ExportModelTest {
  protected:
    // The run's job ends as succeeded with every photo exported.
    void succeed(ExportRun* run, const std::vector<std::string>& photos) {
        std::vector<v1::ItemResult> items;
        for (const std::string& photo : photos) {
            items.push_back(item(photo, v1::ITEM_OUTCOME_SUCCEEDED, "/out/" + photo + ".jpg"));
        }
        // The job reports as many photos done as it has in all, and the items come in the same
        // update, so the run learns its end and its results in one step.
        model_->handle(update(job(run->id().toStdString(), v1::JOB_STATE_SUCCEEDED, "export",
                                  photos.size(), photos.size()),
                              items));
    }

    // The run's job ends with one photo failed.
    void failOne(ExportRun* run) {
        // The job's own state is still succeeded. Only the item of "b" tells of the failure, so a
        // test using this shows that the model judges a run by its photos and not by the job's
        // state alone.
        model_->handle(update(job(run->id().toStdString(), v1::JOB_STATE_SUCCEEDED, "export", 2, 2),
                              {item("a", v1::ITEM_OUTCOME_SUCCEEDED, "/out/a.jpg"),
                               item("b", v1::ITEM_OUTCOME_FAILED)}));
    }

    void running(ExportRun* run) {
        model_->handle(update(job(run->id().toStdString(), v1::JOB_STATE_RUNNING, "export", 0, 2)));
    }

    // Compares addresses only and never looks into the run. The list is kept in a local so that
    // both iterators belong to the same vector.
    bool listed(ExportRun* run) {
        const std::vector<ExportRun*> runs = model_->runs();
        return std::find(runs.begin(), runs.end(), run) != runs.end();
    }
};

// PNG and TIFF go out with HDR off even when the switch is on. JPEG and HEIF send the switch as it
// stands.
TEST_F(ExportModelRunsTest, TheRequestCarriesTheSettingsWithHdrAsItApplies) {
    struct Case {
        v1::ExportFormat format;
        bool hdr;
        bool sent;
    };
    const std::vector<Case> cases{
        {v1::EXPORT_FORMAT_PNG, true, false},   {v1::EXPORT_FORMAT_TIFF, true, false},
        {v1::EXPORT_FORMAT_JPEG, true, true},   {v1::EXPORT_FORMAT_HEIF, true, true},
        {v1::EXPORT_FORMAT_JPEG, false, false},
    };
    // One model serves all the cases, so the runs of earlier cases are still around when the next
    // one starts. That is what gives the check on the front of the list its meaning.
    ExportModel& model = makeModel();
    int job = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        model.mutateSettings([&](v1::ExportSettings& s) {
            s.set_format(c.format);
            s.set_hdr(c.hdr);
        });
        // The counter is raised before use, so the first case gets job "1" and the fifth job "5".
        // The same number is compared with the run's id below.
        ExportRun* run = startedRun(std::to_string(++job));
        ASSERT_NE(run, nullptr);
        const auto request = decoded<v1::StartExportRequest>(lastRequest(kStartExport));
        ASSERT_EQ(request.how_case(), v1::StartExportRequest::kSettings);
        EXPECT_TRUE(MessageDifferencer::Equals(request.selector(), versions({"a", "b"})));
        // Starting from the model's own settings and changing only HDR makes a difference in any
        // other field fail too. For PNG with the switch on, the model holds true and the request
        // must hold false.
        v1::ExportSettings expected = model.settings();
        expected.set_hdr(c.sent);
        EXPECT_TRUE(MessageDifferencer::Equals(request.settings(), expected))
            << request.settings().DebugString();
        // Leaving HDR out of the request must not turn the user's switch off.
        EXPECT_EQ(model.settings().hdr(), c.hdr);
        EXPECT_EQ(run->id(), QString::number(job));
        EXPECT_EQ(run->count(), 2);
        EXPECT_EQ(run->destination(), QStringLiteral("/home/u/Pictures/Palomir/Exports"));
        // The newest run stands first.
        EXPECT_EQ(model.runs().front(), run);
    }
}

TEST_F(ExportModelRunsTest, ARefusedStartKeepsTheRunsSetsTheFailureAndStillStoresThePreferences) {
    ExportModel& model = makeModel();
    model.mutateSettings([](v1::ExportSettings& s) {
        s.set_destination("/srv/x");
        s.set_format(v1::EXPORT_FORMAT_TIFF);
    });
    // The refusal has to be scripted before the start, as the fake answers the call at once.
    fake_.script(kStartExport, failNow(v1::ERROR_CODE_INVALID_ARGUMENT, "no photos"));
    QSignalSpy runs(&model, &ExportModel::runsChanged);
    // A refused start gives its caller a null run. The list stays empty and its signal silent, so
    // a view never sees a run come and go.
    const QPointer<ExportRun> run = startNow(versions({"a"}), 1);
    EXPECT_TRUE(run.isNull());
    EXPECT_TRUE(model.runs().empty());
    EXPECT_EQ(runs.count(), 0);
    ASSERT_TRUE(model.failure().has_value());
    EXPECT_EQ(model.failure()->code, v1::ERROR_CODE_INVALID_ARGUMENT);
    EXPECT_EQ(model.failure()->message, "no photos");
    // The preferences are written whatever the answer to the start is. The destination has a key
    // of its own, apart from the text that holds the file choices.
    EXPECT_EQ(preferences_.value(QString::fromUtf8(kDestinationKey)),
              client::PreferenceValue(QStringLiteral("/srv/x")));
    EXPECT_EQ(preferences_.value(QString::fromUtf8(kFileChoicesKey)),
              client::PreferenceValue(*fileChoicesText(model.settings())));

    // The next start that succeeds clears the failure.
    ExportRun* started = startedRun("9");
    ASSERT_NE(started, nullptr);
    EXPECT_FALSE(model.failure().has_value());
}

TEST_F(ExportModelRunsTest, UpdatesBeforeTheStartAnswerAreAppliedInOrderWhenTheRunIsMade) {
    ExportModel& model = makeModel();
    v1::StartExportResponse response;
    response.set_job_id("7");
    // The answer is held back until the test releases it, which opens the gap in which updates can
    // overtake it.
    fake_.script(kStartExport, answerLater(response));
    Started started;
    scope().start(awaitStart(model.start(versions({"a", "b"}), 2), &started));
    // The call must have reached the fake before the events are sent. Otherwise the updates could
    // arrive with no start under way, and the test would show something else.
    ASSERT_TRUE(runUntil([&] { return fake_.heldCalls(kStartExport).size() == 1; }));

    // Both come through the feed while the start waits.
    v1::Event first;
    *first.mutable_job_updated() = update(job("7", v1::JOB_STATE_RUNNING, "export", 0, 2));
    sendEvent(first);
    v1::Event second;
    *second.mutable_job_updated() = update(job("7", v1::JOB_STATE_RUNNING, "export", 1, 2),
                                           {item("a", v1::ITEM_OUTCOME_SUCCEEDED, "/out/a.jpg")});
    sendEvent(second);
    // Events arrive asynchronously, so the test waits for the second one. The check for an empty
    // list comes first because `front()` on an empty vector is undefined.
    ASSERT_TRUE(runUntil(
        [&] { return !model.early().empty() && model.early().front().updates.size() == 2; }));
    // Two updates of one job share one entry, which holds them in the order they came.
    ASSERT_EQ(model.early().size(), 1u);
    EXPECT_EQ(model.early().front().job, QStringLiteral("7"));
    EXPECT_EQ(model.early().front().updates.size(), 2u);

    // From here the model learns that its run is job "7", and can hand it what was held under that
    // id.
    ASSERT_TRUE(fake_.release(fake_.heldCalls(kStartExport).front()));
    ASSERT_TRUE(runUntil([&] { return started.completed; }));
    ASSERT_FALSE(started.run.isNull());
    ExportRun& run = *started.run;
    // The held updates are used up once the run has them, so they can't be applied a second time.
    EXPECT_TRUE(model.early().empty());
    ASSERT_TRUE(run.job().has_value());
    // One photo done comes from the second update. Applied the other way round, the first update
    // would have put this back to 0.
    EXPECT_EQ(run.job()->done(), 1u);
    EXPECT_EQ(run.written(), QStringList{QStringLiteral("/out/a.jpg")});
    EXPECT_EQ(run.outcome(QStringLiteral("a")), Outcome::exported());
    // A new run begins as watched, without a call from the page.
    EXPECT_TRUE(run.isWatched());
    EXPECT_FALSE(run.isDismissed());
}

TEST_F(ExportModelRunsTest, EarlyUpdatesKeepTheNewestFourJobs) {
    ExportModel& model = makeModel();
    QSignalSpy early(&model, &ExportModel::earlyChanged);
    // Job "2" comes twice. After the first five updates four jobs are held: 1, 2, 3, 4. Job "5" is
    // then one too many and pushes out "1", the oldest.
    for (const char* id : {"1", "2", "3", "2", "4", "5"}) {
        model.handle(update(job(id, v1::JOB_STATE_RUNNING)));
    }
    // One signal per update, also when an update joins an existing entry, and no second one when
    // "5" pushes out "1".
    EXPECT_EQ(early.count(), 6);
    std::vector<QString> jobs;
    for (const EarlyUpdates& pair : model.early()) jobs.push_back(pair.job);
    // The second update of "2" doesn't move its entry to the back. If it did, the order would be
    // 3, 2, 4, 5.
    EXPECT_EQ(jobs, (std::vector<QString>{QStringLiteral("2"), QStringLiteral("3"),
                                          QStringLiteral("4"), QStringLiteral("5")}));
    EXPECT_EQ(model.early().front().updates.size(), 2u);
    // Other jobs' updates are not held.
    model.handle(update(job("6", v1::JOB_STATE_RUNNING, "import")));
    EXPECT_EQ(model.early().size(), 4u);
    EXPECT_EQ(model.early().back().job, QStringLiteral("5"));
}

TEST_F(ExportModelRunsTest, ExportingAgainCarriesTheGoodResultsAndDismissesTheEarlierRun) {
    ExportModel& model = makeModel();
    QPointer<ExportRun> first = startedRun("1", {"a", "b", "c"});
    model.handle(update(job("1", v1::JOB_STATE_SUCCEEDED, "export", 3, 3),
                        {item("a", v1::ITEM_OUTCOME_SUCCEEDED, "/out/a.jpg"),
                         item("b", v1::ITEM_OUTCOME_FAILED), item("c", v1::ITEM_OUTCOME_SKIPPED)}));
    // Only "b" is left to export: "a" succeeded and the skipped "c" counts as settled too, so the
    // count is 1 of 3.
    const ExportRun::Selection retry = first->retrySelection();
    EXPECT_EQ(retry.count, 1);

    v1::StartExportResponse response;
    response.set_job_id("2");
    fake_.script(kStartExport, answerNow(response));
    // The spy has to be set up while the first run still exists. Its record can be read after the
    // run is gone.
    QSignalSpy dismissed(first.data(), &ExportRun::isDismissedChanged);
    // The third argument names the earlier run. It is the source of the carried results and the
    // one to be dismissed once the new start has succeeded.
    QPointer<ExportRun> again = startNow(retry.selector, retry.count, first.data());
    ASSERT_FALSE(again.isNull());
    EXPECT_EQ(dismissed.count(), 1);
    // Ended and dismissed: gone.
    EXPECT_TRUE(first.isNull());
    ASSERT_EQ(model.runs().size(), 1u);
    EXPECT_EQ(model.runs().front(), again.data());
    // The new run has reported nothing yet, so this path comes from the carried result of "a".
    EXPECT_EQ(again->written(), QStringList{QStringLiteral("/out/a.jpg")});
    EXPECT_EQ(again->carried.size(), 2u);
    EXPECT_EQ(again->outcome(QStringLiteral("a")), Outcome::exported());
    EXPECT_EQ(again->outcome(QStringLiteral("c")), Outcome::skipped());
    // The failed result of "b" is not carried, so the photo has no outcome until the new job
    // reports one.
    EXPECT_FALSE(again->outcome(QStringLiteral("b")).has_value());
    // Carried results stay apart from the run's own. `outcome` finds both kinds, while `outcomes`
    // lists only what this run's job has reported.
    EXPECT_TRUE(again->outcomes().empty());
}

TEST_F(ExportModelRunsTest, TheRunningJobFollowsJobsOfEveryType) {
    ExportModel& model = makeModel();
    ExportRun* run = startedRun("1");
    // Set up after the start, so that the counts below cover only the updates sent here.
    QSignalSpy changed(&model, &ExportModel::runningJobChanged);
    model.handle(update(job("5", v1::JOB_STATE_RUNNING, "import", 1, 9)));
    ASSERT_TRUE(model.runningJob().has_value());
    EXPECT_EQ(model.runningJob()->job_id(), "5");
    // An import becomes the running job without touching the export run, and it isn't held as an
    // early update either.
    EXPECT_FALSE(run->job().has_value());
    EXPECT_TRUE(model.early().empty());
    // The same job again, unchanged: nothing to tell.
    model.handle(update(job("5", v1::JOB_STATE_RUNNING, "import", 1, 9)));
    EXPECT_EQ(changed.count(), 1);
    // Another job's end leaves it.
    model.handle(update(job("6", v1::JOB_STATE_SUCCEEDED, "merge")));
    EXPECT_EQ(model.runningJob()->job_id(), "5");
    model.handle(update(job("5", v1::JOB_STATE_SUCCEEDED, "import", 9, 9)));
    EXPECT_FALSE(model.runningJob().has_value());
    // An export reporting running is the running job too.
    running(run);
    EXPECT_EQ(model.runningJob()->job_id(), "1");
    // The three changes are job "5" appearing, job "5" ending and job "1" appearing. The repeated
    // update and the end of job "6" add none.
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(ExportModelRunsTest, ARunThatSucceedsUnwatchedLeavesEightSecondsLater) {
    ExportModel& model = makeModel();
    QPointer<ExportRun> run = startedRun("1");
    running(run);
    // Leaving a run that is still going doesn't dismiss it. It goes on in the background and stays
    // listed.
    model.unwatch(run);
    EXPECT_TRUE(listed(run));
    succeed(run, {"a", "b"});
    EXPECT_EQ(model.endedBackgroundRuns(), std::vector<ExportRun*>{run.data()});
    // One nanosecond short of eight seconds the run must still be there. The next step adds that
    // nanosecond, which pins the delay exactly.
    runPendingAndAdvance(std::chrono::seconds(8) - std::chrono::nanoseconds(1));
    EXPECT_TRUE(listed(run));
    // Created only now, so the single signal it records is the removal. The change names the row,
    // 0, as the run was the only one.
    QSignalSpy runs(&model, &ExportModel::runsChanged);
    runPendingAndAdvance(std::chrono::nanoseconds(1));
    EXPECT_TRUE(run.isNull());
    EXPECT_TRUE(model.runs().empty());
    ASSERT_EQ(runs.count(), 1);
    EXPECT_EQ(runs.front().front().value<RunsChange>(), RunsChange(RunsChange::Kind::removed, 0));
}

TEST_F(ExportModelRunsTest, LeavingARunDependsOnHowItEnded) {
    ExportModel& model = makeModel();
    // Succeeded while watched: leaving schedules the dismissal.
    QPointer<ExportRun> succeeded = startedRun("1");
    succeed(succeeded, {"a", "b"});
    // While the run is watched its success starts no countdown. Leaving it is what does.
    EXPECT_EQ(clock_.pending(), 0u);
    model.unwatch(succeeded);
    EXPECT_TRUE(listed(succeeded));
    // Ended with a failure while watched: leaving dismisses it at once.
    QPointer<ExportRun> failed = startedRun("2");
    failOne(failed);
    model.unwatch(failed);
    // The run is deleted within the call, with no turn of the event loop in between.
    EXPECT_TRUE(failed.isNull());
    // Left while running, then failed: it waits for its notice.
    QPointer<ExportRun> background = startedRun("3");
    running(background);
    model.unwatch(background);
    failOne(background);
    // A run with a failed photo gets no countdown, even when asked for. The refusal is told by the
    // return value.
    EXPECT_FALSE(model.scheduleDismissal(background));
    // A minute is well past the eight seconds, so the succeeded run goes while the failed one
    // stays until it is dismissed by hand.
    runPendingAndAdvance(std::chrono::seconds(60));
    EXPECT_TRUE(succeeded.isNull());
    ASSERT_FALSE(background.isNull());
    EXPECT_EQ(model.endedBackgroundRuns(), std::vector<ExportRun*>{background.data()});
    model.dismiss(background);
    EXPECT_TRUE(background.isNull());
    EXPECT_TRUE(model.runs().empty());
}

TEST_F(ExportModelRunsTest, ADismissedRunThatStillRunsStaysUntilALaterDismissal) {
    ExportModel& model = makeModel();
    QPointer<ExportRun> first = startedRun("1");
    running(first);
    QSignalSpy dismissed(first.data(), &ExportRun::isDismissedChanged);
    model.dismiss(first);
    model.dismiss(first);
    // The second dismissal changes nothing and so stays silent.
    EXPECT_EQ(dismissed.count(), 1);
    EXPECT_TRUE(first->isDismissed());
    // Dismissing only marks a run whose job hasn't ended. It stays in the list, where updates for
    // its job can still find it.
    EXPECT_TRUE(listed(first));
    // Ended, it is neither a notice nor dismissed later by itself.
    model.unwatch(first);
    succeed(first, {"a", "b"});
    EXPECT_TRUE(model.endedBackgroundRuns().empty());
    QPointer<ExportRun> second = startedRun("2");
    failOne(second);
    model.unwatch(second);
    // Dismissing the second run also clears out the first, which was marked before and has ended
    // since.
    EXPECT_TRUE(second.isNull());
    EXPECT_TRUE(first.isNull());
}

TEST_F(ExportModelRunsTest, ADelayedDismissalOutlivedByNothingDoesNothing) {
    // Declared outside the block, so that it can tell after the model's end whether the run went
    // with it.
    QPointer<ExportRun> run;
    {
        ExportModel& model = makeModel();
        run = startedRun("1");
        succeed(run, {"a", "b"});
        model.unwatch(run);
        // Lets the delayed dismissal get as far as its wait on the clock. Only then is there a
        // pending timer to count.
        palomir::testing::runPending();
        EXPECT_EQ(clock_.pending(), 1u);
    }
    // The end of the model takes its runs and the waiting dismissal with it.
    model_.reset();
    EXPECT_TRUE(run.isNull());
    EXPECT_EQ(clock_.pending(), 0u);
    // Passes the moment at which the dismissal would have been due. Nothing may run then, as the
    // model it would act on is gone.
    clock_.advance(std::chrono::seconds(8));
}

TEST_F(ExportModelRunsTest, CancellingSendsTheJobAndIgnoresTheAnswer) {
    ExportModel& model = makeModel();
    ExportRun* run = startedRun("12");
    fake_.script(kCancelJob, failNow(v1::ERROR_CODE_NOT_FOUND, "no such job"));
    // Counting from here keeps the wait below right whatever was sent before.
    const std::size_t sent = sentCount(kCancelJob);
    model.cancel(run);
    ASSERT_TRUE(runUntil([&] { return sentCount(kCancelJob) == sent + 1; }));
    // Gives the failed answer time to arrive. Without this the checks below could pass just
    // because it hadn't come yet.
    settle();
    EXPECT_EQ(decoded<v1::CancelJobRequest>(lastRequest(kCancelJob)).job_id(), "12");
    EXPECT_FALSE(model.failure().has_value());
    // Cancelling doesn't change the run by itself. What became of the job is learned from its
    // updates.
    EXPECT_FALSE(run->job().has_value());
}

TEST_F(ExportModelRunsTest, AStartGoesOnWhenItsCallerStopsWaiting) {
    ExportModel& model = makeModel();
    v1::StartExportResponse response;
    response.set_job_id("3");
    fake_.script(kStartExport, answerLater(response));
    // Lies outside the page's scope because `awaitStart` writes through this pointer, and the
    // value is read after the scope has ended.
    Started started;
    {
        // Stands for a page that is closed while its start is waiting. Leaving the block ends the
        // scope and the wait in it, but not the start itself.
        client::TaskScope page;
        page.start(awaitStart(model.start(versions({"a"}), 1), &started));
        ASSERT_TRUE(runUntil([&] { return fake_.heldCalls(kStartExport).size() == 1; }));
    }
    ASSERT_TRUE(fake_.release(fake_.heldCalls(kStartExport).front()));
    ASSERT_TRUE(runUntil([&] { return model.runs().size() == 1; }));
    EXPECT_EQ(model.runs().front()->id(), QStringLiteral("3"));
    // The waiting task was stopped and never got to report, though the run was made.
    EXPECT_FALSE(started.completed);
}

TEST_F(ExportModelRunsTest, TheFeedHandsJobUpdatesToTheRunsAndSkipsOtherEvents) {
    ExportModel& model = makeModel();
    ExportRun* run = startedRun("4");
    v1::Event other;
    // Merely touching the field selects this kind of event, and its content can stay empty. It is
    // sent first to show that the feed goes on after an event it skips.
    other.mutable_versions_changed();
    sendEvent(other);
    v1::Event first;
    *first.mutable_job_updated() = update(job("4", v1::JOB_STATE_RUNNING, "export", 0, 2));
    sendEvent(first);
    v1::Event second;
    *second.mutable_job_updated() = update(job("4", v1::JOB_STATE_RUNNING, "export", 1, 2),
                                           {item("a", v1::ITEM_OUTCOME_SUCCEEDED, "/out/a.jpg")});
    sendEvent(second);
    // The job is absent until the first update is in, so it is checked before it is read.
    ASSERT_TRUE(runUntil([&] { return run->job() && run->job()->done() == 1; }));
    EXPECT_EQ(run->written(), QStringList{QStringLiteral("/out/a.jpg")});
    EXPECT_EQ(model.runningJob()->job_id(), "4");
    EXPECT_FALSE(model.listening().isFinished());
    // The hub's end ends the feed.
    hub_->stop();
    ASSERT_TRUE(runUntil([&] { return model.listening().isFinished(); }));
}

}  // namespace
}  // namespace palomir::exporting::testing
