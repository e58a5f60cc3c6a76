// The library screen's start on a library of 100 000 sample JPEGs (the photo
// grid benchmark's library, written and imported once and kept in this build
// folder): a fresh process of this program, run with "--screen", starts the
// backend, makes the library model and shows the library screen in a
// 1512 × 945 offscreen window; it is usable once the screen has painted with
// the thumbnails of every cell in view and takes input, when it writes
// "usable <ms since its process start>" to a probe file. A first run fills
// the thumbnail cache and is not counted; then five runs, the median
// reported. Beside it, in the same run, Backend::start plus the first
// QueryVersions page through palomir_call in this process: what the screen
// adds to the backend's start is the difference. Aim: 1.5 s.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "launched_program.hpp"
#include "palomir/client/backend.hpp"
#include "palomir/client/clock.hpp"
#include "palomir/client/linked_backend.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/task.hpp"
#include "palomir/library/library_filter.hpp"
#include "palomir/library/library_model.hpp"
#include "palomir/library/library_view.hpp"
#include "palomir/library/photo_cell.hpp"
#include "palomir/library/photo_grid.hpp"
#include "palomir/style/frame_ticker.hpp"
#include "palomir/style/view_context.hpp"
#include "sample_photos.hpp"

namespace palomir::library {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using palomir::testing::LaunchedProgram;

// Shared by both benchmarks. An odd number makes the median one of the measured runs rather than a
// mean of two.
constexpr int kRuns = 5;

// Takes the size from the environment. atoll yields 0 for text that is not a number, so "5000"
// gives 5000, while "abc", "-3" or an unset variable gives 100 000.
std::int64_t libraryCount() {
    const char* given = std::getenv("PALOMIR_GRID_BENCH_PHOTOS");
    const std::int64_t count = given ? std::atoll(given) : 100'000;
    return count > 0 ? count : 100'000;
}

// The grid benchmark's folders: photos, the backend's data and cache, and a
// marker written once the import completed.
fs::path root() {
    // The count is part of the folder name, so libraries of different sizes lie side by side and a
    // changed count never reuses the wrong one.
    return fs::path(PALOMIR_BENCH_WORK_DIR) / ("grid-library-" + std::to_string(libraryCount()));
}
fs::path photos() { return root() / "photos"; }
fs::path data() { return root() / "data"; }
fs::path cache() { return root() / "cache"; }
fs::path marker() { return root() / "complete"; }

// Returns without a sign when the limit passes, so callers must check their condition again
// afterwards. It polls: without WaitForMoreEvents, processEvents comes back at once when nothing
// is pending. The limit is looked at between rounds, not during one.
void spin(const std::function<bool()>& done, std::chrono::seconds limit = 3600s) {
    const auto until = Clock::now() + limit;
    while (!done() && Clock::now() < until)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Takes a copy, so sorting leaves the caller's order alone. {3, 1, 2} gives 2, {4, 1, 3, 2} gives
// 2.5, and an empty list, as after a failed first run, gives 0.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    if (n == 0) return 0;
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// Milliseconds since this process started, from the start time the kernel
// keeps in /proc/self/stat (clock ticks since boot).
double sinceProcessStart() {
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = stat.readAll();
    // The second field is the program name in parentheses and may itself contain spaces or
    // parentheses, so splitting starts behind the last closing one.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0) return 0;
    // Skipping ") " makes entry 0 the third field of the line, so entry 19 is field 22, the start
    // time.
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    if (fields.size() <= 19) return 0;
    const double ticks = double(fields[19].toULongLong());
    timespec now{};
    ::clock_gettime(CLOCK_BOOTTIME, &now);
    // CLOCK_BOOTTIME counts from boot like the start time, so the two can be subtracted. With 100
    // ticks a second, a start at 12 345 ticks is 123 450 ms; at 124.2 s after boot the process is
    // 750 ms old. The result is no finer than one tick, 10 ms in this example.
    return double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1e6 -
           ticks * 1000.0 / double(::sysconf(_SC_CLK_TCK));
}

// Changes the environment of the whole process, so it must run before startBackend. setenv copies
// its value, so the temporary paths may go at the end of each statement.
void useFolders(const fs::path& runtime) {
    setenv("XDG_DATA_HOME", data().c_str(), 1);
    setenv("XDG_CACHE_HOME", cache().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
}

// Returns null unless the backend became ready, which covers both a failed start and one still
// starting when spin gives up. The start task belongs to the caller's scope.
std::unique_ptr<client::Backend> startBackend(client::TaskScope& scope) {
    auto backend = std::make_unique<client::Backend>(
        client::linkedBackend(), QUrl::fromLocalFile(QStringLiteral(PALOMIR_KERNELS_PATH)),
        std::nullopt);
    scope.start(backend->start());
    spin([&] { return backend->state().kind != client::Backend::State::Kind::starting; });
    if (backend->state().kind != client::Backend::State::Kind::ready) return nullptr;
    return backend;
}

// Fills the optional when the task ends. If the task's own value is an optional, the outer one
// says that it ended and the inner one whether it gave anything.
template <typename T>
client::Task<> keep(client::Task<T> task, std::optional<T>* into) {
    into->emplace(co_await std::move(task));
}

// The counterpart of keep for service calls; the result is stored whether it holds a value or an
// error.
template <typename T>
client::Task<> settle(client::Call<T> call, std::optional<client::Result<T>>* into) {
    into->emplace(co_await std::move(call));
}

// Writes and imports the library once (a few minutes and about 1.3 GB).
bool makeLibrary() {
    // The marker is written last, so a run that was interrupted or failed is taken up again here.
    // Just its existence counts, not the number in it.
    if (fs::exists(marker())) return true;
    fs::create_directories(photos());
    fs::create_directories(data());
    fs::create_directories(cache());
    const std::int64_t count = libraryCount();
    std::fprintf(stderr, "writing %lld sample photos once\n", static_cast<long long>(count));
    for (std::int64_t n = 0; n < count; ++n) {
        // A thousand photos to a folder: n = 12345 becomes F012/P012345.jpg.
        const fs::path folder =
            photos() / QString("F%1").arg(n / 1000, 3, 10, QChar('0')).toStdString();
        if (n % 1000 == 0) fs::create_directories(folder);
        const fs::path file = folder / QString("P%1.jpg").arg(n, 6, 10, QChar('0')).toStdString();
        // Photos from an earlier, unfinished run are kept. The folder is created above this line,
        // so it exists whichever of its photos are still to be written.
        if (fs::exists(file)) continue;
        if (!testing::writeSamplePhoto(file, testing::samplePhoto(n))) return false;
    }
    // Declared before the backend, so the runtime folder is removed after the backend is gone.
    const QTemporaryDir runtime;
    useFolders(runtime.path().toStdString());
    client::TaskScope scope;
    std::unique_ptr<client::Backend> backend = startBackend(scope);
    if (!backend) return false;
    client::SystemClock clock;
    client::MemoryPreferenceStore preferences;
    LibraryModel model(backend->host(), *backend->events(), preferences,
                       QUrl::fromLocalFile(QString::fromStdString((root() / "Copies").string())),
                       clock);
    // Lets the model finish its first load before the import starts.
    spin([&] { return !model.pages().isLoading(); });
    std::fprintf(stderr, "importing the sample photos once\n");
    std::optional<std::optional<QString>> job;
    scope.start(keep(model.imports().startImport(
                         QUrl::fromLocalFile(QString::fromStdString(photos().string())), {}),
                     &job));
    spin([&] { return job.has_value(); });
    // Covers two cases: no answer within the limit, and an answer without a job.
    if (!job || !*job) return false;
    std::optional<std::optional<palomir::v1::Job>> ended;
    scope.start(keep(model.jobOutcomes().outcome(**job), &ended));
    spin([&] { return ended.has_value(); });
    // Without a marker the next call tries the import again, with the photos already on disk.
    if (!ended || !*ended || (**ended).state() != palomir::v1::JOB_STATE_SUCCEEDED) return false;
    QFile done(QString::fromStdString(marker().string()));
    done.open(QIODevice::WriteOnly);
    done.write(QByteArray::number(qlonglong(count)));
    return true;
}

// --- The screen's own process ----------------------------------------------

// Every cell in view shows its thumbnail (and there is at least one).
bool usable(const PhotoGrid& grid) {
    // Without this check the loop below would find nothing missing in a grid that has no cells
    // yet, and the screen would count as usable too early.
    if (grid.cells().empty()) return false;
    const QRectF view(grid.viewport()->rect());
    // The grid may hold cells outside the viewport; those may still lack a thumbnail.
    for (const auto& [id, cell] : grid.cells())
        if (grid.cellRect(cell->index()).intersects(view) && !cell->thumbnail()) return false;
    return true;
}

// The folders come from the environment that screenOnce passes, so useFolders is not called here.
// Exit codes: 2 when the backend did not start, 3 when the thumbnails did not appear, 4 when the
// probe file could not be opened.
int runScreen(const char* probe) {
    // QApplication keeps references to argc and argv, so both are declared before it and live as
    // long as this function.
    int argc = 1;
    char name[] = "palomir_app_library_screen_bench";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    client::TaskScope scope;
    std::unique_ptr<client::Backend> backend = startBackend(scope);
    if (!backend) return 2;
    client::SystemClock clock;
    style::FrameTicker ticker(clock);
    client::MemoryPreferenceStore preferences;
    LibraryModel model(backend->host(), *backend->events(), preferences,
                       QUrl::fromLocalFile(QString::fromStdString((root() / "Copies").string())),
                       clock);
    // Declared after the model, ticker and clock: the window owns the view through the layout and
    // so destroys it before the objects the view refers to.
    QWidget window;
    window.resize(1512, 945);
    style::ViewContext::install(&window)->setGroundAndBackdrop(style::Ground::night,
                                                               style::Backdrop::matching);
    auto* column = new QVBoxLayout(&window);
    column->setContentsMargins(0, 0, 0, 0);
    auto* view = new LibraryView(
        model, [](const QString&) {}, nullptr, ticker, clock);
    column->addWidget(view);
    window.show();
    // Shorter than the 180 s screenOnce waits, which lets this process give up first.
    spin([&] { return usable(*view->grid()); }, 120s);
    if (!usable(*view->grid())) return 3;
    // Painted with those thumbnails, and the event loop free for input.
    window.repaint();
    QCoreApplication::processEvents();
    QFile file(QString::fromLocal8Bit(probe));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) return 4;
    file.write("usable " + QByteArray::number(sinceProcessStart(), 'f', 1) + "\n");
    // Closing writes the line out before exec() starts; the process then stays until it is ended
    // from outside, and the parent would otherwise wait for a line still in the buffer.
    file.close();
    return application.exec();
}

// --- The benchmarks -----------------------------------------------------------

std::string self;

// The same start seen from two sides: milliseconds is taken by the parent, from launching until it
// has seen the probe line, and reported is the age the screen's process wrote itself.
struct Run {
    double milliseconds = 0;
    double reported = 0;
};

std::optional<Run> screenOnce(std::string* error) {
    // Runtime and scratch folders are new for each run, so no old probe line can be read, while
    // data and cache are shared, which lets a run find the thumbnails of the one before.
    const QTemporaryDir runtime;
    const QTemporaryDir scratch;
    const fs::path probe = fs::path(scratch.path().toStdString()) / "probe.txt";
    const std::vector<std::string> settings{
        "XDG_DATA_HOME=" + data().string(), "XDG_CACHE_HOME=" + cache().string(),
        "XDG_RUNTIME_DIR=" + runtime.path().toStdString(), "QT_QPA_PLATFORM=offscreen"};
    const auto program = LaunchedProgram::start({self, "--screen", probe.string()}, settings,
                                                fs::path(scratch.path().toStdString()), error);
    if (!program) return std::nullopt;
    const std::optional<std::string> line = program->waitForLine(probe, "usable ", 180s);
    // Taken right after the wait, so ending the program is not counted.
    const auto at = Clock::now();
    if (!line) {
        *error = "the screen did not become usable: " + program->errors();
        return std::nullopt;
    }
    program->end();
    return Run{std::chrono::duration<double, std::milli>(at - program->started()).count(),
               std::atof(line->c_str() + std::strlen("usable "))};
}

void BM_LibraryScreenStart(benchmark::State& state) {
    if (!makeLibrary()) {
        state.SkipWithError("the library could not be made");
        return;
    }
    std::string error;
    // Fills the thumbnail cache; not counted.
    if (!screenOnce(&error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    std::vector<double> measured;
    std::vector<double> reported;
    for (auto _ : state) {
        const std::optional<Run> run = screenOnce(&error);
        if (!run) {
            state.SkipWithError(error.c_str());
            break;
        }
        // The benchmark library expects seconds: 812.4 ms is passed as 0.8124. Its own time column
        // shows the mean over the runs, hence the separate median counters.
        state.SetIterationTime(run->milliseconds / 1000);
        measured.push_back(run->milliseconds);
        reported.push_back(run->reported);
    }
    state.counters["median_ms"] = median(measured);
    state.counters["usable_ms"] = median(reported);
}

void BM_BackendStartAndFirstPage(benchmark::State& state) {
    if (!makeLibrary()) {
        state.SkipWithError("the library could not be made");
        return;
    }
    std::vector<double> measured;
    for (auto _ : state) {
        const QTemporaryDir runtime;
        // Set anew in each iteration, since the runtime folder of the one before has been removed.
        useFolders(runtime.path().toStdString());
        const auto started = Clock::now();
        // The clock is already running, so constructing the backend counts towards the start.
        client::TaskScope scope;
        std::unique_ptr<client::Backend> backend = startBackend(scope);
        if (!backend) {
            state.SkipWithError("the backend did not start");
            break;
        }
        palomir::v1::QueryVersionsRequest request;
        *request.mutable_query() = LibraryFilter().query();
        // The model's own page size, so that this page is as large as the one the screen asks for.
        request.set_limit(LibraryModel::kPageSize);
        const client::CatalogServiceClient catalog(backend->host());
        std::optional<client::Result<palomir::v1::QueryVersionsResponse>> page;
        scope.start(settle(catalog.queryVersions(request), &page));
        spin([&] { return page.has_value(); });
        const double milliseconds =
            std::chrono::duration<double, std::milli>(Clock::now() - started).count();
        // An empty optional means that the limit passed, an error result that the call failed.
        if (!page || !page->ok()) {
            state.SkipWithError("the first page did not come");
            break;
        }
        // Stopped after the time was taken, and before the runtime folder goes and the next
        // iteration starts another backend on the same data.
        backend->stop();
        state.SetIterationTime(milliseconds / 1000);
        measured.push_back(milliseconds);
    }
    state.counters["median_ms"] = median(measured);
}

// Manual time uses just what SetIterationTime was given, so stopping and cleaning up stay out.
// Benchmarks run in the order of registration, so this one makes the library if need be and the
// next finds it complete.
BENCHMARK(BM_BackendStartAndFirstPage)
    ->UseManualTime()
    ->Iterations(kRuns)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibraryScreenStart)->UseManualTime()->Iterations(kRuns)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace palomir::library

int main(int argc, char** argv) {
    // Decided before anything else, as the screen's process needs its own QApplication and must
    // not run the benchmarks.
    if (argc >= 3 && std::strcmp(argv[1], "--screen") == 0)
        return palomir::library::runScreen(argv[2]);
    // Resolved to a real path here, because /proc/self/exe refers to whichever process opens it.
    palomir::library::self = std::filesystem::canonical("/proc/self/exe").string();
    // Qt sees just the program name, and the benchmark options stay untouched in argv for
    // Initialize. The variable is separate because Qt keeps a reference to it while Initialize
    // changes argc.
    int qtArgc = 1;
    QCoreApplication application(qtArgc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
