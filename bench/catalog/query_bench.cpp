// Library queries on a catalog of 100 000 photos: a page of 100 versions from
// the middle of a filtered, sorted library (by cursor) against the same SELECT
// with the same bindings run directly through sqlite3 on the same connection,
// the count and a version's position under that query, and a page of a
// full-text search.
//
// The catalog is made once through the catalog's own writers (about a minute)
// and kept in the build folder; a catalog whose making was cut short is made
// again.

#include <benchmark/benchmark.h>
#include <fmt/format.h>
#include <sqlite3.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "library_catalog.hpp"
#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/photos.hpp"
#include "palomir/catalog/query_conditions.hpp"
#include "palomir/catalog/query_counts.hpp"
#include "palomir/catalog/roots.hpp"
#include "palomir/catalog/rows.hpp"
#include "palomir/catalog/version_pages.hpp"
#include "palomir/catalog/versions.hpp"
#include "palomir/document/document.hpp"
#include "palomir/document/json.hpp"

namespace {

namespace fs = std::filesystem;
using palomir::Result;
using palomir::bench::give_up;
using palomir::bench::library_catalog_package;
using palomir::bench::must;
using palomir::catalog::AddedPhoto;
using palomir::catalog::Catalog;
using palomir::catalog::Flag;
using palomir::catalog::NewPhoto;
using palomir::catalog::NumberRange;
using palomir::catalog::Query;
using palomir::catalog::SortOrder;
using palomir::catalog::VersionId;
using palomir::catalog::VersionPage;
namespace detail = palomir::catalog::detail;

constexpr int k_photos = 100'000;
constexpr std::uint32_t k_page = 100;

struct Library {
    Library()
        : catalog(must(Catalog::open(library_catalog_package(PALOMIR_BENCH_WORK_DIR), false),
                       "the catalog opens")) {}

    std::optional<Catalog> catalog;
};

Library& library() {
    static Library instance;
    return instance;
}

// Two cameras of eight, rated photos, newest first.
Query filtered() {
    return Query{.cameras = {"NIKON D850", "canon eos r5"},
                 .rating = NumberRange{.minimum = 1, .maximum = std::nullopt},
                 .sort = SortOrder::capture_time,
                 .descending = true};
}

// The cursor of the row in the middle of the query's order.
std::string middle_cursor(Catalog& catalog, const Query& query) {
    const std::int64_t count = must(count_versions(catalog, query), "the query counts");
    const VersionPage page =
        must(query_versions_from_offset(catalog, query, 1, static_cast<std::uint64_t>(count / 2)),
             "the middle is found");
    if (page.next_cursor.empty()) give_up("the middle has a cursor");
    return page.next_cursor;
}

void BM_PageFromTheMiddle(benchmark::State& state) {
    Catalog& catalog = *library().catalog;
    const Query query = filtered();
    const std::string cursor = middle_cursor(catalog, query);
    for (auto _ : state) {
        const VersionPage page = must(query_versions(catalog, query, k_page, cursor), "a page");
        if (page.summaries.size() != k_page) give_up("the page is full");
        benchmark::DoNotOptimize(page.summaries.data());
    }
    state.counters["matching"] =
        static_cast<double>(must(count_versions(catalog, query), "the query counts"));
}
BENCHMARK(BM_PageFromTheMiddle)->Unit(benchmark::kMillisecond);

// The page's statement prepared, bound and stepped through sqlite3 itself,
// reading every column once.
void BM_PageFromTheMiddleDirect(benchmark::State& state) {
    Catalog& catalog = *library().catalog;
    const Query query = filtered();
    const std::string cursor = middle_cursor(catalog, query);
    detail::Conditions conditions = must(detail::query_conditions(query), "the conditions");
    const detail::SortColumns columns = detail::sort_columns(query.sort);
    detail::cursor_condition(conditions, columns, query.descending,
                             must(detail::decode_cursor(cursor, query.sort), "the cursor"), false);
    const std::string sql = detail::summaries_sql(conditions, columns, query.descending);
    sqlite3* db = catalog.connection().handle();
    for (auto _ : state) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &statement,
                               nullptr) != SQLITE_OK) {
            give_up(sqlite3_errmsg(db));
        }
        int position = 1;
        for (const detail::QueryValue& value : conditions.parameters) {
            if (const auto* text = std::get_if<std::string>(&value)) {
                sqlite3_bind_text(statement, position, text->data(), static_cast<int>(text->size()),
                                  SQLITE_TRANSIENT);
            } else if (const auto* integer = std::get_if<std::int64_t>(&value)) {
                sqlite3_bind_int64(statement, position, *integer);
            } else {
                sqlite3_bind_double(statement, position, std::get<double>(value));
            }
            ++position;
        }
        sqlite3_bind_int64(statement, position, k_page + 1);
        int rows = 0;
        std::size_t bytes = 0;
        while (sqlite3_step(statement) == SQLITE_ROW) {
            for (int column = 0; column < sqlite3_column_count(statement); ++column) {
                if (sqlite3_column_type(statement, column) == SQLITE_TEXT) {
                    bytes += static_cast<std::size_t>(sqlite3_column_bytes(statement, column));
                    benchmark::DoNotOptimize(sqlite3_column_text(statement, column));
                } else {
                    benchmark::DoNotOptimize(sqlite3_column_int64(statement, column));
                }
            }
            ++rows;
        }
        sqlite3_finalize(statement);
        if (rows != static_cast<int>(k_page) + 1) give_up("the direct page is full");
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_PageFromTheMiddleDirect)->Unit(benchmark::kMillisecond);

void BM_CountVersions(benchmark::State& state) {
    Catalog& catalog = *library().catalog;
    const Query query = filtered();
    for (auto _ : state) benchmark::DoNotOptimize(must(count_versions(catalog, query), "a count"));
}
BENCHMARK(BM_CountVersions)->Unit(benchmark::kMillisecond);

void BM_LocateVersion(benchmark::State& state) {
    Catalog& catalog = *library().catalog;
    const Query query = filtered();
    const std::string cursor = middle_cursor(catalog, query);
    const std::int64_t version =
        must(detail::decode_cursor(cursor, query.sort), "the cursor").version_id;
    for (auto _ : state) {
        benchmark::DoNotOptimize(must(locate_version(catalog, query, version), "a position"));
    }
}
BENCHMARK(BM_LocateVersion)->Unit(benchmark::kMillisecond);

// The first page of the versions whose words start with "nikon" (a quarter
// of the library), and of those whose file name holds "IMG_0500" (a hundred).
void BM_FullTextPage(benchmark::State& state) {
    Catalog& catalog = *library().catalog;
    const Query query{.text = state.range(0) == 0 ? "nikon" : "IMG_0500"};
    for (auto _ : state) {
        const VersionPage page = must(query_versions(catalog, query, k_page, ""), "a page");
        benchmark::DoNotOptimize(page.summaries.data());
    }
}
BENCHMARK(BM_FullTextPage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
