// How a long export fares on the render thread while viewport frames arrive:
// a more urgent frame preempts the running export, which goes back into the
// queue and later goes on from the band where it stopped, as the engine's
// export keeps the rows it rendered across runs. One export of 50 bands of 2 ms
// (100 ms of work) is submitted while a session submits interrupting frames of
// 4 ms at a fixed interval for one second (a slider being dragged), then
// stops. Reported per export: restarts (preemptions), the wall time from
// submission to completion, that time against the export alone measured in
// the same run (the aim: at most 2 with a frame every 16 ms), and the frames
// rendered and superseded.
//
// The work is a timed spin standing in for GPU work of a known length; the
// frame interval is the pace of the user's input.

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "palomir/engine/render_scheduler.hpp"

namespace {

using palomir::CancellationToken;
using palomir::Error;
using palomir::ErrorCode;
using palomir::Status;
using palomir::engine::RenderJob;
using palomir::engine::RenderPriority;
using palomir::engine::RenderScheduler;
using Clock = std::chrono::steady_clock;

constexpr int k_export_bands = 50;
constexpr auto k_band_time = std::chrono::milliseconds(2);
constexpr auto k_frame_time = std::chrono::milliseconds(4);
constexpr auto k_drag_time = std::chrono::seconds(1);
constexpr std::uint64_t k_session_key = 1;

void spin_for(Clock::duration duration) {
    const Clock::time_point end = Clock::now() + duration;
    while (Clock::now() < end) {
    }
}

// Set once by a completion, waited for by the benchmark.
class Done {
  public:
    void set() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        changed_.notify_all();
    }
    void wait() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return done_; });
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool done_ = false;
};

struct ExportRun {
    Clock::duration latency{};
    std::uint64_t restarts = 0;
};

// Submits the export, then (with a positive interval) frames at that pace
// for the drag time; waits until the export has ended.
ExportRun run_export(RenderScheduler& scheduler, Clock::duration frame_interval) {
    const std::uint64_t requeued_before = scheduler.statistics().requeued;
    Done done;
    Clock::time_point finished;

    RenderJob exporting;
    exporting.priority = RenderPriority::output;
    // The bands done outlive a run: a preempted run's successor starts there.
    auto next_band = std::make_shared<int>(0);
    exporting.work = [&, next_band](const CancellationToken& token) -> Status {
        for (; *next_band < k_export_bands; ++*next_band) {
            if (token.is_cancelled()) {
                return Error(ErrorCode::cancelled, "the render was cancelled");
            }
            spin_for(k_band_time);
        }
        return {};
    };
    exporting.completion = [&](const Status& status) {
        if (!status.ok()) std::abort();
        finished = Clock::now();
        done.set();
    };
    const Clock::time_point submitted = Clock::now();
    scheduler.submit(std::move(exporting));

    if (frame_interval > Clock::duration::zero()) {
        const Clock::time_point drag_end = submitted + k_drag_time;
        for (Clock::time_point next = submitted; next < drag_end; next += frame_interval) {
            std::this_thread::sleep_until(next);
            RenderJob frame;
            frame.priority = RenderPriority::interactive;
            frame.key = k_session_key;
            frame.interrupt = true;
            frame.work = [](const CancellationToken& token) -> Status {
                const Clock::time_point end = Clock::now() + k_frame_time;
                while (Clock::now() < end) {
                    if (token.is_cancelled())
                        return Error(ErrorCode::cancelled, "the render was cancelled");
                }
                return {};
            };
            scheduler.submit(std::move(frame));
        }
    }
    done.wait();
    return {finished - submitted, scheduler.statistics().requeued - requeued_before};
}

void BM_ExportWhileFramesArrive(benchmark::State& state) {
    const auto interval = std::chrono::milliseconds(state.range(0));
    RenderScheduler scheduler("palomir.render");
    const ExportRun alone = run_export(scheduler, Clock::duration::zero());

    double restarts = 0, latency_ms = 0;
    std::int64_t runs = 0;
    const RenderScheduler::Statistics before = scheduler.statistics();
    for (auto _ : state) {
        const ExportRun run = run_export(scheduler, interval);
        restarts += static_cast<double>(run.restarts);
        latency_ms += std::chrono::duration<double, std::milli>(run.latency).count();
        ++runs;
        state.SetIterationTime(std::chrono::duration<double>(run.latency).count());
    }
    const RenderScheduler::Statistics after = scheduler.statistics();
    const double alone_ms = std::chrono::duration<double, std::milli>(alone.latency).count();
    state.counters["restarts_per_export"] = restarts / runs;
    state.counters["export_ms"] = latency_ms / runs;
    state.counters["export_alone_ms"] = alone_ms;
    state.counters["slowdown"] = (latency_ms / runs) / alone_ms;
    state.counters["frames_rendered"] =
        static_cast<double>(after.completed - before.completed - runs) / runs;
    state.counters["frames_superseded"] =
        static_cast<double>(after.superseded - before.superseded) / runs;
}

}  // namespace

BENCHMARK(BM_ExportWhileFramesArrive)
    ->ArgName("frame_interval_ms")
    ->Arg(8)
    ->Arg(16)
    ->Arg(33)
    ->Arg(100)
    ->Arg(250)
    ->Arg(1000)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
