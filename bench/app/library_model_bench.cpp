// The library model on the 100 000-photo library of the catalog benchmarks
// (made once in the build folder), opened by the real backend, each against
// the same calls through the typed client alone in the same run:
// - start: a host, OpenCatalog, then the model until its first page, count and
//   sources are applied; aim ≤ 1.5 s (the start aim). The baseline sends
//   OpenCatalog, then the page, the count and the six source calls at once.
// - paging through all 250 pages of 400: each page from loadMoreIfNeeded to
//   applied, against the same QueryVersions with the same cursors; aim for
//   the model's part (the difference) ≤ 8 ms a page, the same for the first
//   page and the last (about 100 000 loaded).
// - a text filter and a sort change, each to its first page and count
//   (reported, no aim).

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "../catalog/library_catalog.hpp"
#include "app_bench_support.hpp"
#include "palomir/client/linked_backend.hpp"
#include "palomir/client/memory_preference_store.hpp"
#include "palomir/client/palomir_host.hpp"
#include "palomir/client/service_clients.hpp"
#include "palomir/client/task.hpp"
#include "palomir/library/library_model.hpp"

namespace palomir::library {
namespace {

using bench::ensureApplication;

// Runs the Qt event loop in the calling function until done() holds. The predicate is evaluated
// repeatedly, so it must be cheap and free of side effects.
void spin(const std::function<bool()>& done) {
    bench::processEventsUntil(done, QEventLoop::WaitForMoreEvents, 50);
}

// The function-local static makes the package on the first call and hands out the same path
// afterwards. Each benchmark calls this before its loop, so that making the library never falls
// into a measured iteration.
const std::string& package() {
    static const std::string path =
        palomir::bench::library_catalog_package(PALOMIR_BENCH_WORK_DIR).string();
    return path;
}

// Turns a call into something spin() can wait for: the optional stays empty while the call is
// under way and is filled once with its result. An error result fills it too, so a failed call
// ends the wait as well. The optional is written through a plain pointer and must outlive the
// task.
template <typename T>
client::Task<> settle(client::Call<T> call, std::optional<client::Result<T>>* into) {
    client::Result<T> result = co_await std::move(call);
    into->emplace(std::move(result));
}

// A host in private folders with the library open.
class OpenLibrary {
  public:
    // Leaves open_ false on each failure instead of throwing, so that the benchmark can report it.
    // When the host itself cannot be created, host_ and events_ stay null as well.
    OpenLibrary() {
        ensureApplication();
        client::PalomirHostOptions options;
        options.home = QUrl::fromLocalFile(home_.path());
        options.socketDirectory = QUrl::fromLocalFile(sockets_.path());
        auto created = client::PalomirHost::create(client::linkedBackend(), options);
        if (!created.ok()) return;
        host_ = created.value();
        events_ = std::make_unique<client::EventHub>(host_);
        palomir::v1::OpenCatalogRequest request;
        request.set_path(package());
        std::optional<client::Result<palomir::v1::OpenCatalogResponse>> opened;
        scope_.start(settle(client::CatalogServiceClient(host_).openCatalog(request), &opened));
        // The task writes into the local variable opened, so the constructor may not return before
        // it is filled.
        spin([&] { return opened.has_value(); });
        open_ = opened->ok();
    }
    // The event hub stops before the host it was made from is closed. Both checks are needed
    // because the constructor may have returned before either was made.
    ~OpenLibrary() {
        if (events_) events_->stop();
        if (host_) host_->close();
    }

    // Must be checked before events() is used, which dereferences a pointer that is null when no
    // host was created.
    bool open() const { return open_; }
    const std::shared_ptr<client::PalomirHost>& host() const { return host_; }
    client::EventHub& events() { return *events_; }
    client::Clock& clock() { return clock_; }

  private:
    // Declared first and therefore destroyed last: the two folders outlast the hub and this
    // object's hold on the host.
    QTemporaryDir home_;
    QTemporaryDir sockets_;
    std::shared_ptr<client::PalomirHost> host_;
    std::unique_ptr<client::EventHub> events_;
    client::SystemClock clock_;
    bool open_ = false;
    client::TaskScope scope_;
};

// Both conditions are needed, as the page list and the source counts are separate parts of the
// model's state. With an empty catalog the total would stay 0 and the wait would not end, so this
// fits just a library with photos.
bool settled(const LibraryModel& model) {
    return !model.pages().isLoading() && model.sources().total > 0;
}

void BM_LibraryModelStart(benchmark::State& state) {
    ensureApplication();
    (void)package();
    for (auto _ : state) {
        OpenLibrary library;
        // SkipWithError does not leave the loop by itself, hence the break here and in the other
        // benchmarks.
        if (!library.open()) {
            state.SkipWithError("the library did not open");
            break;
        }
        // Declared after library, so the model goes first at the end of the iteration, then the
        // preferences, and last the host, hub and clock that the model was given.
        client::MemoryPreferenceStore preferences;
        LibraryModel model(library.host(), library.events(), preferences,
                           QUrl::fromLocalFile("/nonexistent/Copies"), library.clock());
        spin([&] { return settled(model); });
        state.PauseTiming();
        if (model.pages().total() != palomir::bench::k_library_photos)
            state.SkipWithError("wrong count");
        state.ResumeTiming();
    }
}
// Real time is what counts here: time spent waiting in the event loop would hardly show in this
// thread's CPU time. The iteration count is fixed, so the library does not adjust it to the speed
// of a run.
BENCHMARK(BM_LibraryModelStart)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_LibraryBareStart(benchmark::State& state) {
    ensureApplication();
    (void)package();
    for (auto _ : state) {
        OpenLibrary library;
        if (!library.open()) {
            state.SkipWithError("the library did not open");
            break;
        }
        // Opening the library is part of the timed iteration here as in BM_LibraryModelStart, so
        // the difference between the two is what the model adds to the calls.
        const client::CatalogServiceClient catalog(library.host());
        client::TaskScope scope;
        LibraryFilter filter;
        palomir::v1::QueryVersionsRequest first;
        *first.mutable_query() = filter.query();
        first.set_limit(400);
        palomir::v1::CountVersionsRequest count;
        *count.mutable_query() = filter.query();
        palomir::v1::CountVersionsRequest picked;
        picked.mutable_query()->add_flags(palomir::v1::FLAG_PICKED);
        palomir::v1::CountVersionsRequest missing;
        missing.mutable_query()->set_status(palomir::v1::FILE_STATUS_MISSING);
        std::optional<client::Result<palomir::v1::QueryVersionsResponse>> page;
        // Slot 0 is the count for the default filter, 1 the count for an empty query, 2 the picked
        // versions and 3 the missing files.
        std::optional<client::Result<palomir::v1::CountVersionsResponse>> counts[4];
        std::optional<client::Result<palomir::v1::ListFoldersResponse>> folders;
        std::optional<client::Result<palomir::v1::ListEquipmentResponse>> equipment;
        std::optional<client::Result<palomir::v1::ListTagsResponse>> tags;
        // All eight tasks are started before the first wait, so the calls overlap and the total
        // tends towards the slowest of them rather than their sum.
        scope.start(settle(catalog.queryVersions(first), &page));
        scope.start(settle(catalog.countVersions(count), &counts[0]));
        scope.start(settle(catalog.listFolders(palomir::v1::ListFoldersRequest()), &folders));
        scope.start(settle(catalog.listEquipment(palomir::v1::ListEquipmentRequest()), &equipment));
        scope.start(settle(catalog.listTags(palomir::v1::ListTagsRequest()), &tags));
        scope.start(settle(catalog.countVersions(palomir::v1::CountVersionsRequest()), &counts[1]));
        scope.start(settle(catalog.countVersions(picked), &counts[2]));
        scope.start(settle(catalog.countVersions(missing), &counts[3]));
        // Waits for all eight answers, not just the page: the tasks write into optionals of this
        // iteration, which are destroyed before scope is.
        spin([&] {
            return page && folders && equipment && tags && counts[0] && counts[1] && counts[2] &&
                   counts[3];
        });
    }
}
BENCHMARK(BM_LibraryBareStart)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

// Every page after the first, one after another, each timed from asking to
// applied; the counters give the first, the last (about 100 000 loaded) and
// the mean page in milliseconds.
void report(benchmark::State& state, const std::vector<double>& pages) {
    // front(), back() and the division need at least one page; without one the counters are left
    // out. Counters are assigned, not added up, so with several iterations the last one would win,
    // which is why both paging benchmarks run just one.
    if (pages.empty()) return;
    double sum = 0;
    for (const double page : pages) sum += page;
    // The first entry is the second page of the library, because neither caller records the page
    // that starts the list. For 100 000 photos at 400 a page that leaves 249 of 250 entries, if
    // the cursor is empty after the last full page.
    state.counters["first_ms"] = pages.front();
    state.counters["last_ms"] = pages.back();
    state.counters["mean_ms"] = sum / double(pages.size());
    state.counters["pages"] = double(pages.size());
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

void BM_LibraryModelPaging(benchmark::State& state) {
    ensureApplication();
    (void)package();
    for (auto _ : state) {
        OpenLibrary library;
        if (!library.open()) {
            state.SkipWithError("the library did not open");
            break;
        }
        client::MemoryPreferenceStore preferences;
        LibraryModel model(library.host(), library.events(), preferences,
                           QUrl::fromLocalFile("/nonexistent/Copies"), library.clock());
        // The first page is loaded here, before any page is timed.
        spin([&] { return settled(model); });
        std::vector<double> pages;
        // An empty cursor means that no further page follows.
        while (!model.pages().cursor().empty()) {
            const auto start = std::chrono::steady_clock::now();
            // Asks with the index of the last loaded photo, as scrolling to the end would: 399
            // with 400 loaded, 99 599 with 99 600 loaded.
            model.loadMoreIfNeeded(qsizetype(model.pages().photos().size()) - 1);
            // Relies on isLoadingMore() being true as soon as loadMoreIfNeeded returns; otherwise
            // the wait could end before the page was applied and the time would be too short.
            spin([&] { return !model.pages().isLoadingMore(); });
            pages.push_back(millisecondsSince(start));
        }
        report(state, pages);
        if (model.pages().photos().size() != std::size_t(palomir::bench::k_library_photos)) {
            state.SkipWithError("not every photo loaded");
        }
    }
}
BENCHMARK(BM_LibraryModelPaging)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_LibraryBarePaging(benchmark::State& state) {
    ensureApplication();
    (void)package();
    for (auto _ : state) {
        OpenLibrary library;
        if (!library.open()) {
            state.SkipWithError("the library did not open");
            break;
        }
        const client::CatalogServiceClient catalog(library.host());
        client::TaskScope scope;
        palomir::v1::QueryVersionsRequest request;
        *request.mutable_query() = LibraryFilter().query();
        request.set_limit(400);
        std::vector<double> pages;
        std::size_t loaded = 0;
        // The cursor is empty both before the first request and after the last page. This flag
        // tells the two apart, so that the loop starts at all.
        bool first = true;
        while (first || !request.cursor().empty()) {
            const auto start = std::chrono::steady_clock::now();
            std::optional<client::Result<palomir::v1::QueryVersionsResponse>> page;
            scope.start(settle(catalog.queryVersions(request), &page));
            spin([&] { return page.has_value(); });
            if (!page->ok()) {
                state.SkipWithError("a page failed");
                break;
            }
            // The first page is fetched but not recorded, which keeps the entries comparable with
            // those of BM_LibraryModelPaging.
            if (!first) pages.push_back(millisecondsSince(start));
            first = false;
            loaded += std::size_t(page->value().versions_size());
            // Only the cursor changes from page to page; query and limit stay in the request, so
            // each answer continues the same list.
            request.set_cursor(page->value().next_cursor());
        }
        report(state, pages);
        if (loaded != std::size_t(palomir::bench::k_library_photos))
            state.SkipWithError("not every photo came");
    }
}
BENCHMARK(BM_LibraryBarePaging)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// A text filter, then a sort change, each from the set to its first page and
// count applied (reported; no aim), against the same page and count alone.
void BM_LibraryModelTextAndSort(benchmark::State& state) {
    ensureApplication();
    (void)package();
    // Library and model are made once outside the loop, so the changes are measured on a model
    // that is already loaded.
    OpenLibrary library;
    if (!library.open()) {
        state.SkipWithError("the library did not open");
        return;
    }
    client::MemoryPreferenceStore preferences;
    LibraryModel model(library.host(), library.events(), preferences,
                       QUrl::fromLocalFile("/nonexistent/Copies"), library.clock());
    spin([&] { return settled(model); });
    double textMs = 0;
    double sortMs = 0;
    for (auto _ : state) {
        LibraryFilter text = model.filter();
        // Alternates between the text and none, so each call really changes the filter. The four
        // iterations set it twice and clear it twice, and text_ms is the mean over both
        // directions.
        text.text = text.text.isEmpty() ? QStringLiteral("NIKON") : QString();
        auto start = std::chrono::steady_clock::now();
        model.setFilter(text);
        spin([&] { return !model.pages().isLoading(); });
        textMs += millisecondsSince(start);
        LibraryFilter sorted = model.filter();
        // Switches to the other of the two orders while the text just set stays in force, so the
        // sort is measured on the filtered list in the first and third iterations and on the whole
        // library in the others.
        sorted.sort =
            sorted.sort == LibrarySort::fileName ? LibrarySort::captureTime : LibrarySort::fileName;
        start = std::chrono::steady_clock::now();
        model.setFilter(sorted);
        // As with paging, this depends on setFilter having marked the pages as loading before it
        // returns.
        spin([&] { return !model.pages().isLoading(); });
        sortMs += millisecondsSince(start);
    }
    state.counters["text_ms"] = textMs / double(state.iterations());
    state.counters["sort_ms"] = sortMs / double(state.iterations());
    state.counters["text_total"] = double(model.pages().total());
}
BENCHMARK(BM_LibraryModelTextAndSort)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(4);

void BM_LibraryBareTextAndSort(benchmark::State& state) {
    ensureApplication();
    (void)package();
    OpenLibrary library;
    if (!library.open()) {
        state.SkipWithError("the library did not open");
        return;
    }
    const client::CatalogServiceClient catalog(library.host());
    client::TaskScope scope;
    LibraryFilter filter;
    double textMs = 0;
    double sortMs = 0;
    // Returns the time until both answers are there, so the slower one decides: a page after 30 ms
    // and a count after 50 ms give about 50 ms. The requests are built before the clock starts.
    const auto firstPage = [&](const LibraryFilter& of) {
        palomir::v1::QueryVersionsRequest page;
        *page.mutable_query() = of.query();
        page.set_limit(400);
        palomir::v1::CountVersionsRequest count;
        *count.mutable_query() = of.query();
        std::optional<client::Result<palomir::v1::QueryVersionsResponse>> listed;
        std::optional<client::Result<palomir::v1::CountVersionsResponse>> counted;
        const auto start = std::chrono::steady_clock::now();
        scope.start(settle(catalog.countVersions(count), &counted));
        scope.start(settle(catalog.queryVersions(page), &listed));
        // Both must have arrived before the lambda returns, since the tasks hold pointers to its
        // local variables.
        spin([&] { return listed.has_value() && counted.has_value(); });
        return millisecondsSince(start);
    };
    for (auto _ : state) {
        // The same alternation of text and sort as in BM_LibraryModelTextAndSort, so that the
        // counters of the two can be compared one to one.
        filter.text = filter.text.isEmpty() ? QStringLiteral("NIKON") : QString();
        textMs += firstPage(filter);
        filter.sort =
            filter.sort == LibrarySort::fileName ? LibrarySort::captureTime : LibrarySort::fileName;
        sortMs += firstPage(filter);
    }
    state.counters["text_ms"] = textMs / double(state.iterations());
    state.counters["sort_ms"] = sortMs / double(state.iterations());
}
BENCHMARK(BM_LibraryBareTextAndSort)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(4);

}  // namespace
}  // namespace palomir::library
