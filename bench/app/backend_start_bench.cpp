// Backend::start to ready (the application's folders, palomir_host_create, the
// event hub's Subscribe and OpenCatalog awaited on the GUI thread) against
// palomir_host_create plus a bare OpenCatalog call through the C interface, on
// a fresh and on an existing catalog, in the same run. Every iteration has its
// own host; closing it is not timed. The difference is what the Backend adds
// to the program's start.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

#include "palomir/client/app_directories.hpp"
#include "palomir/client/backend.hpp"
#include "palomir/client/linked_backend.hpp"
#include "palomir/client/task.hpp"
#include "palomir/v1/catalog_service.pb.h"

namespace palomir::client {
namespace {

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "palomir_app_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication instance(argc, argv);
    return instance;
}

// Private data, cache and runtime folders for one benchmark; $HOME stays.
class PrivateFolders {
  public:
    PrivateFolders() {
        setenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit().constData(), 1);
        setenv("XDG_CACHE_HOME", cache_.path().toLocal8Bit().constData(), 1);
        freshData();
    }
    // A new, empty data folder: the next start creates the catalog.
    void freshData() {
        data_ = std::make_unique<QTemporaryDir>();
        setenv("XDG_DATA_HOME", data_->path().toLocal8Bit().constData(), 1);
    }

  private:
    QTemporaryDir runtime_;
    QTemporaryDir cache_;
    std::unique_ptr<QTemporaryDir> data_;
};

QUrl kernelLibrary() { return QUrl::fromLocalFile(QStringLiteral(PALOMIR_KERNELS_PATH)); }

// One Backend from construction to ready; false when it failed. The timing
// (when given) pauses before the backend stops.
bool startBackend(benchmark::State* timing) {
    Backend backend(linkedBackend(), kernelLibrary(), std::nullopt);
    TaskScope scope;
    scope.start(backend.start());
    while (backend.state().kind == Backend::State::Kind::starting)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (timing) timing->PauseTiming();
    const bool ready = backend.state().kind == Backend::State::Kind::ready;
    backend.stop();
    return ready;
}

void runBackendStart(benchmark::State& state, bool fresh) {
    application();
    PrivateFolders folders;
    if (!fresh && !startBackend(nullptr)) {
        state.SkipWithError("the catalog could not be made");
        return;
    }
    for (auto _ : state) {
        const bool ready = startBackend(&state);
        if (fresh) folders.freshData();
        state.ResumeTiming();
        if (!ready) {
            state.SkipWithError("the backend did not start");
            break;
        }
    }
}

void BM_BackendStartFresh(benchmark::State& state) { runBackendStart(state, true); }
void BM_BackendStartExisting(benchmark::State& state) { runBackendStart(state, false); }
BENCHMARK(BM_BackendStartFresh)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BackendStartExisting)->UseRealTime()->Unit(benchmark::kMillisecond);

struct Answer {
    std::mutex mutex;
    std::condition_variable changed;
    bool done = false;
    std::int32_t status = -1;
};

// palomir_host_create with the options the Backend gives, then OpenCatalog
// with create set, waited for on this thread; false when either failed.
bool openBare(benchmark::State* timing) {
    const BackendFunctions& backend = linkedBackend();
    Result<AppDirectories, FolderFailure> directories = AppDirectories::make();
    if (!directories.ok()) {
        if (timing) timing->PauseTiming();
        return false;
    }
    const std::string kernels = kernelLibrary().toLocalFile().toStdString();
    const std::string home = directories.value().home.toLocalFile().toStdString();
    const std::string sockets = directories.value().sockets.toLocalFile().toStdString();
    palomir_host_options options{};
    options.kernel_library = kernels.c_str();
    options.home = home.c_str();
    options.socket_directory = sockets.c_str();
    std::uint8_t* error = nullptr;
    std::size_t errorLength = 0;
    palomir_host* host = backend.hostCreate(&options, &error, &errorLength);
    if (host == nullptr) {
        if (timing) timing->PauseTiming();
        backend.free(error);
        return false;
    }
    palomir::v1::OpenCatalogRequest request;
    request.set_path(directories.value().catalog.toLocalFile().toStdString());
    request.set_create(true);
    const std::string bytes = request.SerializeAsString();
    Answer answer;
    backend.call(
        host, "palomir.v1.CatalogService/OpenCatalog",
        reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(),
        [](void* user, std::uint64_t, std::int32_t status, const std::uint8_t*, std::size_t) {
            auto& answer = *static_cast<Answer*>(user);
            std::lock_guard lock(answer.mutex);
            answer.done = true;
            answer.status = status;
            answer.changed.notify_one();
        },
        &answer);
    {
        std::unique_lock lock(answer.mutex);
        answer.changed.wait(lock, [&] { return answer.done; });
    }
    if (timing) timing->PauseTiming();
    backend.hostDestroy(host);
    return answer.status == 0;
}

void runBareOpen(benchmark::State& state, bool fresh) {
    application();
    PrivateFolders folders;
    if (!fresh && !openBare(nullptr)) {
        state.SkipWithError("the catalog could not be made");
        return;
    }
    for (auto _ : state) {
        const bool opened = openBare(&state);
        if (fresh) folders.freshData();
        state.ResumeTiming();
        if (!opened) {
            state.SkipWithError("the catalog did not open");
            break;
        }
    }
}

void BM_BareOpenFresh(benchmark::State& state) { runBareOpen(state, true); }
void BM_BareOpenExisting(benchmark::State& state) { runBareOpen(state, false); }
BENCHMARK(BM_BareOpenFresh)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareOpenExisting)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace palomir::client
