// The job outcomes on their own over a scripted host: a waiter is resumed by
// the answer to the one GetJob asked after it, by the job's end told later for
// a job still running, and with nothing when the question failed; the waiters
// of one job go on in the order they came.

#include "palomir/library/job_outcomes.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "catalog_calls.hpp"
#include "model_harness.hpp"
#include "palomir/client/task.hpp"

namespace palomir::library {
namespace {

using palomir::testing::ModelHarness;
using palomir::v1::Job;

Job outcomesJob(const std::string& id, palomir::v1::JobState state) {
    Job made;
    made.set_job_id(id);
    made.set_state(state);
    return made;
}

// One waiter's end: whether it was resumed and with what.
struct OutcomeSeen {
    bool resumed = false;
    std::optional<Job> job;
};

client::Task<> awaitOutcome(JobOutcomes& outcomes, QString jobID, OutcomeSeen& seen,
                            std::vector<int>& order, int mark) {
    seen.job = co_await outcomes.outcome(std::move(jobID));
    seen.resumed = true;
    order.push_back(mark);
}

class JobOutcomesTest : public ::testing::Test {
  protected:
    ModelHarness harness_;
    client::TaskScope scope_;
    JobOutcomes outcomes_{harness_.host(),
                          [this](client::Task<> task) { return scope_.start(std::move(task)); }};
    std::vector<int> order_;
};

TEST_F(JobOutcomesTest, AnEndedJobInTheAnswerResumesItsWaiterWithTheRecord) {
    OutcomeSeen seen;
    scope_.start(awaitOutcome(outcomes_, QStringLiteral("j1"), seen, order_, 1));
    harness_.settle();
    EXPECT_EQ(outcomes_.waitedJobs(), std::vector<QString>{QStringLiteral("j1")});
    const std::vector<std::uint64_t> asked = harness_.held(testing::kGetJob);
    ASSERT_EQ(asked.size(), 1U);
    EXPECT_EQ(harness_.requests<palomir::v1::GetJobRequest>(testing::kGetJob)[0].job_id(), "j1");

    palomir::v1::GetJobResponse answer;
    *answer.mutable_job() = outcomesJob("j1", palomir::v1::JOB_STATE_SUCCEEDED);
    harness_.answer(asked[0], answer);

    ASSERT_TRUE(seen.resumed);
    ASSERT_TRUE(seen.job.has_value());
    EXPECT_EQ(seen.job->state(), palomir::v1::JOB_STATE_SUCCEEDED);
    EXPECT_TRUE(outcomes_.waitedJobs().empty());
}

TEST_F(JobOutcomesTest, ARunningJobKeepsItsWaitersUntilItsEndResumesThemInOrder) {
    OutcomeSeen first;
    OutcomeSeen second;
    OutcomeSeen other;
    scope_.start(awaitOutcome(outcomes_, QStringLiteral("j1"), first, order_, 1));
    scope_.start(awaitOutcome(outcomes_, QStringLiteral("j1"), second, order_, 2));
    scope_.start(awaitOutcome(outcomes_, QStringLiteral("j2"), other, order_, 3));
    harness_.settle();
    const std::vector<std::uint64_t> asked = harness_.held(testing::kGetJob, 3);
    ASSERT_EQ(asked.size(), 3U);
    for (const std::uint64_t id : asked) {
        const std::string job = id == asked[2] ? "j2" : "j1";
        palomir::v1::GetJobResponse answer;
        *answer.mutable_job() = outcomesJob(job, palomir::v1::JOB_STATE_RUNNING);
        harness_.answer(id, answer);
    }
    EXPECT_FALSE(first.resumed);
    EXPECT_FALSE(second.resumed);
    EXPECT_EQ(outcomes_.waitedJobs().size(), 2U);

    // The end, as the owner hands it from the job's event.
    outcomes_.resolveJobWaiters(QStringLiteral("j1"),
                                outcomesJob("j1", palomir::v1::JOB_STATE_FAILED));
    harness_.settle();
    ASSERT_TRUE(first.resumed);
    ASSERT_TRUE(second.resumed);
    EXPECT_EQ(first.job->state(), palomir::v1::JOB_STATE_FAILED);
    EXPECT_EQ(second.job->state(), palomir::v1::JOB_STATE_FAILED);
    EXPECT_EQ(order_, (std::vector<int>{1, 2}));
    EXPECT_FALSE(other.resumed);
    EXPECT_EQ(outcomes_.waitedJobs(), std::vector<QString>{QStringLiteral("j2")});
    // An end nobody waits for any more is nothing.
    outcomes_.resolveJobWaiters(QStringLiteral("j1"), std::nullopt);
    harness_.settle();
    EXPECT_EQ(order_, (std::vector<int>{1, 2}));
}

TEST_F(JobOutcomesTest, AFailedQuestionResumesTheWaiterWithNothing) {
    OutcomeSeen seen;
    scope_.start(awaitOutcome(outcomes_, QStringLiteral("j1"), seen, order_, 1));
    harness_.settle();
    const std::vector<std::uint64_t> asked = harness_.held(testing::kGetJob);
    ASSERT_EQ(asked.size(), 1U);
    harness_.fail(asked[0], palomir::v1::ERROR_CODE_INTERNAL, "gone");
    ASSERT_TRUE(seen.resumed);
    EXPECT_FALSE(seen.job.has_value());
    EXPECT_TRUE(outcomes_.waitedJobs().empty());
}

}  // namespace
}  // namespace palomir::library
