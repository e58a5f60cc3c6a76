// The runner's worker and flusher loops and the making of announcements.

#include <optional>
#include <utility>

#include "palomir/foundation/check.hpp"
#include "runner_impl.hpp"

namespace palomir::jobs {

JobRunner::Impl::Record& JobRunner::Impl::record_of(JobId id) {
    const auto found = jobs.find(id);
    PALOMIR_CHECK(found != jobs.end(), "a job reports only while its work runs");
    return found->second;
}

// With `stopped` set, a final job's record is destroyed here, so callers must not touch `record`
// afterwards.
void JobRunner::Impl::announce(JobId id, Record& record) {
    if (stopped) {
        // Nothing is delivered any more: a final job is forgotten at once.
        record.pending_items.clear();
        if (is_final(record.status.state)) {
            jobs.erase(id);
            finished.notify_all();
        }
        return;
    }
    JobStatus status = record.status;
    std::vector<ItemResult> items = std::exchange(record.pending_items, {});
    std::shared_ptr<const JobObserver> on_update = record.on_update;
    record.last_announced = MonotonicClock::now();
    record.announce_due = false;
    // The delivery below now holds the reference, so erasing the record under the lock does not
    // destroy the callback.
    if (is_final(status.state)) record.on_update.reset();

    // Posted while the caller holds the mutex, so deliveries queue up in the order of the state
    // changes. The status and items are copies of this moment, unaffected by later reports.
    notifications.post([this, status = std::move(status), items = std::move(items),
                        on_update = std::move(on_update)]() mutable {
        // Both observers run without the mutex, the job's own first, so they may call submit(),
        // cancel() or status().
        if (on_update != nullptr && *on_update) (*on_update)(status, items);
        observer(status, items);
        if (!is_final(status.state)) return;
        // The job's callback goes with its last delivery, outside the lock.
        on_update.reset();
        {
            std::lock_guard lock(mutex);
            jobs.erase(status.id);
        }
        finished.notify_all();
    });
}

// With an interval of 100 ms and an announcement at 0, a report at 30 ms owes one, a report at 60
// ms finds it already owed, and the flusher sends both at 100 ms.
void JobRunner::Impl::throttle(JobId id, Record& record) {
    if (MonotonicClock::now() - record.last_announced >= update_interval) {
        announce(id, record);
        return;
    }
    if (record.announce_due) return;
    record.announce_due = true;
    announcements_due.notify_one();
}

void JobRunner::Impl::run_worker() {
    std::unique_lock lock(mutex);
    for (;;) {
        if (queue.empty()) {
            // Checked only when the queue is empty; ids left there at a stop belong to cancelled
            // jobs and are skipped below.
            if (stopping) return;
            work_available.wait(lock);
            continue;
        }
        const JobId id = queue.front();
        queue.pop_front();
        const auto found = jobs.find(id);
        // Cancelled while queued: already final, possibly already forgotten.
        if (found == jobs.end() || is_final(found->second.status.state)) continue;

        Record& record = found->second;
        record.status.state = JobState::running;
        record.status.started_at = WallClock::now();
        JobWork work;
        work.swap(record.work);
        // Stays valid without the lock: a record is erased only after its job became final, which
        // for a running job happens further down in this loop.
        CancellationToken& token = *record.cancellation;
        announce(id, record);
        lock.unlock();

        Status result;
        {
            Context context(*this, id, token);
            run_without_throwing([&] { result = work(context); }, "job work does not throw",
                                 "an exception of unknown type escaped a job's work");
        }
        // Destroys what the work captured outside the lock and before the final announcement, so
        // it is gone when wait() returns.
        work = nullptr;

        lock.lock();
        Record& ended = record_of(id);
        // The returned status decides, not the token: work that finishes successfully despite a
        // stop request counts as succeeded.
        if (result.ok()) {
            ended.status.state = JobState::succeeded;
        } else if (result.error().code() == ErrorCode::cancelled) {
            ended.status.state = JobState::cancelled;
        } else {
            ended.status.state = JobState::failed;
            ended.status.failure = std::move(result).error();
        }
        ended.status.finished_at = WallClock::now();
        announce(id, ended);
    }
}

// Each pass sends what is due and sleeps until the earliest remaining due time, or until
// throttle() or stop() wakes it. An early wake-up only repeats the pass.
void JobRunner::Impl::flush_due() {
    std::unique_lock lock(mutex);
    while (!stopping) {
        if (jobs.empty()) {
            announcements_due.wait(lock);
            continue;
        }
        std::optional<MonotonicClock::time_point> earliest;
        const MonotonicClock::time_point now = MonotonicClock::now();
        for (auto& [id, record] : jobs) {
            if (!record.announce_due) continue;
            const MonotonicClock::time_point due = record.last_announced + update_interval;
            if (now >= due) {
                // Clears the debt and keeps the record in the map, because `stopped` is set only
                // after this thread was joined; the iteration stays valid.
                announce(id, record);
            } else if (!earliest || due < *earliest) {
                earliest = due;
            }
        }
        if (earliest) {
            announcements_due.wait_until(lock, *earliest);
        } else {
            announcements_due.wait(lock);
        }
    }
}

}  // namespace palomir::jobs
