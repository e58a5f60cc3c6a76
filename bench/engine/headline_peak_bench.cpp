// The headline export's peak memory by thread count: the export tool
// (palomir_export_picture, as the headline benchmark runs it) turns the
// 17.9 MP Bayer and X-Trans Elephants DNGs into full-size JPEGs on 1, 4, 8
// and every processor this process may use, the render taking one thread a
// processor. Each row gives the child's peak resident set (read from /proc
// while it runs), its processor time and its wall time. Goal: 400 MB at
// every thread count, for both mosaics.
//
// Before and after a change: with PALOMIR_BASELINE_EXPORT_TOOL naming an
// export tool built before it, the rows "baseline" run that tool on the same
// files and processors (skipped without the setting); with
// --benchmark_repetitions=N --benchmark_enable_random_interleaving=true the
// runs of both alternate within the one run. The table after the benchmark's
// gives both side by side.

#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "child_process.hpp"
#include "elephants.hpp"

namespace {

using palomir::bench::ChildRun;
using palomir::bench::Mosaic;

const std::filesystem::path& work_folder() {
    static const std::filesystem::path folder = [] {
        std::filesystem::path made = std::filesystem::temp_directory_path() /
                                     ("palomir-headline-peak-" + std::to_string(getpid()));
        std::filesystem::create_directories(made);
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                            ("palomir-headline-peak-" + std::to_string(getpid())),
                                        ignored);
        });
        return made;
    }();
    return folder;
}

std::string baseline_tool() {
    const char* tool = std::getenv("PALOMIR_BASELINE_EXPORT_TOOL");
    return tool == nullptr ? std::string() : std::string(tool);
}

// The processors this process may use: the largest thread count measured.
unsigned machine_processors() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return 1;
    return static_cast<unsigned>(std::max(1, CPU_COUNT(&allowed)));
}

// Each row's figures: the largest peak of its runs and the medians of its
// processor and wall times, printed side by side when the process ends.
class Summary {
  public:
    ~Summary() {
        if (rows_.empty()) return;
        std::printf(
            "\nheadline export by thread count: peak MB / processor s / wall s (largest peak, "
            "medians of the runs)\n");
        std::printf("%-8s", "threads");
        for (const char* mosaic : {"bayer", "x-trans"}) {
            for (const char* tool : {"baseline", "this build"}) {
                std::printf(" %-22s", (std::string(mosaic) + " " + tool).c_str());
            }
        }
        std::printf("\n");
        std::vector<unsigned> counts;
        for (const auto& [key, runs] : rows_) {
            if (std::ranges::find(counts, std::get<1>(key)) == counts.end()) {
                counts.push_back(std::get<1>(key));
            }
        }
        std::ranges::sort(counts);
        for (const unsigned threads : counts) {
            std::printf("%-8u", threads);
            for (const Mosaic mosaic : {Mosaic::bayer, Mosaic::xtrans}) {
                for (const bool baseline : {true, false}) {
                    char cell[64] = "skipped";
                    if (const auto found = rows_.find({mosaic, threads, baseline});
                        found != rows_.end()) {
                        const Figures figures = figures_of(found->second);
                        std::snprintf(cell, sizeof cell, "%.0f / %.2f / %.2f", figures.peak,
                                      figures.cpu, figures.wall);
                    }
                    std::printf(" %-22s", cell);
                }
            }
            std::printf("\n");
        }
        std::printf("goal: a peak of at most 400 MB at every thread count, both mosaics\n");
    }
    void add(Mosaic mosaic, unsigned threads, bool baseline, const ChildRun& run) {
        rows_[{mosaic, threads, baseline}].push_back(run);
    }

  private:
    struct Figures {
        double peak = 0.0;
        double cpu = 0.0;
        double wall = 0.0;
    };
    static Figures figures_of(const std::vector<ChildRun>& runs) {
        const auto median = [&runs](double ChildRun::*figure) {
            std::vector<double> values;
            values.reserve(runs.size());
            for (const ChildRun& run : runs) values.push_back(run.*figure);
            std::ranges::sort(values);
            const std::size_t middle = values.size() / 2;
            return values.size() % 2 == 1 ? values[middle]
                                          : (values[middle - 1] + values[middle]) / 2.0;
        };
        return {std::ranges::max(runs, {}, &ChildRun::peak_megabytes).peak_megabytes,
                median(&ChildRun::cpu_seconds), median(&ChildRun::wall_seconds)};
    }
    std::map<std::tuple<Mosaic, unsigned, bool>, std::vector<ChildRun>> rows_;
};

Summary summary;

void BM_HeadlinePeakByThreads(benchmark::State& state) {
    const auto mosaic = static_cast<Mosaic>(state.range(0));
    const auto threads = static_cast<unsigned>(state.range(1));
    const bool baseline = state.range(2) != 0;
    state.SetLabel(std::string(mosaic == Mosaic::bayer ? "bayer" : "x-trans") + " " +
                   std::to_string(threads) + " threads" + (baseline ? " baseline" : ""));
    if (baseline && baseline_tool().empty()) {
        state.SkipWithError("PALOMIR_BASELINE_EXPORT_TOOL names no baseline export tool");
        return;
    }
    const std::string& raw = palomir::bench::elephants_mosaic_dng(mosaic);
    if (raw.empty()) {
        state.SkipWithError(palomir::bench::k_elephants_missing);
        return;
    }
    const std::vector<std::string> command = {
        baseline ? baseline_tool() : std::string(PALOMIR_EXPORT_TOOL), raw,
        (work_folder() / "out.jpg").string()};
    const auto run = [&] {
        std::optional<ChildRun> ran =
            palomir::bench::run_child(command, {}, work_folder(), threads);
        if (ran && ran->exit_status != 0) ran.reset();
        return ran;
    };
    // Untimed: brings the file and the tool into the page cache.
    if (!run()) {
        state.SkipWithError("the export tool failed on the file");
        return;
    }
    double peak = 0.0;
    double cpu = 0.0;
    for (auto _ : state) {
        const std::optional<ChildRun> ran = run();
        if (!ran) {
            state.SkipWithError("the export tool failed on the file");
            return;
        }
        state.SetIterationTime(ran->wall_seconds);
        peak = std::max(peak, ran->peak_megabytes);
        cpu += ran->cpu_seconds;
        summary.add(mosaic, threads, baseline, *ran);
    }
    state.counters["peak_MB"] = peak;
    state.counters["cpu_s"] = cpu / static_cast<double>(state.iterations());
}

void every_thread_count(benchmark::internal::Benchmark* benchmark) {
    std::vector<unsigned> counts;
    for (const unsigned threads : {1U, 4U, 8U, machine_processors()}) {
        const unsigned kept = std::min(threads, machine_processors());
        if (std::ranges::find(counts, kept) == counts.end()) counts.push_back(kept);
    }
    for (const Mosaic mosaic : {Mosaic::bayer, Mosaic::xtrans}) {
        for (const unsigned threads : counts) {
            for (const std::int64_t baseline : {1, 0}) {
                benchmark->Args({static_cast<std::int64_t>(mosaic), threads, baseline});
            }
        }
    }
}

BENCHMARK(BM_HeadlinePeakByThreads)
    ->Apply(every_thread_count)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
