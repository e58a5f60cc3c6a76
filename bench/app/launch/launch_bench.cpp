// The program's launch: from starting the process to the first paint of its
// library screen, once the screen takes input (the program writes the line
// "painted <ms>" to the file PALOMIR_LAUNCH_PROBE names at that moment). On a
// fresh catalog and on the 100 000-photo library of the catalog benchmarks
// placed as the default catalog, in private XDG folders, under Qt's offscreen
// platform. Beside it, in the same run and on the same catalogs,
// Backend::start alone in this process: what the program adds to the
// backend's start is the difference. Five launches each, the median reported
// (median_ms); painted_ms is the program's own count from its process start.
// Aim: 1.5 s from launch to a usable library of 100 000 photos.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "../../catalog/library_catalog.hpp"
#include "launched_program.hpp"
#include "palomir/client/backend.hpp"
#include "palomir/client/linked_backend.hpp"
#include "palomir/client/task.hpp"

namespace palomir::bench {
namespace {

namespace fs = std::filesystem;
using palomir::testing::LaunchedProgram;
using namespace std::chrono_literals;

constexpr int kLaunches = 5;

void application() {
    if (QCoreApplication::instance() != nullptr) return;
    static int argc = 1;
    static char name[] = "palomir_app_launch_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
}

fs::path path_of(const QTemporaryDir& folder) { return fs::path(folder.path().toStdString()); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    if (n == 0) return 0;
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// A user's configuration, data and cache folders. With the large library, the
// data folder's default catalog is a copy of the catalog benchmarks' library
// (about 850 MB of scratch, gone with the folder), made once per run and kept
// from launch to launch; otherwise every start finds no catalog and makes one.
class UserFolders {
  public:
    explicit UserFolders(bool large) : large_(large) {
        if (!large_) return;
        const fs::path source = library_catalog_package(PALOMIR_BENCH_WORK_DIR);
        const fs::path target = catalog();
        fs::create_directories(target.parent_path());
        fs::copy(source, target, fs::copy_options::recursive);
    }

    fs::path catalog() const {
        return path_of(data_) / "Palomir" / "Catalogs" / "Library.palomircatalog";
    }

    // Ready for the next start: a fresh catalog gone.
    void renew() {
        if (!large_) fs::remove_all(path_of(data_) / "Palomir");
    }

    // The settings of a start whose runtime folder is `runtime`.
    std::vector<std::string> settings(const fs::path& runtime) const {
        return {"XDG_CONFIG_HOME=" + path_of(config_).string(),
                "XDG_DATA_HOME=" + path_of(data_).string(),
                "XDG_CACHE_HOME=" + path_of(cache_).string(),
                "XDG_RUNTIME_DIR=" + runtime.string()};
    }

  private:
    const bool large_;
    QTemporaryDir config_;
    QTemporaryDir data_;
    QTemporaryDir cache_;
};

// Both benchmarks of the large library start on the same copy.
UserFolders& largeLibrary() {
    static UserFolders folders(true);
    return folders;
}

struct Launch {
    double seconds = 0;
    double reportedMilliseconds = 0;
};

// One launch to the probe's line, the process ended afterwards (not timed);
// nothing, with the reason in `error`, when the program did not paint.
std::optional<Launch> launchOnce(const UserFolders& folders, std::string* error) {
    // Every launch has a runtime folder of its own (QTemporaryDir makes it
    // 0700): an ended launch leaves its sockets behind.
    const QTemporaryDir runtime;
    const QTemporaryDir scratch;
    const fs::path probe = path_of(scratch) / "probe.txt";
    std::vector<std::string> settings = folders.settings(path_of(runtime));
    settings.insert(settings.end(), {"QT_QPA_PLATFORM=offscreen",
                                     "PALOMIR_LAUNCH_PROBE=" + probe.string(), "PALOMIR_CONFIG"});
    const auto program =
        LaunchedProgram::start({PALOMIR_PROGRAM}, settings, path_of(scratch), error);
    if (program == nullptr) return std::nullopt;
    const std::optional<std::string> line = program->waitForLine(probe, "painted ", 120s);
    const auto painted = std::chrono::steady_clock::now();
    if (!line) {
        const std::optional<int> ended = program->ended();
        *error =
            "the program did not paint its library (" +
            (ended ? LaunchedProgram::describe(*ended) : std::string("still running after 120 s")) +
            "): " + program->errors();
        return std::nullopt;
    }
    program->end();
    Launch launch;
    launch.seconds = std::chrono::duration<double>(painted - program->started()).count();
    launch.reportedMilliseconds = std::atof(line->c_str() + std::string_view("painted ").size());
    return launch;
}

// Backend::start to ready in this process, over the same folders; nothing when it failed.
std::optional<double> backendStartOnce(const UserFolders& folders) {
    application();
    const QTemporaryDir runtime;
    for (const std::string& setting : folders.settings(path_of(runtime))) {
        const std::size_t equals = setting.find('=');
        setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
    }
    const auto started = std::chrono::steady_clock::now();
    client::Backend backend(client::linkedBackend(),
                            QUrl::fromLocalFile(QStringLiteral(PALOMIR_KERNELS_PATH)),
                            std::nullopt);
    client::TaskScope scope;
    scope.start(backend.start());
    while (backend.state().kind == client::Backend::State::Kind::starting) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    const bool ready = backend.state().kind == client::Backend::State::Kind::ready;
    backend.stop();
    if (!ready) return std::nullopt;
    return seconds;
}

void runLaunches(benchmark::State& state, UserFolders& folders) {
    if (!fs::exists(PALOMIR_PROGRAM)) {
        state.SkipWithError("the program is not built: " PALOMIR_PROGRAM);
        return;
    }
    std::vector<double> milliseconds;
    std::vector<double> reported;
    for (auto _ : state) {
        std::string error;
        const std::optional<Launch> launch = launchOnce(folders, &error);
        folders.renew();
        if (!launch) {
            state.SkipWithError(error.c_str());
            break;
        }
        state.SetIterationTime(launch->seconds);
        milliseconds.push_back(launch->seconds * 1000);
        reported.push_back(launch->reportedMilliseconds);
    }
    state.counters["median_ms"] = median(milliseconds);
    state.counters["painted_ms"] = median(reported);
}

void runBackendStarts(benchmark::State& state, UserFolders& folders) {
    std::vector<double> milliseconds;
    for (auto _ : state) {
        const std::optional<double> seconds = backendStartOnce(folders);
        folders.renew();
        if (!seconds) {
            state.SkipWithError("the backend did not start");
            break;
        }
        state.SetIterationTime(*seconds);
        milliseconds.push_back(*seconds * 1000);
    }
    state.counters["median_ms"] = median(milliseconds);
}

void BM_LaunchLargeLibrary(benchmark::State& state) { runLaunches(state, largeLibrary()); }
void BM_BackendStartLargeLibrary(benchmark::State& state) {
    runBackendStarts(state, largeLibrary());
}
void BM_LaunchFresh(benchmark::State& state) {
    UserFolders folders(false);
    runLaunches(state, folders);
}
void BM_BackendStartFresh(benchmark::State& state) {
    UserFolders folders(false);
    runBackendStarts(state, folders);
}
BENCHMARK(BM_LaunchLargeLibrary)
    ->UseManualTime()
    ->Iterations(kLaunches)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackendStartLargeLibrary)
    ->UseManualTime()
    ->Iterations(kLaunches)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LaunchFresh)->UseManualTime()->Iterations(kLaunches)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackendStartFresh)
    ->UseManualTime()
    ->Iterations(kLaunches)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace palomir::bench
