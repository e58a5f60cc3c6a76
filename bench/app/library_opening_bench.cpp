// Opening 2 000 photo files of one folder through the library model over the
// real backend (the import followed to its end, its items read, then one
// lookup of the catalog's photo per file), against the same work as bare
// calls in the same run: the import started and its end awaited from the
// event stream, then 2 000 QueryVersions one after another. Every opening
// goes into a fresh catalog; the benchmark's own time includes making and
// closing them, the counters time the openings alone. Aim: the model's own
// work beyond those calls (own_percent) within 10 % of them.

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QImage>
#include <QTemporaryDir>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_bench_support.hpp"
#include "palomir/client/backend.hpp"
#include "palomir/client/linked_backend.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/task.hpp"
#include "palomir/library/library_model.hpp"

namespace palomir::library {
namespace {

constexpr int kFiles = 2000;

using bench::ensureApplication;

void spin(const std::function<bool()>& done) {
    bench::processEventsUntil(done, QEventLoop::WaitForMoreEvents, 50);
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// 2 000 small JPEGs of distinct content in one folder, made once.
const QString& photoFolder() {
    static QTemporaryDir folder;
    static const bool made = [] {
        for (int i = 0; i < kFiles; ++i) {
            // The number's bits as black and white blocks, which no JPEG
            // quantisation can make equal.
            QImage image(64, 48, QImage::Format_RGB32);
            image.fill(qRgb(128, 128, 128));
            for (int bit = 0; bit < 12; ++bit) {
                const QRgb block = (i >> bit) & 1 ? qRgb(255, 255, 255) : qRgb(0, 0, 0);
                for (int y = 0; y < 8; ++y) {
                    for (int x = 0; x < 8; ++x)
                        image.setPixel(bit % 8 * 8 + x, bit / 8 * 8 + y, block);
                }
            }
            if (!image.save(QDir(folder.path())
                                .filePath(QStringLiteral("%1.jpg").arg(i, 4, 10, QLatin1Char('0'))),
                            "JPEG", 90)) {
                return false;
            }
        }
        return true;
    }();
    static const QString path = made ? folder.path() : QString();
    return path;
}

std::vector<QUrl> photoFiles() {
    std::vector<QUrl> files;
    files.reserve(kFiles);
    for (int i = 0; i < kFiles; ++i) {
        files.push_back(QUrl::fromLocalFile(
            QDir(photoFolder())
                .filePath(QStringLiteral("%1.jpg").arg(i, 4, 10, QLatin1Char('0')))));
    }
    return files;
}

// A started backend over a fresh, empty catalog in private folders ($HOME
// stays), stopped when it goes.
class FreshLibrary {
  public:
    FreshLibrary() {
        setenv("XDG_RUNTIME_DIR", runtime_.path().toLocal8Bit().constData(), 1);
        setenv("XDG_CACHE_HOME", cache_.path().toLocal8Bit().constData(), 1);
        setenv("XDG_DATA_HOME", data_.path().toLocal8Bit().constData(), 1);
        backend_ = std::make_unique<client::Backend>(
            client::linkedBackend(), QUrl::fromLocalFile(QStringLiteral(PALOMIR_KERNELS_PATH)),
            std::nullopt);
        scope_.start(backend_->start());
        spin([&] { return backend_->state().kind != client::Backend::State::Kind::starting; });
        ready_ = backend_->state().kind == client::Backend::State::Kind::ready;
    }
    ~FreshLibrary() {
        backend_->stop();
        scope_.cancelAll();
        for (int i = 0; i < 100; ++i) QCoreApplication::processEvents();
    }

    bool ready() const { return ready_; }
    client::Backend& backend() { return *backend_; }

  private:
    QTemporaryDir runtime_;
    QTemporaryDir cache_;
    QTemporaryDir data_;
    std::unique_ptr<client::Backend> backend_;
    bool ready_ = false;
    client::TaskScope scope_;
};

template <typename T>
client::Task<> keep(client::Task<T> task, std::optional<T>* into) {
    T value = co_await std::move(task);
    into->emplace(std::move(value));
}

// The import's end from the event stream, as the model learns it.
client::Task<> importEnded(client::Stream<palomir::v1::Event> events, std::string job,
                           bool* ended) {
    for (;;) {
        client::Result<std::optional<palomir::v1::Event>> next = co_await events.next();
        if (!next.ok() || !next.value()) co_return;
        const palomir::v1::Event& event = *next.value();
        if (!event.has_job_updated() || event.job_updated().job().job_id() != job) continue;
        const palomir::v1::JobState jobState = event.job_updated().job().state();
        if (jobState == palomir::v1::JOB_STATE_QUEUED || jobState == palomir::v1::JOB_STATE_RUNNING)
            continue;
        *ended = true;
        co_return;
    }
}

client::Task<> bareOpening(std::shared_ptr<client::PalomirHost> host,
                           client::Stream<palomir::v1::Event> events, std::vector<QUrl> files,
                           QUrl folder, double* importMs, double* queriesMs, int* found,
                           bool* done) {
    const auto start = std::chrono::steady_clock::now();
    const client::CatalogServiceClient catalog(host);
    palomir::v1::StartImportRequest import;
    import.set_folder(folder.toLocalFile().toStdString());
    for (const QUrl& file : files) import.add_files(file.toLocalFile().toStdString());
    import.set_pair_raw_and_jpeg(true);
    import.set_actor(palomir::v1::ACTOR_USER);
    client::Result<palomir::v1::StartImportResponse> started = co_await catalog.startImport(import);
    if (!started.ok()) {
        *done = true;
        co_return;
    }
    bool ended = false;
    co_await importEnded(std::move(events), started->job_id(), &ended);
    *importMs = millisecondsSince(start);
    const auto queries = std::chrono::steady_clock::now();
    for (const QUrl& file : files) {
        palomir::v1::QueryVersionsRequest request;
        request.mutable_query()->set_file_path(file.toLocalFile().toStdString());
        request.set_limit(100);
        client::Result<palomir::v1::QueryVersionsResponse> answer =
            co_await catalog.queryVersions(request);
        if (answer.ok() && answer->versions_size() > 0) ++*found;
    }
    *queriesMs = millisecondsSince(queries);
    *done = true;
}

// The model's opening, in a fresh catalog; its time in milliseconds, or
// nothing when not every file opened.
std::optional<double> openThroughModel(const std::vector<QUrl>& files, std::string* failure) {
    FreshLibrary library;
    if (!library.ready()) return std::nullopt;
    client::SystemClock clock;
    client::MemoryPreferenceStore preferences;
    LibraryModel model(library.backend().host(), *library.backend().events(), preferences,
                       QUrl::fromLocalFile(QDir::homePath() + "/nonexistent/Copies"), clock);
    spin([&] { return !model.pages().isLoading(); });
    std::optional<std::vector<OpenedPhoto>> opened;
    client::TaskScope scope;
    const auto start = std::chrono::steady_clock::now();
    scope.start(keep(model.openPhotos(files, QUrl::fromLocalFile(photoFolder())), &opened));
    spin([&] { return opened.has_value(); });
    const double took = millisecondsSince(start);
    if (model.failure()) *failure = model.failure()->message;
    if (opened->size() != files.size()) return std::nullopt;
    return took;
}

// The same as bare calls, in a fresh catalog: the import's and the lookups'
// times, or nothing when not every file was found.
std::optional<std::pair<double, double>> openBare(const std::vector<QUrl>& files) {
    FreshLibrary library;
    if (!library.ready()) return std::nullopt;
    client::Stream<palomir::v1::Event> events = library.backend().events()->events();
    double importMs = 0;
    double queriesMs = 0;
    int found = 0;
    bool done = false;
    client::TaskScope scope;
    scope.start(bareOpening(library.backend().host(), std::move(events), files,
                            QUrl::fromLocalFile(photoFolder()), &importMs, &queriesMs, &found,
                            &done));
    spin([&] { return done; });
    if (found != int(files.size())) return std::nullopt;
    return std::make_pair(importMs, queriesMs);
}

// Each iteration opens the files once through the model and once as bare
// calls, alternating which goes first, so that both meet the same load; the
// counters are means per opening.
void BM_OpenedFiles(benchmark::State& state) {
    ensureApplication();
    if (photoFolder().isEmpty()) {
        state.SkipWithError("the photos could not be written");
        return;
    }
    const std::vector<QUrl> files = photoFiles();
    double modelSum = 0;
    double importSum = 0;
    double queriesSum = 0;
    bool modelFirst = true;
    for (auto _ : state) {
        std::string failure;
        std::optional<double> model;
        std::optional<std::pair<double, double>> bare;
        if (modelFirst) model = openThroughModel(files, &failure);
        bare = openBare(files);
        if (!modelFirst) model = openThroughModel(files, &failure);
        modelFirst = !modelFirst;
        if (!model || !bare) {
            state.SkipWithError(("not every file opened " + failure).c_str());
            break;
        }
        modelSum += *model;
        importSum += bare->first;
        queriesSum += bare->second;
    }
    const double n = double(state.iterations());
    state.counters["model_ms"] = modelSum / n;
    state.counters["bare_ms"] = (importSum + queriesSum) / n;
    state.counters["import_ms"] = importSum / n;
    state.counters["queries_ms"] = queriesSum / n;
    state.counters["own_percent"] =
        100.0 * (modelSum - importSum - queriesSum) / (importSum + queriesSum);
}
BENCHMARK(BM_OpenedFiles)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(8);

}  // namespace
}  // namespace palomir::library
