/*
 * Drives a RenderScheduler with small jobs and checks the order, the status and the thread in
 * which their completions report. Most tests first park the render thread in a Blocker, submit
 * further jobs while it is held, and then release it, so that the scheduler's rules and not timing
 * decide the result. Jobs hold references to the blockers and outcomes, which is why most tests
 * declare these before the scheduler and so let them outlive it. The death tests at the end cover
 * contract failures, some of them raised on the render thread itself.
 */
#include "palomir/engine/render_scheduler.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "death_pattern.hpp"
#include "signal.hpp"

namespace palomir::engine {
namespace {

using testing::Outcome;
using testing::Outcomes;
using testing::reason_of;
using testing::Signal;

// Work that announces its start and waits for its release; when it honours
// stops, a stop request on its token ends the wait as well.
struct Blocker {
    Signal started;
    Signal release;
    // Counts starts, so a job that was preempted and run again shows 2.
    std::atomic<int> runs{0};
    // Whether the token was stopped when the latest run's wait ended. It is written before the
    // work returns, so a test may read it once the job's outcome is in.
    std::atomic<bool> saw_stop{false};

    // The returned function captures this, so the Blocker has to outlive every job made from it.
    // With honours_stop false only a raised release ends the wait, which lets a test set a stop
    // first and let the work return afterwards.
    std::function<Status(const CancellationToken&)> work(bool honours_stop = true,
                                                         const Status& result = {}) {
        return [this, honours_stop, result](const CancellationToken& token) -> Status {
            ++runs;
            // The wait below looks at its condition only when woken, and a stop request alone does
            // not wake it, hence the poke. The callback runs on the thread that requests the stop,
            // or right here if the stop came before the registration.
            const std::stop_callback wake(token.stop_token(), [this] { release.poke(); });
            started.raise();
            if (honours_stop) {
                release.wait([&] { return token.is_cancelled(); });
            } else {
                release.wait();
            }
            saw_stop = token.is_cancelled();
            // The same result is returned with or without a stop, so a reason such as "superseded"
            // in an outcome comes from the scheduler and not from the work.
            return result;
        };
    }
};

Status succeed(const CancellationToken&) { return {}; }

// Key 0, the default, ties a job to no other: several such jobs are queued side by side in these
// tests and none replaces another. An empty completion is allowed, and such a job ends without
// leaving an outcome.
RenderJob job(RenderPriority priority, std::function<Status(const CancellationToken&)> work,
              std::function<void(Status)> completion, std::uint64_t key = 0,
              bool interrupt = false) {
    RenderJob result;
    result.priority = priority;
    result.key = key;
    result.interrupt = interrupt;
    result.work = std::move(work);
    result.completion = std::move(completion);
    return result;
}

std::vector<std::string> names(const std::vector<Outcome>& outcomes) {
    std::vector<std::string> result;
    for (const Outcome& outcome : outcomes) result.push_back(outcome.job);
    return result;
}

TEST(RenderScheduler, RunsTheMostUrgentFirstAndEqualPrioritiesInSubmissionOrder) {
    Outcomes outcomes;
    Blocker blocker;
    RenderScheduler scheduler("palomir.render");
    // The blocker has interactive priority so that nothing submitted behind it preempts it; the
    // second interactive job is only equal to it and has to queue.
    scheduler.submit(
        job(RenderPriority::interactive, blocker.work(), outcomes.completion("first")));
    ASSERT_TRUE(blocker.started.wait());
    scheduler.submit(job(RenderPriority::output, succeed, outcomes.completion("output a")));
    scheduler.submit(job(RenderPriority::background, succeed, outcomes.completion("background")));
    scheduler.submit(job(RenderPriority::interactive, succeed, outcomes.completion("interactive")));
    scheduler.submit(job(RenderPriority::output, succeed, outcomes.completion("output b")));
    scheduler.submit(job(RenderPriority::thumbnail, succeed, outcomes.completion("thumbnail")));
    blocker.release.raise();

    const std::vector<Outcome> ended = outcomes.wait_for(6);
    EXPECT_EQ(names(ended), (std::vector<std::string>{"first", "interactive", "thumbnail",
                                                      "output a", "output b", "background"}));
    for (const Outcome& outcome : ended) EXPECT_TRUE(outcome.status.ok()) << outcome.job;
    // Read as soon as the sixth completion has recorded its outcome, so the scheduler has to count
    // a job before it calls the job's completion.
    EXPECT_EQ(scheduler.statistics().completed, 6u);
}

TEST(RenderScheduler, AMoreUrgentJobPreemptsTheRunningOneWhichRunsAgainFromItsStart) {
    Outcomes outcomes;
    Blocker exporting;
    RenderScheduler scheduler("palomir.render");
    const JobId export_id = scheduler.submit(
        job(RenderPriority::output, exporting.work(), outcomes.completion("export")));
    ASSERT_TRUE(exporting.started.wait());

    // The more urgent submit stops the export's token, which ends the blocker's wait. That run
    // returns success, yet no outcome may be reported for it.
    scheduler.submit(job(RenderPriority::interactive, succeed, outcomes.completion("frame")));
    // The frame ran while the export went back into the queue without an outcome.
    const std::vector<Outcome> first = outcomes.wait_for(1);
    EXPECT_EQ(names(first), std::vector<std::string>{"frame"});
    EXPECT_TRUE(scheduler.is_pending(export_id));

    // The second run waits here again, which works only if it gets a fresh token: with the stopped
    // one of the first run it would return at once.
    exporting.release.raise();
    const std::vector<Outcome> ended = outcomes.wait_for(2);
    ASSERT_EQ(names(ended), (std::vector<std::string>{"frame", "export"}));
    EXPECT_TRUE(ended[1].status.ok());
    // Two runs, but one requeue and, with the frame, two completions: the preempted run is not
    // counted as completed although its work returned success.
    EXPECT_EQ(exporting.runs.load(), 2);
    EXPECT_EQ(scheduler.statistics().requeued, 1u);
    EXPECT_EQ(scheduler.statistics().completed, 2u);
    EXPECT_FALSE(scheduler.is_pending(export_id));
}

TEST(RenderScheduler, APreemptedJobReportsOnlyTheOutcomeOfItsLaterRun) {
    Outcomes outcomes;
    Signal started;
    Signal release;
    std::atomic<int> runs{0};
    // The first run ignores the stop and succeeds; the second fails.
    const auto work = [&](const CancellationToken&) -> Status {
        if (++runs == 1) {
            started.raise();
            release.wait();
            return {};
        }
        return Error(ErrorCode::internal, "second run");
    };
    RenderScheduler scheduler("palomir.render");
    scheduler.submit(job(RenderPriority::analysis, work, outcomes.completion("analysis")));
    ASSERT_TRUE(started.wait());
    scheduler.submit(job(RenderPriority::thumbnail, succeed, outcomes.completion("thumbnail")));
    // Raised only after the thumbnail's submit, which marks the running job as preempted. The
    // other way round, the first run could end before the mark and report its own success.
    release.raise();

    const std::vector<Outcome> ended = outcomes.wait_for(2);
    ASSERT_EQ(names(ended), (std::vector<std::string>{"thumbnail", "analysis"}));
    ASSERT_FALSE(ended[1].status.ok());
    // The message tells the runs apart: the first succeeded, so this failure can only be the
    // second run's.
    EXPECT_EQ(ended[1].status.error().message(), "second run");
    EXPECT_EQ(runs.load(), 2);
}

TEST(RenderScheduler, ANewJobOfAKeySupersedesItsQueuedJobsBeforeSubmitReturns) {
    Outcomes outcomes;
    Blocker blocker;
    RenderScheduler scheduler("palomir.render");
    scheduler.submit(
        job(RenderPriority::interactive, blocker.work(), outcomes.completion("blocker")));
    ASSERT_TRUE(blocker.started.wait());
    std::atomic<int> superseded_runs{0};
    const auto never = [&](const CancellationToken&) -> Status {
        ++superseded_runs;
        return {};
    };
    scheduler.submit(job(RenderPriority::output, never, outcomes.completion("key 5 a"), 5));
    scheduler.submit(job(RenderPriority::output, succeed, outcomes.completion("key 7"), 7));
    // Replaces "key 5 a" and is itself replaced by "key 5 b". Without a completion it shows only
    // in the statistics.
    scheduler.submit(job(RenderPriority::output, never, {}, 5));  // ends silently
    scheduler.submit(job(RenderPriority::output, never, outcomes.completion("key 5 b"), 5));
    scheduler.submit(job(RenderPriority::output, succeed, outcomes.completion("key 5 c"), 5));

    // Each superseded job ended on this thread, before its successor's submit returned.
    const std::vector<Outcome> early = outcomes.now();
    ASSERT_EQ(names(early), (std::vector<std::string>{"key 5 a", "key 5 b"}));
    for (const Outcome& outcome : early) {
        EXPECT_EQ(reason_of(outcome.status), "superseded");
        EXPECT_EQ(outcome.thread, std::this_thread::get_id());
    }

    blocker.release.raise();
    const std::vector<Outcome> ended = outcomes.wait_for(5);
    // Among equal priorities the submission order holds, so "key 7" runs before "key 5 c".
    // Replacing a job does not hand its place in the queue to the successor.
    EXPECT_EQ(names(ended),
              (std::vector<std::string>{"key 5 a", "key 5 b", "blocker", "key 7", "key 5 c"}));
    EXPECT_EQ(superseded_runs.load(), 0);
    // Three jobs count, "key 5 a", the one without a completion and "key 5 b", though only two of
    // them left an outcome.
    EXPECT_EQ(scheduler.statistics().superseded, 3u);
}

TEST(RenderScheduler, ARunningJobOfTheKeyIsInterruptedOnlyWhenTheNewJobAsks) {
    for (const bool interrupt : {false, true}) {
        SCOPED_TRACE(interrupt ? "interrupt" : "no interrupt");
        Outcomes outcomes;
        Blocker running;
        // The running work ignores stop requests and succeeds: only the mark
        // decides its outcome.
        RenderScheduler scheduler("palomir.render");
        scheduler.submit(job(RenderPriority::interactive, running.work(false),
                             outcomes.completion("running"), 5));
        ASSERT_TRUE(running.started.wait());
        // Equal priorities rule out preemption, so the interrupt flag alone can put a stop on the
        // running job's token.
        scheduler.submit(
            job(RenderPriority::interactive, succeed, outcomes.completion("newer"), 5, interrupt));
        running.release.raise();

        const std::vector<Outcome> ended = outcomes.wait_for(2);
        ASSERT_EQ(names(ended), (std::vector<std::string>{"running", "newer"}));
        EXPECT_EQ(running.saw_stop.load(), interrupt);
        if (interrupt) {
            // The work itself returned success; a job marked as superseded reports that all the
            // same.
            EXPECT_EQ(reason_of(ended[0].status), "superseded");
        } else {
            EXPECT_TRUE(ended[0].status.ok());
        }
        EXPECT_TRUE(ended[1].status.ok());
    }
}

TEST(RenderScheduler, AnInterruptingJobOfMoreUrgencyDoesNotAlsoPreempt) {
    Outcomes outcomes;
    Blocker running;
    RenderScheduler scheduler("palomir.render");
    scheduler.submit(job(RenderPriority::output, running.work(), outcomes.completion("older"), 9));
    ASSERT_TRUE(running.started.wait());
    // Two rules apply to the running job: the new one interrupts its key and is also more urgent.
    // Superseding has to win, for a preempted job would go back into the queue and run a second
    // time, after the job meant to replace it.
    scheduler.submit(
        job(RenderPriority::interactive, succeed, outcomes.completion("newer"), 9, true));

    const std::vector<Outcome> ended = outcomes.wait_for(2);
    ASSERT_EQ(names(ended), (std::vector<std::string>{"older", "newer"}));
    EXPECT_EQ(reason_of(ended[0].status), "superseded");
    EXPECT_EQ(running.runs.load(), 1);
    EXPECT_EQ(scheduler.statistics().requeued, 0u);
}

TEST(RenderScheduler, AJobWaitsForItsTimeWhileLaterJobsRunAndAWaitingOneIsStillReplaced) {
    Outcomes outcomes;
    RenderScheduler scheduler("palomir.render");
    const auto wait = std::chrono::milliseconds(120);
    const auto submitted = std::chrono::steady_clock::now();
    // Starts at -1 so that a timer that never ran fails the comparison at the end.
    std::atomic<std::int64_t> ran_after_ms{-1};
    RenderJob timer = job(
        RenderPriority::interactive,
        [&](const CancellationToken&) -> Status {
            ran_after_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - submitted)
                               .count();
            return {};
        },
        outcomes.completion("timer"));
    // Counted from a time taken before the submit, the same one the work measures from. The
    // elapsed time is cut to whole milliseconds, so a start after 120.7 ms is stored as 120 and
    // still passes.
    timer.not_before = submitted + wait;
    scheduler.submit(std::move(timer));
    // A waiting job of a key is replaced as a queued one is.
    RenderJob replaced =
        job(RenderPriority::interactive, succeed, outcomes.completion("replaced"), 4);
    replaced.not_before = submitted + wait;
    scheduler.submit(std::move(replaced));
    // The new job is less urgent and has no delay of its own; neither keeps it from superseding
    // the waiting job of its key.
    scheduler.submit(job(RenderPriority::output, succeed, outcomes.completion("key 4"), 4));
    scheduler.submit(job(RenderPriority::background, succeed, outcomes.completion("later")));

    const std::vector<Outcome> ended = outcomes.wait_for(4);
    // "replaced" ended during a submit, and the next two ran while the timer, though more urgent,
    // was not yet due. They have to be picked within the 120 ms, or the timer would go ahead of
    // them.
    ASSERT_EQ(names(ended), (std::vector<std::string>{"replaced", "key 4", "later", "timer"}));
    EXPECT_EQ(reason_of(ended[0].status), "superseded");
    EXPECT_TRUE(ended[3].status.ok());
    EXPECT_GE(ran_after_ms.load(), wait.count());
}

TEST(RenderScheduler, CancelEndsAQueuedJobAtOnceAndStopsARunningOne) {
    Outcomes outcomes;
    Blocker running;
    RenderScheduler scheduler("palomir.render");
    const JobId running_id = scheduler.submit(
        job(RenderPriority::output, running.work(), outcomes.completion("running")));
    ASSERT_TRUE(running.started.wait());
    const JobId queued_id =
        scheduler.submit(job(RenderPriority::output, succeed, outcomes.completion("queued")));

    // A queued job is ended by the caller: its completion has run on this thread by the time
    // cancel returns, so the outcomes are read without waiting.
    scheduler.cancel(queued_id);
    std::vector<Outcome> ended = outcomes.now();
    ASSERT_EQ(names(ended), std::vector<std::string>{"queued"});
    EXPECT_EQ(reason_of(ended[0].status), "cancelled");
    EXPECT_EQ(ended[0].thread, std::this_thread::get_id());
    EXPECT_FALSE(scheduler.is_pending(queued_id));
    EXPECT_TRUE(scheduler.is_pending(running_id));

    // For a running job cancel only requests the stop. The outcome comes later, from the render
    // thread, and has to be waited for.
    scheduler.cancel(running_id);
    ended = outcomes.wait_for(2);
    EXPECT_EQ(reason_of(ended[1].status), "cancelled");
    EXPECT_NE(ended[1].thread, std::this_thread::get_id());

    // Ids of finished jobs and ids never handed out change nothing.
    const RenderScheduler::Statistics before = scheduler.statistics();
    // Both jobs have already ended, so cancelling them again must neither count them twice nor
    // call their completions a second time.
    scheduler.cancel(running_id);
    scheduler.cancel(queued_id);
    scheduler.cancel(12345);
    const RenderScheduler::Statistics after = scheduler.statistics();
    EXPECT_EQ(after.cancelled, before.cancelled);
    EXPECT_EQ(after.completed, before.completed);
    EXPECT_FALSE(scheduler.is_pending(12345));
    EXPECT_EQ(before.cancelled, 2u);
}

// The rule in the table: a job whose token is stopped before it is picked never runs, a failure
// under a stopped token is reported as cancelled, and a success stays a success even when the stop
// came during the run. This differs from a superseded job, whose success is not reported.
TEST(RenderScheduler, TheCallersStopTokenDecidesHowAFailureEnds) {
    struct Case {
        const char* name;
        bool stop_before_pick;
        bool stop_while_running;
        Status result;
        std::string expected_reason;  // "" for the work's own outcome
        int expected_runs;
    };
    const Error own(ErrorCode::internal, "own failure");
    const Case cases[] = {
        {"stopped while queued", true, false, Status(), "cancelled", 0},
        {"failed while stopped", false, true, own, "cancelled", 1},
        {"failed untouched", false, false, own, "", 1},
        {"succeeded while stopped", false, true, Status(), "", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outcomes outcomes;
        Blocker blocker;
        std::stop_source caller;
        Blocker subject;
        RenderScheduler scheduler("palomir.render");
        scheduler.submit(
            job(RenderPriority::interactive, blocker.work(), outcomes.completion("blocker")));
        ASSERT_TRUE(blocker.started.wait());

        // The subject ignores stops so that it returns exactly the row's result, after the stop
        // has been requested.
        RenderJob subject_job = job(RenderPriority::output, subject.work(false, c.result),
                                    outcomes.completion("subject"));
        subject_job.cancellation = caller.get_token();
        scheduler.submit(std::move(subject_job));
        // The blocker still holds the render thread here, so the subject is certain to be queued
        // when its caller stops it.
        if (c.stop_before_pick) caller.request_stop();
        blocker.release.raise();
        // With no run expected there is no start to wait for; the wait would end only at its time
        // limit and fail the test.
        if (c.expected_runs > 0) {
            ASSERT_TRUE(subject.started.wait());
            // Requested between the start and the release, so the token is already stopped when
            // the work returns its result.
            if (c.stop_while_running) caller.request_stop();
            subject.release.raise();
        }

        const std::vector<Outcome> ended = outcomes.wait_for(2);
        ASSERT_EQ(names(ended), (std::vector<std::string>{"blocker", "subject"}));
        EXPECT_EQ(subject.runs.load(), c.expected_runs);
        if (!c.expected_reason.empty()) {
            EXPECT_EQ(reason_of(ended[1].status), c.expected_reason);
        } else if (c.result.ok()) {
            EXPECT_TRUE(ended[1].status.ok());
        } else {
            ASSERT_FALSE(ended[1].status.ok());
            // The whole error is compared, not just its code: an untouched failure passes through
            // unchanged.
            EXPECT_EQ(ended[1].status.error(), own);
        }
    }
}

TEST(RenderScheduler, OnlyTheLastPostedMaintenanceRunsBeforeTheNextJob) {
    // Notes are written on the render thread while the list belongs to the test's thread, hence
    // the lock around both the writes and the final read.
    std::mutex mutex;
    std::vector<std::string> order;
    const auto note = [&](std::string what) {
        std::lock_guard lock(mutex);
        order.push_back(std::move(what));
    };
    // Held by pointer so that the test can destroy it before it reads the notes. It is declared
    // ahead of the outcomes and the blocker, so without the explicit reset it would outlive them.
    auto scheduler = std::make_unique<RenderScheduler>("palomir.render");
    Outcomes outcomes;
    Blocker blocker;
    scheduler->submit(
        job(RenderPriority::interactive, blocker.work(), outcomes.completion("blocker")));
    ASSERT_TRUE(blocker.started.wait());
    // Posted while the render thread is busy, so neither task can start before the other replaces
    // it. Only one is kept, the later, and it runs ahead of the interactive job submitted after
    // it.
    scheduler->post_maintenance([&] { note("first maintenance"); });
    scheduler->post_maintenance([&] { note("second maintenance"); });
    scheduler->submit(job(
        RenderPriority::interactive,
        [&](const CancellationToken&) {
            note("job");
            return Status();
        },
        outcomes.completion("job")));
    blocker.release.raise();
    outcomes.wait_for(2);

    scheduler->stop();
    // Dropped: maintenance posted to a stopped scheduler is not run, neither now nor when the
    // scheduler is destroyed on the next line.
    scheduler->post_maintenance([&] { note("after stop"); });
    scheduler.reset();
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<std::string>{"second maintenance", "job"}));
}

TEST(RenderScheduler, StopEndsTheRunningAndEveryQueuedJobStopped) {
    Outcomes outcomes;
    Blocker running;
    RenderScheduler scheduler("palomir.render");
    scheduler.submit(
        job(RenderPriority::interactive, running.work(), outcomes.completion("running")));
    ASSERT_TRUE(running.started.wait());
    scheduler.submit(job(RenderPriority::output, succeed, outcomes.completion("a")));
    scheduler.submit(job(RenderPriority::interactive, succeed, outcomes.completion("b")));
    // Leaves no outcome when it ends, but it is counted as cancelled like the others.
    scheduler.submit(job(RenderPriority::output, succeed, {}));
    const std::uint64_t cancelled_before = scheduler.statistics().cancelled;

    scheduler.stop();
    // Read without waiting, because stop returns only once the running job and all queued ones
    // have ended.
    const std::vector<Outcome> ended = outcomes.now();
    // Queued jobs are ended in submission order and not by urgency: "a" has output priority and
    // comes before the interactive "b".
    ASSERT_EQ(names(ended), (std::vector<std::string>{"running", "a", "b"}));
    for (const Outcome& outcome : ended) EXPECT_EQ(reason_of(outcome.status), "stopped");
    EXPECT_NE(ended[0].thread, std::this_thread::get_id());
    // The running job ends on the render thread, while the queued ones are ended by the thread
    // that called stop.
    EXPECT_EQ(ended[1].thread, std::this_thread::get_id());
    EXPECT_EQ(ended[2].thread, std::this_thread::get_id());
    // Four jobs: the running one, "a", "b" and the one without a completion.
    EXPECT_EQ(scheduler.statistics().cancelled, cancelled_before + 4);

    scheduler.stop();  // returns at once

    // A job handed to a stopped scheduler gets a fresh id and has ended
    // before submit returns.
    const JobId late =
        scheduler.submit(job(RenderPriority::interactive, succeed, outcomes.completion("late")));
    // Ids count up from 1 and four jobs came before, the one without a completion included. A
    // stopped scheduler still hands out ids in the same sequence.
    EXPECT_EQ(late, 5u);
    const std::vector<Outcome> after = outcomes.now();
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[3].job, "late");
    EXPECT_EQ(reason_of(after[3].status), "stopped");
    EXPECT_FALSE(scheduler.is_pending(late));
}

TEST(RenderScheduler, CompletionsMaySubmitFurtherJobs) {
    Outcomes outcomes;
    RenderScheduler scheduler("palomir.render");
    // The completion runs on the render thread and calls submit from there, so a lock that submit
    // needs must not be held while completions run; otherwise this test would hang until its wait
    // gives up.
    scheduler.submit(job(RenderPriority::output, succeed, [&](const Status&) {
        scheduler.submit(job(RenderPriority::output, succeed, outcomes.completion("follow-up")));
    }));
    EXPECT_TRUE(outcomes.wait_for(1)[0].status.ok());
}

TEST(RenderScheduler, AThreadNameOf63BytesIsAccepted) {
    Outcomes outcomes;
    // The longest name the contract takes; the death test below goes one byte past it and also
    // tries the empty name.
    RenderScheduler scheduler(std::string(63, 'r'));
    scheduler.submit(job(RenderPriority::interactive, succeed, outcomes.completion("job")));
    EXPECT_TRUE(outcomes.wait_for(1)[0].status.ok());
}

TEST(RenderSchedulerDeathTest, ANameOf0Or64BytesIsAContractFailure) {
    const std::string report = palomir::testing::contract_report(
        "!impl_->name.empty() && impl_->name.size() <= k_max_thread_name_bytes",
        "a scheduler name has 1 to 63 bytes");
    EXPECT_DEATH(RenderScheduler(""), report);
    EXPECT_DEATH(RenderScheduler(std::string(64, 'r')), report);
}

TEST(RenderSchedulerDeathTest, StoppingFromTheRenderThreadIsAContractFailure) {
    // The statement runs in a child process, where the failure is raised on the render thread. The
    // wait at its end keeps the scheduler alive until then; leaving the block early would destroy
    // it and could hide the failure.
    EXPECT_DEATH(
        {
            Signal never;
            RenderScheduler scheduler("palomir.render");
            scheduler.submit(job(RenderPriority::interactive,
                                 [&](const CancellationToken&) {
                                     // Called from the job's own work. Stop waits for the running
                                     // job to end, so from here it would be waiting for itself.
                                     scheduler.stop();
                                     return Status();
                                 },
                                 {}));
            never.wait();
        },
        palomir::testing::contract_report("std::this_thread::get_id() != impl_->thread_id",
                                          "a scheduler is not stopped from its own thread"));
}

TEST(RenderSchedulerDeathTest, ACompletionThatThrowsEndsTheProcess) {
    EXPECT_DEATH(
        {
            Signal never;
            RenderScheduler scheduler("palomir.render");
            scheduler.submit(job(RenderPriority::interactive, succeed, [](const Status&) {
                // The exception's text is expected as the detail of the report, so it has to be
                // read from the exception before the process ends.
                throw std::runtime_error("bad completion");
            }));
            never.wait();
        },
        palomir::testing::contract_report("render completions do not throw", "bad completion"));
}

TEST(RenderSchedulerDeathTest, AJobWithoutWorkIsAContractFailure) {
    // May be created outside the death statement, unlike in the two tests above: the missing work
    // is noticed in submit, on the calling thread, whereas those tests need a live render thread,
    // and a forked child process keeps only the thread that forked.
    RenderScheduler scheduler("palomir.render");
    EXPECT_DEATH(scheduler.submit(RenderJob{}),
                 palomir::testing::contract_report("static_cast<bool>(job.work)",
                                                   "a submitted job has work"));
}

}  // namespace
}  // namespace palomir::engine
