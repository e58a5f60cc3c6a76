// The catalog's SQLite layer against the same statements made through the raw
// sqlite3 calls, in one run: a one-row SELECT and an autocommit INSERT, each
// prepared per call as the catalog's operations do. The ratio of each pair is
// the layer's cost.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "palomir/catalog/connection.hpp"

namespace {

using palomir::catalog::detail::Connection;
using palomir::catalog::detail::WriteGate;

constexpr std::string_view k_select = "SELECT length(name) FROM t WHERE id = ?1";
constexpr std::string_view k_insert = "INSERT INTO t (name) VALUES (?1)";
// Can run again on a file that already has the table: the rows go in only while it is empty. The
// benchmark library may call a function several times with growing iteration counts, and each call
// opens the same file again.
constexpr std::string_view k_schema =
    "CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, name TEXT NOT NULL) STRICT;"
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000)"
    " INSERT INTO t (name) SELECT 'photo ' || i FROM n WHERE (SELECT count(*) FROM t) = 0;";
// Must equal the bound of the recursion in the schema, since the selects rely on ids 1 to 1,000
// being there.
constexpr std::int64_t k_rows = 1000;

// A folder of its own for the run's database files, removed at the end.
class BenchFolder {
  public:
    BenchFolder()
        : path_(std::filesystem::temp_directory_path() /
                ("palomir-catalog-bench-" + std::to_string(::getpid()))) {
        std::filesystem::create_directories(path_);
    }
    ~BenchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// Created on first use and destroyed at normal exit, after the benchmark functions have let go of
// their databases.
const BenchFolder& folder() {
    static const BenchFolder instance;
    return instance;
}

[[noreturn]] void give_up(std::string_view what) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

// Each connection gets a write gate of its own, and each benchmark passes its own file name, so
// the layer and the raw calls never share a database.
Connection open_layer(const char* name) {
    auto opened = Connection::open(folder().path() / name, std::make_shared<WriteGate>());
    if (!opened.ok()) give_up(palomir::describe_error(opened.error()));
    if (!opened->execute(k_schema).ok()) give_up("cannot create the table");
    return std::move(opened).value();
}

// A raw handle with the settings every catalog connection has.
sqlite3* open_raw(const char* name) {
    // The caller owns the handle and closes it with sqlite3_close. SQLITE_OPEN_NOMUTEX leaves out
    // the connection's lock, so only one thread may use it at a time.
    sqlite3* handle = nullptr;
    const std::string path = (folder().path() / name).string();
    if (sqlite3_open_v2(path.c_str(), &handle,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
                        nullptr) != SQLITE_OK) {
        give_up("cannot open the raw database");
    }
    sqlite3_busy_timeout(handle, 10000);
    // As the layer does: auto_vacuum is set only on a database without it,
    // since setting it writes the header (and leaves a frame in the WAL,
    // which changes what later reads cost).
    sqlite3_stmt* vacuum = nullptr;
    sqlite3_prepare_v2(handle, "PRAGMA auto_vacuum", -1, &vacuum, nullptr);
    const bool incremental =
        sqlite3_step(vacuum) == SQLITE_ROW && sqlite3_column_int(vacuum, 0) == 2;
    sqlite3_finalize(vacuum);
    // auto_vacuum comes first because SQLite needs it before the first table is made. The negative
    // cache size counts KiB, so 65,536 is 64 MiB, the same as the journal limit given in bytes.
    const std::string setup =
        std::string(incremental ? "" : "PRAGMA auto_vacuum = INCREMENTAL;") +
        "PRAGMA journal_mode = WAL; PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON;"
        "PRAGMA cache_size = -65536; PRAGMA journal_size_limit = 67108864;" +
        std::string(k_schema);
    if (sqlite3_exec(handle, setup.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        give_up(sqlite3_errmsg(handle));
    }
    return handle;
}

void BM_SelectOneRow_Connection(benchmark::State& state) {
    Connection connection = open_layer("select-layer.sqlite");
    std::int64_t id = 0;
    for (auto _ : state) {
        // Walks through the ids in a circle: 999 gives 1,000 and 1,000 gives 1 again. The raw
        // benchmark asks for the same sequence.
        auto length = connection.single_integer(k_select, {id % k_rows + 1});
        if (!length.ok()) give_up("the select failed");
        benchmark::DoNotOptimize(*length);
        ++id;
    }
}
BENCHMARK(BM_SelectOneRow_Connection);

void BM_SelectOneRow_Raw(benchmark::State& state) {
    sqlite3* handle = open_raw("select-raw.sqlite");
    std::int64_t id = 0;
    for (auto _ : state) {
        sqlite3_stmt* statement = nullptr;
        // Prepared inside the loop on purpose: a statement kept across iterations would leave out
        // a cost that the layer pays per call.
        if (sqlite3_prepare_v2(handle, k_select.data(), static_cast<int>(k_select.size()),
                               &statement, nullptr) != SQLITE_OK) {
            give_up("the select failed");
        }
        // Parameters are numbered from 1, while the result columns read below are numbered from 0.
        sqlite3_bind_int64(statement, 1, id % k_rows + 1);
        if (sqlite3_step(statement) != SQLITE_ROW) give_up("the select found no row");
        benchmark::DoNotOptimize(sqlite3_column_int64(statement, 0));
        // Each statement is finalized in its own iteration; one left open would make sqlite3_close
        // refuse with SQLITE_BUSY.
        sqlite3_finalize(statement);
        ++id;
    }
    sqlite3_close(handle);
}
BENCHMARK(BM_SelectOneRow_Raw);

void BM_InsertAutocommit_Connection(benchmark::State& state) {
    Connection connection = open_layer("insert-layer.sqlite");
    for (auto _ : state) {
        // No transaction is open, so each insert commits by itself and the time includes that
        // commit. The table keeps growing, also across repeated calls on the same file.
        if (!connection.run(k_insert, {std::string_view("a new photo")}).ok()) {
            give_up("the insert failed");
        }
    }
}
BENCHMARK(BM_InsertAutocommit_Connection);

void BM_InsertAutocommit_Raw(benchmark::State& state) {
    sqlite3* handle = open_raw("insert-raw.sqlite");
    constexpr std::string_view name = "a new photo";
    for (auto _ : state) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(handle, k_insert.data(), static_cast<int>(k_insert.size()),
                               &statement, nullptr) != SQLITE_OK) {
            give_up("the insert failed");
        }
        // SQLITE_TRANSIENT makes SQLite copy the text during the bind, so the copy is part of the
        // raw time.
        sqlite3_bind_text64(statement, 1, name.data(), name.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        // SQLITE_DONE also means that the automatic commit went through.
        if (sqlite3_step(statement) != SQLITE_DONE) give_up("the insert failed");
        sqlite3_finalize(statement);
    }
    sqlite3_close(handle);
}
BENCHMARK(BM_InsertAutocommit_Raw);

}  // namespace
