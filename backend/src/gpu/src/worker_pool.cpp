#include "worker_pool.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>

#include "palomir/foundation/check.hpp"

namespace palomir::gpu::detail {

namespace {

// How long an idle worker keeps looking for the next loop before it blocks:
// longer than the gap between two commands of a list, which the caller
// publishes as soon as the last one ends, but short: a worker idles mostly
// while the slowest of a dispatch finishes or while the render thread plans
// its next segment, and spinning through those costs processor time the
// machine may want, for a wake-up saved.
constexpr std::chrono::microseconds k_worker_spin{10};
// How long the caller, its own indices done, spins for the last ones before it
// blocks. It alone waits on the path from one dispatch to the next, where a
// wake-up through the kernel adds its latency to every dispatch.
constexpr std::chrono::microseconds k_caller_spin{100};
// How many sleeping workers a thread wakes when it publishes or takes up a
// loop. Waking takes the waker a few microseconds a thread in the kernel, on
// the path from one dispatch to the next when the caller does it: the caller
// wakes one before it runs its own share, and every worker that comes to the
// loop wakes two more, so the wake-ups spread over the threads and reach
// seven sleeping workers in three rounds, as fast as the caller alone would.
constexpr unsigned k_caller_wakes = 1;
constexpr unsigned k_worker_wakes = 2;

double clock_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Whether the calling thread lost its processor to another thread since it
// last asked (the kernel counts each thread's involuntary switches). A thread
// that was preempted runs on a busy machine: spinning there takes a processor
// from work that wants it, so such a thread blocks at once instead.
bool preempted_since_last_asked() {
    thread_local long seen = -1;
    rusage usage{};
    if (getrusage(RUSAGE_THREAD, &usage) != 0) return false;
    const bool preempted = seen >= 0 && usage.ru_nivcsw != seen;
    seen = usage.ru_nivcsw;
    return preempted;
}

// Spins until done() or until `spin` has passed, not at all when the machine
// is busy; returns done().
template <typename Done>
bool spin_until(Done&& done, std::chrono::microseconds spin) {
    if (done()) return true;
    if (preempted_since_last_asked()) return false;
    const auto deadline = std::chrono::steady_clock::now() + spin;
    for (;;) {
        for (int i = 0; i < 64; ++i) {
            if (done()) return true;
            relax();
        }
        if (std::chrono::steady_clock::now() >= deadline) return done();
    }
}

// The processors the calling thread may run on, in order; empty when they
// cannot be read.
std::vector<int> allowed_processors() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    std::vector<int> processors;
    if (pthread_getaffinity_np(pthread_self(), sizeof allowed, &allowed) != 0) return processors;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) processors.push_back(cpu);
    }
    return processors;
}

// Keeps the calling thread to `processor`; false when it could not.
bool bind_to(int processor) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    return pthread_setaffinity_np(pthread_self(), sizeof one, &one) == 0;
}

}  // namespace

// Binds the calling thread to the pool's first processor, when the pool binds
// its threads and no other caller holds it, and gives the thread back the
// processors it had when it goes.
class WorkerPool::CallerBinding {
  public:
    explicit CallerBinding(WorkerPool& pool) : pool_(pool) {
        if (pool_.processors_.empty()) return;
        counted_ = true;
        if (pool_.callers_.fetch_add(1, std::memory_order_relaxed) != 0) return;
        CPU_ZERO(&saved_);
        bound_ = pthread_getaffinity_np(pthread_self(), sizeof saved_, &saved_) == 0 &&
                 bind_to(pool_.processors_.front());
    }
    ~CallerBinding() {
        if (bound_) (void)pthread_setaffinity_np(pthread_self(), sizeof saved_, &saved_);
        if (counted_) pool_.callers_.fetch_sub(1, std::memory_order_relaxed);
    }
    CallerBinding(const CallerBinding&) = delete;
    CallerBinding& operator=(const CallerBinding&) = delete;

  private:
    WorkerPool& pool_;
    bool counted_ = false;
    bool bound_ = false;
    cpu_set_t saved_{};
};

// One thread's share of a loop, on a cache line of its own: the indices
// [first, end) not yet taken, packed in one word so that the owner, taking
// from the front, and helpers, taking from the back, agree by one
// compare-and-swap.
struct alignas(64) Share {
    std::atomic<std::uint64_t> bounds{0};
};

constexpr std::uint64_t pack_bounds(std::uint64_t first, std::uint64_t end) {
    return first | (end << 32);
}

struct WorkerPool::Loop {
    Loop(const RangeBody& body, std::size_t count, unsigned threads)
        : body(&body), count(count), shares(threads), parts(threads) {
        for (unsigned t = 0; t < threads; ++t) {
            shares[t].bounds.store(pack_bounds(count * t / threads, count * (t + 1) / threads),
                                   std::memory_order_relaxed);
        }
    }

    const RangeBody* body;
    std::size_t count;
    std::vector<Share> shares;
    unsigned parts;
    std::atomic<std::size_t> finished{0};
    std::mutex mutex;
    std::condition_variable done;
    // With a timeline: publication time, and the threads' times added up in
    // nanoseconds.
    bool traced = false;
    double published = 0.0;
    std::atomic<std::uint64_t> busy_ns{0};
    std::atomic<std::uint64_t> joining_ns{0};
    // Each thread's end of its last index, from publication: their sum and
    // the latest.
    std::atomic<std::uint64_t> ended_ns{0};
    std::atomic<std::uint64_t> last_ended_ns{0};
    std::atomic<unsigned> joined{0};
    std::atomic<unsigned> reporting{0};  // threads in the loop that have yet to add their times
};

WorkerPool::WorkerPool(unsigned threads, bool timeline)
    : thread_count_(threads == 0 ? 1 : threads), timeline_(timeline) {
    if (std::vector<int> allowed = allowed_processors();
        thread_count_ > 1 && allowed.size() == thread_count_) {
        processors_ = std::move(allowed);
    }
    workers_.reserve(thread_count_ - 1);
    for (unsigned i = 1; i < thread_count_; ++i) {
        workers_.emplace_back([this, i] {
            if (!processors_.empty()) (void)bind_to(processors_[i]);
            work(i);
        });
    }
}

WorkerPool::~WorkerPool() {
    {
        const std::lock_guard lock(mutex_);
        stopping_.store(true, std::memory_order_release);
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
}

bool WorkerPool::has_indices_left(const Loop& loop) {
    for (const Share& share : loop.shares) {
        const std::uint64_t bounds = share.bounds.load(std::memory_order_relaxed);
        if ((bounds & 0xffffffffu) < (bounds >> 32)) return true;
    }
    return false;
}

bool WorkerPool::take_and_run(Loop& loop, unsigned self) {
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    for (unsigned i = 0; i < loop.parts && first == last; ++i) {
        Share& share = loop.shares[(self + i) % loop.parts];
        std::uint64_t bounds = share.bounds.load(std::memory_order_relaxed);
        for (;;) {
            const std::uint64_t next = bounds & 0xffffffffu;
            const std::uint64_t end = bounds >> 32;
            // A share once used up stays so: skip it without writing to its line.
            if (next >= end) break;
            // The owner takes half of what is left of its share in one go, a
            // helper a quarter from the far end, so that the indices left
            // at the end of a loop are single ones and the threads finish
            // within one index of each other, while most of a share still
            // runs as a few long ranges on its own thread.
            const std::uint64_t left = end - next;
            std::uint64_t wanted = 0;
            std::uint64_t desired = 0;
            if (i == 0) {
                wanted = std::max<std::uint64_t>(1, left / 2);
                desired = pack_bounds(next + wanted, end);
            } else {
                wanted = std::max<std::uint64_t>(1, left / 4);
                desired = pack_bounds(next, end - wanted);
            }
            if (share.bounds.compare_exchange_weak(bounds, desired, std::memory_order_relaxed)) {
                first = i == 0 ? next : end - wanted;
                last = first + wanted;
                break;
            }
        }
    }
    if (first == last) return false;
    (*loop.body)(first, last);
    const std::size_t ran = last - first;
    if (loop.finished.fetch_add(ran, std::memory_order_acq_rel) + ran == loop.count) {
        // Lock so a blocked waiter cannot miss the notification between its
        // test and its wait.
        const std::lock_guard lock(loop.mutex);
        loop.done.notify_all();
    }
    return true;
}

void WorkerPool::help(Loop& loop, unsigned self, bool caller) {
    if (!loop.traced) {
        if (!take_and_run(loop, self)) return;
        if (caller) wake_stragglers(loop);
        while (take_and_run(loop, self)) {
        }
        return;
    }
    // Counted before the first index is taken, so that the timeline, read
    // after the loop has ended, waits for this thread's times.
    loop.reporting.fetch_add(1);
    const double begun = clock_seconds();
    if (!take_and_run(loop, self)) {
        loop.reporting.fetch_sub(1);
        return;
    }
    if (caller) wake_stragglers(loop);
    while (take_and_run(loop, self)) {
    }
    const double ended = clock_seconds();
    loop.busy_ns.fetch_add(static_cast<std::uint64_t>((ended - begun) * 1e9));
    const auto since = static_cast<std::uint64_t>(std::max(0.0, ended - loop.published) * 1e9);
    loop.ended_ns.fetch_add(since);
    std::uint64_t latest = loop.last_ended_ns.load();
    while (latest < since && !loop.last_ended_ns.compare_exchange_weak(latest, since)) {
    }
    if (self != 0) {
        loop.joining_ns.fetch_add(
            static_cast<std::uint64_t>(std::max(0.0, begun - loop.published) * 1e9));
    }
    loop.joined.fetch_add(1);
    loop.reporting.fetch_sub(1);
}

void WorkerPool::note(TimelineEntry entry) {
    if (!timeline_) return;
    const std::lock_guard lock(timeline_mutex_);
    traced_.emplace_back(nullptr, std::move(entry));
}

std::vector<TimelineEntry> WorkerPool::take_timeline() {
    std::vector<std::pair<std::shared_ptr<Loop>, TimelineEntry>> traced;
    {
        const std::lock_guard lock(timeline_mutex_);
        traced.swap(traced_);
    }
    std::vector<TimelineEntry> entries;
    entries.reserve(traced.size());
    for (auto& [loop, entry] : traced) {
        if (loop) {
            while (loop->reporting.load() != 0) std::this_thread::yield();
            entry.busy = static_cast<double>(loop->busy_ns.load()) * 1e-9;
            entry.joining = static_cast<double>(loop->joining_ns.load()) * 1e-9;
            entry.threads = loop->joined.load();
            const double last = static_cast<double>(loop->last_ended_ns.load()) * 1e-9;
            entry.finishing = std::max(
                0.0, entry.threads * last - static_cast<double>(loop->ended_ns.load()) * 1e-9);
            entry.closing = std::max(0.0, entry.end - (entry.start + last));
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

void WorkerPool::work(unsigned self) {
    for (;;) {
        std::shared_ptr<Loop> loop;
        std::uint64_t seen = 0;
        unsigned wakes = 0;
        {
            const std::lock_guard lock(mutex_);
            seen = published_.load(std::memory_order_relaxed);
            if (!loops_.empty()) {
                loop = loops_.front();
                if (has_indices_left(*loop)) {
                    wakes = claim_wakes(k_worker_wakes);
                }
            } else if (stopping_.load(std::memory_order_relaxed)) {
                return;  // stopping, and nothing left to help with
            }
        }
        for (unsigned i = 0; i < wakes; ++i) wake_.notify_one();
        if (loop) {
            help(*loop, self, false);
            // Every index is taken: the loop leaves the list, whoever sees it first.
            const std::lock_guard lock(mutex_);
            if (!loops_.empty() && loops_.front() == loop) loops_.pop_front();
            continue;
        }
        const auto changed = [&] {
            return published_.load(std::memory_order_acquire) != seen ||
                   stopping_.load(std::memory_order_acquire);
        };
        if (spin_until(changed, k_worker_spin)) continue;
        std::unique_lock lock(mutex_);
        ++sleeping_;
        // Every return from the wait uses up a wake-up counted as signalled,
        // also one that finds nothing new (a worker woken for a loop whose
        // indices were all taken meanwhile): the count never keeps a
        // sleeping worker from being woken.
        while (!changed()) {
            wake_.wait(lock);
            if (signalled_ > 0) --signalled_;
        }
        --sleeping_;
    }
}

void WorkerPool::wake_stragglers(const Loop& loop) {
    if (!has_indices_left(loop)) return;
    unsigned wakes = 0;
    {
        const std::lock_guard lock(mutex_);
        wakes = claim_wakes(thread_count_);
    }
    for (unsigned i = 0; i < wakes; ++i) wake_.notify_one();
}

unsigned WorkerPool::claim_wakes(unsigned most) {
    const unsigned unwoken = sleeping_ > signalled_ ? sleeping_ - signalled_ : 0;
    const unsigned wakes = std::min(most, unwoken);
    signalled_ += wakes;
    return wakes;
}

void WorkerPool::run(std::size_t count, const std::function<void(std::size_t)>& body,
                     TimelineKind kind, std::string_view label) {
    run_ranges(
        count,
        [&](std::size_t first, std::size_t last) {
            for (std::size_t i = first; i < last; ++i) body(i);
        },
        kind, label);
}

void WorkerPool::run_ranges(std::size_t count, const RangeBody& body, TimelineKind kind,
                            std::string_view label) {
    if (count == 0) return;
    PALOMIR_CHECK(count < (std::uint64_t{1} << 32),
                  "a loop of the worker pool has fewer than 2^32 indices");
    if (count == 1 || workers_.empty()) {
        const double start = timeline_ ? clock_seconds() : 0.0;
        body(0, count);
        if (timeline_) {
            const double end = clock_seconds();
            note(TimelineEntry{.kind = kind,
                               .label = std::string(label),
                               .start = start,
                               .end = end,
                               .indices = count,
                               .busy = end - start,
                               .threads = 1});
        }
        return;
    }
    const CallerBinding binding(*this);
    auto loop = std::make_shared<Loop>(body, count, thread_count_);
    loop->traced = timeline_;
    unsigned wakes = 0;
    unsigned woken = 0;
    {
        const std::lock_guard lock(mutex_);
        if (timeline_) loop->published = clock_seconds();
        loops_.push_back(loop);
        published_.fetch_add(1, std::memory_order_release);
        wakes = claim_wakes(k_caller_wakes);
        woken = sleeping_;
    }
    for (unsigned i = 0; i < wakes; ++i) wake_.notify_one();
    help(*loop, 0, true);
    const auto all_done = [&] {
        return loop->finished.load(std::memory_order_acquire) == loop->count;
    };
    if (!spin_until(all_done, k_caller_spin)) {
        std::unique_lock lock(loop->mutex);
        loop->done.wait(lock, all_done);
    }
    {
        const std::lock_guard lock(mutex_);
        std::erase(loops_, loop);
    }
    if (timeline_) {
        TimelineEntry entry{.kind = kind,
                            .label = std::string(label),
                            .start = loop->published,
                            .end = clock_seconds(),
                            .indices = count,
                            .woken = woken};
        const std::lock_guard lock(timeline_mutex_);
        traced_.emplace_back(std::move(loop), std::move(entry));
    }
}

}  // namespace palomir::gpu::detail
