// The application model's start() to ready, with every sub-model made and the
// library's first page loaded, against Backend::start alone in the same run:
// on the 100 000-photo library of the catalog benchmarks placed as the
// default catalog, and on a fresh catalog. Every iteration has its own model
// and backend; stopping them is not timed. The difference is the model's share
// of the time to a usable library (aim for the whole program: 1.5 s on the
// large library).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "../../catalog/library_catalog.hpp"
#include "palomir/client/backend.hpp"
#include "palomir/client/linked_backend.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/task.hpp"
#include "palomir/settings/relaunch.hpp"
#include "palomir/shell/app_model.hpp"

namespace palomir::shell {
namespace {

void application() {
    if (QCoreApplication::instance() != nullptr) return;
    static int argc = 1;
    static char name[] = "palomir_app_start_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
}

void spin(const std::function<bool()>& done) {
    while (!done()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

QUrl kernelLibrary() { return QUrl::fromLocalFile(QStringLiteral(PALOMIR_KERNELS_PATH)); }

// Private data, cache and runtime folders; with `large`, the data folder's
// default catalog is a copy of the 100 000-photo library.
class PrivateFolders {
  public:
    // The large library is copied once per benchmark (about 850 MB of scratch,
    // gone with the folder).
    explicit PrivateFolders(bool large) : large_(large) {
        setenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit().constData(), 1);
        setenv("XDG_CACHE_HOME", cache_.path().toLocal8Bit().constData(), 1);
        setenv("XDG_DATA_HOME", data_.path().toLocal8Bit().constData(), 1);
        if (large_) {
            const std::filesystem::path source =
                bench::library_catalog_package(PALOMIR_BENCH_WORK_DIR);
            const std::filesystem::path target = std::filesystem::path(data_.path().toStdString()) /
                                                 "Palomir" / "Catalogs" / "Library.palomircatalog";
            std::filesystem::create_directories(target.parent_path());
            std::filesystem::copy(source, target, std::filesystem::copy_options::recursive);
        }
    }
    // A fresh catalog for the next start: the data folder emptied.
    void renew() {
        if (large_) return;
        std::filesystem::remove_all(std::filesystem::path(data_.path().toStdString()) / "Palomir");
    }

  private:
    const bool large_;
    QTemporaryDir runtime_;
    QTemporaryDir cache_;
    QTemporaryDir data_;
};

class NoLaunch final : public settings::Launcher {
  public:
    bool startDetached(const QString&, const QStringList&) override { return false; }
    void quit() override {}
};

client::Task<> finish(client::Task<> task, bool* done) {
    co_await std::move(task);
    *done = true;
}

// One model from creation to a loaded first page; false when it failed.
bool startModel(benchmark::State& timing) {
    client::MemoryPreferenceStore preferences;
    client::SystemClock clock;
    NoLaunch launcher;
    auto backend =
        std::make_unique<client::Backend>(client::linkedBackend(), kernelLibrary(), std::nullopt);
    AppModel model(AppModel::Surroundings(
        preferences, client::AppConfig(), std::move(backend), clock, launcher,
        [] { return std::make_unique<library::MemoryPressureSignal>(); }));
    client::TaskScope scope;
    bool done = false;
    scope.start(finish(model.start(), &done));
    spin([&] { return done; });
    bool ready = model.library() != nullptr;
    if (ready) spin([&] { return !model.library()->pages().isLoading(); });
    timing.PauseTiming();
    // A usable library: the first page is there when the catalog has photos.
    if (ready && model.library()->pages().total() > 0 && model.library()->pages().photos().empty())
        ready = false;
    if (ready) timing.counters["photos"] = static_cast<double>(model.library()->pages().total());
    scope.cancelAll();
    model.backend().stop();
    return ready;
}

bool startBackend(benchmark::State& timing) {
    client::Backend backend(client::linkedBackend(), kernelLibrary(), std::nullopt);
    client::TaskScope scope;
    scope.start(backend.start());
    spin([&] { return backend.state().kind != client::Backend::State::Kind::starting; });
    timing.PauseTiming();
    const bool ready = backend.state().kind == client::Backend::State::Kind::ready;
    backend.stop();
    return ready;
}

void run(benchmark::State& state, bool large, bool (*start)(benchmark::State&)) {
    application();
    PrivateFolders folders(large);
    for (auto _ : state) {
        const bool ready = start(state);
        folders.renew();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        if (!ready) {
            state.SkipWithError("the start failed");
            break;
        }
    }
}

void BM_AppModelStartLargeLibrary(benchmark::State& state) { run(state, true, startModel); }
void BM_BackendStartLargeLibrary(benchmark::State& state) { run(state, true, startBackend); }
void BM_AppModelStartFresh(benchmark::State& state) { run(state, false, startModel); }
void BM_BackendStartFresh(benchmark::State& state) { run(state, false, startBackend); }
BENCHMARK(BM_AppModelStartLargeLibrary)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackendStartLargeLibrary)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AppModelStartFresh)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackendStartFresh)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace palomir::shell
