#include "palomir/foundation/parallel_parts.hpp"

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "palomir/foundation/check.hpp"

namespace palomir {

namespace detail {

std::uint32_t count_processor_threads() noexcept {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<std::uint32_t>(count);
    }
    return std::max(1U, std::thread::hardware_concurrency());
}

}  // namespace detail

namespace {

std::atomic<std::uint32_t> g_threads_in_place{0};

}  // namespace

std::uint32_t processor_threads() noexcept {
    static const std::uint32_t threads = detail::count_processor_threads();
    const std::uint32_t in_place = g_threads_in_place.load(std::memory_order_relaxed);
    return in_place != 0 ? in_place : threads;
}

detail::ProcessorThreadsInPlace::ProcessorThreadsInPlace(std::uint32_t threads)
    : before_(g_threads_in_place.exchange(std::max(1U, threads))) {}

detail::ProcessorThreadsInPlace::~ProcessorThreadsInPlace() { g_threads_in_place = before_; }

std::uint32_t parts_for(std::uint64_t amount, std::uint64_t least_per_part) {
    PALOMIR_CHECK(least_per_part > 0, "a part gets some work");
    const std::uint64_t threads = processor_threads();
    return static_cast<std::uint32_t>(
        std::clamp<std::uint64_t>(amount / least_per_part, 1, threads));
}

namespace {

// How long a caller whose own parts are done spins for the helpers' last ones
// before it blocks: a part of a call is short (a few hundred microseconds at
// most is worth splitting), so the last ones usually end within a wake-up's
// time.
constexpr std::chrono::microseconds k_parts_caller_spin{50};

// One run_in_parts call: its parts go to whichever thread takes them first,
// the caller included.
struct PartsCall {
    PartsCall(const std::function<void(std::uint32_t)>& work, std::uint32_t parts)
        : work(&work), parts(parts) {}

    // The next part not yet taken; false when every part is.
    bool run_next() {
        const std::uint32_t part = next.fetch_add(1, std::memory_order_relaxed);
        if (part >= parts) return false;
        (*work)(part);
        if (finished.fetch_add(1, std::memory_order_acq_rel) + 1 == parts) {
            // Locked so that a caller cannot miss it between its test and its wait.
            const std::lock_guard lock(mutex);
            done.notify_all();
        }
        return true;
    }
    bool all_taken() const { return next.load(std::memory_order_relaxed) >= parts; }
    bool all_finished() const { return finished.load(std::memory_order_acquire) == parts; }

    const std::function<void(std::uint32_t)>* work;
    const std::uint32_t parts;
    std::atomic<std::uint32_t> next{0};
    std::atomic<std::uint32_t> finished{0};
    std::mutex mutex;
    std::condition_variable done;
};

// The threads that help run_in_parts' callers: started when a call first
// wants more than are idle, up to one fewer than the processors, and kept for
// the life of the process, blocked while no call has parts left, so a call
// costs a wake-up instead of a thread's start and its stack. A caller takes
// parts as well and never waits for a part nobody took, so calls from several
// threads, nested calls and calls when no helper is free or none could be
// started all finish.
class PartHelpers {
  public:
    // The one set of the process. Never destroyed: helpers are blocked, or
    // running a part of a call that has not returned, when the process ends.
    static PartHelpers& instance() {
        static PartHelpers* const helpers = new PartHelpers();
        return *helpers;
    }

    // Hands `call` to the helpers, `helpers` of them wanted.
    void publish(const std::shared_ptr<PartsCall>& call, std::uint32_t helpers) {
        std::uint32_t woken = 0;
        {
            const std::lock_guard lock(mutex_);
            calls_.push_back(call);
            start_helpers_locked(helpers);
            woken = std::min(helpers, idle_);
        }
        // As many as there are parts for: the others stay asleep.
        for (std::uint32_t i = 0; i < woken; ++i) wake_.notify_one();
    }

    // Runs the parts of `call` no helper took, then waits for the others.
    void finish(const std::shared_ptr<PartsCall>& call) {
        while (call->run_next()) {
        }
        wait_for(*call);
        const std::lock_guard lock(mutex_);
        std::erase(calls_, call);
    }

    void run(std::uint32_t parts, const std::function<void(std::uint32_t)>& work) {
        const auto call = std::make_shared<PartsCall>(work, parts);
        publish(call, parts - 1);
        finish(call);
    }

  private:
    PartHelpers() = default;

    // Starts helpers until `wanted` could be idle, within the processors.
    void start_helpers_locked(std::uint32_t wanted) {
        const std::uint32_t most = processor_threads() - 1;
        while (idle_ < wanted && started_ < most) {
            try {
                std::thread([this] { help(); }).detach();
            } catch (const std::system_error&) {
                return;  // the callers run the parts themselves
            }
            ++started_;
            ++idle_;  // counted idle from its start: it looks for work first
        }
    }

    // The first call with parts not yet taken, the calls before it (all
    // taken) left behind; nothing when there is none.
    std::shared_ptr<PartsCall> open_call_locked() {
        while (!calls_.empty() && calls_.front()->all_taken()) calls_.pop_front();
        return calls_.empty() ? nullptr : calls_.front();
    }

    void help() {
        (void)pthread_setname_np(pthread_self(), "palomir.parts");
        std::unique_lock lock(mutex_);
        for (;;) {
            std::shared_ptr<PartsCall> call;
            wake_.wait(lock, [&] { return (call = open_call_locked()) != nullptr; });
            --idle_;
            lock.unlock();
            while (call->run_next()) {
            }
            call.reset();
            lock.lock();
            ++idle_;
        }
    }

    static void wait_for(PartsCall& call) {
        const auto deadline = std::chrono::steady_clock::now() + k_parts_caller_spin;
        while (!call.all_finished()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                std::unique_lock lock(call.mutex);
                call.done.wait(lock, [&] { return call.all_finished(); });
                return;
            }
            for (int i = 0; i < 64 && !call.all_finished(); ++i) {
#if defined(__x86_64__) || defined(__i386__)
                __builtin_ia32_pause();
#endif
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::shared_ptr<PartsCall>> calls_;  // under mutex_
    std::uint32_t started_ = 0;                     // under mutex_
    std::uint32_t idle_ = 0;                        // under mutex_
};

}  // namespace

void run_in_parts(std::uint32_t parts, const std::function<void(std::uint32_t)>& work) {
    if (parts == 0) return;
    if (parts == 1) {
        work(0);
        return;
    }
    PartHelpers::instance().run(parts, work);
}

PartsInFlight start_parts(std::uint32_t parts, const std::function<void(std::uint32_t)>& work) {
    PartsInFlight started;
    if (parts == 0) return started;
    auto call = std::make_shared<PartsCall>(work, parts);
    // Every part is offered to the helpers: the caller takes only those left
    // when it waits.
    PartHelpers::instance().publish(call, parts);
    started.call_ = std::move(call);
    return started;
}

PartsInFlight& PartsInFlight::operator=(PartsInFlight&& other) noexcept {
    if (this != &other) {
        wait();
        call_ = std::move(other.call_);
    }
    return *this;
}

PartsInFlight::~PartsInFlight() { wait(); }

void PartsInFlight::wait() {
    if (call_ == nullptr) return;
    PartHelpers::instance().finish(std::static_pointer_cast<PartsCall>(call_));
    call_.reset();
}

}  // namespace palomir
