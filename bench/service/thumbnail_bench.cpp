// Answering a stored thumbnail: GetThumbnail of a 512-pixel thumbnail that
// the cache holds as a render of the current document, through a host call,
// against the thumbnail cache's own look-up of the same thumbnail on a
// catalog handle of the benchmark's thread.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <string>

#include "../host_thread_time.hpp"
#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/import_folder.hpp"
#include "palomir/catalog/thumbnails.hpp"
#include "palomir/catalog/versions.hpp"
#include "palomir/document/document.hpp"
#include "palomir/document/json.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "palomir/service/host.hpp"
#include "palomir/service/host_state.hpp"
#include "palomir/v1/catalog_service.pb.h"

namespace {

using namespace palomir;
using namespace palomir::service;
namespace fs = std::filesystem;

// For setup failures: the `Served` constructor has no benchmark state to mark as skipped, so the
// run ends here with the reason on standard error.
[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "thumbnail benchmark: %s\n", what.c_str());
    std::abort();
}

// A catalog of one 1536 × 1024 JPEG whose 512-pixel thumbnail is stored as a
// render, served by a host.
struct Served {
    // `make_top` runs first and fills `version` and `key` besides returning the folder. The body
    // then opens the catalog through the host and leaves `request` ready, so the benchmarks can
    // send it unchanged.
    Served() : top(make_top()), host(HostMode::in_process, options()) {
        v1::OpenCatalogRequest open;
        open.set_path((top / "Catalog.palomir").string());
        const Result<std::string> opened = call("palomir.v1.CatalogService/OpenCatalog", open);
        if (!opened.ok()) fail(opened.error().message());
        request.set_version_id(version.text());
        request.set_long_edge(512);
        // The first request stores the preview; stored again as a render, it
        // is answered without asking for one.
        if (!call("palomir.v1.CatalogService/GetThumbnail", request).ok()) fail("no thumbnail");
        // The cache belongs to the host's catalog service, so it is touched in a task posted to
        // the host. Waiting on the promise below keeps the captured locals alive until that task
        // has answered; both the miss and the store therefore have to set a value.
        std::promise<Status> restored;
        host.state().post([&] {
            service::detail::CatalogService& service = host.state().catalog_service;
            catalog::ThumbnailCache& cache = *service.thumbnail_cache().value();
            std::optional<catalog::ThumbnailImage> stored =
                cache.lookup(version, catalog::ThumbnailLevel::level_1, key).value();
            if (!stored.has_value()) {
                restored.set_value(Error(ErrorCode::not_found, "the preview was not stored"));
                return;
            }
            // Just the origin changes: the picture and its bytes go back as they were looked up,
            // under the same version.
            stored->origin = catalog::ThumbnailOrigin::render;
            restored.set_value(cache.store(version, *stored, stored->bytes));
        });
        if (!restored.get_future().get().ok()) fail("the thumbnail was not stored again");
    }
    // The catalog and the thumbnails lie under `top`. Members are destroyed after this body, so
    // without the explicit stop the host would still be running while its files are removed.
    ~Served() {
        host.stop();
        fs::remove_all(top);
    }

    // Turns the host's callback interface into a blocking call. The callback copies the result
    // into the promise, which it holds by reference; that is valid because this function does not
    // return before the answer is there. On success the string holds the reply as serialized
    // bytes.
    Result<std::string> call(std::string_view method, const google::protobuf::Message& message) {
        std::promise<Result<std::string>> answered;
        host.call(method, message.SerializeAsString(),
                  [&](CallId, const Result<std::string>& result) { answered.set_value(result); });
        return answered.get_future().get();
    }

    // Runs as the initializer of `top`, so it works on a local path and must not use `top`, `host`
    // or `request`, which do not exist yet.
    fs::path make_top() {
        fs::path folder =
            fs::temp_directory_path() / fmt::format("palomir-thumbnail-bench-{}", getpid());
        // A process id can be reused, so a folder left by an earlier run may bear the same name;
        // the catalog has to start empty.
        fs::remove_all(folder);
        fs::create_directories(folder / "Pictures");
        io::OutputPicture picture;
        picture.width = 1536;
        picture.height = 1024;
        picture.bits = 8;
        // Three samples per pixel, 4,718,592 in all; the `std::size_t` operand keeps the product
        // out of `int`.
        picture.samples.resize(std::size_t{1536} * 1024 * 3);
        for (std::size_t i = 0; i < picture.samples.size(); ++i) {
            // A repeating ramp from 0 to 250 rather than a flat colour: samples 0, 1, 2 and 3 get
            // 0, 2, 4 and 7, and sample 108 wraps to 252 % 251 = 1.
            picture.samples[i] = static_cast<std::uint8_t>((i * 7 / 3) % 251);
        }
        if (!io::write_picture(folder / "Pictures/a.jpg", picture, io::PictureFormat::jpeg,
                               io::PictureColor::srgb, {}, true, 0.9F)
                 .ok()) {
            fail("the picture was not written");
        }
        // This handle ends with the function, before the host is constructed and opens the same
        // package.
        catalog::Catalog catalog = catalog::Catalog::open(folder / "Catalog.palomir", true).value();
        const catalog::ImportSummary imported =
            catalog::import_folder(catalog, folder / "Pictures", catalog::ImportOptions{},
                                   CancellationToken(), {}, {})
                .value();
        // Exactly one item is expected, and this check is what makes `items[0]` below valid.
        if (imported.items.size() != 1) fail("the picture was not imported");
        version = catalog::VersionId(imported.items[0].version_id);
        const catalog::Version row = catalog::find_version(catalog, version).value();
        // The key comes from the document as the catalog stores it, read back after the import.
        // Both the constructor's look-up and the cache benchmark use it, so the document must stay
        // unedited for the key to keep matching.
        key = document::render_key(document::document_from_json(row.document).value());
        return folder;
    }

    // Reads `top`, so it may be called only once that member is initialized. The cache folder lies
    // inside `top` and goes away with it.
    HostOptions options() const {
        HostOptions options;
        options.thumbnail_cache = top / "thumbnails";
        return options;
    }

    // The order of these members matters, since they are initialized in it: `version` and `key`
    // before `top`, because `make_top` assigns them, and `top` before `host`, because `options`
    // reads it.
    catalog::VersionId version;
    Hash128 key;
    fs::path top;
    Host host;
    v1::GetThumbnailRequest request;
};

// Built on the first call and shared by both benchmarks, which ask for it ahead of their timed
// loops, so the import and the first thumbnail are not measured.
Served& served() {
    static Served instance;
    return instance;
}

void BM_StoredThumbnailByHostCall(benchmark::State& state) {
    Served& bench = served();
    std::promise<pid_t> queue_thread;
    // A posted task reports the id of the thread that runs it, which is the thread whose processor
    // time is read around the loop.
    bench.host.state().post([&] { queue_thread.set_value(::gettid()); });
    const pid_t host_thread = queue_thread.get_future().get();
    std::size_t bytes = 0;
    const std::uint64_t host_before = bench::thread_cpu_ns(host_thread);
    for (auto _ : state) {
        const Result<std::string> answer =
            bench.call("palomir.v1.CatalogService/GetThumbnail", bench.request);
        if (!answer.ok()) {
            state.SkipWithError(answer.error().message().c_str());
            return;
        }
        bytes = answer.value().size();
    }
    // The host queue thread's processor time per call: what the call costs
    // the host, apart from the waits of a loaded machine.
    state.counters["host_cpu_us_per_call"] =
        static_cast<double>(bench::thread_cpu_ns(host_thread) - host_before) / 1000.0 /
        static_cast<double>(std::max<std::int64_t>(state.iterations(), 1));
    // A rate is divided by the measured time, which is wall time here: 2,000 calls in 0.5 s give
    // 4,000 per second.
    state.counters["calls_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["response_bytes"] = static_cast<double>(bytes);
}
// Real time is needed because this thread mostly waits for the host; its own processor time would
// leave out the work being measured.
BENCHMARK(BM_StoredThumbnailByHostCall)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same thumbnail looked up by a cache over a catalog handle of this
// thread: the database row and the file read, without the host.
void BM_StoredThumbnailCacheLookup(benchmark::State& state) {
    Served& bench = served();
    // A handle of this thread's own beside the host's, as background work gets one.
    std::promise<Result<catalog::Catalog>> reopened;
    fs::path folder;
    std::uint64_t budget = 0;
    // Folder, budget and handle are fetched in one host task. The promise is set last, so once
    // `get` returns, the two plain locals are written and may be read here.
    bench.host.state().post([&] {
        service::detail::CatalogService& service = bench.host.state().catalog_service;
        folder = service.thumbnail_cache().value()->folder();
        budget = service.thumbnail_cache().value()->budget();
        reopened.set_value(service.current_catalog()->reopen());
    });
    Result<catalog::Catalog> catalog = reopened.get_future().get();
    if (!catalog.ok()) {
        state.SkipWithError(catalog.error().message().c_str());
        return;
    }
    catalog::ThumbnailCache cache(catalog.value(), folder, budget);
    for (auto _ : state) {
        Result<std::optional<catalog::ThumbnailImage>> found =
            cache.lookup(bench.version, catalog::ThumbnailLevel::level_1, bench.key);
        // An error and a miss both end the run: a look-up that finds nothing would be timed as if
        // it had read the file.
        if (!found.ok() || !found.value().has_value()) {
            state.SkipWithError("the thumbnail is not stored");
            return;
        }
        benchmark::DoNotOptimize(found.value()->bytes.data());
    }
    state.counters["calls_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StoredThumbnailCacheLookup)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
