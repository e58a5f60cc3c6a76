// Calls per second through the backend library's C interface, loaded with
// dlopen as the application loads it: round trips of a cheap READ method
// (palomir.v1.SystemService/GetInfo) from one and from eight caller threads,
// and with many calls in flight; and of the first large response,
// palomir.v1.ModuleService/ListAdjustments (the whole adjustment catalogue),
// with the host queue thread's processor time per call. The baseline is the bare hop the host adds
// to every call: a task posted to a SerialQueue that completes a waiter in the same way, measured
// in the same run.

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "../host_thread_time.hpp"
#include "backend_library.hpp"
#include "palomir/foundation/serial_queue.hpp"
#include "palomir/palomir_backend.h"

namespace {

constexpr const char* k_get_info = "palomir.v1.SystemService/GetInfo";
constexpr const char* k_list_adjustments = "palomir.v1.ModuleService/ListAdjustments";

// One host for the whole run, destroyed at exit.
class SharedHost {
  public:
    SharedHost() {
        std::uint8_t* error = nullptr;
        std::size_t error_length = 0;
        host_ = palomir::testing::backend().host_create(nullptr, &error, &error_length);
        if (host_ == nullptr) {
            std::fprintf(stderr, "the host was not created\n");
            std::abort();
        }
    }
    ~SharedHost() { palomir::testing::backend().host_destroy(host_); }
    palomir_host* get() const { return host_; }

  private:
    palomir_host* host_ = nullptr;
};

palomir_host* shared_host() {
    static SharedHost host;
    return host.get();
}

// Counts completions down to zero and wakes the caller then. The completing
// thread notifies under the lock, so the caller cannot leave (and destroy the
// countdown) while that thread still touches it.
class Countdown {
  public:
    void expect(int calls) { remaining_ = calls; }

    static void complete(void* countdown, std::uint64_t, std::int32_t failed, const std::uint8_t*,
                         std::size_t) {
        static_cast<Countdown*>(countdown)->count(failed != 0);
    }

    void count(bool failed) {
        std::lock_guard lock(mutex_);
        if (failed) failed_ = true;
        if (--remaining_ == 0) done_.notify_one();
    }

    // False when any counted call failed.
    bool wait() {
        std::unique_lock lock(mutex_);
        done_.wait(lock, [this] { return remaining_ == 0; });
        return !failed_;
    }

  private:
    std::mutex mutex_;
    std::condition_variable done_;
    int remaining_ = 0;
    bool failed_ = false;
};

void BM_GetInfoRoundTrip(benchmark::State& state) {
    palomir_host* host = shared_host();
    Countdown countdown;
    for (auto _ : state) {
        countdown.expect(1);
        palomir::testing::backend().call(host, k_get_info, nullptr, 0, &Countdown::complete,
                                         &countdown);
        if (!countdown.wait()) state.SkipWithError("GetInfo failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetInfoRoundTrip)->Threads(1)->Threads(8)->UseRealTime();

// Each caller thread starts `range(0)` calls and waits for all of them.
void BM_GetInfoInFlight(benchmark::State& state) {
    palomir_host* host = shared_host();
    const auto in_flight = static_cast<int>(state.range(0));
    Countdown countdown;
    for (auto _ : state) {
        countdown.expect(in_flight);
        for (int i = 0; i < in_flight; ++i) {
            palomir::testing::backend().call(host, k_get_info, nullptr, 0, &Countdown::complete,
                                             &countdown);
        }
        if (!countdown.wait()) state.SkipWithError("GetInfo failed");
    }
    state.SetItemsProcessed(state.iterations() * in_flight);
}
BENCHMARK(BM_GetInfoInFlight)->Arg(16)->Arg(256)->Threads(1)->Threads(8)->UseRealTime();

// One call in flight per caller thread. "host_us_per_call" is the host queue
// thread's processor time over the run divided by the calls of all threads.
void BM_ListAdjustmentsRoundTrip(benchmark::State& state) {
    palomir_host* host = shared_host();
    Countdown countdown;
    // No socket is served here, so the only thread of that name is the queue's.
    const pid_t host_thread = palomir::bench::thread_named("palomir.host");
    const std::uint64_t host_before =
        state.thread_index() == 0 ? palomir::bench::thread_cpu_ns(host_thread) : 0;
    for (auto _ : state) {
        countdown.expect(1);
        palomir::testing::backend().call(host, k_list_adjustments, nullptr, 0, &Countdown::complete,
                                         &countdown);
        if (!countdown.wait()) state.SkipWithError("ListAdjustments failed");
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        // The loop's end waits for every thread, so all their calls are counted.
        const double calls = static_cast<double>(state.iterations()) * state.threads();
        state.counters["host_us_per_call"] =
            static_cast<double>(palomir::bench::thread_cpu_ns(host_thread) - host_before) / 1000.0 /
            calls;
    }
}
BENCHMARK(BM_ListAdjustmentsRoundTrip)->Threads(1)->Threads(8)->UseRealTime();

// Baseline: the queue hop alone, completing the waiter from the queue thread.
void BM_SerialQueueRoundTrip(benchmark::State& state) {
    static palomir::SerialQueue queue("palomir.bench");
    Countdown countdown;
    for (auto _ : state) {
        countdown.expect(1);
        queue.post([&countdown] { countdown.count(false); });
        countdown.wait();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SerialQueueRoundTrip)->Threads(1)->Threads(8)->UseRealTime();

}  // namespace
