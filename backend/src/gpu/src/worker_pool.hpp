#pragma once

// The worker threads on which the device runs its kernels: one per hardware
// thread, the calling thread included, so a dispatch never runs more threads
// than the machine has. A `run` hands out the indices of one parallel loop;
// the calling thread takes indices too and returns when all are done.
//
// Each thread first takes the indices of its own share of the loop (thread t
// of T the t-th of T consecutive ranges), then helps with the others' shares.
// Consecutive dispatches over one tile cut alike, so a thread mostly reads what
// it wrote a pass earlier, still in its own cache. A thread takes a range of
// indices at a time, shorter as its share runs out, and a helper takes from
// the far end of another's share: a loop cut into many indices then ends with
// its threads finishing close together, without a call for every index.
//
// Handing out a loop must cost little next to a dispatch of a small tile: a
// worker that runs out of work spins a few microseconds for the next loop
// before it goes to sleep, so the commands of a list reach awake workers
// without a wake-up through the kernel. Sleeping workers are woken only when
// there are any, and a few at a time by each thread that comes to a loop, so
// that the wake-ups do not all fall on the caller. The caller, its own indices
// done, spins longer before it blocks for the others, since it alone stands
// between one dispatch and the next. A thread that was preempted since it last
// looked does not spin at all: the machine is busy, and its processor is
// wanted elsewhere.
//
// When the pool has a thread for each processor the process may run on, each
// thread keeps to one of them: worker t to the t-th, and the calling thread
// to the first while it runs a loop (one caller at a time; another one runs
// where the scheduler puts it). When other programs keep every processor
// busy, none is idle, and the scheduler puts a woken thread on the
// processor of the thread that woke it: two of the pool's threads then share
// one processor while the other processor's time goes to the other programs,
// and a loop gets about half the time its threads are owed. Kept apart, each
// thread gets its own processor's share. A pool with fewer or more threads
// than processors leaves its threads where the scheduler puts them.
//
// With a timeline, each loop notes when it was published and ended, and each
// thread the time from publication to its first index and the time it ran
// indices; without one a loop reads no clock.
//
// Threads: `run` may be called from several threads at once (one per
// submitting queue); their loops share the workers. The pool is destroyed
// after every `run` has returned.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "palomir/gpu/timeline.hpp"

namespace palomir::gpu::detail {

class WorkerPool {
  public:
    // `threads` counts the calling thread, so threads - 1 workers start.
    explicit WorkerPool(unsigned threads, bool timeline = false);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    unsigned thread_count() const { return thread_count_; }

    // Calls body(i) once for every i in [0, count). `body` must not throw.
    // `kind` and `label` name the loop in the timeline.
    void run(std::size_t count, const std::function<void(std::size_t)>& body,
             TimelineKind kind = TimelineKind::dispatch, std::string_view label = {});
    // Calls body(first, last) for ranges of consecutive indices that together
    // hold every i in [0, count) once; count < 2^32.
    using RangeBody = std::function<void(std::size_t, std::size_t)>;
    void run_ranges(std::size_t count, const RangeBody& body,
                    TimelineKind kind = TimelineKind::dispatch, std::string_view label = {});

    bool records_timeline() const { return timeline_; }
    // Adds an entry that is not a loop (a submitted list); a no-op without a
    // timeline.
    void note(TimelineEntry entry);
    // The entries since the last call, the loops' totals complete.
    std::vector<TimelineEntry> take_timeline();

  private:
    struct Loop;
    void work(unsigned self);
    // Runs one range of the loop's indices if any is left, preferring thread
    // `self`'s share; false when none was.
    static bool take_and_run(Loop& loop, unsigned self);
    // Whether some index of `loop` is not taken yet.
    static bool has_indices_left(const Loop& loop);
    // Runs what is left of `loop` on thread `self`, noting the thread's times
    // in a timeline; the `caller` wakes stragglers after its first range.
    void help(Loop& loop, unsigned self, bool caller);
    // Wakes every worker still asleep while `loop` has work left. A woken
    // worker passes the wake-ups on only once it has a processor, which on a
    // busy machine may take long; by the end of its first range the caller
    // finds none asleep on a quiet one.
    void wake_stragglers(const Loop& loop);
    // How many sleeping workers to notify, at most `most`, now counted as
    // signalled; under mutex_.
    unsigned claim_wakes(unsigned most);
    // The calling thread's binding to the first processor for one loop.
    class CallerBinding;

    unsigned thread_count_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<Loop>> loops_;  // under mutex_
    unsigned sleeping_ = 0;                    // workers waiting on wake_; under mutex_
    unsigned signalled_ = 0;  // of those, the ones notified and not yet awake; under mutex_
    // Counts the loops ever published: spinning workers watch it without the
    // mutex. Written under mutex_.
    std::atomic<std::uint64_t> published_{0};
    std::atomic<bool> stopping_{false};
    // The processor thread t keeps to, thread t's at [t]; empty when the
    // threads are not bound.
    std::vector<int> processors_;
    // Callers inside run_ranges; the first binds itself.
    std::atomic<unsigned> callers_{0};
    std::vector<std::thread> workers_;
    bool timeline_ = false;
    std::mutex timeline_mutex_;
    // Loops whose helpers may still be adding their times, and the entries.
    std::vector<std::pair<std::shared_ptr<Loop>, TimelineEntry>> traced_;  // under timeline_mutex_
};

}  // namespace palomir::gpu::detail
