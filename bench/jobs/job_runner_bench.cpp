// The cost of reporting through the job runner: one job of 100 000 trivial
// items (begin_item and finish_item, no work) with the host's 100 ms interval
// and an observer that copies what it receives, against the same items as a
// plain loop calling an empty function, measured in the same run; and how many
// empty jobs the runner gets through per second.

#include <benchmark/benchmark.h>

#include <chrono>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "palomir/jobs/job_runner.hpp"

namespace {

using palomir::Status;
using palomir::jobs::ItemOutcome;
using palomir::jobs::ItemResult;
using palomir::jobs::JobContext;
using palomir::jobs::JobId;
using palomir::jobs::JobRunner;
using palomir::jobs::JobRunnerOptions;
using palomir::jobs::JobStatus;
using palomir::jobs::JobSubmission;
using Clock = std::chrono::steady_clock;

constexpr int k_items = 100'000;
constexpr JobRunnerOptions k_host_interval{100};

// Keeps a copy of every announcement, as the catalog service and the host do
// before they write a row and publish an event.
class CopyingObserver {
  public:
    palomir::jobs::JobObserver observer() {
        return [this](const JobStatus& status, std::span<const ItemResult> items) {
            std::lock_guard lock(mutex_);
            statuses_.push_back(status);
            items_.insert(items_.end(), items.begin(), items.end());
        };
    }

    std::size_t clear() {
        std::lock_guard lock(mutex_);
        const std::size_t count = statuses_.size();
        statuses_.clear();
        items_.clear();
        return count;
    }

  private:
    std::mutex mutex_;
    std::vector<JobStatus> statuses_;
    std::vector<ItemResult> items_;
};

// What the plain loop calls for each item.
[[gnu::noinline]] void empty_item(const std::string& item) { benchmark::DoNotOptimize(item); }

Status report_items(JobContext& context, const std::string& name) {
    context.set_total(k_items);
    for (int i = 0; i < k_items; ++i) {
        context.begin_item(name);
        context.finish_item(ItemResult{name, ItemOutcome::succeeded, std::nullopt, {}, {}});
    }
    return {};
}

// Time per item of a whole job (submission to the delivery of its final
// announcement); the counters give the plain loop's time per item and the
// runner's overhead per item, the difference of the two.
void BM_JobItemsAgainstPlainLoop(benchmark::State& state) {
    CopyingObserver copies;
    JobRunner runner(copies.observer(), k_host_interval);
    const std::string name = "IMG_0001.CR3";
    double loop_seconds = 0.0;
    double job_seconds = 0.0;
    double announcements = 0.0;
    for (auto _ : state) {
        const Clock::time_point loop_start = Clock::now();
        for (int i = 0; i < k_items; ++i) empty_item(name);
        loop_seconds += std::chrono::duration<double>(Clock::now() - loop_start).count();

        const Clock::time_point job_start = Clock::now();
        const JobId id =
            runner.submit(JobSubmission{"bench", "1", {}},
                          [&name](JobContext& context) { return report_items(context, name); });
        runner.wait(id);
        const double seconds = std::chrono::duration<double>(Clock::now() - job_start).count();
        job_seconds += seconds;
        state.SetIterationTime(seconds);
        announcements += static_cast<double>(copies.clear());
    }
    const double items = static_cast<double>(state.iterations()) * k_items;
    state.counters["job_ns_per_item"] = job_seconds / items * 1e9;
    state.counters["loop_ns_per_item"] = loop_seconds / items * 1e9;
    state.counters["overhead_us_per_item"] = (job_seconds - loop_seconds) / items * 1e6;
    state.counters["announcements_per_job"] =
        announcements / static_cast<double>(state.iterations());
    state.SetItemsProcessed(static_cast<std::int64_t>(items));
}
BENCHMARK(BM_JobItemsAgainstPlainLoop)->UseManualTime()->Unit(benchmark::kMillisecond);

// One empty job at a time, each waited for: submission, start and final
// announcements and their delivery, end to end. items_per_second is jobs per
// second.
void BM_EmptyJobsOneByOne(benchmark::State& state) {
    CopyingObserver copies;
    JobRunner runner(copies.observer(), k_host_interval);
    for (auto _ : state) {
        runner.wait(
            runner.submit(JobSubmission{"bench", "1", {}}, [](JobContext&) { return Status(); }));
        copies.clear();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EmptyJobsOneByOne);

// 1000 empty jobs submitted back to back, then waited for: the runner's
// throughput when jobs queue up. items_per_second is jobs per second.
void BM_EmptyJobsQueued(benchmark::State& state) {
    constexpr int k_jobs = 1000;
    CopyingObserver copies;
    JobRunner runner(copies.observer(), k_host_interval);
    for (auto _ : state) {
        JobId last = 0;
        for (int i = 0; i < k_jobs; ++i) {
            last = runner.submit(JobSubmission{"bench", "1", {}},
                                 [](JobContext&) { return Status(); });
        }
        runner.wait(last);
        state.PauseTiming();
        copies.clear();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * k_jobs);
}
BENCHMARK(BM_EmptyJobsQueued)->Unit(benchmark::kMillisecond);

}  // namespace
