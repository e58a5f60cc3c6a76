// Post-to-run latency of a SerialQueue: the time from post() on the caller's
// thread to the start of the task on the queue thread, against a bare
// mutex-and-condition-variable hand-off measured in the same run.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "palomir/foundation/serial_queue.hpp"

namespace {

using Clock = std::chrono::steady_clock;

// Lets the receiving thread settle into its wait, so each hand-off measures a
// wake-up from sleep, as a host queue that was idle sees it. Not timed.
void let_receiver_sleep() {
    const auto until = Clock::now() + std::chrono::microseconds(200);
    while (Clock::now() < until) {
    }
}

void BM_SerialQueuePostToRun(benchmark::State& state) {
    palomir::SerialQueue queue("palomir.bench");
    for (auto _ : state) {
        std::atomic<Clock::rep> started{0};
        let_receiver_sleep();
        const auto posted = Clock::now();
        queue.post([&] { started.store(Clock::now().time_since_epoch().count()); });
        Clock::rep value;
        while ((value = started.load()) == 0) std::this_thread::yield();
        state.SetIterationTime(
            std::chrono::duration<double>(Clock::duration(value) - posted.time_since_epoch())
                .count());
    }
}
BENCHMARK(BM_SerialQueuePostToRun)->UseManualTime();

// Baseline: one waiting thread woken through a condition variable.
void BM_ConditionVariableHandOff(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable wake;
    bool pending = false;
    bool done = false;
    std::atomic<Clock::rep> started{0};
    std::thread worker([&] {
        std::unique_lock lock(mutex);
        for (;;) {
            wake.wait(lock, [&] { return pending || done; });
            if (done) return;
            pending = false;
            started.store(Clock::now().time_since_epoch().count());
        }
    });
    for (auto _ : state) {
        started.store(0);
        let_receiver_sleep();
        const auto posted = Clock::now();
        {
            std::lock_guard lock(mutex);
            pending = true;
        }
        wake.notify_one();
        Clock::rep value;
        while ((value = started.load()) == 0) std::this_thread::yield();
        state.SetIterationTime(
            std::chrono::duration<double>(Clock::duration(value) - posted.time_since_epoch())
                .count());
    }
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    wake.notify_one();
    worker.join();
}
BENCHMARK(BM_ConditionVariableHandOff)->UseManualTime();

// Throughput: many tasks posted back to back, then drained.
void BM_SerialQueueThroughput(benchmark::State& state) {
    const auto tasks = state.range(0);
    for (auto _ : state) {
        std::atomic<std::int64_t> ran{0};
        palomir::SerialQueue queue("palomir.bench");
        for (std::int64_t i = 0; i < tasks; ++i) queue.post([&] { ran.fetch_add(1); });
        queue.stop();
        benchmark::DoNotOptimize(ran.load());
    }
    state.SetItemsProcessed(state.iterations() * tasks);
}
BENCHMARK(BM_SerialQueueThroughput)->Arg(10000);

}  // namespace
