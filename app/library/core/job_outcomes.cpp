/*
 * Lets callers await a job's end. Each caller is kept under the job's id while a check asks for
 * the job's present state. An ended job or a failed check resolves the waiters; an active job
 * leaves them registered until its end is reported.
 */
#include "palomir/library/job_outcomes.hpp"

#include <utility>

#include "palomir/client/jobs_model.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/service_clients.hpp"

namespace palomir::library {

using palomir::v1::Job;

JobOutcomes::JobOutcomes(std::shared_ptr<client::PalomirHost> host, Start start)
    : host_(std::move(host)), start_(std::move(start)) {}

client::Task<std::optional<Job>> JobOutcomes::outcome(QString jobID) {
    // Registered, and its check started, in this turn.
    client::Call<std::optional<Job>> waiting(
        [this, jobID](JobWaiter waiter) { addJobWaiter(std::move(waiter), jobID); }, {});
    client::Result<std::optional<Job>> resumed = co_await std::move(waiting);
    std::optional<Job> job;
    if (resumed.ok()) job = std::move(resumed.value());
    co_return job;
}

void JobOutcomes::addJobWaiter(JobWaiter waiter, const QString& jobID) {
    // Registered before the check starts, so that a check ending at once already finds this
    // waiter.
    jobWaiters_[jobID].push_back(std::move(waiter));
    start_(checkJob(jobID));
}

client::Task<> JobOutcomes::checkJob(QString jobID) {
    palomir::v1::GetJobRequest request;
    request.set_job_id(jobID.toStdString());
    const client::JobServiceClient jobs(host_);
    client::Result<palomir::v1::GetJobResponse> answer = co_await jobs.getJob(request);
    if (!answer.ok()) {
        // Resumes every caller waiting for this job, not just the one whose check failed.
        resolveJobWaiters(jobID, std::nullopt);
        co_return;
    }
    // A running job's end comes as an event.
    if (client::isActive(answer->job())) co_return;
    resolveJobWaiters(jobID, answer->job());
}

void JobOutcomes::resolveJobWaiters(const QString& jobID, const std::optional<Job>& job) {
    const auto found = jobWaiters_.find(jobID);
    // Each waiter brings its own check, so one job can be resolved repeatedly; the first takes the
    // waiters, later ones find none.
    if (found == jobWaiters_.end()) return;
    // Taken out of the map before the calls, so a waiter added meanwhile starts a new list.
    const std::vector<JobWaiter> waiters = std::move(found->second);
    jobWaiters_.erase(found);
    // Each caller goes on in a later turn, in this order.
    for (const JobWaiter& waiter : waiters) waiter(client::Result<std::optional<Job>>(job));
}

std::vector<QString> JobOutcomes::waitedJobs() const {
    std::vector<QString> jobs;
    jobs.reserve(jobWaiters_.size());
    for (const auto& [job, waiters] : jobWaiters_) jobs.push_back(job);
    return jobs;
}

}  // namespace palomir::library
