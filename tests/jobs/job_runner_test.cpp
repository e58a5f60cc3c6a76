// The job runner: numbering and order of jobs, announcements and their
// throttle, cancellation, waiting and stopping. Every ordering is forced with
// latches; the throttle is driven with intervals whose outcome is certain
// (0 ms: every report announces; one hour: item reports wait for the final
// announcement), apart from one test of the host's 100 ms interval.

#include "palomir/jobs/job_runner.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <latch>
#include <limits>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <stop_token>
#include <thread>
#include <vector>

#include "death_pattern.hpp"
#include "recorder.hpp"

namespace palomir::jobs {
namespace {

using recording::Announcement;
using recording::item;
using recording::items_of;
using recording::Recorder;
using recording::states_of;
using recording::submission;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

constexpr JobRunnerOptions k_every_report{0};
// An hour is 3,600 s in milliseconds, far longer than a test runs, so the interval cannot elapse
// during one. Item reports then show up only with a phase change or with the final announcement.
constexpr JobRunnerOptions k_one_hour{3'600'000};

// Blocks until the job's token reports stop; the stop callback only counts a
// latch down, as stop callbacks must not call back into the runner.
void wait_for_stop(JobContext& context) {
    // The latch is declared before the stop callback and so destroyed after it. The callback's
    // destructor waits for an invocation still running on another thread, which keeps count_down
    // from touching a dead latch. If stop was requested before this call, the callback runs inside
    // its constructor and the wait below returns at once.
    std::latch asked(1);
    const std::stop_callback on_stop(context.cancellation().stop_token(),
                                     [&asked] { asked.count_down(); });
    asked.wait();
}

Status succeed(JobContext&) { return {}; }

// Job 1 is held inside its work until jobs 2 and 3 have been submitted, so a queue exists for
// certain and the order of starts can be checked without sleeping.
TEST(JobRunner, NumbersJobsFromOneAndRunsThemOneAtATimeInSubmissionOrder) {
    // Locals are destroyed in reverse order, so the recorder outlives the runner that holds an
    // observer made from it.
    Recorder recorder;
    JobRunner runner(recorder.observer(), k_one_hour);
    std::latch first_started(1);
    std::latch release_first(1);
    std::mutex mutex;
    std::vector<JobId> started;
    std::vector<std::optional<JobStatus>> previous_at_start;
    std::atomic<int> running{0};
    std::atomic<int> most_running{0};

    // Builds the work for one job. The id is captured by value because the factory's parameter is
    // gone by the time the job runs; the rest is captured by reference and lives until the end of
    // the test.
    auto work = [&](JobId me) {
        return [&, me](JobContext&) -> Status {
            // The count includes this job, so works that never overlap each see 1. A second work
            // entering before the first leaves would see 2, and the maximum would show it.
            const int now = ++running;
            most_running = std::max(most_running.load(), now);
            {
                std::lock_guard lock(mutex);
                started.push_back(me);
                // Job 1 has no predecessor, so two entries are collected, from jobs 2 and 3. An
                // empty optional means the runner had already forgotten the earlier job.
                if (me > 1) previous_at_start.push_back(runner.status(me - 1));
            }
            // Only the first job blocks. Its start is signalled before it waits, so the test can
            // look at the queue while the worker is known to be occupied.
            if (me == 1) {
                first_started.count_down();
                release_first.wait();
            }
            --running;
            return {};
        };
    };
    EXPECT_EQ(runner.submit(submission("one"), work(1)), 1u);
    EXPECT_EQ(runner.submit(submission("two"), work(2)), 2u);
    EXPECT_EQ(runner.submit(submission("three"), work(3)), 3u);

    first_started.wait();
    EXPECT_EQ(runner.status(2)->state, JobState::queued);
    EXPECT_EQ(runner.status(3)->state, JobState::queued);
    release_first.count_down();
    // Jobs run in order, so waiting for the last covers the others. After this no work is running,
    // which is why the vectors are read below without the mutex.
    runner.wait(3);

    EXPECT_THAT(started, ElementsAre(1u, 2u, 3u));
    EXPECT_EQ(most_running.load(), 1);
    // The job before had its final state recorded (or was already forgotten).
    for (const std::optional<JobStatus>& previous : previous_at_start) {
        EXPECT_TRUE(!previous || is_final(previous->state));
    }
}

// The recorder notes which receiver got each announcement, so one log shows the order between the
// job's callback and the runner's observer.
TEST(JobRunner, DeliversEachAnnouncementToTheJobsCallbackFirstThenToTheObserver) {
    Recorder recorder;
    JobRunner runner(recorder.observer(), k_one_hour);
    // The sentinel is moved into the callback, which leaves the callback and its copies as the
    // only owners. The weak pointer therefore expires exactly when the last copy of the callback
    // is destroyed.
    auto sentinel = std::make_shared<int>(0);
    const std::weak_ptr<int> callback_alive = sentinel;
    JobObserver callback = [record = recorder.callback(), sentinel = std::move(sentinel)](
                               const JobStatus& status, std::span<const ItemResult> items) {
        record(status, items);
    };
    const JobId id = runner.submit(JobSubmission{"import", "17", std::move(callback)},
                                   [](JobContext& context) -> Status {
                                       context.set_phase("scanning");
                                       return {};
                                   });
    runner.wait(id);

    const std::vector<Announcement> all = recorder.all();
    // Four announcements (queued, running, the phase change, succeeded) go to two receivers each,
    // which gives 8 entries. Even indexes hold the callback's and the odd index after each holds
    // the observer's delivery of the same announcement.
    ASSERT_EQ(all.size(), 8u);
    for (std::size_t i = 0; i < all.size(); i += 2) {
        EXPECT_EQ(all[i].receiver, "callback");
        EXPECT_EQ(all[i + 1].receiver, "observer");
        EXPECT_EQ(all[i].status.state, all[i + 1].status.state);
        EXPECT_EQ(all[i].status.phase, all[i + 1].status.phase);
    }
    const std::vector<Announcement> observed = recorder.observed();
    EXPECT_THAT(states_of(observed, id), ElementsAre(JobState::queued, JobState::running,
                                                     JobState::running, JobState::succeeded));
    EXPECT_EQ(observed[2].status.phase, "scanning");

    const JobStatus& last = observed.back().status;
    EXPECT_EQ(last.id, id);
    EXPECT_EQ(last.type, "import");
    EXPECT_EQ(last.job_id, "17");
    EXPECT_TRUE(last.started_at.has_value());
    EXPECT_TRUE(last.finished_at.has_value());
    // Less-or-equal, because a quick job can have two of its steps stamped with the same clock
    // value.
    EXPECT_LE(last.submitted_at, *last.started_at);
    EXPECT_LE(*last.started_at, *last.finished_at);
    EXPECT_FALSE(last.failure.has_value());
    EXPECT_TRUE(callback_alive.expired()) << "the callback is released after its final delivery";
}

// Mixes both ways of completing an item: finish_item hands over a result that is delivered, while
// count_item only raises the counters. The table below lists the status expected after each
// report.
TEST(JobRunner, WithAZeroIntervalEveryItemReportAnnounces) {
    Recorder recorder;
    JobRunner runner(recorder.observer(), k_every_report);
    const JobId id = runner.submit(submission("export"), [](JobContext& context) -> Status {
        context.set_total(3);
        context.begin_item("a.raw");
        context.set_item_progress(0.5);
        context.finish_item(item("a.raw"));
        context.count_item(ItemOutcome::skipped);
        context.finish_item(item("b.raw", ItemOutcome::failed));
        context.finish_item(item("c.raw", ItemOutcome::cancelled));
        context.count_item(ItemOutcome::succeeded);
        return {};
    });
    runner.wait(id);

    struct Expected {
        std::string current_item;
        double item_progress;
        std::uint64_t done, succeeded, failed, skipped, cancelled;
        std::vector<std::string> items;
    };
    // The counters are cumulative and done is the sum of the four outcomes: the last row has 2 + 1
    // + 1 + 1 = 5. Finishing an item also clears the current item and its progress, hence the
    // empty name and 0.0 from the third row on. Rows with an empty item list come from begin_item,
    // set_item_progress and count_item.
    const Expected expected[] = {
        {"a.raw", 0.0, 0, 0, 0, 0, 0, {}},   {"a.raw", 0.5, 0, 0, 0, 0, 0, {}},
        {"", 0.0, 1, 1, 0, 0, 0, {"a.raw"}}, {"", 0.0, 2, 1, 0, 1, 0, {}},
        {"", 0.0, 3, 1, 1, 1, 0, {"b.raw"}}, {"", 0.0, 4, 1, 1, 1, 1, {"c.raw"}},
        {"", 0.0, 5, 2, 1, 1, 1, {}},
    };
    const std::vector<Announcement> observed = recorder.observed();
    // The seven reports sit between queued and running at the front and the final one at the back,
    // 10 in all. The assertion is fatal because the loop below indexes on this size.
    ASSERT_EQ(observed.size(), 2 + std::size(expected) + 1)
        << "queued, running, one per item report, final; set_total announced nothing";
    // The running announcement shows the status before the work set its total, so it still reads
    // 0.
    EXPECT_EQ(observed[1].status.total, 0u);
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const JobStatus& status = observed[2 + i].status;
        const Expected& e = expected[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(status.total, 3u);
        EXPECT_EQ(status.current_item, e.current_item);
        EXPECT_EQ(status.item_progress, e.item_progress);
        EXPECT_EQ(status.done, e.done);
        EXPECT_EQ(status.succeeded, e.succeeded);
        EXPECT_EQ(status.failed, e.failed);
        EXPECT_EQ(status.skipped, e.skipped);
        EXPECT_EQ(status.cancelled, e.cancelled);
        // Checks this single announcement, not the running list: an item finished in one report
        // must not be repeated in the next.
        EXPECT_EQ(items_of({observed[2 + i]}), e.items);
    }
    EXPECT_EQ(observed.back().status.state, JobState::succeeded);
    // Each result already went out with its own report, so none is left for the final
    // announcement.
    EXPECT_TRUE(observed.back().items.empty());
}

TEST(JobRunner, SetTotalAloneAnnouncesNothing) {
    Recorder recorder;
    JobRunner runner(recorder.observer(), k_every_report);
    const JobId id = runner.submit(submission("scan"), [](JobContext& context) -> Status {
        context.set_total(7);
        context.set_phase("reading");
        return {};
    });
    runner.wait(id);
    const std::vector<Announcement> observed = recorder.observed();
    // Queued, running, the phase change and the final one. If set_total announced by itself there
    // would be a fifth, since the zero interval holds nothing back.
    ASSERT_EQ(observed.size(), 4u);
    EXPECT_EQ(observed[1].status.total, 0u);
    EXPECT_EQ(observed[2].status.phase, "reading");
    EXPECT_EQ(observed[2].status.total, 7u) << "the total travels with the next announcement";
}

// Each value is reported through its own announcement, so the stored result of every input can be
// read back by index.
TEST(JobRunner, ClampsItemProgressToZeroToOne) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double infinity = std::numeric_limits<double>::infinity();
    const struct {
        double given;
        double stored;
    } cases[] = {{-0.5, 0.0}, {1.7, 1.0}, {0.25, 0.25}, {-infinity, 0.0}, {infinity, 1.0}};

    Recorder recorder;
    JobRunner runner(recorder.observer(), k_every_report);
    const JobId id = runner.submit(submission("progress"), [&](JobContext& context) -> Status {
        for (const auto& c : cases) context.set_item_progress(c.given);
        // Sent after the table because it needs another check: a NaN compares unequal to itself,
        // so the equality test used for the cases could not pass for it.
        context.set_item_progress(nan);
        return {};
    });
    runner.wait(id);
    const std::vector<Announcement> observed = recorder.observed();
    // Queued and running, five table cases, the NaN and the final one: 2 + 5 + 1 + 1 = 9.
    ASSERT_EQ(observed.size(), 2 + std::size(cases) + 1 + 1);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        // Exact comparison is right here: the stored value is either a bound or the given number
        // untouched, with no arithmetic in between.
        EXPECT_EQ(observed[2 + i].status.item_progress, cases[i].stored) << cases[i].given;
    }
    EXPECT_TRUE(std::isnan(observed[2 + std::size(cases)].status.item_progress))
        << "a value that is not a number is kept";
}

TEST(JobRunner, WithAnHourIntervalItemReportsWaitForTheFinalAnnouncement) {
    Recorder recorder;
    JobRunner runner(recorder.observer(), k_one_hour);
    const JobId id = runner.submit(submission("merge"), [](JobContext& context) -> Status {
        context.begin_item("a");
        context.finish_item(item("a"));
        context.begin_item("b");
        context.set_item_progress(0.4);
        return {};
    });
    runner.wait(id);
    const std::vector<Announcement> observed = recorder.observed();
    // Only queued, running and succeeded. The four item reports fall inside the hour and announce
    // nothing of their own.
    ASSERT_EQ(observed.size(), 3u);
    const Announcement& last = observed.back();
    EXPECT_EQ(last.status.state, JobState::succeeded);
    // Item "b" was begun but never finished, so it has no result to deliver and does not count
    // towards done.
    EXPECT_THAT(items_of({last}), ElementsAre("a"));
    EXPECT_EQ(last.status.done, 1u);
    // The final status keeps what the work last set.
    EXPECT_EQ(last.status.current_item, "b");
    EXPECT_EQ(last.status.item_progress, 0.4);
}

// The throttle applies to item reports, not to phases. A phase change goes out immediately and
// takes along the results held back until then, which are not sent again.
TEST(JobRunner, APhaseChangeAnnouncesAtOnceWithTheItemsFinishedSoFar) {
    Recorder recorder;
    JobRunner runner(recorder.observer(), k_one_hour);
    const JobId id = runner.submit(submission("export"), [](JobContext& context) -> Status {
        context.finish_item(item("a"));
        context.set_phase("writing");
        context.finish_item(item("b"));
        return {};
    });
    runner.wait(id);
    const std::vector<Announcement> observed = recorder.observed();
    // Queued, running, the phase change with "a", and the final announcement with "b", which was
    // finished after the phase change and had to wait.
    ASSERT_EQ(observed.size(), 4u);
    EXPECT_EQ(observed[2].status.phase, "writing");
    EXPECT_THAT(items_of({observed[2]}), ElementsAre("a"));
    EXPECT_THAT(items_of({observed[3]}), ElementsAre("b"));
}

// The parameter is the update interval in milliseconds.
class TenItems : public ::testing::TestWithParam<std::int64_t> {};

// However the interval groups the results into announcements, joining them must give each item
// once and in order. That property holds for all three intervals; the exact grouping is checked
// only where it is certain.
TEST_P(TenItems, AreDeliveredOnceEachInOrderToBothReceivers) {
    Recorder recorder;
    JobRunner runner(recorder.observer(), JobRunnerOptions{GetParam()});
    std::vector<std::string> names;
    for (int i = 0; i < 10; ++i) names.push_back("item-" + std::to_string(i));
    const JobId id =
        runner.submit(submission("ten", recorder.callback()), [&](JobContext& context) -> Status {
            for (const std::string& name : names) {
                context.begin_item(name);
                context.finish_item(item(name));
            }
            return {};
        });
    runner.wait(id);
    const std::vector<Announcement> observed = recorder.observed();
    EXPECT_THAT(items_of(observed), ElementsAreArray(names));
    std::vector<Announcement> callbacks;
    // The log of both receivers is filtered down to the callback's share, since the callback must
    // get the same items as the observer.
    for (const Announcement& a : recorder.all()) {
        if (a.receiver == "callback") callbacks.push_back(a);
    }
    EXPECT_THAT(items_of(callbacks), ElementsAreArray(names));
    EXPECT_EQ(observed.back().status.done, 10u);
    EXPECT_EQ(observed.back().status.succeeded, 10u);
    // Ten items with a begin and a finish each make 20 reports, besides queued, running and final:
    // 23 announcements.
    if (GetParam() == 0) {
        EXPECT_EQ(observed.size(), 2u + 20u + 1u) << "every report announced";
    }
    // Nothing announces in between here, so all ten results must arrive together at the end. For
    // 100 ms neither branch applies, because the grouping depends on timing.
    if (GetParam() == k_one_hour.update_interval) {
        EXPECT_EQ(observed.back().items.size(), 10u) << "the final announcement carried them";
    }
}

INSTANTIATE_TEST_SUITE_P(Intervals, TenItems, ::testing::Values(0, 100, 3'600'000));

// With the host's interval, a burst of reports right after the start yields no
// immediate announcement and one delayed one, about an interval after the
// start announcement, carrying the last value.
TEST(JobRunner, ABurstOfReportsYieldsOneDelayedAnnouncementWithTheLastValue) {
    Recorder recorder;
    JobRunner runner(recorder.observer(), JobRunnerOptions{100});
    std::latch delayed_seen(1);
    std::atomic<bool> burst_in_time{false};
    // The same division as the last pass of the loop, 1000 / 1001.0, so the two doubles are
    // identical and can be compared exactly. Dividing by 1001 keeps every value below 1, out of
    // reach of the clamp.
    const double last_value = 1000.0 / 1001.0;
    const JobId id = runner.submit(submission("burst"), [&](JobContext& context) -> Status {
        for (int i = 1; i <= 1000; ++i) context.set_item_progress(i / 1001.0);
        // The id returned by submit may not be assigned yet while the work runs, so the first
        // job's number is used directly. The test confirms after the wait that it was 1.
        const auto started_at = runner.status(1)->started_at;
        // Measured after the whole loop, against half of the 100 ms interval. On a slower machine
        // the interval could elapse during the burst and the number of announcements would no
        // longer be certain.
        burst_in_time = WallClock::now() - *started_at < std::chrono::milliseconds(50);
        // Keeps the job running until the delayed announcement has been seen. If the work returned
        // now, the final announcement could carry the last value and there would be no delayed one
        // to observe.
        delayed_seen.wait();
        return {};
    });
    // The third announcement, after queued and running, is the delayed one. Only then is the work
    // allowed to return.
    recorder.wait_for(3);
    delayed_seen.count_down();
    runner.wait(id);
    ASSERT_EQ(id, 1u);
    // Comes after the job has ended, so that skipping leaves no work blocked on the latch.
    if (!burst_in_time) GTEST_SKIP() << "the machine was too busy to report within 50 ms";

    const std::vector<Announcement> observed = recorder.observed();
    ASSERT_EQ(observed.size(), 4u);
    EXPECT_THAT(states_of(observed, id), ElementsAre(JobState::queued, JobState::running,
                                                     JobState::running, JobState::succeeded));
    EXPECT_EQ(observed[2].status.item_progress, last_value);
    const auto delay = observed[2].received_at - *observed[1].status.started_at;
    // The lower bound leaves 10 ms below the interval for the difference between the two time
    // stamps. The upper bound is wide so that a loaded machine does not fail the test.
    EXPECT_GE(delay, std::chrono::milliseconds(90));
    EXPECT_LT(delay, std::chrono::seconds(10));
}

TEST(JobRunner, CancellingAQueuedJobEndsItAtOnceWithItsWorkDestroyedUnrun) {
    Recorder recorder;
    JobRunner runner(recorder.observer(), k_one_hour);
    std::latch started(1);
    std::latch release(1);
    // Occupies the runner until released, so the second job is certain to be still queued when it
    // is cancelled.
    const JobId blocker = runner.submit(submission("blocker"), [&](JobContext&) -> Status {
        started.count_down();
        release.wait();
        return {};
    });
    // Owned by the queued work alone after the move below, so its expiry proves that the work was
    // destroyed.
    auto sentinel = std::make_shared<int>(0);
    const std::weak_ptr<int> work_alive = sentinel;
    std::atomic<bool> ran{false};
    const JobId queued =
        runner.submit(submission("queued"), [&ran, sentinel = std::move(sentinel)](JobContext&) {
            ran = true;
            return Status();
        });
    started.wait();
    EXPECT_TRUE(runner.cancel(queued));
    // Checked while the blocker is still held: the work is gone as soon as cancel returns, not
    // when its turn in the queue would have come.
    EXPECT_TRUE(work_alive.expired());
    // Held until the cancellation has been delivered, forgotten after.
    const std::optional<JobStatus> right_after = runner.status(queued);
    EXPECT_TRUE(!right_after || right_after->state == JobState::cancelled);
    release.count_down();
    runner.wait(queued);
    runner.wait(blocker);

    EXPECT_FALSE(ran);
    const std::vector<Announcement> observed = recorder.observed();
    EXPECT_THAT(states_of(observed, queued), ElementsAre(JobState::queued, JobState::cancelled));
    for (const Announcement& a : observed) {
        if (a.status.id != queued || a.status.state != JobState::cancelled) continue;
        // A job cancelled in the queue never started, so it has a finish time but no start time,
        // and cancellation is not recorded as a failure.
        EXPECT_FALSE(a.status.started_at.has_value());
        EXPECT_TRUE(a.status.finished_at.has_value());
        EXPECT_FALSE(a.status.failure.has_value());
    }
    // Once the final announcement is delivered the runner no longer holds the job, so there is
    // nothing to cancel and no status to return.
    EXPECT_FALSE(runner.cancel(queued));
    EXPECT_FALSE(runner.status(queued).has_value());
}

// The final state follows the work's result alone, whether or not a cancel
// was asked while the job ran.
TEST(JobRunner, TheWorksResultAloneDecidesTheFinalState) {
    const Error failure = Error(ErrorCode::file_write_failed, "the disk is full")
                              .with_detail("path", "/exports/a.jpg");
    // Each of the three results is tried with and without a cancel. For example, a work that
    // returns success after being asked to stop still ends as succeeded.
    const struct {
        bool cancel_while_running;
        Status result;
        JobState state;
    } cases[] = {
        {false, Status(), JobState::succeeded},
        {false, Error(ErrorCode::cancelled, "stopped"), JobState::cancelled},
        {false, failure, JobState::failed},
        {true, Status(), JobState::succeeded},
        {true, Error(ErrorCode::cancelled, "stopped"), JobState::cancelled},
        {true, failure, JobState::failed},
    };
    Recorder recorder;
    JobRunner runner(recorder.observer(), k_one_hour);
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.cancel_while_running << " " << c.result.ok());
        std::latch started(1);
        std::latch release(1);
        std::atomic<bool> saw_stop{false};
        const JobId id = runner.submit(submission("case"), [&](JobContext& context) -> Status {
            started.count_down();
            // The cancel happens between the two latches, so the token is read after the request
            // in the cases that make one, and the value seen is certain.
            release.wait();
            saw_stop = context.cancellation().is_cancelled();
            return c.result;
        });
        started.wait();
        if (c.cancel_while_running) {
            EXPECT_TRUE(runner.cancel(id));
            // Cancelling a running job only asks: the state stays running until the work returns.
            EXPECT_EQ(runner.status(id)->state, JobState::running);
            EXPECT_TRUE(runner.cancel(id)) << "a running job can be asked again";
        }
        release.count_down();
        runner.wait(id);
        EXPECT_EQ(saw_stop.load(), c.cancel_while_running);
        // wait returns after the final delivery, so the last entry in the log belongs to this job
        // even though all cases share one recorder.
        const JobStatus last = recorder.observed().back().status;
        EXPECT_EQ(last.id, id);
        EXPECT_EQ(last.state, c.state);
        if (c.state == JobState::failed) {
            EXPECT_EQ(last.failure, failure);
        } else {
            EXPECT_FALSE(last.failure.has_value());
        }
    }
}

// Finished jobs and unknown ids are treated alike: cancel returns false, status is empty and wait
// returns immediately. A wait that blocked would hang the test on its last line.
TEST(JobRunner, CancelAndWaitOfJobsItDoesNotHold) {
    Recorder recorder;
    JobRunner runner(recorder.observer(), k_one_hour);
    const JobId id = runner.submit(submission("quick"), succeed);
    runner.wait(id);
    EXPECT_FALSE(runner.cancel(id)) << "a finished job";
    EXPECT_FALSE(runner.cancel(99)) << "an id never given";
    EXPECT_FALSE(runner.status(id).has_value());
    EXPECT_FALSE(runner.status(99).has_value());
    runner.wait(99);
}

TEST(JobRunner, WaitReturnsOnlyAfterBothReceiversHadTheFinalAnnouncement) {
    Recorder recorder;
    // Counted down by the observer once it has the final announcement, so the test inspects the
    // state in the middle of that delivery.
    std::latch finishing(1);
    std::latch let_observer_end(1);
    std::atomic<bool> wait_returned{false};
    // The observer holds the final delivery open until the test lets it end.
    JobRunner blocking(
        [&](const JobStatus& status, std::span<const ItemResult>) {
            if (!is_final(status.state)) return;
            finishing.count_down();
            let_observer_end.wait();
        },
        k_one_hour);
    const JobId id = blocking.submit(submission("held", recorder.callback()), succeed);
    // The wait needs a thread of its own, because this thread must stay free to let the observer
    // go.
    std::thread waiter([&] {
        blocking.wait(id);
        wait_returned = true;
    });
    finishing.wait();
    const std::vector<Announcement> delivered = recorder.all();
    ASSERT_FALSE(delivered.empty());
    EXPECT_EQ(delivered.back().status.state, JobState::succeeded)
        << "the job's callback had the final announcement before the observer";
    // Delivery is still held open, so a true value here could only come from a wait that returned
    // too early.
    EXPECT_FALSE(wait_returned.load());
    // The status stays available until the final delivery is complete; after the join below, the
    // same query must come back empty.
    EXPECT_TRUE(blocking.status(id).has_value());
    let_observer_end.count_down();
    waiter.join();
    EXPECT_FALSE(blocking.status(id).has_value());
}

TEST(JobRunner, StopCancelsQueuedJobsAndWaitsForTheRunningOne) {
    Recorder recorder;
    JobRunner runner(recorder.observer(), k_one_hour);
    std::latch started(1);
    std::atomic<bool> saw_stop{false};
    const JobId running = runner.submit(submission("running"), [&](JobContext& context) {
        started.count_down();
        // The work returns only once its token reports stop, so this test completes only if stop()
        // passes the request on to the running job.
        wait_for_stop(context);
        saw_stop = context.cancellation().is_cancelled();
        return Status(Error(ErrorCode::cancelled, "stopped"));
    });
    std::atomic<int> ran{0};
    auto sentinel = std::make_shared<int>(0);
    const std::weak_ptr<int> works_alive = sentinel;
    // Each work made here owns a copy of the sentinel, so one weak pointer watches both queued
    // works.
    const auto queued_work = [&ran](std::shared_ptr<int> held) {
        return [&ran, held = std::move(held)](JobContext&) {
            ++ran;
            return Status();
        };
    };
    const JobId second = runner.submit(submission("second"), queued_work(sentinel));
    const JobId third = runner.submit(submission("third"), queued_work(sentinel));
    // Drops the test's own reference. Without this the weak pointer could not expire, whatever the
    // runner did with the works.
    sentinel.reset();
    started.wait();

    runner.stop();
    EXPECT_TRUE(saw_stop.load());
    EXPECT_EQ(ran.load(), 0);
    EXPECT_TRUE(works_alive.expired());
    const std::vector<Announcement> observed = recorder.observed();
    // Three queued, one running and three cancelled announcements. The first four may interleave,
    // since the running job can start before the others are submitted; from index 4 on, the order
    // is fixed.
    ASSERT_EQ(observed.size(), 7u);
    EXPECT_THAT(states_of(observed, second), ElementsAre(JobState::queued, JobState::cancelled));
    EXPECT_THAT(states_of(observed, third), ElementsAre(JobState::queued, JobState::cancelled));
    EXPECT_THAT(states_of(observed, running),
                ElementsAre(JobState::queued, JobState::running, JobState::cancelled));
    // The queued jobs were cancelled before the running job's work returned.
    EXPECT_EQ(observed[4].status.id, second);
    EXPECT_EQ(observed[5].status.id, third);
    EXPECT_EQ(observed[6].status.id, running);
    for (const JobId id : {running, second, third}) EXPECT_FALSE(runner.status(id).has_value());

    runner.stop();  // a second stop returns at once
    // Nothing more may be announced by the second stop, to either receiver.
    EXPECT_EQ(recorder.all().size(), observed.size());
}

// wait() on one thread while stop() on another joins the worker: both return,
// and the running job's final state reaches the observer once. The waiter
// comes at once in even rounds and, in odd ones, only once the final state
// was delivered, while the stop may still be joining the worker; many rounds
// give the sanitizers both orders to see.
TEST(JobRunner, WaitAndStopOnTwoThreadsBothReturn) {
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        Recorder recorder;
        const JobObserver record = recorder.observer();
        // One job per round means one final state, so the latch is counted down once. A second
        // final announcement would take it below zero, which a latch does not permit.
        std::latch delivered(1);
        JobRunner runner(
            [&](const JobStatus& status, std::span<const ItemResult> items) {
                record(status, items);
                if (is_final(status.state)) delivered.count_down();
            },
            k_one_hour);
        std::latch started(1);
        const JobId id = runner.submit(submission("running"), [&](JobContext& context) {
            started.count_down();
            wait_for_stop(context);
            return Status(Error(ErrorCode::cancelled, "stopped"));
        });
        started.wait();
        // Both threads arrive before either goes on, so wait and stop begin as close together as
        // the scheduler allows.
        std::latch go(2);
        std::thread waiter([&] {
            go.arrive_and_wait();
            // In odd rounds the job may already be forgotten when wait is called, which must then
            // return without blocking.
            if (round % 2 == 1) delivered.wait();
            runner.wait(id);
        });
        std::thread stopper([&] {
            go.arrive_and_wait();
            runner.stop();
        });
        waiter.join();
        stopper.join();
        EXPECT_FALSE(runner.status(id).has_value());
        EXPECT_THAT(states_of(recorder.observed(), id),
                    ElementsAre(JobState::queued, JobState::running, JobState::cancelled));
    }
}

TEST(JobRunner, AJobSubmittedWhileTheRunnerStopsIsCancelledAndNeverRuns) {
    Recorder recorder;
    JobRunner runner(recorder.observer(), k_one_hour);
    std::latch started(1);
    std::atomic<bool> late_ran{false};
    // Written on the thread that runs the work and read by the test, hence atomic. Zero stands for
    // not yet submitted, as numbering starts at 1.
    std::atomic<JobId> late{0};
    runner.submit(submission("running"), [&](JobContext& context) {
        started.count_down();
        // Guarantees that the stop has begun before the late job is submitted, while the running
        // work still keeps stop() from returning.
        wait_for_stop(context);
        late = runner.submit(submission("late"), [&](JobContext&) {
            late_ran = true;
            return Status();
        });
        return Status(Error(ErrorCode::cancelled, "stopped"));
    });
    started.wait();
    runner.stop();

    EXPECT_FALSE(late_ran.load());
    ASSERT_EQ(late.load(), 2u);
    const std::vector<Announcement> observed = recorder.observed();
    // The late job is announced once, as cancelled, with no queued state before it.
    EXPECT_THAT(states_of(observed, late.load()), ElementsAre(JobState::cancelled));
    for (const Announcement& a : observed) {
        if (a.status.id != late.load()) continue;
        EXPECT_FALSE(a.status.started_at.has_value());
        // It ends in the moment of its submission, so both times are the same stamp and not merely
        // close.
        EXPECT_EQ(a.status.finished_at, a.status.submitted_at);
    }
}

TEST(JobRunner, SubmitAfterStopRunsNothingAndDeliversNothing) {
    Recorder recorder;
    JobRunner runner(recorder.observer(), k_one_hour);
    runner.wait(runner.submit(submission("before"), succeed));
    runner.stop();
    // The count after stopping is the baseline: neither the observer nor the new job's callback
    // may add to it.
    const std::size_t delivered = recorder.all().size();

    auto sentinel = std::make_shared<int>(0);
    const std::weak_ptr<int> work_alive = sentinel;
    std::atomic<bool> ran{false};
    const JobId id = runner.submit(submission("after", recorder.callback()),
                                   [&ran, sentinel = std::move(sentinel)](JobContext&) {
                                       ran = true;
                                       return Status();
                                   });
    // Numbering goes on after the stop: the caller gets a fresh id although the job is never held.
    EXPECT_EQ(id, 2u);
    // submit itself gives up the work before it returns, so whatever the work captured is released
    // at once.
    EXPECT_TRUE(work_alive.expired());
    EXPECT_FALSE(ran.load());
    EXPECT_EQ(recorder.all().size(), delivered);
    EXPECT_FALSE(runner.status(id).has_value());
    EXPECT_FALSE(runner.cancel(id));
    // The runner does not hold the id, so this returns instead of waiting for a job that cannot
    // run.
    runner.wait(id);
}

// Four threads report 250 items each through one context at the same time, with an announcement
// for every report. That gives 1,000 results, none of which may be lost or delivered twice.
TEST(JobRunner, WorkMayReportFromThreadsOfItsOwn) {
    constexpr int k_threads = 4;
    constexpr int k_items_per_thread = 250;
    Recorder recorder;
    JobRunner runner(recorder.observer(), k_every_report);
    const JobId id = runner.submit(submission("parallel"), [](JobContext& context) -> Status {
        std::vector<std::thread> threads;
        for (int t = 0; t < k_threads; ++t) {
            // The thread number is captured by value because the loop variable changes while
            // earlier threads run. The context is shared by reference, so the threads must be
            // joined before the work returns.
            threads.emplace_back([&context, t] {
                for (int i = 0; i < k_items_per_thread; ++i) {
                    const std::string name = std::to_string(t) + "/" + std::to_string(i);
                    context.begin_item(name);
                    context.set_item_progress(0.5);
                    context.finish_item(item(name));
                }
            });
        }
        for (std::thread& thread : threads) thread.join();
        return {};
    });
    runner.wait(id);
    const std::vector<Announcement> observed = recorder.observed();
    EXPECT_EQ(observed.back().status.done, std::uint64_t{k_threads * k_items_per_thread});
    // Each thread's items arrive once each, in the order that thread finished them.
    std::vector<int> next(k_threads, 0);
    // Threads may interleave freely, so each has its own counter. The name "2/17" is accepted only
    // if thread 2 has had exactly 17 items before it; a gap, a repeat or a swap breaks the match.
    for (const std::string& name : items_of(observed)) {
        const int t = std::stoi(name.substr(0, name.find('/')));
        EXPECT_EQ(name, std::to_string(t) + "/" + std::to_string(next[t]));
        ++next[t];
    }
    // Every counter must end at 250, which also catches results missing from the end of a thread's
    // sequence.
    EXPECT_THAT(next, ::testing::Each(k_items_per_thread));
}

// Calls status, cancel and submit from inside the job's work or its callback. A runner that held a
// lock of its own during either would block here.
TEST(JobRunner, WorkAndCallbacksMayUseTheRunner) {
    Recorder recorder;
    JobRunner runner(recorder.observer(), k_one_hour);
    std::latch follow_up_submitted(1);
    std::atomic<JobId> follow_up{0};
    std::atomic<bool> follow_up_ran{false};
    const JobObserver submit_follow_up = [&](const JobStatus& status, std::span<const ItemResult>) {
        // The job is still held while its announcements are delivered, the final one included.
        EXPECT_TRUE(runner.status(status.id).has_value());
        // Submits on the final announcement only; otherwise queued, running and the phase change
        // would each add a job. The follow-up has no such callback, so the chain ends with it.
        if (!is_final(status.state)) return;
        follow_up = runner.submit(submission("follow-up"), [&](JobContext&) {
            follow_up_ran = true;
            return Status();
        });
        follow_up_submitted.count_down();
    };
    const JobId first =
        runner.submit(submission("first", submit_follow_up), [&](JobContext& context) -> Status {
            EXPECT_EQ(runner.status(1)->state, JobState::running);
            EXPECT_FALSE(runner.cancel(42));
            context.set_phase("done");
            return {};
        });
    // The id is stored before the latch is counted down, so the load below cannot see the initial
    // zero.
    follow_up_submitted.wait();
    runner.wait(first);
    runner.wait(follow_up.load());
    EXPECT_TRUE(follow_up_ran.load());
}

using palomir::testing::contract_report;

// The text of the condition expected in the report when wait or stop is refused. It names two
// threads, the worker and the one delivering notifications, and has to match the runner's own
// expression if that is reworded.
constexpr const char* k_thread_rule =
    "std::this_thread::get_id() != impl_->worker_id && "
    "!impl_->notifications.is_queue_thread()";

TEST(JobRunnerDeath, RefusesAnEmptyObserver) {
    EXPECT_DEATH(JobRunner(JobObserver(), JobRunnerOptions{}),
                 contract_report("static_cast<bool>(observer)", "a job runner reports its jobs"));
}

// A default-constructed JobWork holds no callable. It is refused at submission, in the caller, not
// later when its turn comes.
TEST(JobRunnerDeath, RefusesEmptyWork) {
    Recorder recorder;
    JobRunner runner(recorder.observer(), k_one_hour);
    EXPECT_DEATH(runner.submit(submission("empty"), JobWork()),
                 contract_report("static_cast<bool>(work)", "a job has work to do"));
}

// wait and stop from job work or from a callback would wait for themselves.
TEST(JobRunnerDeath, IsNotWaitedForOrStoppedFromItsOwnJobsOrCallbacks) {
    enum class From { work, callback, observer };
    // Wait and stop are each tried from the work, from the job's callback and from the runner's
    // observer.
    const struct {
        From from;
        bool stop;
    } cases[] = {{From::work, false}, {From::callback, false}, {From::observer, false},
                 {From::work, true},  {From::callback, true},  {From::observer, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << static_cast<int>(c.from) << " stop " << c.stop);
        const std::string expected =
            c.stop ? contract_report(k_thread_rule,
                                     "a job runner is not stopped from its own jobs or observers")
                   : contract_report(k_thread_rule,
                                     "a job runner is not waited for from its own jobs or "
                                     "observers");
        // The runner is created inside the statement so that its threads exist in the child
        // process that runs it. The wait at the end comes from the child's main thread, where it
        // is allowed, and keeps the child alive until the misuse is reached.
        EXPECT_DEATH(
            {
                JobRunner* self = nullptr;
                auto misuse = [&] {
                    // Reaches the runner through a pointer because this lambda must exist before
                    // the runner does: the observer that calls it is a constructor argument.
                    if (c.stop) {
                        self->stop();
                    } else {
                        self->wait(1);
                    }
                };
                JobRunner runner(
                    [&](const JobStatus&, std::span<const ItemResult>) {
                        // Fires on the first announcement the observer gets, before the job has
                        // any final state.
                        if (c.from == From::observer) misuse();
                    },
                    k_one_hour);
                self = &runner;
                JobObserver callback;
                if (c.from == From::callback) {
                    // In the other cases the callback stays empty, and the job is submitted
                    // without one.
                    callback = [&](const JobStatus&, std::span<const ItemResult>) { misuse(); };
                }
                const JobId id = runner.submit(submission("misuse", callback), [&](JobContext&) {
                    if (c.from == From::work) misuse();
                    return Status();
                });
                runner.wait(id);
            },
            expected);
    }
}

// An exception leaving the work is not turned into a failed job. The process ends, and the report
// carries the exception's message.
TEST(JobRunnerDeath, WorkThatThrowsEndsTheProcess) {
    EXPECT_DEATH(
        {
            Recorder recorder;
            JobRunner runner(recorder.observer(), k_one_hour);
            runner.wait(runner.submit(submission("throws"), [](JobContext&) -> Status {
                throw std::runtime_error("the work broke");
            }));
        },
        contract_report("job work does not throw", "the work broke"));
}

}  // namespace
}  // namespace palomir::jobs
