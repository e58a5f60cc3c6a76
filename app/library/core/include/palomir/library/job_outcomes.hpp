#pragma once

// The callers of the library that wait for a job's end: each waiter is
// registered behind the others of its job, one GetJob is asked right after,
// and the job's end, learned from that answer or from the backend's events,
// resumes them in order. GUI thread only; the library model owns it for its
// whole life, hands it the jobs' updates and reaches it through
// jobOutcomes().
//
// Its checks run in tasks started through the owner's `start`, so that they
// end with the owner at the latest.

#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "palomir/client/call.hpp"
#include "palomir/client/task.hpp"
#include "palomir/v1/job_service.pb.h"

namespace palomir::client {
class PalomirHost;
}  // namespace palomir::client

namespace palomir::library {

class JobOutcomes {
  public:
    // Starts a task in the owner's scope.
    using Start = std::function<client::TaskHandle(client::Task<>)>;
    using JobWaiter = client::CallCompletion<std::optional<palomir::v1::Job>>;

    JobOutcomes(std::shared_ptr<client::PalomirHost> host, Start start);
    JobOutcomes(const JobOutcomes&) = delete;
    JobOutcomes& operator=(const JobOutcomes&) = delete;

    // The job's final record once it has ended, learned from its events or
    // from one GetJob asked right after the waiter is registered; nothing
    // when that question failed. Never fails and is not cancellable.
    client::Task<std::optional<palomir::v1::Job>> outcome(QString jobID);
    // Registers the waiter behind the others of the job and starts the check.
    void addJobWaiter(JobWaiter waiter, const QString& jobID);
    // Asks the backend once: an ended job, or a failed question, resolves the
    // job's waiters.
    client::Task<> checkJob(QString jobID);
    // Resumes every waiter of the job, in order of registration, and forgets
    // them; nothing when none waits.
    void resolveJobWaiters(const QString& jobID, const std::optional<palomir::v1::Job>& job);
    // The jobs somebody waits for.
    std::vector<QString> waitedJobs() const;

  private:
    const std::shared_ptr<client::PalomirHost> host_;
    const Start start_;
    std::map<QString, std::vector<JobWaiter>> jobWaiters_;
};

}  // namespace palomir::library
