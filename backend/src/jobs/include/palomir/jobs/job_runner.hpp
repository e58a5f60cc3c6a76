#pragma once

// The runner of the backend's long work: it runs submitted jobs one at a time,
// in submission order, on a worker thread of its own, and announces each job's
// progress.
//
// An announcement is a copy of the job's status together with the item results
// finished since the job's previous announcement. Announcements are delivered
// in the order they were made, one at a time, on the serial queue
// "palomir.jobs.updates": first to the job's own callback (when its submission
// gave one), then to the runner's observer, with no lock of the runner held.
// Submission, start, phase changes, the cancellation of a queued job and the
// final state announce at once; item reports announce at most once per job per
// update interval, and nothing they carry is lost. Every item result reaches
// the callbacks exactly once.
//
// A job's final state is decided by its work's result alone: success gives
// succeeded, a CANCELLED error gives cancelled, any other error gives failed.
// Cancelling or stopping never interrupts work; it only asks the job's token.
//
// Ownership: the runner owns its threads, its jobs' work (destroyed after it
// ran, or unrun when the job is cancelled before starting) and every per-job
// callback until the job's final announcement has been delivered.
//
// Threads: submit, cancel and status may be called from any thread, also from
// job work and from the callbacks. wait and stop block and must not be called
// from job work running on the worker thread or from the callbacks (contract
// failures). Stop callbacks registered on a job's token run on the thread that
// calls cancel or stop, while the runner's lock is held: they must not call
// back into the runner.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "palomir/foundation/error.hpp"
#include "palomir/jobs/job_context.hpp"
#include "palomir/jobs/job_status.hpp"

namespace palomir::jobs {

// Receives announcements: the status copy and the item results finished since
// the job's previous announcement, valid during the call. Runs on the queue
// "palomir.jobs.updates".
using JobObserver = std::function<void(const JobStatus&, std::span<const ItemResult>)>;

struct JobSubmission {
    std::string type;
    std::string job_id;
    // The job's own receiver of its announcements; may be empty.
    JobObserver on_update;
};

// The job's body. Runs once on the worker thread and reports failure through
// its result, never by throwing (an escaping exception ends the process).
using JobWork = std::function<Status(JobContext&)>;

struct JobRunnerOptions {
    // The least time, in milliseconds, between two throttled announcements of
    // one job.
    std::int64_t update_interval = 100;
};

class JobRunner {
  public:
    // Starts the notification queue, the worker and the flusher; jobs are
    // taken as soon as this returns. `observer` must not be empty. Throws
    // std::system_error when a thread cannot be started.
    JobRunner(JobObserver observer, JobRunnerOptions options);
    // Stops the runner, then frees it.
    ~JobRunner();

    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // Records the job, announces it and returns its id at once, before the work
    // runs. `work` must not be empty. On a stopping or stopped runner the job is
    // recorded cancelled and its work is destroyed unrun.
    JobId submit(JobSubmission submission, JobWork work);

    // Asks a queued or running job to stop: a queued job ends cancelled at once
    // (its work destroyed unrun); a running job keeps running until its work
    // returns. False when the runner does not hold the job or it is final.
    bool cancel(JobId id);

    // Blocks until the runner no longer holds the job, that is until its final
    // announcement has been delivered to its callback and to the observer.
    // Returns at once for a job the runner does not hold.
    void wait(JobId id);

    // Cancels every queued job, asks the running one to stop, waits until its
    // work has returned and until every announcement already made has been
    // delivered, then ends the runner's threads. A second call returns at once.
    // Afterwards nothing more is delivered.
    void stop();

    // A copy of the held job's status, or nothing when the runner does not hold
    // the job (any more).
    std::optional<JobStatus> status(JobId id) const;

  private:
    class Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace palomir::jobs
