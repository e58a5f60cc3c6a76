// The thumbnail store as the photo grid uses it, over the real library with
// 500 small JPEGs imported once into a private catalog:
// - hits: one scroll step of 60 cells asking for cached thumbnails from the
//   GUI thread, each a task awaited to its end (10 000 requests over 500
//   cached versions in all), aim ≤ 1 ms a step;
// - misses: 400 distinct thumbnails through a new store (GetThumbnail and the
//   decoding) against the same 400 GetThumbnail calls through the typed client
//   alone, all asked at once, in the same run; aim: the store within 10 % of
//   the bare calls. The bare calls with the same decoding on Qt's global
//   thread pool (a general pool, which wakes its longest-idle thread for each
//   job) show what the decoding costs done that way. The three are also
//   run in turns within one benchmark, for ratios of the same moments.
// Before timing, every photo's render is made and stored by the backend, so
// the timed calls answer from its cache and start no renders.

#include <benchmark/benchmark.h>

#include <QColor>
#include <QCoreApplication>
#include <QEventLoop>
#include <QImage>
#include <QObject>
#include <QTemporaryDir>
#include <QThreadPool>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app_bench_support.hpp"
#include "palomir/client/backend.hpp"
#include "palomir/client/linked_backend.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/task.hpp"
#include "palomir/library/thumbnail_store.hpp"
#include "palomir/style/display_p3_to_srgb.hpp"
#include "palomir/v1/event.pb.h"

namespace palomir::library {
namespace {

constexpr int kPhotos = 500;
constexpr int kMisses = 400;
constexpr int kStepCells = 60;
constexpr std::uint32_t kCell = 200;

using bench::ensureApplication;

void runUntil(const std::function<bool()>& done,
              std::chrono::seconds limit = std::chrono::seconds(300)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
}

client::Task<> collect(client::Stream<palomir::v1::Event>* stream,
                       std::set<std::string>* rendered) {
    for (;;) {
        client::Result<std::optional<palomir::v1::Event>> next = co_await stream->next();
        if (!next.ok() || !next.value()) co_return;
        if (next.value()->has_thumbnail_ready())
            rendered->insert(next.value()->thumbnail_ready().version_id());
    }
}

template <typename T>
client::Task<> settle(client::Call<T> call, std::optional<client::Result<T>>* into) {
    client::Result<T> result = co_await std::move(call);
    into->emplace(std::move(result));
}

client::Task<> bareCall(client::CatalogServiceClient catalog, std::string version, int* left,
                        int* failed) {
    palomir::v1::GetThumbnailRequest request;
    request.set_version_id(version);
    request.set_long_edge(kCell);
    client::Result<palomir::v1::GetThumbnailResponse> answer =
        co_await catalog.getThumbnail(request);
    if (!answer.ok()) ++*failed;
    --*left;
}

client::Task<> bareCallAndDecoding(client::CatalogServiceClient catalog, std::string version,
                                   QObject* context, int* left, int* failed) {
    palomir::v1::GetThumbnailRequest request;
    request.set_version_id(version);
    request.set_long_edge(kCell);
    client::Result<palomir::v1::GetThumbnailResponse> answer =
        co_await catalog.getThumbnail(request);
    if (!answer.ok()) {
        ++*failed;
        --*left;
        co_return;
    }
    auto bytes = std::make_shared<const std::string>(std::move(*answer->mutable_image()));
    QThreadPool::globalInstance()->start([bytes, context, left, failed] {
        const bool decoded = ThumbnailStore::decode(*bytes, false).has_value();
        QMetaObject::invokeMethod(
            context,
            [decoded, left, failed] {
                if (!decoded) ++*failed;
                --*left;
            },
            Qt::QueuedConnection);
    });
}

client::Task<> storeCall(ThumbnailStore* store, std::string version,
                         std::shared_ptr<client::PalomirHost> host, int* left, int* failed) {
    ThumbnailResult result = co_await store->thumbnail(std::move(version), kCell, std::move(host));
    if (!result.ok()) ++*failed;
    --*left;
}

// A private library of small JPEGs, imported once, each photo's render stored.
class Library {
  public:
    static Library& shared() {
        static Library library;
        return library;
    }

    ~Library() {
        if (backend_) backend_->stop();
        scope_.cancelAll();
        QCoreApplication::processEvents();
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    bool ready() const { return versions.size() == kPhotos; }
    const std::shared_ptr<client::PalomirHost>& host() const { return backend_->host(); }

    std::vector<std::string> versions;

  private:
    Library() {
        ensureApplication();
        for (const char* variable : {"XDG_RUNTIME_DIR", "XDG_CACHE_HOME", "XDG_DATA_HOME"}) {
            folders_.push_back(std::make_unique<QTemporaryDir>());
            setenv(variable, folders_.back()->path().toLocal8Bit().constData(), 1);
        }
        backend_ = std::make_unique<client::Backend>(
            client::linkedBackend(), QUrl::fromLocalFile(QStringLiteral(PALOMIR_KERNELS_PATH)),
            std::nullopt);
        scope_.start(backend_->start());
        runUntil([&] { return backend_->state().kind != client::Backend::State::Kind::starting; });
        if (backend_->state().kind != client::Backend::State::Kind::ready) return;
        stream_.emplace(backend_->events()->events());
        scope_.start(collect(&*stream_, &rendered_));

        palomir::v1::StartImportRequest import;
        import.set_folder(photos_.path().toStdString());
        import.set_include_subfolders(true);
        import.set_actor(palomir::v1::ACTOR_USER);
        for (int i = 0; i < kPhotos; ++i) {
            QImage image(320, 213, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(i * 7 % 360, 120, 60 + i % 150));
            image.save(photos_.filePath(QStringLiteral("%1.jpg").arg(i)), "JPEG", 90);
        }
        const client::CatalogServiceClient catalog(host());
        std::optional<client::Result<palomir::v1::StartImportResponse>> started;
        scope_.start(settle(catalog.startImport(import), &started));
        runUntil([&] { return started.has_value(); });
        if (!started->ok()) return;
        // The import is done once every photo counts.
        for (int round = 0; round < 600; ++round) {
            std::optional<client::Result<palomir::v1::CountVersionsResponse>> counted;
            scope_.start(
                settle(catalog.countVersions(palomir::v1::CountVersionsRequest()), &counted));
            runUntil([&] { return counted.has_value(); });
            if (counted->ok() && counted->value().count() == kPhotos) break;
            runUntil([] { return false; }, std::chrono::seconds(1));
        }
        palomir::v1::QueryVersionsRequest query;
        query.set_limit(kPhotos);
        std::optional<client::Result<palomir::v1::QueryVersionsResponse>> listed;
        scope_.start(settle(catalog.queryVersions(query), &listed));
        runUntil([&] { return listed.has_value(); });
        if (!listed->ok()) return;
        std::vector<std::string> ids;
        for (const auto& summary : listed->value().versions()) ids.push_back(summary.version_id());
        // Ask in batches smaller than the backend's outstanding renders until
        // every render is stored.
        for (int round = 0; round < 20 && rendered_.size() < ids.size(); ++round) {
            for (std::size_t start = 0; start < ids.size(); start += 50) {
                int left = 0;
                int failed = 0;
                for (std::size_t i = start; i < std::min(ids.size(), start + 50); ++i) {
                    if (rendered_.count(ids[i]) != 0) continue;
                    ++left;
                    scope_.start(bareCall(catalog, ids[i], &left, &failed));
                }
                runUntil([&] { return left == 0; });
                const std::size_t wanted = std::min(ids.size(), start + 50);
                runUntil(
                    [&] {
                        for (std::size_t i = start; i < wanted; ++i) {
                            if (rendered_.count(ids[i]) == 0) return false;
                        }
                        return true;
                    },
                    std::chrono::seconds(30));
            }
        }
        if (rendered_.size() == ids.size()) versions = std::move(ids);
    }

    std::vector<std::unique_ptr<QTemporaryDir>> folders_;
    QTemporaryDir photos_;
    std::unique_ptr<client::Backend> backend_;
    std::optional<client::Stream<palomir::v1::Event>> stream_;
    std::set<std::string> rendered_;
    client::TaskScope scope_;
};

void BM_ThumbnailStoreHitsOfOneScrollStep(benchmark::State& state) {
    Library& library = Library::shared();
    if (!library.ready()) {
        state.SkipWithError("the library could not be made");
        return;
    }
    ThumbnailStore store;
    client::TaskScope scope;
    int left = 0;
    int failed = 0;
    for (const std::string& version : library.versions) {
        ++left;
        scope.start(storeCall(&store, version, library.host(), &left, &failed));
    }
    runUntil([&] { return left == 0; });
    std::size_t first = 0;
    for (auto _ : state) {
        left = kStepCells;
        for (int cell = 0; cell < kStepCells; ++cell) {
            scope.start(storeCall(&store, library.versions[(first + cell) % kPhotos],
                                  library.host(), &left, &failed));
        }
        while (left > 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        // The grid moves on by one row of six cells.
        first += 6;
    }
    if (failed > 0) state.SkipWithError("a thumbnail failed");
    state.counters["requests"] = double(state.iterations() * kStepCells);
}
// 10 000 requests: 167 steps of 60.
BENCHMARK(BM_ThumbnailStoreHitsOfOneScrollStep)
    ->Iterations(167)
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);

void BM_ThumbnailStoreMisses(benchmark::State& state) {
    Library& library = Library::shared();
    if (!library.ready()) {
        state.SkipWithError("the library could not be made");
        return;
    }
    client::TaskScope scope;
    int failed = 0;
    for (auto _ : state) {
        ThumbnailStore store;
        int left = kMisses;
        for (int i = 0; i < kMisses; ++i) {
            scope.start(storeCall(&store, library.versions[i], library.host(), &left, &failed));
        }
        while (left > 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.PauseTiming();
        runUntil([&] { return scope.size() == 0; });
        state.ResumeTiming();
    }
    if (failed > 0) state.SkipWithError("a thumbnail failed");
}
BENCHMARK(BM_ThumbnailStoreMisses)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ThumbnailBareCalls(benchmark::State& state) {
    Library& library = Library::shared();
    if (!library.ready()) {
        state.SkipWithError("the library could not be made");
        return;
    }
    client::TaskScope scope;
    const client::CatalogServiceClient catalog(library.host());
    int failed = 0;
    for (auto _ : state) {
        int left = kMisses;
        for (int i = 0; i < kMisses; ++i)
            scope.start(bareCall(catalog, library.versions[i], &left, &failed));
        while (left > 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.PauseTiming();
        runUntil([&] { return scope.size() == 0; });
        state.ResumeTiming();
    }
    if (failed > 0) state.SkipWithError("a call failed");
}
BENCHMARK(BM_ThumbnailBareCalls)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ThumbnailBareCallsAndDecoding(benchmark::State& state) {
    Library& library = Library::shared();
    if (!library.ready()) {
        state.SkipWithError("the library could not be made");
        return;
    }
    client::TaskScope scope;
    QObject context;
    const client::CatalogServiceClient catalog(library.host());
    int failed = 0;
    for (auto _ : state) {
        int left = kMisses;
        for (int i = 0; i < kMisses; ++i) {
            scope.start(
                bareCallAndDecoding(catalog, library.versions[i], &context, &left, &failed));
        }
        while (left > 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        state.PauseTiming();
        runUntil([&] { return scope.size() == 0; });
        state.ResumeTiming();
    }
    if (failed > 0) state.SkipWithError("a call or a decoding failed");
}
BENCHMARK(BM_ThumbnailBareCallsAndDecoding)->UseRealTime()->Unit(benchmark::kMillisecond);

// The three ways of asking for the 400 misses in turns within each iteration,
// the order rotating, so that the machine's changing load falls on all of them
// alike. The iteration's time is the store's; the counters are medians over
// the iterations: each way's milliseconds and the store's time over the bare
// calls' (and over the bare calls with the decoding) of the same iteration.
// `load` is the machine's load average over the last minute, at the start.
double medianOf(std::vector<double> values) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double loadAverage() {
    double load = 0;
    if (FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1) load = 0;
        std::fclose(file);
    }
    return load;
}

void BM_ThumbnailStoreMissesInTurnWithBareCalls(benchmark::State& state) {
    Library& library = Library::shared();
    if (!library.ready()) {
        state.SkipWithError("the library could not be made");
        return;
    }
    const double load = loadAverage();
    client::TaskScope scope;
    QObject context;
    const client::CatalogServiceClient catalog(library.host());
    int failed = 0;
    std::vector<double> storeMs, bareMs, decodingMs, overBare, overDecoding;
    std::size_t turn = 0;
    for (auto _ : state) {
        double spent[3] = {0, 0, 0};
        for (std::size_t step = 0; step < 3; ++step) {
            const std::size_t way = (turn + step) % 3;
            ThumbnailStore store;
            int left = kMisses;
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < kMisses; ++i) {
                const std::string& version = library.versions[i];
                if (way == 0)
                    scope.start(storeCall(&store, version, library.host(), &left, &failed));
                if (way == 1) scope.start(bareCall(catalog, version, &left, &failed));
                if (way == 2)
                    scope.start(bareCallAndDecoding(catalog, version, &context, &left, &failed));
            }
            while (left > 0) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            spent[way] =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            runUntil([&] { return scope.size() == 0; });
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
        }
        ++turn;
        state.SetIterationTime(spent[0]);
        storeMs.push_back(spent[0] * 1e3);
        bareMs.push_back(spent[1] * 1e3);
        decodingMs.push_back(spent[2] * 1e3);
        overBare.push_back(spent[0] / spent[1]);
        overDecoding.push_back(spent[0] / spent[2]);
    }
    if (failed > 0) state.SkipWithError("a call or a decoding failed");
    state.counters["store_ms"] = medianOf(storeMs);
    state.counters["bare_ms"] = medianOf(bareMs);
    state.counters["bare_decoding_ms"] = medianOf(decodingMs);
    state.counters["store_over_bare"] = medianOf(overBare);
    state.counters["store_over_bare_decoding"] = medianOf(overDecoding);
    state.counters["load"] = load;
}
BENCHMARK(BM_ThumbnailStoreMissesInTurnWithBareCalls)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// One of those pictures decoded and converted to sRGB, on this thread.
void BM_ThumbnailDecode(benchmark::State& state) {
    Library& library = Library::shared();
    if (!library.ready()) {
        state.SkipWithError("the library could not be made");
        return;
    }
    client::TaskScope scope;
    palomir::v1::GetThumbnailRequest request;
    request.set_version_id(library.versions.front());
    request.set_long_edge(kCell);
    std::optional<client::Result<palomir::v1::GetThumbnailResponse>> answer;
    scope.start(
        settle(client::CatalogServiceClient(library.host()).getThumbnail(request), &answer));
    runUntil([&] { return answer.has_value(); });
    if (!answer->ok()) {
        state.SkipWithError("the call failed");
        return;
    }
    const std::string& bytes = answer->value().image();
    for (auto _ : state) {
        std::optional<Thumbnail> decoded = ThumbnailStore::decode(bytes, true);
        benchmark::DoNotOptimize(decoded);
    }
    state.counters["bytes"] = double(bytes.size());
}
BENCHMARK(BM_ThumbnailDecode)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The Display P3 to sRGB conversion of one 256 × 170 picture of varied
// colours, each way the processor can run it (0 plain, 1 AVX2), on this
// thread; the picture is copied back before each conversion, outside the time.
void BM_ThumbnailColourConversion(benchmark::State& state) {
    const auto path = static_cast<style::PixelPath>(state.range(0));
    if (!style::pixelPathAvailable(path)) {
        state.SkipWithError("this processor cannot run the way");
        return;
    }
    std::vector<QRgb> original(256 * 170);
    for (std::size_t i = 0; i < original.size(); ++i) {
        original[i] = QColor::fromHsv(int(i * 7 % 360), int(i % 256), int(i / 256 * 3 % 256)).rgb();
    }
    std::vector<QRgb> pixels = original;
    for (auto _ : state) {
        state.PauseTiming();
        pixels = original;
        state.ResumeTiming();
        style::convertDisplayP3ToSRgbPixels(pixels.data(), pixels.size(), path);
        benchmark::DoNotOptimize(pixels.data());
    }
    state.counters["ns_per_pixel"] =
        benchmark::Counter(double(original.size()), benchmark::Counter::kIsIterationInvariantRate |
                                                        benchmark::Counter::kInvert);
}
BENCHMARK(BM_ThumbnailColourConversion)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace palomir::library
