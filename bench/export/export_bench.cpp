// Exports as the export page runs them: StartExport through a host over a
// real catalog, run by palomir_export_job as a child process so that the peak
// memory (the child's largest resident set) is that of the host doing the
// export and of nothing else.
//
// BM_ExportTwentyRaws: 20 photos, each a copy of the 17.9 MP 14-bit Bayer
// mosaic DNG made from the "Elephants" picture of Debian's mate-backgrounds
// package (the copies differ in a few trailing bytes, so that no converter
// can take one for another), to full-size JPEG at quality 90 with the default
// edit, on every processor thread of the machine. In the same run the same 20
// files are converted by darktable-cli (fresh configuration folder, library
// in memory, OpenCL off, quality 90) and by rawtherapee-cli (-Y -j90 -c),
// each as one child process over all 20 files, after an untimed run over one
// file that lets it make its configuration. Each row: total and per-photo
// wall seconds of the whole process (ours also from StartExport to the job's
// end), processor seconds and peak memory. The peers are Debian
// packages that scripts/setup does not install; their rows are skipped with
// a message when they are missing. Goal: at least 4 × darktable-cli's speed
// per photo at no more than 400 MB, and at most 0.45 s a photo. With
// PALOMIR_BASELINE_EXPORT_JOB_TOOL naming an export job tool built before a
// change, the row "palomir baseline" runs it over the same catalog.
//
// BM_ExportManySmallPictures: 1 000 and 10 000 photos, each a small JPEG of
// its own, exported the same way: the peak memory of the larger export stays
// within 10 % of the smaller one's.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "child_process.hpp"
#include "elephants.hpp"
#include "export_catalog.hpp"
#include "palomir/foundation/parallel_parts.hpp"
#include "palomir/io/picture_encoder.hpp"

namespace {

using namespace palomir;
using bench::Converter;
using bench::name_of;
namespace fs = std::filesystem;

constexpr int k_raws = 20;

// A fresh private folder below the temporary folder, removed with everything
// in it when the object goes; an empty path when none could be made. With
// PALOMIR_BENCH_KEEP set in the environment the folder is kept and named on
// standard error, so that palomir_export_job can be run by hand (under a
// heap profiler, say) on the catalogs the benchmark made.
class Scratch {
  public:
    explicit Scratch(const std::string& prefix) {
        std::string pattern = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (::mkdtemp(pattern.data()) != nullptr) path_ = pattern;
    }
    ~Scratch() {
        if (path_.empty()) return;
        if (std::getenv("PALOMIR_BENCH_KEEP") != nullptr) {
            std::fprintf(stderr, "kept %s\n", path_.c_str());
            return;
        }
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    Scratch(const Scratch&) = delete;
    Scratch& operator=(const Scratch&) = delete;

    const fs::path& path() const { return path_; }

  private:
    fs::path path_;
};

// An empty folder of that name (emptied when it exists).
fs::path fresh_folder(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
    fs::create_directories(path);
    return path;
}

// The value of a "key value" line of the export tool's output; 0 when absent.
double reported(const std::string& output, const std::string& key) {
    const std::size_t at = output.find(key + " ");
    return at == std::string::npos ? 0.0
                                   : std::strtod(output.c_str() + at + key.size() + 1, nullptr);
}

// Runs the export tool over the catalog into `destination`, with a host home
// of its own; the run, or an error text.
std::optional<bench::ChildRun> export_catalog(const std::string& tool, const fs::path& catalog,
                                              const fs::path& destination, const fs::path& scratch,
                                              std::string& failure) {
    const fs::path home = fresh_folder(scratch / "home");
    std::optional<bench::ChildRun> run = bench::run_child(
        {tool, catalog.string(), destination.string(), home.string()}, {}, scratch);
    if (!run || run->exit_status != 0) {
        failure = "the export failed" + (run ? ": " + run->errors : std::string());
        return std::nullopt;
    }
    return run;
}

// ---------------------------------------------------------------------------
// Twenty RAW files.

// The 20 DNG files and the catalog of them, made once per process.
struct TwentyRaws {
    Scratch scratch{"palomir-export-bench"};
    fs::path pictures;
    std::vector<fs::path> files;
    fs::path catalog;
    std::string failure;  // empty when everything was made
};

void make_twenty_raws(TwentyRaws& made) {
    const std::string& source = bench::elephants_mosaic_dng(bench::Mosaic::bayer);
    if (source.empty()) {
        made.failure = bench::k_elephants_missing;
        return;
    }
    if (made.scratch.path().empty()) {
        made.failure = "no temporary folder";
        return;
    }
    made.pictures = fresh_folder(made.scratch.path() / "Pictures");
    for (int index = 1; index <= k_raws; ++index) {
        char name[32];
        std::snprintf(name, sizeof name, "elephants-%02d.dng", index);
        const fs::path copy = made.pictures / name;
        fs::copy_file(source, copy);
        // Bytes past the file's last structure, read by no DNG reader.
        std::ofstream(copy, std::ios::binary | std::ios::app) << "copy " << index << '\n';
        made.files.push_back(copy);
    }
    const Result<std::vector<document::EditDocument>> documents =
        bench::initial_documents(made.files);
    made.catalog = made.scratch.path() / "Raws.palomir";
    const Status catalogued =
        documents.ok()
            ? bench::make_catalog(made.catalog, made.pictures, made.files, documents.value(), "dng")
            : Status(documents.error());
    if (!catalogued.ok()) made.failure = describe_error(catalogued.error());
}

TwentyRaws& twenty_raws() {
    static TwentyRaws raws;
    static const bool made = (make_twenty_raws(raws), true);
    (void)made;
    return raws;
}

std::vector<std::string> peer_command(Converter converter, std::span<const fs::path> files,
                                      const fs::path& output, const fs::path& config) {
    std::vector<std::string> command;
    if (converter == Converter::darktable) {
        // One input: the file itself; several: the folder holding them all.
        const fs::path input = files.size() == 1 ? files.front() : files.front().parent_path();
        command = {"darktable-cli", input.string(), (output / "$(FILE_NAME)").string(), "--out-ext",
                   "jpg", "--core", "--configdir", (config / "darktable").string(), "--cachedir",
                   (config / "darktable-cache").string(), "--library",
                   ":memory:", "--disable-opencl",
                   // The inputs stay as they are for the other converters.
                   "--conf", "write_sidecar_files=never", "--conf",
                   "plugins/imageio/format/jpeg/quality=90"};
        return command;
    }
    command = {"rawtherapee-cli", "-o", output.string(), "-Y", "-j90", "-c"};
    for (const fs::path& file : files) command.push_back(file.string());
    return command;
}

struct Row {
    double total_seconds = 0.0;  // the process's
    double job_seconds = 0.0;    // ours only: from StartExport to the job's end
    double cpu_seconds = 0.0;
    double peak_megabytes = 0.0;
};

// The rows of this run side by side, printed when the process ends (after
// the benchmark table), with the goals.
class Summary {
  public:
    ~Summary() {
        if (rows_.empty()) return;
        std::printf("\n%d × 17.9 MP Bayer DNG to full-size JPEG q90 on %u threads:\n", k_raws,
                    std::min(palomir::processor_threads(), bench::k_converter_processors));
        std::printf("%-16s %10s %12s %12s %10s\n", "", "total s", "per photo s", "processor s",
                    "peak MB");
        for (const Converter converter :
             {Converter::palomir, Converter::darktable, Converter::rawtherapee}) {
            const auto found = rows_.find(converter);
            if (found == rows_.end()) {
                std::printf("%-16s %10s\n", name_of(converter), "skipped");
                continue;
            }
            const Row& row = found->second;
            std::printf("%-16s %10.2f %12.3f %12.2f %10.0f\n", name_of(converter),
                        row.total_seconds, row.total_seconds / k_raws, row.cpu_seconds,
                        row.peak_megabytes);
            if (converter == Converter::palomir) {
                std::printf("%-16s %10.2f %12.3f\n", "  its job", row.job_seconds,
                            row.job_seconds / k_raws);
            }
        }
        const auto ours = rows_.find(Converter::palomir);
        const auto darktable = rows_.find(Converter::darktable);
        if (ours != rows_.end() && darktable != rows_.end()) {
            std::printf(
                "palomir is %.2f × darktable-cli's speed per photo (goal: at least 4 ×), "
                "%.3f s a photo (goal: at most 0.45 s), peak %.0f MB (goal: at most 400 MB)\n",
                darktable->second.total_seconds / ours->second.total_seconds,
                ours->second.total_seconds / k_raws, ours->second.peak_megabytes);
        }
    }
    void add(Converter converter, const Row& row) { rows_[converter] = row; }

  private:
    std::map<Converter, Row> rows_;
};

Summary summary;

// The export job tool built before a change, or empty.
std::string baseline_job_tool() {
    const char* tool = std::getenv("PALOMIR_BASELINE_EXPORT_JOB_TOOL");
    return tool == nullptr ? std::string() : std::string(tool);
}

void BM_ExportTwentyRaws(benchmark::State& state) {
    const auto converter = static_cast<Converter>(state.range(0));
    const bool baseline = state.range(1) != 0;
    state.SetLabel(std::string(name_of(converter)) + (baseline ? " baseline" : "") +
                   " 20 x bayer 17.9MP");
    if (baseline && baseline_job_tool().empty()) {
        state.SkipWithError("PALOMIR_BASELINE_EXPORT_JOB_TOOL names no baseline export job tool");
        return;
    }
    if (converter != Converter::palomir && !bench::on_path(name_of(converter))) {
        state.SkipWithError((std::string(name_of(converter)) +
                             " is not installed (a Debian package, measured outside CI)")
                                .c_str());
        return;
    }
    TwentyRaws& raws = twenty_raws();
    if (!raws.failure.empty()) {
        state.SkipWithError(raws.failure.c_str());
        return;
    }
    const fs::path scratch = fresh_folder(
        raws.scratch.path() / (std::string(name_of(converter)) + (baseline ? "-baseline" : "")));
    const fs::path config = fresh_folder(scratch / "config");
    const std::vector<std::string> settings = {"XDG_CONFIG_HOME=" + config.string(),
                                               "XDG_CACHE_HOME=" + config.string()};
    if (converter != Converter::palomir) {
        const std::optional<bench::ChildRun> first =
            bench::run_child(peer_command(converter, std::span(raws.files).first(1),
                                          fresh_folder(scratch / "first"), config),
                             settings, scratch);
        if (!first || first->exit_status != 0) {
            state.SkipWithError((std::string(name_of(converter)) + " failed on the file" +
                                 (first ? ": " + first->errors : std::string()))
                                    .c_str());
            return;
        }
    }
    Row row;
    for (auto _ : state) {
        const fs::path output = fresh_folder(scratch / "out");
        std::optional<bench::ChildRun> run;
        std::string failure;
        if (converter == Converter::palomir) {
            run = export_catalog(baseline ? baseline_job_tool() : PALOMIR_EXPORT_JOB_TOOL,
                                 raws.catalog, output, scratch, failure);
        } else {
            run = bench::run_child(peer_command(converter, raws.files, output, config), settings,
                                   scratch);
            if (!run || run->exit_status != 0) {
                failure = std::string(name_of(converter)) + " failed" +
                          (run ? ": " + run->errors : std::string());
                run.reset();
            }
        }
        std::size_t written = 0;
        for (const fs::directory_entry& entry : fs::directory_iterator(output)) {
            if (entry.path().extension() == ".jpg") ++written;
        }
        if (run && written != k_raws) {
            failure = std::string(name_of(converter)) + " wrote " + std::to_string(written) +
                      " of " + std::to_string(k_raws) + " pictures";
            run.reset();
        }
        if (!run) {
            state.SkipWithError(failure.c_str());
            return;
        }
        // Every converter from its process's start to its end, so that the
        // rows compare like with like; ours also from StartExport to the job's end.
        state.SetIterationTime(run->wall_seconds);
        row.total_seconds = run->wall_seconds;
        row.cpu_seconds = run->cpu_seconds;
        // Ours reports its own peak exactly at its end; the sampled one may
        // miss the last few milliseconds.
        row.peak_megabytes = converter == Converter::palomir
                                 ? std::max(run->peak_megabytes, reported(run->output, "peak_mb"))
                                 : run->peak_megabytes;
        state.counters["total_s"] = run->wall_seconds;
        state.counters["per_photo_s"] = run->wall_seconds / k_raws;
        state.counters["cpu_s"] = run->cpu_seconds;
        state.counters["peak_MB"] = row.peak_megabytes;
        if (converter == Converter::palomir) {
            row.job_seconds = reported(run->output, "seconds");
            state.counters["job_s"] = row.job_seconds;
            state.counters["before_export_MB"] = reported(run->output, "resident_before_mb");
        }
    }
    if (!baseline) summary.add(converter, row);
    std::error_code ignored;
    fs::remove_all(scratch, ignored);
}
BENCHMARK(BM_ExportTwentyRaws)
    ->Args({static_cast<std::int64_t>(Converter::palomir), 0})
    ->Args({static_cast<std::int64_t>(Converter::palomir), 1})
    ->Args({static_cast<std::int64_t>(Converter::darktable), 0})
    ->Args({static_cast<std::int64_t>(Converter::rawtherapee), 0})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// ---------------------------------------------------------------------------
// Many small pictures.

// Writes `count` small JPEGs of their own contents into `folder`; their paths.
Result<std::vector<fs::path>> small_pictures(const fs::path& folder, std::size_t count) {
    constexpr std::uint32_t width = 120;
    constexpr std::uint32_t height = 80;
    std::vector<fs::path> paths;
    paths.reserve(count);
    for (std::size_t index = 0; index < count; ++index) {
        io::OutputPicture picture{
            .width = width, .height = height, .bits = 8, .samples = {}, .hdr = {}};
        picture.samples.resize(std::size_t{width} * height * 3);
        for (std::size_t at = 0; at < picture.samples.size(); ++at) {
            picture.samples[at] =
                static_cast<std::uint8_t>((at / 3 + index * 7 + at % 3 * 60) % 256);
        }
        char name[32];
        std::snprintf(name, sizeof name, "small-%05zu.jpg", index);
        paths.push_back(folder / name);
        if (Status written = io::write_picture(paths.back(), picture, io::PictureFormat::jpeg,
                                               io::PictureColor::srgb, {}, false, 0.9F);
            !written.ok()) {
            return written.error();
        }
    }
    return paths;
}

void BM_ExportManySmallPictures(benchmark::State& state) {
    constexpr std::size_t k_small = 1'000;
    constexpr std::size_t k_large = 10'000;
    Scratch scratch("palomir-export-many");
    if (scratch.path().empty()) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const fs::path pictures = fresh_folder(scratch.path() / "Pictures");
    const Result<std::vector<fs::path>> photos = small_pictures(pictures, k_large);
    const Result<std::vector<document::EditDocument>> documents =
        photos.ok() ? bench::initial_documents(photos.value())
                    : Result<std::vector<document::EditDocument>>(photos.error());
    if (!documents.ok()) {
        state.SkipWithError(describe_error(documents.error()).c_str());
        return;
    }
    const std::span<const fs::path> all(photos.value());
    const std::span<const document::EditDocument> edits(documents.value());
    for (const std::size_t count : {k_small, k_large}) {
        const Status made =
            bench::make_catalog(scratch.path() / (std::to_string(count) + ".palomir"), pictures,
                                all.first(count), edits.first(count), "jpg");
        if (!made.ok()) {
            state.SkipWithError(describe_error(made.error()).c_str());
            return;
        }
    }
    for (auto _ : state) {
        std::map<std::size_t, bench::ChildRun> runs;
        for (const std::size_t count : {k_small, k_large}) {
            std::string failure;
            const std::optional<bench::ChildRun> run = export_catalog(
                PALOMIR_EXPORT_JOB_TOOL, scratch.path() / (std::to_string(count) + ".palomir"),
                fresh_folder(scratch.path() / "out"), scratch.path(), failure);
            if (!run) {
                state.SkipWithError(failure.c_str());
                return;
            }
            runs[count] = *run;
        }
        const auto peak_of = [](const bench::ChildRun& run) {
            return std::max(run.peak_megabytes, reported(run.output, "peak_mb"));
        };
        const double small_peak = peak_of(runs[k_small]);
        const double large_peak = peak_of(runs[k_large]);
        const double large_seconds = reported(runs[k_large].output, "seconds");
        state.SetIterationTime(large_seconds);
        state.counters["peak_1000_MB"] = small_peak;
        state.counters["peak_10000_MB"] = large_peak;
        state.counters["growth_pct"] = (large_peak / small_peak - 1.0) * 100.0;
        state.counters["per_item_ms_1000"] =
            reported(runs[k_small].output, "seconds") * 1e3 / static_cast<double>(k_small);
        state.counters["per_item_ms_10000"] = large_seconds * 1e3 / static_cast<double>(k_large);
        std::printf(
            "memory of 10 000 exports against 1 000: %.1f MB against %.1f MB, %+.1f %% "
            "(goal: within 10 %%)\n",
            large_peak, small_peak, (large_peak / small_peak - 1.0) * 100.0);
    }
}
BENCHMARK(BM_ExportManySmallPictures)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace
