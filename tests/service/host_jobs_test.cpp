// The host's job runner: it lives as long as the host and stops in the host's
// shutdown, cancelling what is still queued and waiting for the running job.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <mutex>
#include <span>
#include <stop_token>
#include <utility>
#include <vector>

#include "palomir/jobs/job_runner.hpp"
#include "palomir/service/host.hpp"
#include "palomir/service/host_state.hpp"

namespace palomir::service {
namespace {

using jobs::JobState;

TEST(HostJobs, StoppingTheHostCancelsQueuedJobsAndWaitsForTheRunningOne) {
    std::mutex mutex;
    std::vector<std::pair<jobs::JobId, JobState>> finals;
    // Reports of states that are not final are skipped, so `finals` lists the jobs in the order in
    // which their ends were reported.
    const jobs::JobObserver record_final = [&](const jobs::JobStatus& status,
                                               std::span<const jobs::ItemResult>) {
        if (!jobs::is_final(status.state)) return;
        std::lock_guard lock(mutex);
        finals.emplace_back(status.id, status.state);
    };
    // Holds the test back until the first job is inside its function; stopped earlier, that job
    // could be cancelled while still queued and the test would not cover a running one.
    std::latch started(1);
    std::atomic<bool> queued_ran{false};

    Host host(HostMode::in_process, {});
    jobs::JobRunner& runner = host.state().job_runner;
    const jobs::JobId running = runner.submit(
        jobs::JobSubmission{"import", "1", record_final}, [&](jobs::JobContext& context) {
            started.count_down();
            std::latch asked(1);
            // If the stop was requested before this line, the constructor runs the callback at
            // once, so the wait below cannot miss it. `asked` is declared first and so destroyed
            // last, after the callback is unregistered.
            const std::stop_callback on_stop(context.cancellation().stop_token(),
                                             [&asked] { asked.count_down(); });
            asked.wait();
            return Status(Error(ErrorCode::cancelled, "the host stopped"));
        });
    const jobs::JobId queued =
        runner.submit(jobs::JobSubmission{"export", "2", record_final}, [&](jobs::JobContext&) {
            queued_ran = true;
            return Status();
        });
    started.wait();
    host.stop();

    EXPECT_FALSE(queued_ran.load());
    std::lock_guard lock(mutex);
    // The queued job comes first although it was submitted second: its cancellation is reported
    // before the end of the running job, which has to notice the stop and return first.
    EXPECT_THAT(finals, ::testing::ElementsAre(std::pair(queued, JobState::cancelled),
                                               std::pair(running, JobState::cancelled)));
}

}  // namespace
}  // namespace palomir::service
