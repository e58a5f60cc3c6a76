/*
 * Starts the runner's two threads, takes in, cancels and looks up jobs, and shuts the runner down.
 * A submission becomes a record in the map plus an id in the worker's queue, or a job already
 * cancelled once stopping has begun. The record stays until its final announcement has been
 * delivered, and waiting for a job means waiting for that removal. Shutdown goes in a fixed order:
 * set `stopping`, join both threads, set `stopped`, then drain the notifications.
 */
#include "palomir/jobs/job_runner.hpp"

#include <thread>
#include <utility>
#include <vector>

#include "palomir/foundation/check.hpp"
#include "runner_impl.hpp"

namespace palomir::jobs {

JobRunner::Impl::Impl(JobObserver observer, JobRunnerOptions options)
    : observer(std::move(observer)),
      update_interval(options.update_interval),
      notifications("palomir.jobs.updates") {
    // Started in the body because the loops use the mutex, queue and notifications, which must all
    // be constructed by then.
    worker = std::thread([this] { run_worker(); });
    worker_id = worker.get_id();
    try {
        flusher = std::thread([this] { flush_due(); });
    } catch (...) {
        // The worker is idle: let it see the stop and join it before giving up.
        {
            std::lock_guard lock(mutex);
            stopping = true;
        }
        work_available.notify_all();
        // Destroying a std::thread that is still joinable would terminate the process.
        worker.join();
        throw;
    }
}

JobRunner::JobRunner(JobObserver observer, JobRunnerOptions options) {
    PALOMIR_CHECK(static_cast<bool>(observer), "a job runner reports its jobs");
    impl_ = std::make_unique<Impl>(std::move(observer), options);
}

JobRunner::~JobRunner() {
    run_without_throwing([this] { stop(); }, "stopping a job runner does not throw",
                         "an exception of unknown type escaped stop()");
}

JobId JobRunner::submit(JobSubmission submission, JobWork work) {
    PALOMIR_CHECK(static_cast<bool>(work), "a job has work to do");
    Impl& impl = *impl_;
    bool queued = false;
    JobId id = 0;
    {
        std::lock_guard lock(impl.mutex);
        id = impl.next_id++;
        Impl::Record record;
        record.status.id = id;
        record.status.type = std::move(submission.type);
        record.status.job_id = std::move(submission.job_id);
        record.status.state = JobState::queued;
        record.status.submitted_at = WallClock::now();
        record.on_update = std::make_shared<const JobObserver>(std::move(submission.on_update));
        record.cancellation = std::make_unique<CancellationToken>();
        if (impl.stopping) {
            // The work stays in the argument and is destroyed unrun on return.
            record.status.state = JobState::cancelled;
            record.status.finished_at = record.status.submitted_at;
        } else {
            record.work = std::move(work);
            queued = true;
        }
        // Each id is new, so the insertion always happens. Once `stopped` is set, announce()
        // erases this record again, so `held` must not be used after that call.
        Impl::Record& held = impl.jobs.emplace(id, std::move(record)).first->second;
        if (queued) impl.queue.push_back(id);
        impl.announce(id, held);
    }
    if (queued) impl.work_available.notify_one();
    return id;
}

// Returns false for an unknown, forgotten or final job. For a running job true means only that the
// stop was requested: its work may still return success, and the job then ends succeeded. A queued
// job ends here, while its id stays in the queue for the worker to skip.
bool JobRunner::cancel(JobId id) {
    Impl& impl = *impl_;
    // Declared before the lock so that the work of a queued job, and everything
    // it captured, is destroyed after the lock is released.
    JobWork unrun;
    std::lock_guard lock(impl.mutex);
    const auto found = impl.jobs.find(id);
    if (found == impl.jobs.end() || is_final(found->second.status.state)) return false;
    Impl::Record& record = found->second;
    record.cancellation->request_stop();
    if (record.status.state == JobState::queued) {
        record.status.state = JobState::cancelled;
        record.status.finished_at = WallClock::now();
        unrun.swap(record.work);
        impl.announce(id, record);
    }
    return true;
}

void JobRunner::wait(JobId id) {
    PALOMIR_CHECK(
        std::this_thread::get_id() != impl_->worker_id && !impl_->notifications.is_queue_thread(),
        "a job runner is not waited for from its own jobs or observers");
    Impl& impl = *impl_;
    std::unique_lock lock(impl.mutex);
    // Waits for the record's removal, not for a final state, so the job's last callbacks have
    // returned by then. An id that was never given out returns at once.
    impl.finished.wait(lock, [&] { return !impl.jobs.contains(id); });
}

void JobRunner::stop() {
    Impl& impl = *impl_;
    std::vector<JobWork> unrun;
    {
        std::lock_guard lock(impl.mutex);
        // A repeated call returns here, possibly while the first one is still joining the threads.
        if (impl.stopping) return;
        PALOMIR_CHECK(std::this_thread::get_id() != impl_->worker_id &&
                          !impl_->notifications.is_queue_thread(),
                      "a job runner is not stopped from its own jobs or observers");
        impl.stopping = true;
        for (auto& [id, record] : impl.jobs) {
            if (is_final(record.status.state)) continue;
            record.cancellation->request_stop();
            if (record.status.state != JobState::queued) continue;
            record.status.state = JobState::cancelled;
            record.status.finished_at = WallClock::now();
            unrun.push_back(std::exchange(record.work, nullptr));
            // Does not erase the record, since `stopped` is still false; the loop's iterator
            // therefore stays valid.
            impl.announce(id, record);
        }
    }
    unrun.clear();
    // `stopping` was set under the mutex and both loops check it before they wait, so neither can
    // miss this wake-up.
    impl.work_available.notify_all();
    impl.announcements_due.notify_all();

    // The worker lets the running job's work return and announces its final
    // state; the flusher leaves owed announcements to the final ones.
    impl.worker.join();
    impl.flusher.join();
    {
        std::lock_guard lock(impl.mutex);
        // Set only after the joins, so the running job's final announcement was still posted. From
        // here on a late submission is forgotten at once instead of being posted to the queue.
        impl.stopped = true;
    }
    // Delivers every announcement made so far, in order.
    impl.notifications.stop();
}

std::optional<JobStatus> JobRunner::status(JobId id) const {
    const Impl& impl = *impl_;
    std::lock_guard lock(impl.mutex);
    const auto found = impl.jobs.find(id);
    if (found == impl.jobs.end()) return std::nullopt;
    return found->second.status;
}

}  // namespace palomir::jobs
