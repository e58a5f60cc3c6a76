/*
 * Runs submitted jobs one at a time on a single thread, the most urgent due job first, and hands
 * an outcome to a job's completion. Callers change the queue and the flags of the running job
 * under one mutex and then wake the thread, which takes an entry out, works without the lock and
 * afterwards reads the flags to choose between reporting the job and queueing it again. Running
 * work is stopped only by a request through its token, so it has to return by itself. Completions
 * run without the lock, on the scheduler's thread or on the one calling submit(), cancel() or
 * stop().
 */
#include "palomir/engine/render_scheduler.hpp"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "palomir/foundation/check.hpp"
#include "palomir/foundation/serial_queue.hpp"

namespace palomir::engine {

namespace {

// A job together with its place in the order. It can only be moved, so its callbacks have one
// holder at a time on the way from the queue to the running slot and, after a preemption, back.
struct Entry {
    JobId id = 0;
    RenderPriority priority = RenderPriority::interactive;
    std::uint64_t key = 0;
    std::uint64_t sequence = 0;
    std::function<Status(const CancellationToken&)> work;
    std::function<void(Status)> completion;
    std::stop_token cancellation;
    std::chrono::steady_clock::time_point not_before;

    Entry() = default;
    Entry(Entry&&) noexcept = default;
    Entry& operator=(Entry&&) noexcept = default;
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
};

// Calls the completion with the outcome; nothing for an empty completion.
void report(Entry& entry, Status outcome) {
    if (!entry.completion) return;
    run_without_throwing([&] { entry.completion(std::move(outcome)); },
                         "render completions do not throw",
                         "an exception of unknown type escaped a completion");
}

}  // namespace

// The mutex guards the queue, the running slot with its token and flags, the maintenance slot, the
// counters and `stopped`. The worker thread is the only one that waits on `wake`, and it tests the
// state again after every wakeup.
struct RenderScheduler::Impl {
    std::string name;
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::vector<Entry> queue;  // arrival order, not sorted
    // Set only from the moment an entry is taken for its work until that work has returned;
    // `running_token` is set and reset with it.
    std::optional<Entry> running;
    std::shared_ptr<CancellationToken> running_token;
    // Why the running work was asked to stop. The three flags are cleared for each entry that
    // starts and read once its work returns; superseded and cancelled both win over preempted.
    bool running_superseded = false;
    bool running_cancelled = false;
    bool running_preempted = false;
    // Ids start at 1, which leaves 0 free for callers to mean "no job".
    std::uint64_t next_id = 1;
    std::uint64_t next_sequence = 1;
    bool stopped = false;
    // A single slot: a task posted before the last one was taken replaces it.
    std::function<void()> maintenance;
    Statistics counters;
    std::thread::id thread_id;
    std::thread thread;

    // The index of the most urgent entry whose time has come, the earliest
    // among equals; none when every entry waits, and then `wake_at` is the
    // earliest time one of them may run.
    std::optional<std::size_t> next_due(std::chrono::steady_clock::time_point now,
                                        std::chrono::steady_clock::time_point& wake_at) const {
        std::optional<std::size_t> best;
        wake_at = std::chrono::steady_clock::time_point::max();
        for (std::size_t i = 0; i < queue.size(); ++i) {
            const Entry& candidate = queue[i];
            if (candidate.not_before > now) {
                wake_at = std::min(wake_at, candidate.not_before);
                continue;
            }
            if (!best.has_value()) {
                best = i;
                continue;
            }
            const Entry& chosen = queue[*best];
            // A smaller priority value is more urgent. The sequence has to be compared because
            // position does not show age: a preempted entry with sequence 3 is pushed behind one
            // with sequence 5, yet goes first at equal priority.
            if (candidate.priority < chosen.priority ||
                (candidate.priority == chosen.priority && candidate.sequence < chosen.sequence)) {
                best = i;
            }
        }
        return best;
    }

    // The entry at `index` taken out of the queue; the others keep their order.
    Entry take(std::size_t index) {
        Entry entry = std::move(queue[index]);
        queue.erase(queue.begin() + static_cast<std::ptrdiff_t>(index));
        return entry;
    }

    void run();
};

void RenderScheduler::Impl::run() {
    // The name only helps debugging; a refusal is harmless.
    (void)pthread_setname_np(pthread_self(), os_thread_name(name).c_str());

    std::unique_lock lock(mutex);
    while (!stopped) {
        // Maintenance goes before any queued job, and never overlaps with work since both run on
        // this thread.
        if (maintenance) {
            std::function<void()> task = std::move(maintenance);
            // A moved-from std::function has an unspecified state, so the slot is emptied
            // explicitly; otherwise the loop could find a task in it again.
            maintenance = nullptr;
            lock.unlock();
            task();
            task = nullptr;  // whatever the task holds goes before the lock is taken
            lock.lock();
            continue;
        }
        if (queue.empty()) {
            wake.wait(lock);
            continue;
        }
        std::chrono::steady_clock::time_point wake_at;
        const std::optional<std::size_t> due = next_due(std::chrono::steady_clock::now(), wake_at);
        if (!due.has_value()) {
            // With entries due in 50 ms and 200 ms this sleeps for 50 ms at most. A submit() in
            // between wakes it early, and the next pass computes the time anew.
            wake.wait_until(lock, wake_at);
            continue;
        }
        Entry entry = take(*due);
        // A job whose submitter gave up while it waited is reported without its work ever
        // starting. This also catches a preempted job cancelled before its second run.
        if (entry.cancellation.stop_requested()) {
            ++counters.cancelled;
            lock.unlock();
            report(entry, render_not_finished(k_reason_cancelled));
            entry = Entry();
            lock.lock();
            continue;
        }

        running.emplace(std::move(entry));
        running_token = std::make_shared<CancellationToken>(running->cancellation);
        running_superseded = false;
        running_cancelled = false;
        running_preempted = false;
        const std::shared_ptr<CancellationToken> token = running_token;
        // Other threads only read the running entry's id, key and priority
        // while the work runs; the work itself is left alone until it returns.
        const auto& work = running->work;
        lock.unlock();
        Status outcome = work(*token);
        lock.lock();

        Entry done = std::move(*running);
        running.reset();
        running_token.reset();

        // The outcome of a preempted run is dropped here whatever it was, and its completion is
        // not called. A job also superseded or cancelled meanwhile must not return to the queue,
        // so those flags are tested first.
        if (running_preempted && !running_superseded && !running_cancelled) {
            // Back into the queue with its priority, key and arrival number;
            // it runs again from its start and reports only that later run.
            ++counters.requeued;
            queue.push_back(std::move(done));
            continue;
        }
        if (running_superseded) {
            ++counters.superseded;
            outcome = render_not_finished(k_reason_superseded);
        } else if (running_cancelled) {
            ++counters.cancelled;
            outcome = render_not_finished(stopped ? k_reason_stopped : k_reason_cancelled);
        } else if (!outcome.ok() && done.cancellation.stop_requested()) {
            // The submitter's own stop token counts only when the work failed: work that succeeded
            // in spite of a late stop request is reported as completed.
            ++counters.cancelled;
            outcome = render_not_finished(k_reason_cancelled);
        } else {
            // Completed means that the work ran to its own end, so a failure of its own is counted
            // here too and its error is passed on.
            ++counters.completed;
        }
        lock.unlock();
        report(done, std::move(outcome));
        done = Entry();  // the callbacks go before the lock is taken again
        lock.lock();
    }
}

RenderScheduler::RenderScheduler(std::string name) : impl_(std::make_unique<Impl>()) {
    impl_->name = std::move(name);
    PALOMIR_CHECK(!impl_->name.empty() && impl_->name.size() <= k_max_thread_name_bytes,
                  "a scheduler name has 1 to 63 bytes");
    try {
        impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
    } catch (const std::system_error& error) {
        throw std::system_error(error.code(), "thread constructor failed");
    }
    // The id is kept apart from the thread because std::thread::get_id() no longer names the
    // thread after a join, while stop() compares against it under this lock.
    std::lock_guard lock(impl_->mutex);
    impl_->thread_id = impl_->thread.get_id();
}

RenderScheduler::~RenderScheduler() {
    run_without_throwing([this] { stop(); }, "stopping a scheduler does not throw",
                         "an exception of unknown type escaped stop()");
}

// Queues a job and returns its id. A job with a key other than 0 replaces the queued ones with
// that key; a running one with that key is stopped only if `interrupt` is set. After stop() the
// job is refused, but it still gets an id and its completion is called before this returns.
JobId RenderScheduler::submit(RenderJob job) {
    PALOMIR_CHECK(static_cast<bool>(job.work), "a submitted job has work");
    Impl& impl = *impl_;
    // Entries to report are collected here and reported after the lock is released: a completion
    // that calls back into the scheduler would otherwise deadlock on the mutex.
    std::vector<Entry> set_aside;
    bool refused = false;
    JobId id = 0;
    {
        std::lock_guard lock(impl.mutex);
        Entry entry;
        entry.id = impl.next_id++;
        entry.sequence = impl.next_sequence++;
        entry.priority = job.priority;
        entry.key = job.key;
        entry.work = std::move(job.work);
        entry.completion = std::move(job.completion);
        entry.cancellation = std::move(job.cancellation);
        entry.not_before = job.not_before;
        id = entry.id;

        if (impl.stopped) {
            refused = true;
            ++impl.counters.cancelled;
            set_aside.push_back(std::move(entry));
        } else {
            if (entry.key != 0) {
                std::vector<Entry> kept;
                kept.reserve(impl.queue.size());
                for (Entry& queued : impl.queue) {
                    if (queued.key == entry.key) {
                        ++impl.counters.superseded;
                        set_aside.push_back(std::move(queued));
                    } else {
                        kept.push_back(std::move(queued));
                    }
                }
                impl.queue = std::move(kept);
                if (impl.running && impl.running->key == entry.key && job.interrupt) {
                    impl.running_superseded = true;
                    impl.running_token->request_stop();
                }
            }
            // A job that waits for its time makes nothing step aside yet.
            if (impl.running && entry.priority < impl.running->priority &&
                !impl.running_superseded && entry.not_before <= std::chrono::steady_clock::now()) {
                // Only a strictly more urgent job preempts. This is decided at submission alone,
                // so a job queued with a later `not_before` waits for the running work to return
                // even once its time has come.
                impl.running_preempted = true;
                impl.running_token->request_stop();
            }
            impl.queue.push_back(std::move(entry));
        }
    }
    const std::string_view reason = refused ? k_reason_stopped : k_reason_superseded;
    for (Entry& entry : set_aside) report(entry, render_not_finished(reason));
    set_aside.clear();
    impl.wake.notify_one();
    return id;
}

// A queued job is removed and reported on the calling thread. A running one is only asked to stop:
// this returns at once, and the scheduler's thread reports it later. An unknown or finished id
// does nothing.
void RenderScheduler::cancel(JobId id) {
    Impl& impl = *impl_;
    std::optional<Entry> removed;
    {
        std::lock_guard lock(impl.mutex);
        for (auto it = impl.queue.begin(); it != impl.queue.end(); ++it) {
            if (it->id == id) {
                removed.emplace(std::move(*it));
                impl.queue.erase(it);
                ++impl.counters.cancelled;
                break;
            }
        }
        if (!removed && impl.running && impl.running->id == id) {
            impl.running_cancelled = true;
            impl.running_token->request_stop();
        }
    }
    if (removed) report(*removed, render_not_finished(k_reason_cancelled));
}

void RenderScheduler::post_maintenance(std::function<void()> task) {
    Impl& impl = *impl_;
    std::function<void()> replaced;
    {
        std::lock_guard lock(impl.mutex);
        if (impl.stopped) {
            replaced = std::move(task);
        } else {
            replaced = std::exchange(impl.maintenance, std::move(task));
        }
    }
    replaced = nullptr;  // a dropped task goes without the lock held
    impl.wake.notify_all();
}

// False already while the completion of a job that ran is being called, as the running slot is
// emptied before the report.
bool RenderScheduler::is_pending(JobId id) const {
    const Impl& impl = *impl_;
    std::lock_guard lock(impl.mutex);
    if (impl.running && impl.running->id == id) return true;
    for (const Entry& entry : impl.queue) {
        if (entry.id == id) return true;
    }
    return false;
}

RenderScheduler::Statistics RenderScheduler::statistics() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->counters;
}

// Ends the thread, then reports what is still queued as stopped. It waits for the running work to
// return, and a later call returns without doing anything. Called from the scheduler's own thread
// it would join itself, hence the check.
void RenderScheduler::stop() {
    Impl& impl = *impl_;
    {
        std::lock_guard lock(impl.mutex);
        PALOMIR_CHECK(std::this_thread::get_id() != impl_->thread_id,
                      "a scheduler is not stopped from its own thread");
        if (impl.stopped) return;
        impl.stopped = true;
        if (impl.running_token) {
            impl.running_cancelled = true;
            impl.running_token->request_stop();
        }
    }
    impl.wake.notify_one();
    impl.thread.join();

    // Nothing can add to the queue any more: the worker has ended, and submit() refuses jobs once
    // `stopped` is set.
    std::vector<Entry> remaining;
    {
        std::lock_guard lock(impl.mutex);
        remaining = std::move(impl.queue);
        impl.queue.clear();
        impl.counters.cancelled += remaining.size();
    }
    for (Entry& entry : remaining) report(entry, render_not_finished(k_reason_stopped));
}

}  // namespace palomir::engine
