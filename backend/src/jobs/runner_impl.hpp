#pragma once

// The runner's private state, shared by its public operations, its two loops
// and the context its jobs report through.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "palomir/foundation/cancellation.hpp"
#include "palomir/foundation/serial_queue.hpp"
#include "palomir/jobs/job_runner.hpp"

namespace palomir::jobs {

class JobRunner::Impl {
  public:
    using MonotonicClock = std::chrono::steady_clock;

    // One job the runner holds, from its submission until its final
    // announcement has been delivered.
    struct Record {
        JobStatus status;
        // Item results finished since the job's last announcement.
        std::vector<ItemResult> pending_items;
        // Emptied when the job starts or is cancelled before starting.
        JobWork work;
        // Always set, even when the submission's callback is empty; a delivery
        // holds its own reference, so the callback outlives the record if need be.
        std::shared_ptr<const JobObserver> on_update;
        std::unique_ptr<CancellationToken> cancellation;
        MonotonicClock::time_point last_announced;
        // A throttled announcement is owed; the flusher sends it when it falls due.
        bool announce_due = false;
    };

    class Context;

    Impl(JobObserver observer, JobRunnerOptions options);

    // Both run with `mutex` held by the caller.
    void announce(JobId id, Record& record);
    // After an item report: announces at once when the last announcement is at
    // least one interval old, otherwise owes one to the flusher.
    void throttle(JobId id, Record& record);

    // The held job `id`; a contract failure when it is not held.
    Record& record_of(JobId id);

    void run_worker();
    void flush_due();

    JobObserver observer;
    std::chrono::milliseconds update_interval;
    // Guards every member below except notifications, worker and flusher, and
    // every Record.
    mutable std::mutex mutex;
    std::condition_variable work_available;
    std::condition_variable finished;
    std::condition_variable announcements_due;
    // Jobs in submission order not yet taken by the worker; may still hold ids
    // of jobs cancelled while queued, which the worker skips.
    std::deque<JobId> queue;
    std::map<JobId, Record> jobs;
    JobId next_id = 1;
    bool stopping = false;
    // Both threads are joined; announcements are no longer posted.
    bool stopped = false;
    SerialQueue notifications;
    std::thread worker;
    std::thread flusher;
    // The worker's id, set once before the constructor returns: wait() and
    // stop() compare with it while another thread's stop() may be joining
    // `worker`, whose own id the join clears.
    std::thread::id worker_id;
};

// What a job's work reports through; lives on the worker's stack for the
// duration of the work call.
class JobRunner::Impl::Context final : public JobContext {
  public:
    Context(Impl& impl, JobId id, CancellationToken& token) : impl_(impl), id_(id), token_(token) {}

    const CancellationToken& cancellation() const override { return token_; }
    void set_phase(std::string phase) override;
    void set_total(std::uint64_t total) override;
    void begin_item(std::string item) override;
    void set_item_progress(double progress) override;
    void finish_item(ItemResult result) override;
    void count_item(ItemOutcome outcome) override;

  private:
    // Counts one more finished item of `outcome` and leaves the current item.
    void end_item(Record& record, ItemOutcome outcome);

    Impl& impl_;
    JobId id_;
    CancellationToken& token_;
};

}  // namespace palomir::jobs
