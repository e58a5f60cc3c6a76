// FolderWatcher::start over the folders a large catalog watches: 3 650 day
// folders (ten years) each watched for its own entries below one root, as
// the catalog's watch asks for a root that does not add its subfolders.
// With the folders missing (a library whose disk is not there, as in the
// catalog benchmarks' library) and with them there, each holding a photo.
// Only start() is timed: it holds up the catalog's opening; stopping is not.
// CPU time is the calling thread's.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "palomir/io/folder_watcher.hpp"

namespace palomir::io {
namespace {

namespace fs = std::filesystem;

constexpr int k_days = 3650;

class Library {
  public:
    explicit Library(bool present) {
        char name[] = "/tmp/palomir-watch-bench-XXXXXX";
        root_ = fs::path(::mkdtemp(name));
        for (int day = 0; day < k_days; ++day) {
            const fs::path folder = root_ / fmt::format("{:04}", 2015 + day / 365) /
                                    fmt::format("{:02}", 1 + day % 365 / 31) /
                                    fmt::format("{:03}", day % 365);
            folders_.push_back(folder);
            depths_.push_back(FolderDepth::top_level);
            if (present) {
                fs::create_directories(folder);
                std::ofstream(folder / "IMG_0001.jpg") << "x";
            }
        }
        folders_.insert(folders_.begin(), root_);
        depths_.insert(depths_.begin(), FolderDepth::top_level);
    }
    ~Library() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    const std::vector<fs::path>& folders() const { return folders_; }
    const std::vector<FolderDepth>& depths() const { return depths_; }

  private:
    fs::path root_;
    std::vector<fs::path> folders_;
    std::vector<FolderDepth> depths_;
};

void BM_FolderWatcherStartOnDayFolders(benchmark::State& state) {
    const Library library(state.range(0) != 0);
    for (auto _ : state) {
        Result<FolderWatcher> watcher =
            FolderWatcher::start(library.folders(), [](std::span<const FolderEvent>) {},
                                 {.latency = 500, .since = {}, .depths = library.depths()});
        state.PauseTiming();
        if (!watcher.ok()) {
            state.SkipWithError(describe_error(watcher.error()).c_str());
            break;
        }
        watcher->stop();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FolderWatcherStartOnDayFolders)
    ->ArgName("present")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

}  // namespace
}  // namespace palomir::io
