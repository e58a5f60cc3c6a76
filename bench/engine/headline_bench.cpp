// The headline: a 17.9 MP camera RAW file turned into a full-size JPEG with
// the photo's initial document, as an export does it. The files are 14-bit
// Bayer and X-Trans mosaic DNGs made from the 5640 × 3172 "Elephants" picture
// of Debian's mate-backgrounds package. Every converter runs as a child
// process on the same file in the same run, so that the figures compare
// like with like: ours (palomir_export_picture: engine start, decode,
// render, JPEG encode and write), darktable-cli and rawtherapee-cli. Each row
// gives the child's wall time, its processor time and its peak memory (its
// largest resident set, read while it runs: wait4's figure would count the
// memory this process held when it started the child). Goals for ours on 8 threads,
// quiet: 0.6 s and 0.40 × darktable-cli's wall time for Bayer, 0.9 s and
// 0.50 × for X-Trans, 3.5 s of processor time for Bayer, 400 MB; with four
// processors busy, 0.6 × darktable-cli's. The other converters are not
// installed by scripts/setup; their rows are skipped with a message when
// they are missing.
//
// Loaded rows: the same runs while four processes spin, each pinned to one of
// the first four of the eight processors the converters run on, so that a
// converter has half the processors to itself and shares the others (on
// fewer processors, as under taskset, one spins on each of the first four
// of them, so that on two every processor is shared); the summary names the
// processors that were busy and gives each converter's wall time loaded over
// its wall time quiet.
//
// Before and after a change: with PALOMIR_BASELINE_EXPORT_TOOL naming an
// export tool built before it, the rows "palomir baseline" run that tool on
// the same files (skipped without the setting); with
// --benchmark_repetitions=N --benchmark_enable_random_interleaving=true the
// runs of both tools (and the peers) alternate within the one run.
//
// After the table: where ours spends its time, per mosaic, from one more run
// of the export tool after its quiet row (its phases' wall and processor seconds, its peak
// memory) and one that measures each node type (PALOMIR_PROFILE_NODES=1),
// beside the baseline tool's when there is one.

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
#include <utility>
#include <vector>

#include "busy_processors.hpp"
#include "child_process.hpp"
#include "elephants.hpp"

namespace {

using palomir::bench::BusyProcessors;
using palomir::bench::ChildRun;
using palomir::bench::Converter;
using palomir::bench::Mosaic;
using palomir::bench::name_of;

const std::filesystem::path& work_folder() {
    static const std::filesystem::path folder = [] {
        std::filesystem::path made = std::filesystem::temp_directory_path() /
                                     ("palomir-headline-" + std::to_string(getpid()));
        std::filesystem::create_directories(made / "config");
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(std::filesystem::temp_directory_path() /
                                            ("palomir-headline-" + std::to_string(getpid())),
                                        ignored);
        });
        return made;
    }();
    return folder;
}

// Runs the command with its configuration kept in the work folder and the
// extra settings; nothing when it cannot start or does not succeed.
std::optional<ChildRun> run_child(const std::vector<std::string>& arguments,
                                  std::vector<std::string> settings = {}) {
    const std::string config = (work_folder() / "config").string();
    settings.push_back("XDG_CONFIG_HOME=" + config);
    settings.push_back("XDG_CACHE_HOME=" + config);
    std::optional<ChildRun> run = palomir::bench::run_child(arguments, settings, work_folder());
    if (!run || run->exit_status != 0) return std::nullopt;
    return run;
}

// The export tool built before a change, or empty.
std::string baseline_tool() {
    const char* tool = std::getenv("PALOMIR_BASELINE_EXPORT_TOOL");
    return tool == nullptr ? std::string() : std::string(tool);
}

std::vector<std::string> command_of(Converter converter, const std::string& raw, bool baseline) {
    const std::string out = (work_folder() / "out.jpg").string();
    switch (converter) {
        case Converter::palomir:
            return {baseline ? baseline_tool() : std::string(PALOMIR_EXPORT_TOOL), raw, out};
        case Converter::darktable:
            return {"darktable-cli",
                    raw,
                    out,
                    "--core",
                    "--configdir",
                    (work_folder() / "config" / "darktable").string(),
                    "--conf",
                    "plugins/imageio/format/jpeg/quality=90"};
        case Converter::rawtherapee:
            // The default processing profile, JPEG quality 90, overwriting.
            return {"rawtherapee-cli", "-o", out, "-d", "-j90", "-Y", "-c", raw};
    }
    return {};
}

// Where ours spends its time: the export tool's phases (wall and processor
// seconds), each node type's dispatch seconds in a run that measures them
// (every node on its own and submitted alone, so the nodes add up to more
// than a plain render's time), and the peak memory, each line of the tool's
// report by its label.
struct Breakdown {
    std::vector<std::pair<std::string, std::string>> lines;  // label, figures
};

std::optional<Breakdown> breakdown_of(const std::string& tool, const std::string& raw) {
    const std::string out = (work_folder() / "out.jpg").string();
    std::optional<ChildRun> plain = run_child({tool, raw, out});
    std::optional<ChildRun> profiled = run_child({tool, raw, out}, {"PALOMIR_PROFILE_NODES=1"});
    if (!plain || !profiled) return std::nullopt;
    Breakdown breakdown;
    const auto add_lines = [&breakdown](const std::string& text, bool nodes) {
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = std::min(text.find('\n', start), text.size());
            const std::string line = text.substr(start, end - start);
            start = end + 1;
            const std::size_t colon = line.rfind(": ");
            if (colon == std::string::npos) continue;
            const bool node = line.rfind("node ", 0) == 0;
            if (node != nodes) continue;
            std::string figures = line.substr(colon + 2);
            if (node) figures = figures.substr(figures.find(' ') + 1);  // the dispatch count
            breakdown.lines.emplace_back(line.substr(0, colon), figures);
        }
    };
    add_lines(plain->output, false);
    add_lines(profiled->output, true);
    return breakdown;
}

// Ours and the baseline's (when there is one) breakdown of one mosaic.
struct Breakdowns {
    Breakdown after;
    std::optional<Breakdown> before;
};

void print_breakdown(Mosaic mosaic, const Breakdowns& breakdowns) {
    std::printf("\nwhere palomir's %s time goes%s\n", mosaic == Mosaic::bayer ? "bayer" : "x-trans",
                breakdowns.before ? " (baseline, then this build)" : "");
    for (const auto& [label, figures] : breakdowns.after.lines) {
        std::string earlier;
        if (breakdowns.before) {
            const auto found = std::ranges::find(breakdowns.before->lines, label,
                                                 &std::pair<std::string, std::string>::first);
            earlier = found != breakdowns.before->lines.end() ? found->second : "-";
        }
        std::printf("  %-46s %-28s %s\n", label.c_str(), earlier.c_str(), figures.c_str());
    }
}

// How many processors the loaded rows keep busy: half of the converters'.
constexpr unsigned k_busy_processors = palomir::bench::k_converter_processors / 2;

// How many processors the converters run on: the first
// k_converter_processors of those this process may use.
unsigned converter_processors() {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
        return palomir::bench::k_converter_processors;
    }
    return std::min(static_cast<unsigned>(CPU_COUNT(&allowed)),
                    palomir::bench::k_converter_processors);
}

// The mean of each converter's runs, quiet and loaded, printed side by side
// when the process ends (after the benchmark table).
class Summary {
  public:
    ~Summary() {
        if (runs_.empty()) return;
        std::printf(
            "\n17.9 MP DNG to full-size JPEG: wall s / processor s / peak MB (medians of the "
            "repetitions, largest peak)\n");
        std::printf("%-18s %-24s %-24s %-24s\n", "", "palomir", "darktable-cli", "rawtherapee-cli");
        for (const bool loaded : {false, true}) {
            for (const Mosaic mosaic : {Mosaic::bayer, Mosaic::xtrans}) {
                std::printf("%-18s", (std::string(mosaic == Mosaic::bayer ? "bayer" : "x-trans") +
                                      (loaded ? " loaded" : ""))
                                         .c_str());
                for (const Converter converter :
                     {Converter::palomir, Converter::darktable, Converter::rawtherapee}) {
                    const auto found = runs_.find({mosaic, converter, loaded});
                    char cell[64] = "skipped";
                    if (found != runs_.end()) {
                        std::snprintf(cell, sizeof cell, "%.2f / %.2f / %.0f",
                                      found->second.wall_seconds, found->second.cpu_seconds,
                                      found->second.peak_megabytes);
                    }
                    std::printf(" %-24s", cell);
                }
                std::printf("\n");
            }
        }
        // What the busy processors cost each converter.
        for (const Mosaic mosaic : {Mosaic::bayer, Mosaic::xtrans}) {
            std::printf("%-18s", mosaic == Mosaic::bayer ? "bayer loaded/quiet" : "x-trans l/q");
            for (const Converter converter :
                 {Converter::palomir, Converter::darktable, Converter::rawtherapee}) {
                const auto quiet = runs_.find({mosaic, converter, false});
                const auto loaded = runs_.find({mosaic, converter, true});
                char cell[64] = "-";
                if (quiet != runs_.end() && loaded != runs_.end()) {
                    std::snprintf(cell, sizeof cell, "%.2f",
                                  loaded->second.wall_seconds / quiet->second.wall_seconds);
                }
                std::printf(" %-24s", cell);
            }
            std::printf("\n");
        }
        if (!busy_.empty()) std::printf("loaded: %s\n", busy_.c_str());
        // Against the goals: ours over darktable-cli's wall time in the same run.
        for (const bool loaded : {false, true}) {
            for (const Mosaic mosaic : {Mosaic::bayer, Mosaic::xtrans}) {
                const auto ours = runs_.find({mosaic, Converter::palomir, loaded});
                const auto peer = runs_.find({mosaic, Converter::darktable, loaded});
                if (ours == runs_.end() || peer == runs_.end()) continue;
                std::printf("%s%s palomir/darktable-cli wall: %.2f\n",
                            mosaic == Mosaic::bayer ? "bayer" : "x-trans", loaded ? " loaded" : "",
                            ours->second.wall_seconds / peer->second.wall_seconds);
            }
        }
        std::printf(
            "goals for palomir on 8 threads, quiet: bayer 0.6 s and 0.40 x darktable-cli, "
            "x-trans 0.9 s and 0.50 x, bayer processor 3.5 s, 400 MB; loaded: 0.6 x "
            "darktable-cli\n");
        for (const auto& [mosaic, breakdowns] : breakdowns_) print_breakdown(mosaic, breakdowns);
    }
    // Where the loaded rows' spinning processes ran: on a process limited to
    // fewer processors than the converters may use (taskset), every one of
    // them is busy.
    void note_busy(const BusyProcessors& busy) {
        std::string text = std::to_string(busy.count()) + " busy processes, on processors";
        for (const int cpu : busy.processors()) text += " " + std::to_string(cpu);
        text += " (the converters run on " + std::to_string(converter_processors()) + ")";
        busy_ = std::move(text);
    }
    bool has_breakdown(Mosaic mosaic) const { return breakdowns_.contains(mosaic); }
    void add_breakdown(Mosaic mosaic, Breakdowns breakdowns) {
        breakdowns_[mosaic] = std::move(breakdowns);
    }
    // Each repetition's figures are kept; the table gives the median wall
    // and processor time of a row's repetitions and their largest peak.
    void add(Mosaic mosaic, Converter converter, bool loaded, const ChildRun& run) {
        std::vector<ChildRun>& rounds = rounds_[{mosaic, converter, loaded}];
        rounds.push_back(run);
        const auto median = [&rounds](double ChildRun::*figure) {
            std::vector<double> values;
            values.reserve(rounds.size());
            for (const ChildRun& round : rounds) values.push_back(round.*figure);
            std::ranges::sort(values);
            const std::size_t middle = values.size() / 2;
            return values.size() % 2 == 1 ? values[middle]
                                          : (values[middle - 1] + values[middle]) / 2.0;
        };
        ChildRun combined = run;
        combined.wall_seconds = median(&ChildRun::wall_seconds);
        combined.cpu_seconds = median(&ChildRun::cpu_seconds);
        combined.peak_megabytes =
            std::ranges::max(rounds, {}, &ChildRun::peak_megabytes).peak_megabytes;
        runs_[{mosaic, converter, loaded}] = combined;
    }

  private:
    std::map<std::tuple<Mosaic, Converter, bool>, std::vector<ChildRun>> rounds_;
    std::map<std::tuple<Mosaic, Converter, bool>, ChildRun> runs_;
    std::map<Mosaic, Breakdowns> breakdowns_;
    std::string busy_;
};

Summary summary;

bool installed(Converter converter) {
    if (converter == Converter::palomir) return true;
    const std::string tool = name_of(converter);
    const char* path = std::getenv("PATH");
    std::string folders = path == nullptr ? "/usr/bin" : path;
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        if (access((folders.substr(start, end - start) + "/" + tool).c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

void BM_RawToFullSizeJpeg(benchmark::State& state) {
    const auto mosaic = static_cast<Mosaic>(state.range(0));
    const auto converter = static_cast<Converter>(state.range(1));
    const bool baseline = state.range(2) != 0;
    const bool loaded = state.range(3) != 0;
    state.SetLabel(std::string(name_of(converter)) + (baseline ? " baseline" : "") +
                   (mosaic == Mosaic::bayer ? " bayer 17.9MP" : " x-trans 17.9MP") +
                   (loaded ? " loaded" : ""));
    if (baseline && baseline_tool().empty()) {
        state.SkipWithError("PALOMIR_BASELINE_EXPORT_TOOL names no baseline export tool");
        return;
    }
    const std::string& raw = palomir::bench::elephants_mosaic_dng(mosaic);
    if (raw.empty()) {
        state.SkipWithError(palomir::bench::k_elephants_missing);
        return;
    }
    if (!installed(converter)) {
        state.SkipWithError((std::string(name_of(converter)) +
                             " is not installed (a Debian package, measured outside CI)")
                                .c_str());
        return;
    }
    // Untimed: brings the file and the converter into the page cache and lets
    // a converter make its configuration.
    if (!run_child(command_of(converter, raw, baseline))) {
        state.SkipWithError((std::string(name_of(converter)) + " failed on the file").c_str());
        return;
    }
    double wall = 0.0;
    double cpu = 0.0;
    double peak = 0.0;
    std::optional<BusyProcessors> busy;
    if (loaded) {
        busy.emplace(k_busy_processors);
        summary.note_busy(*busy);
    }
    for (auto _ : state) {
        const std::optional<ChildRun> run = run_child(command_of(converter, raw, baseline));
        if (!run) {
            state.SkipWithError((std::string(name_of(converter)) + " failed on the file").c_str());
            return;
        }
        state.SetIterationTime(run->wall_seconds);
        wall += run->wall_seconds;
        cpu += run->cpu_seconds;
        peak = std::max(peak, run->peak_megabytes);
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["cpu_s"] = cpu / runs;
    state.counters["peak_MB"] = peak;
    if (baseline) return;
    busy.reset();
    summary.add(mosaic, converter, loaded,
                {.wall_seconds = wall / runs,
                 .cpu_seconds = cpu / runs,
                 .peak_megabytes = peak,
                 .exit_status = 0,
                 .output = {},
                 .errors = {}});
    state.counters["pixels"] = 5640.0 * 3172.0;
    // Once per mosaic, after ours ran quiet: where its time goes.
    if (converter == Converter::palomir && !loaded && !summary.has_breakdown(mosaic)) {
        if (std::optional<Breakdown> after = breakdown_of(PALOMIR_EXPORT_TOOL, raw)) {
            std::optional<Breakdown> before;
            if (!baseline_tool().empty()) before = breakdown_of(baseline_tool(), raw);
            summary.add_breakdown(mosaic, {std::move(*after), std::move(before)});
        }
    }
}

void every_converter(benchmark::internal::Benchmark* benchmark) {
    for (const std::int64_t loaded : {0, 1}) {
        for (const Mosaic mosaic : {Mosaic::bayer, Mosaic::xtrans}) {
            for (const Converter converter :
                 {Converter::palomir, Converter::darktable, Converter::rawtherapee}) {
                benchmark->Args({static_cast<std::int64_t>(mosaic),
                                 static_cast<std::int64_t>(converter), 0, loaded});
            }
            benchmark->Args({static_cast<std::int64_t>(mosaic),
                             static_cast<std::int64_t>(Converter::palomir), 1, loaded});
        }
    }
}

BENCHMARK(BM_RawToFullSizeJpeg)
    ->Apply(every_converter)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
