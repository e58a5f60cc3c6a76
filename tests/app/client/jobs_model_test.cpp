// The jobs model over a scripted C interface with fed events: updates and
// their notices, the listing merged after events, trimming, the notice timers
// on a virtual clock, and cancellation.

#include "palomir/client/jobs_model.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "event_loop.hpp"
#include "model_harness.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/v1/event.pb.h"
#include "palomir/v1/job_service.pb.h"

namespace palomir::client {
namespace {

using palomir::testing::ModelHarness;
using palomir::v1::Job;
using palomir::v1::JobState;

constexpr const char* kList = "palomir.v1.JobService/ListJobs";
constexpr const char* kCancel = "palomir.v1.JobService/CancelJob";

constexpr JobState queued = palomir::v1::JOB_STATE_QUEUED;
constexpr JobState running = palomir::v1::JOB_STATE_RUNNING;
constexpr JobState succeeded = palomir::v1::JOB_STATE_SUCCEEDED;
constexpr JobState failed = palomir::v1::JOB_STATE_FAILED;
constexpr JobState cancelled = palomir::v1::JOB_STATE_CANCELLED;

// The failed count is separate from the state: a job can have succeeded and still report failed
// items, which the model treats as a failure.
Job job(const std::string& id, JobState state, std::uint64_t failedItems = 0) {
    Job out;
    out.set_job_id(id);
    out.set_type("import");
    out.set_state(state);
    out.set_failed(failedItems);
    return out;
}

// An item that succeeded with this reason (empty: none).
palomir::v1::ItemResult item(palomir::v1::ItemOutcome outcome, const std::string& reason) {
    palomir::v1::ItemResult out;
    out.set_item("/photos/a.dng");
    out.set_outcome(outcome);
    out.set_reason(reason);
    return out;
}

// The items travel beside the job as the new items of this one update; they are not part of the
// Job that the model lists.
palomir::v1::Event updated(const Job& job, std::vector<palomir::v1::ItemResult> items = {}) {
    palomir::v1::Event event;
    *event.mutable_job_updated()->mutable_job() = job;
    for (auto& result : items) *event.mutable_job_updated()->add_new_items() = std::move(result);
    return event;
}

// "id:state" for each job, in list order.
std::vector<std::string> listed(const std::vector<Job>& jobs) {
    std::vector<std::string> out;
    for (const Job& held : jobs) out.push_back(held.job_id() + ":" + std::to_string(held.state()));
    return out;
}

// The expected counterpart of listed(). The state is written as its number, so a state without a
// name can be expected too, as in "1:9".
std::string at(const std::string& id, JobState state) { return id + ":" + std::to_string(state); }

// Keeps "no notice" as an empty optional, so one comparison covers both whether there is a notice
// and whose it is.
std::optional<std::string> idOf(const std::optional<Job>& job) {
    if (!job) return std::nullopt;
    return job->job_id();
}

class JobsModelTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The signals are connected before the loop first runs, so no early change escapes the
        // counters. The model's listing request stays held after SetUp until a test answers or
        // fails it.
        model_ = std::make_unique<JobsModel>(harness_.host(), harness_.hub(), clock_);
        // Rows as an adapter would keep them from the change steps alone.
        QObject::connect(model_.get(), &JobsModel::jobsChanged, [this](JobsChange change) {
            // Counts each change signal, updates in place included, so a test can tell a silent
            // update from one that was announced.
            ++changes_;
            switch (change.kind) {
                case JobsChange::Kind::inserted:
                    rows_ += change.count;
                    break;
                case JobsChange::Kind::removed:
                    rows_ -= change.count;
                    break;
                case JobsChange::Kind::updated:
                    break;
                case JobsChange::Kind::reset:
                    // A reset carries no usable step, so the row count starts afresh from the
                    // model. After the other kinds it is derived only from the announced counts,
                    // and comparing it with the size of the list then checks those counts.
                    rows_ = model_->jobs().size();
                    break;
            }
        });
        QObject::connect(model_.get(), &JobsModel::noticesChanged, [this] { ++notices_; });
        QObject::connect(model_.get(), &JobsModel::stoppingChanged, [this] { ++stoppings_; });
        harness_.settle();
    }

    void publish(const palomir::v1::Event& event) { harness_.publish(event); }

    // The one held listing.
    std::uint64_t listing() {
        const std::vector<std::uint64_t> held = harness_.held(kList);
        EXPECT_EQ(held.size(), 1u);
        return held.empty() ? 0 : held.front();
    }

    ModelHarness harness_;
    VirtualClock clock_;
    // Declared after the harness and the clock, so the model and its sleeping tasks are destroyed
    // before the things they use.
    std::unique_ptr<JobsModel> model_;
    int changes_ = 0;
    std::size_t rows_ = 0;
    int notices_ = 0;
    int stoppings_ = 0;
};

// One run of events with the state expected after the last of them: the list from the front, the
// id of the job in each notice, and the ids still marked as noting.
struct UpdateCase {
    const char* name;
    std::vector<palomir::v1::Event> events;
    std::vector<std::string> jobs;
    std::optional<std::string> failure;
    std::optional<std::string> noted;
    std::set<std::string> noting;
};

TEST_F(JobsModelTest, AppliesUpdatesInOrderAndRaisesNoticesOnlyForWatchedJobs) {
    using palomir::v1::ITEM_OUTCOME_FAILED;
    using palomir::v1::ITEM_OUTCOME_SUCCEEDED;
    // A job is watched once an update has shown it unfinished. In the first case job 2 arrives
    // already failed, so it raises no notice; in the third, job 1 is seen running and then failed,
    // so the failure notice names it. Failed items outweigh a note: job 1 has a "duplicate" note,
    // then succeeds with 2 failed items, and ends as a failure with no noted notice. The noting
    // mark goes when the job finishes, however it finishes.
    const std::vector<UpdateCase> cases = {
        {"the first update of an unknown finished job: front, no notice",
         {updated(job("1", running)), updated(job("2", failed))},
         {at("2", failed), at("1", running)},
         std::nullopt,
         std::nullopt,
         {}},
        {"each update moves its job to the front",
         {updated(job("1", running)), updated(job("2", queued)), updated(job("1", running))},
         {at("1", running), at("2", queued)},
         std::nullopt,
         std::nullopt,
         {}},
        {"a watched job failing raises the failure notice",
         {updated(job("1", running)), updated(job("1", failed))},
         {at("1", failed)},
         "1",
         std::nullopt,
         {}},
        {"succeeded with 2 failed items is a failure, not a note",
         {updated(job("1", running), {item(ITEM_OUTCOME_SUCCEEDED, "duplicate")}),
          updated(job("1", succeeded, 2), {item(ITEM_OUTCOME_FAILED, "")})},
         {at("1", succeeded)},
         "1",
         std::nullopt,
         {}},
        {"a noting job that succeeds raises the noted notice",
         {updated(job("1", running), {item(ITEM_OUTCOME_SUCCEEDED, "duplicate")}),
          updated(job("1", succeeded))},
         {at("1", succeeded)},
         std::nullopt,
         "1",
         {}},
        {"a noting job that is cancelled raises nothing and stops noting",
         {updated(job("1", running), {item(ITEM_OUTCOME_SUCCEEDED, "duplicate")}),
          updated(job("1", cancelled))},
         {at("1", cancelled)},
         std::nullopt,
         std::nullopt,
         {}},
        {"only succeeded items with a reason make a job noting",
         {updated(job("1", running), {item(ITEM_OUTCOME_SUCCEEDED, "")}),
          updated(job("2", running), {item(ITEM_OUTCOME_FAILED, "duplicate")}),
          updated(job("3", running), {item(ITEM_OUTCOME_SUCCEEDED, "unchanged")})},
         {at("3", running), at("2", running), at("1", running)},
         std::nullopt,
         std::nullopt,
         {"3"}},
        {"the note comes with the finishing update itself",
         {updated(job("1", queued)),
          updated(job("1", succeeded), {item(ITEM_OUTCOME_SUCCEEDED, "duplicate")})},
         {at("1", succeeded)},
         std::nullopt,
         "1",
         {}},
        {"an update without a job applies the empty job",
         {palomir::v1::Event(),
          [] {
              palomir::v1::Event event;
              // Marks the update as present without setting a job. Reading the job then gives
              // protobuf's default message, with no id and an unspecified state, and the model
              // lists it like another job.
              event.mutable_job_updated();
              return event;
          }()},
         {at("", palomir::v1::JOB_STATE_UNSPECIFIED)},
         std::nullopt,
         std::nullopt,
         {}},
        {"an unknown state number counts as finished",
         {updated(job("1", running)), updated(job("1", static_cast<JobState>(9)))},
         {"1:9"},
         std::nullopt,
         std::nullopt,
         {}},
    };
    for (const UpdateCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own harness and model, so jobs and notices do not carry over. The
        // clock never advances in this test, so a notice that was raised is still there for the
        // checks.
        ModelHarness harness;
        JobsModel model(harness.host(), harness.hub(), clock_);
        harness.settle();
        for (const palomir::v1::Event& event : c.events) harness.publish(event);
        EXPECT_EQ(listed(model.jobs()), c.jobs);
        EXPECT_EQ(idOf(model.failure()), c.failure);
        EXPECT_EQ(idOf(model.noted()), c.noted);
        EXPECT_EQ(model.noting(), c.noting);
    }
}

TEST_F(JobsModelTest, AnEqualUpdateNotifiesNobodyAndRowsFollowTheSteps) {
    publish(updated(job("1", running)));
    publish(updated(job("2", running)));
    publish(updated(job("1", running)));
    // By now job 1 is back at the front. Only there does an equal update change nothing; with job
    // 2 in front it would still move job 1 and be announced.
    const int before = changes_;
    publish(updated(job("1", running)));
    EXPECT_EQ(changes_, before);
    Job progressed = job("1", running);
    progressed.set_done(3);
    publish(updated(progressed));
    // The position is the same but the done count differs, which makes exactly one change.
    EXPECT_EQ(changes_, before + 1);
    EXPECT_EQ(model_->jobs().front().done(), 3u);
    EXPECT_EQ(rows_, model_->jobs().size());
}

TEST_F(JobsModelTest, AListingAfterEventsAppendsOnlyUnknownJobsAfterThem) {
    const std::uint64_t id = listing();
    const std::vector<palomir::v1::ListJobsRequest> requests =
        harness_.requests<palomir::v1::ListJobsRequest>(kList);
    ASSERT_EQ(requests.size(), 1u);
    // The request is for the first page: at most 20 jobs, with no job named to start before.
    EXPECT_EQ(requests[0].limit(), 20u);
    EXPECT_TRUE(requests[0].before_job_id().empty());

    // These events arrive while the listing is still held, so the answer meets a list that already
    // has jobs 5 and 7.
    publish(updated(job("7", running)));
    publish(updated(job("5", succeeded)));
    palomir::v1::ListJobsResponse response;
    // The listing contradicts the events: it has job 7 queued and job 5 still running. The result
    // keeps 5 and 7 in the order and state of the events, then adds 8 and 6 in the order of the
    // listing.
    for (const Job& listedJob :
         {job("8", succeeded), job("7", queued), job("6", failed), job("5", running)}) {
        *response.add_jobs() = listedJob;
    }
    harness_.answer(id, response);
    // A job known from an event keeps its place and its state from the event.
    EXPECT_EQ(listed(model_->jobs()),
              (std::vector<std::string>{at("5", succeeded), at("7", running), at("8", succeeded),
                                        at("6", failed)}));
    EXPECT_EQ(rows_, model_->jobs().size());
    // Listed jobs were never watched: no notice.
    EXPECT_EQ(notices_, 0);
}

TEST_F(JobsModelTest, AFailedListingLeavesTheListToEvents) {
    // The listing is failed before the first event, so the model starts from an empty list.
    harness_.fail(listing(), 4, "broke");
    publish(updated(job("1", running)));
    EXPECT_EQ(listed(model_->jobs()), std::vector<std::string>{at("1", running)});
    // Still the one request from the start: the failed listing was not repeated when the event
    // came in.
    EXPECT_EQ(harness_.requests<palomir::v1::ListJobsRequest>(kList).size(), 1u);
}

TEST_F(JobsModelTest, TrimKeepsEveryActiveJobAndTheFirst20FinishedInOrder) {
    // 3 active and 25 finished, the active ones among them.
    palomir::v1::ListJobsResponse response;
    std::vector<std::string> expected;
    int finishedSeen = 0;
    for (int n = 0; n < 28; ++n) {
        // The ids run from 100 down to 73, and the active ones are 98, 85 and 73. The last comes
        // after all the finished jobs, so a trim that simply cut off the end of the list would
        // lose it.
        const bool active = n == 2 || n == 15 || n == 27;
        const Job listedJob = job(std::to_string(100 - n), active ? running : succeeded);
        *response.add_jobs() = listedJob;
        // An active job is kept without being counted, since the second half is then not
        // evaluated. The 20th finished job is 79, so 78 to 74 are dropped and 23 jobs remain.
        if (active || ++finishedSeen <= 20)
            expected.push_back(at(listedJob.job_id(), listedJob.state()));
    }
    harness_.answer(listing(), response);
    EXPECT_EQ(listed(model_->jobs()), expected);
    EXPECT_EQ(rows_, model_->jobs().size());

    // A newly finished job pushes the oldest finished one out.
    publish(updated(job("200", succeeded)));
    // Job 200 comes in and job 79 goes out, so the size stays at 23.
    ASSERT_EQ(model_->jobs().size(), expected.size());
    EXPECT_EQ(listed(model_->jobs()).front(), at("200", succeeded));
    EXPECT_EQ(std::count_if(model_->jobs().begin(), model_->jobs().end(),
                            [](const Job& held) { return !isActive(held); }),
              20);
    EXPECT_EQ(model_->active().size(), 3u);
    EXPECT_EQ(rows_, model_->jobs().size());
}

TEST_F(JobsModelTest, EachNoticeTimerClearsOnlyItsOwnJobsNoticeAfter5Seconds) {
    // Both jobs are first seen running; otherwise their failures would raise no notice.
    publish(updated(job("1", running)));
    publish(updated(job("2", running)));
    publish(updated(job("1", failed)));
    ASSERT_EQ(idOf(model_->failure()), "1");
    // Job 1's notice was raised at 0 seconds, so its timer is due at 5. Job 2 fails at 3 seconds,
    // takes over the notice and has a timer of its own due at 8.
    clock_.advance(std::chrono::seconds(3));
    publish(updated(job("2", failed)));
    ASSERT_EQ(idOf(model_->failure()), "2");
    // The first timer finds the second job's notice and leaves it.
    clock_.advance(std::chrono::seconds(2));
    // Gives the woken timer task its turn. Without this the unchanged notice might only mean that
    // the task had not run yet.
    harness_.settle();
    EXPECT_EQ(idOf(model_->failure()), "2");
    // Now at 7.999 seconds, one millisecond before job 2's timer is due.
    clock_.advance(std::chrono::milliseconds(2999));
    harness_.settle();
    EXPECT_EQ(idOf(model_->failure()), "2");
    clock_.advance(std::chrono::milliseconds(1));
    harness_.settle();
    EXPECT_EQ(model_->failure(), std::nullopt);
    // No sleep is left behind: the first timer ended as well, although it cleared nothing.
    EXPECT_EQ(clock_.pending(), 0u);
}

TEST_F(JobsModelTest, DismissClearsBothNotices) {
    publish(updated(job("1", running), {item(palomir::v1::ITEM_OUTCOME_SUCCEEDED, "duplicate")}));
    publish(updated(job("2", running)));
    publish(updated(job("1", succeeded)));
    publish(updated(job("2", failed)));
    ASSERT_EQ(idOf(model_->noted()), "1");
    ASSERT_EQ(idOf(model_->failure()), "2");
    const int before = notices_;
    model_->dismiss();
    EXPECT_EQ(model_->noted(), std::nullopt);
    EXPECT_EQ(model_->failure(), std::nullopt);
    // Both notices go in one step with a single signal.
    EXPECT_EQ(notices_, before + 1);
    model_->dismiss();
    // With nothing left to clear, a second dismissal is silent.
    EXPECT_EQ(notices_, before + 1);
}

TEST_F(JobsModelTest, CancellingSendsOneRequestPerActiveJob) {
    publish(updated(job("1", running)));
    const Job finished = job("2", succeeded);
    publish(updated(finished));
    // A finished job has nothing to stop, so this sends no request and does not enter stopping.
    model_->cancel(finished);
    // Job 2 was published last and stands at the front, so index 1 is the running job 1. The
    // second call finds its id in stopping already and sends nothing.
    model_->cancel(model_->jobs()[1]);
    model_->cancel(model_->jobs()[1]);
    EXPECT_EQ(model_->stopping(), std::set<std::string>{"1"});
    const std::vector<std::uint64_t> held = harness_.held(kCancel);
    // Gives a wrongly sent second request time to arrive before the held calls are counted.
    harness_.settle();
    ASSERT_EQ(harness_.fake().heldCalls(kCancel).size(), 1u);
    const auto requests = harness_.requests<palomir::v1::CancelJobRequest>(kCancel);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].job_id(), "1");

    // Accepted: the id stays until an update reports the job finished.
    palomir::v1::CancelJobResponse accepted;
    accepted.set_cancelled(true);
    harness_.answer(held.front(), accepted);
    EXPECT_EQ(model_->stopping(), std::set<std::string>{"1"});
    // An update that still shows the job running does not end the stopping state; only a finished
    // one does.
    publish(updated(job("1", running)));
    EXPECT_EQ(model_->stopping(), std::set<std::string>{"1"});
    publish(updated(job("1", cancelled)));
    EXPECT_TRUE(model_->stopping().empty());
    // Job 1 was watched, but ending as cancelled is not a failure.
    EXPECT_EQ(model_->failure(), std::nullopt);
}

TEST_F(JobsModelTest, ARefusedOrFailedCancellationEmptiesStoppingAtOnce) {
    // Both rounds use the same model. The second takes a new job, which moves to the front when it
    // is published, so front() is the job under test each time.
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "cancelled = false" : "the call failed");
        const std::string id = refused ? "1" : "2";
        publish(updated(job(id, running)));
        model_->cancel(model_->jobs().front());
        ASSERT_EQ(model_->stopping(), std::set<std::string>{id});
        const std::vector<std::uint64_t> held = harness_.held(kCancel);
        // The call of the first round has been answered by then, so exactly one is held in each
        // round.
        ASSERT_EQ(held.size(), 1u);
        if (refused) {
            // A default response has cancelled = false, which is the backend's refusal. The call
            // itself succeeds.
            harness_.answer(held.front(), palomir::v1::CancelJobResponse());
        } else {
            harness_.fail(held.front(), 5, "no such job");
        }
        EXPECT_TRUE(model_->stopping().empty());
        // The job shows as running again.
        EXPECT_EQ(listed(model_->active()).front(), at(id, running));
    }
    // One request for each round: neither a refusal nor a failed call makes the model try again.
    EXPECT_EQ(harness_.requests<palomir::v1::CancelJobRequest>(kCancel).size(), 2u);
}

TEST_F(JobsModelTest, AReleasedModelStopsListeningAndItsTasksDoNothing) {
    publish(updated(job("1", running)));
    model_->cancel(model_->jobs().front());
    // Fails while its cancellation is still held. The job was watched, so this raises a notice and
    // starts its timer, which leaves the model with a held call and a sleeping task when it is
    // released.
    publish(updated(job("1", failed)));
    ASSERT_EQ(clock_.pending(), 1u);
    ASSERT_EQ(harness_.held(kCancel).size(), 1u);
    // Taken before the reset, since the model cannot be asked for it afterwards.
    const TaskHandle listening = model_->listening();
    model_.reset();
    // Lets the cancellations reach the backend and the tasks before they are checked.
    harness_.settle();
    // Its calls were cancelled and the timer's sleep went with its task.
    EXPECT_TRUE(listening.isCancelled());
    EXPECT_TRUE(harness_.fake().heldCalls(kCancel).empty());
    // The listing was never answered in this test, so it was still held when the model went.
    EXPECT_TRUE(harness_.fake().heldCalls(kList).empty());
    EXPECT_EQ(clock_.pending(), 0u);
    // A later event goes nowhere.
    publish(updated(job("2", running)));
}

}  // namespace
}  // namespace palomir::client
