// Library queries with texts that agents send: the input becomes a query's
// full-text words, its contains-text and starts-with text, a cursor and an
// offset, run against a small catalog in every sort order. Each must answer a
// page (or a count, a position) or refuse the input as an invalid argument;
// anything else, above all an error of the database, is a finding.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/query_counts.hpp"
#include "palomir/catalog/version_pages.hpp"

namespace {

using palomir::ErrorCode;
using palomir::Result;
using palomir::catalog::Catalog;
using palomir::catalog::Query;
using palomir::catalog::SortOrder;
using palomir::catalog::VersionPage;
namespace fs = std::filesystem;

void require(bool condition, const char* what) {
    if (!condition) {
        std::fprintf(stderr, "catalog_query_fuzzer: %s\n", what);
        std::abort();
    }
}

// One catalog for the process, in a folder of its own removed at exit: photos
// with names, tags and cameras that the texts can match.
struct Store {
    Store() {
        std::string pattern = (fs::temp_directory_path() / "palomir-query-fuzz-XXXXXX").string();
        require(mkdtemp(pattern.data()) != nullptr, "a temporary folder is made");
        folder = pattern;
        Result<Catalog> opened = Catalog::open(folder / "Fuzz.palomir", true);
        require(opened.ok(), "the catalog opens");
        catalog.emplace(std::move(opened).value());
        const char* names[] = {"IMG_0001.NEF", "x[1]_%.jpg", "Crème brûlée.dng",
                               "ZOO.cr3",      "a\\b.tif",   "2024 beach.jpg"};
        std::string script =
            "INSERT INTO volumes (id, uuid, name, last_mount_path) VALUES (1, 'path:/', '', '/');"
            "INSERT INTO roots (id, volume_id, path, additions) VALUES (1, 1, '/photos', 'none');"
            "INSERT INTO folders (id, root_id, parent_id, relative_path) VALUES (1, 1, NULL, '');"
            "INSERT INTO tags (id, name) VALUES (1, 'Beach'), (2, 'été');";
        for (int i = 0; i < 6; ++i) {
            const std::string id = std::to_string(i + 1);
            const std::string name = std::string(names[i]);
            std::string quoted;
            for (const char c : name) quoted += c == '\'' ? std::string("''") : std::string(1, c);
            script +=
                "INSERT INTO assets (id, capture_time, camera, imported_at) VALUES (" + id + ", '" +
                (i % 3 == 0 ? "" : "2024-0" + id + "-01T00:00:00Z") + "', 'Camera " + id +
                "', '2026-01-01T00:00:00Z');"
                "INSERT INTO files (id, folder_id, name, size, modification_time, format,"
                " status, asset_id, sort_name) VALUES (" +
                id + ", 1, '" + quoted + "', 1, 1, 'jpeg', 'online', " + id + ", '" + quoted +
                "');"
                "UPDATE assets SET primary_file_id = " +
                id + " WHERE id = " + id +
                ";"
                "INSERT INTO versions (asset_id, kind, name, revision, document, edited,"
                " edit_categories, edited_at, rating, flag) VALUES (" +
                id + ", 'master', '" + quoted +
                "', 1, '{}', 0, 0, '', 0, 'unflagged');"
                "INSERT INTO version_tags (version_id, tag_id) VALUES (last_insert_rowid(), " +
                std::to_string(i % 2 + 1) + ");";
        }
        require(catalog->connection().execute(script).ok(), "the library is written");
    }
    ~Store() {
        catalog.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    fs::path folder;
    std::optional<Catalog> catalog;
};

Store& store() {
    static Store instance;
    return instance;
}

// An answer, or the refusal of an argument; never another error.
template <typename T>
void judge(const Result<T>& answer, const char* what) {
    if (answer.ok()) return;
    if (answer.error().code() == ErrorCode::invalid_argument &&
        answer.error().message() == "an argument is not valid") {
        return;
    }
    std::fprintf(stderr, "%s: %s\n", what, palomir::describe_error(answer.error()).c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Catalog& catalog = *store().catalog;
    FuzzedDataProvider input(data, size);
    Query query;
    query.sort = static_cast<SortOrder>(input.ConsumeIntegralInRange<int>(0, 4));
    query.descending = input.ConsumeBool();
    const auto limit = input.ConsumeIntegralInRange<std::uint32_t>(0, 4);
    const auto offset = input.ConsumeIntegral<std::uint64_t>();
    query.text = input.ConsumeRandomLengthString(256);
    query.file_name_contains = input.ConsumeRandomLengthString(64);
    query.file_name_starts_with = input.ConsumeRandomLengthString(64);
    const std::string cursor = input.ConsumeRandomLengthString(256);
    if (input.ConsumeBool()) query.tags_all.push_back(input.ConsumeRandomLengthString(32));
    if (input.ConsumeBool()) query.cameras.push_back(input.ConsumeRandomLengthString(32));
    if (input.ConsumeBool())
        query.any_of.push_back(Query{.text = input.ConsumeRemainingBytesAsString()});

    const Result<VersionPage> page = query_versions(catalog, query, limit, cursor);
    judge(page, "a page after the cursor");
    if (page.ok() && !page->next_cursor.empty()) {
        judge(query_versions(catalog, query, limit, page->next_cursor), "the next page");
    }
    judge(query_versions_from_offset(catalog, query, limit, offset % 8), "a page from an offset");
    judge(query_versions_from_offset(catalog, query, limit, offset), "a page from a far offset");
    judge(count_versions(catalog, query), "the count");
    // The first photo may lie outside the query: then it has no position.
    const Result<std::int64_t> position = locate_version(
        catalog, Query{.file_name_starts_with = query.file_name_starts_with, .sort = query.sort},
        1);
    if (!position.ok() && position.error().code() != ErrorCode::not_found) {
        judge(position, "a position");
    }
    return 0;
}
