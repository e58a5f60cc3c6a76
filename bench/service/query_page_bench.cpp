// Browsing the catalog through the API: QueryVersions pages of 100 from the
// middle of the 100 000-photo benchmark library, in capture-time order with
// and without a text filter, through a host call and over the open catalog's
// socket, against the store's own page query in the same run.

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <filesystem>
#include <future>
#include <optional>
#include <string>

#include "../../tests/service/socket_test_client.hpp"
#include "../catalog/library_catalog.hpp"
#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/query_counts.hpp"
#include "palomir/catalog/version_pages.hpp"
#include "palomir/service/host.hpp"
#include "palomir/service/host_state.hpp"
#include "palomir/v1/catalog_service.pb.h"

namespace {

using namespace palomir;
using namespace palomir::service;
namespace fs = std::filesystem;

// The store query, the host call and the socket request all use this limit; the three timings are
// comparable only while they ask for the same number of rows.
constexpr std::uint32_t k_page = 100;

// A host serving the benchmark library, opened once.
struct Served {
    // Building the host calls options(), which also fills in `sockets`. The socket path can be
    // worked out only after the catalog is open, because it depends on the catalog id in the
    // response.
    Served() : host(HostMode::in_process, options()) {
        v1::OpenCatalogRequest open;
        open.set_path(bench::library_catalog_package(PALOMIR_BENCH_WORK_DIR).string());
        const Result<std::string> opened = call("palomir.v1.CatalogService/OpenCatalog", open);
        if (!opened.ok()) std::abort();
        v1::OpenCatalogResponse response;
        response.ParseFromString(opened.value());
        socket = service::detail::socket_path_for(sockets, response.catalog().catalog_id());
    }

    Result<std::string> call(std::string_view method, const google::protobuf::Message& request) {
        std::promise<Result<std::string>> answered;
        // The callback refers to the promise on this stack frame. That holds because get() below
        // does not return before the callback has set the value.
        host.call(method, request.SerializeAsString(),
                  [&](CallId, const Result<std::string>& result) { answered.set_value(result); });
        return answered.get_future().get();
    }

    HostOptions options() {
        sockets = fs::temp_directory_path() / fmt::format("palomir-query-bench-{}", getpid());
        fs::create_directories(sockets);
        // Replacing the permissions leaves the folder to its owner alone, whatever the process's
        // umask gave it on creation.
        fs::permissions(sockets, fs::perms::owner_all, fs::perm_options::replace);
        HostOptions options;
        options.socket_directory = sockets;
        return options;
    }

    // Members are initialised in the order of declaration, so `sockets` has to stay above `host`:
    // options() assigns to it while the host is being built.
    fs::path sockets;
    fs::path socket;
    Host host;
};

// The host is made on the first call, and from then on it holds the library open until the process
// ends. The store benchmark must therefore not call this.
Served& served() {
    static Served instance;
    return instance;
}

v1::Query query_of(bool text) {
    v1::Query query;
    if (text) query.set_text("NIKON");
    return query;
}

// The request of the page from the middle of the query's order.
v1::QueryVersionsRequest middle_page(bool text) {
    // Three requests lead to the page: count the matches, fetch one row at the middle offset, and
    // take that answer's next_cursor as the start of the real page. All three must carry the same
    // query, or the cursor would belong to another order.
    v1::QueryVersionsRequest request;
    *request.mutable_query() = query_of(text);
    request.set_limit(k_page);
    v1::CountVersionsRequest count;
    *count.mutable_query() = query_of(text);
    v1::CountVersionsResponse counted;
    counted.ParseFromString(
        served().call("palomir.v1.CatalogService/CountVersions", count).value());
    // Clients page by cursor: the cursor of the row in the middle.
    v1::QueryVersionsRequest middle;
    *middle.mutable_query() = query_of(text);
    middle.set_limit(1);
    // The division drops the remainder: 100 000 matches give offset 50 000, while 0 or 1 match
    // gives offset 0.
    middle.set_offset(static_cast<std::uint64_t>(counted.count() / 2));
    v1::QueryVersionsResponse one;
    one.ParseFromString(served().call("palomir.v1.CatalogService/QueryVersions", middle).value());
    request.set_cursor(one.next_cursor());
    return request;
}

// Before the host opens the library: the package takes one opener at a time.
void BM_QueryPageInTheStore(benchmark::State& state) {
    // The catalog closes when this function returns, which frees the package for the host that the
    // later benchmarks open.
    catalog::Catalog catalog =
        catalog::Catalog::open(bench::library_catalog_package(PALOMIR_BENCH_WORK_DIR), false)
            .value();
    catalog::Query query;
    if (state.range(0) != 0) query.text = "NIKON";
    const std::int64_t count = catalog::count_versions(catalog, query).value();
    // This is the same way to the middle as in middle_page, with the store's own functions, so
    // both sides read the same rows.
    const std::string cursor = catalog::query_versions_from_offset(
                                   catalog, query, 1, static_cast<std::uint64_t>(count / 2))
                                   .value()
                                   .next_cursor;
    for (auto _ : state) {
        const catalog::VersionPage page =
            catalog::query_versions(catalog, query, k_page, cursor).value();
        benchmark::DoNotOptimize(page.summaries.size());
    }
}
// Benchmarks run in the order of their registration by default, so this one has to stay ahead of
// the two that use served().
BENCHMARK(BM_QueryPageInTheStore)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QueryPageByHostCall(benchmark::State& state) {
    // Preparing the request also opens the host if it is not there yet, so neither the opening nor
    // the count falls into the timed loop.
    const v1::QueryVersionsRequest request = middle_page(state.range(0) != 0);
    for (auto _ : state) {
        const Result<std::string> page =
            served().call("palomir.v1.CatalogService/QueryVersions", request);
        if (!page.ok()) {
            state.SkipWithError(page.error().message().c_str());
            return;
        }
        benchmark::DoNotOptimize(page.value().size());
    }
}
BENCHMARK(BM_QueryPageByHostCall)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_QueryPageOverSocket(benchmark::State& state) {
    const v1::QueryVersionsRequest request = middle_page(state.range(0) != 0);
    // One connection serves all iterations; connecting is not part of the measured time.
    socket_test::LineClient client(served().socket);
    if (!client.connected()) {
        state.SkipWithError("the socket does not answer");
        return;
    }
    // Doubled braces are fmt's way to write a single one. The query becomes {"text":"NIKON"} for
    // argument 1 and {} for argument 0. The id can stay 1 because each request waits for its
    // answer before the next is sent.
    const std::string line = fmt::format(
        R"({{"jsonrpc":"2.0","id":1,"method":"palomir.v1.CatalogService/QueryVersions","params":{{"query":{{{}}},"limit":{},"cursor":"{}"}}}})",
        state.range(0) != 0 ? R"("text":"NIKON")" : "", k_page, request.cursor());
    for (auto _ : state) {
        client.write_line(line);
        const std::optional<std::string> answer = client.read_line();
        // A JSON-RPC answer has either a "result" or an "error" member, so a text search is enough
        // to tell them apart. It also keeps the cost of parsing the page on the client's side out
        // of the timing.
        if (!answer.has_value() || answer->find("\"result\"") == std::string::npos) {
            state.SkipWithError("the page did not come");
            return;
        }
    }
}
BENCHMARK(BM_QueryPageOverSocket)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
