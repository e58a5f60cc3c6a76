// Reading and writing history rows of a long history. A read of one revision
// unpacks revision 1 and the rows of its run of 16 (two frames each); the
// baseline is one standalone frame of the same document unpacked with the
// plain one-shot call, so the ratio says how many frames' worth a read costs.

#include <benchmark/benchmark.h>
#include <unistd.h>
#include <zstd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/history_rows.hpp"
#include "palomir/document/document.hpp"
#include "palomir/document/json.hpp"

namespace {

using palomir::Result;
using palomir::Status;
using palomir::catalog::Catalog;
using palomir::catalog::HistoryRow;
using palomir::catalog::VersionId;
namespace detail = palomir::catalog::detail;

// Times reading one revision, reading a whole history and adding a revision, next to a bare zstd
// call. The catalog benchmarks share one history, which the first call of history() builds and
// fills in ascending order inside a single transaction. They have to leave it as they found it,
// because the listing expects exactly k_revisions rows; the writing benchmark therefore rolls
// back. Document texts are computed from the revision number, so a revision's predecessor can be
// made again at any time without reading it back.
constexpr std::uint32_t k_revisions = 1000;

[[noreturn]] void give_up(std::string_view what) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

// The document of revision r: a real default document with one value that
// changes from revision to revision.
std::string document_of(std::uint32_t revision) {
    // Printed once and kept, so later calls only copy the text and insert a number.
    static const std::string text = [] {
        Result<std::string> json =
            palomir::document::document_json(palomir::document::default_document({}));
        if (!json.ok()) give_up("a default document prints");
        return *json;
    }();
    // The digits go in at the middle byte, so neighbouring revisions share everything before and
    // after them. With a text of 1000 bytes, revision 42 gives 500 bytes, "42" and the other 500,
    // 1002 in all.
    const std::size_t middle = text.size() / 2;
    return text.substr(0, middle) + std::to_string(revision) + text.substr(middle);
}

HistoryRow row_of(std::uint32_t revision) {
    // The number appears in both texts: revision 7 sets the value 7 in its operations and has a 7
    // in the middle of its document.
    return HistoryRow{.revision = revision,
                      .kind = palomir::document::HistoryKind::change,
                      .attribution = {},
                      .committed_at = "2026-03-14T09:26:53Z",
                      .operations =
                          "[{\"setParameter\":{\"adjustment\":\"exposure\","
                          "\"parameter\":\"amount\",\"value\":" +
                          std::to_string(revision) + "}}]",
                      .document = document_of(revision),
                      .action_key = "history.set_parameter",
                      .from_version_id = VersionId(),
                      .from_revision = std::nullopt,
                      .batch_job_id = std::nullopt};
}

// A catalog with one version of k_revisions revisions, made once per run.
struct LongHistory {
    LongHistory()
        : folder(std::filesystem::temp_directory_path() /
                 ("palomir-history-bench-" + std::to_string(::getpid()))) {
        Result<Catalog> opened = Catalog::open(folder / "Bench.palomir", true);
        if (!opened.ok()) give_up("the catalog opens");
        catalog.emplace(std::move(opened).value());
        detail::Connection& connection = catalog->connection();
        // Both inserts run in one call, so last_insert_rowid() in the second is the id of the
        // asset made by the first.
        if (!connection
                 .execute("INSERT INTO assets (capture_time, imported_at) VALUES ('', '');"
                          "INSERT INTO versions (asset_id, kind, name, revision, document, edited,"
                          " edit_categories, edited_at, rating, flag) VALUES (last_insert_rowid(),"
                          " 'master', 'bench', 1, '{}', 0, 0, '', 0, 'unflagged')")
                 .ok()) {
            give_up("the version is written");
        }
        // Read before any history row is inserted, while the last insert is still the version's
        // and not the asset's or a history row's.
        version = VersionId(connection.last_insert_id());
        Result<detail::Transaction> transaction = connection.begin();
        if (!transaction.ok()) give_up("a transaction begins");
        for (std::uint32_t revision = 1; revision <= k_revisions; ++revision) {
            // Each row is written together with the text of the revision before it: revision 2
            // gets document_of(1), and revision 1, which has none, gets an empty string.
            const std::string previous = revision == 1 ? std::string() : document_of(revision - 1);
            if (!detail::insert_history_row(connection, version, row_of(revision), plain, previous)
                     .ok()) {
                give_up("a history row is written");
            }
        }
        if (!transaction->commit().ok()) give_up("the history commits");
    }
    // The catalog has to be closed before its package is removed, and members would be destroyed
    // only after this body.
    ~LongHistory() {
        catalog.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    std::filesystem::path folder;
    // Passed with every insert, both in the set-up and in BM_WriteRevision, so all rows are
    // written against the same default document.
    const palomir::document::EditDocument plain = palomir::document::default_document({});
    std::optional<Catalog> catalog;
    VersionId version;
};

// The library may call a benchmark function several times to settle its iteration count, and once
// more for each argument; the static keeps the thousand rows from being written again each time.
LongHistory& history() {
    static LongHistory instance;
    return instance;
}

void BM_OneStandaloneFrame(benchmark::State& state) {
    // Three digits, like 900 of the 1000 revisions, so the baseline has the size of a typical
    // document.
    const std::string text = document_of(500);
    // The buffer starts at zstd's worst-case size and is then cut to the bytes actually written,
    // because the one-shot call must be given the exact length of the frame.
    std::vector<char> frame(ZSTD_compressBound(text.size()));
    frame.resize(ZSTD_compress(frame.data(), frame.size(), text.data(), text.size(), 3));
    std::string out(text.size(), '\0');
    for (auto _ : state) {
        benchmark::DoNotOptimize(
            ZSTD_decompress(out.data(), out.size(), frame.data(), frame.size()));
    }
    state.counters["document_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_OneStandaloneFrame);

// Revision 993 begins a run: revision 1 and one row. Revision 992 ends one:
// revision 1 and 16 rows, the most a read of one revision needs.
void BM_ReadRevision(benchmark::State& state) {
    LongHistory& h = history();
    const auto revision = static_cast<std::uint32_t>(state.range(0));
    for (auto _ : state) {
        Result<std::string> text =
            detail::history_document(h.catalog->connection(), h.version, revision);
        if (!text.ok()) give_up("a revision reads");
        benchmark::DoNotOptimize(text->data());
    }
}
// Runs begin at 1 + 16k. 993 is 1 + 16 × 62, 992 is the last of 977 to 992, and 1000 is the eighth
// row of its run, so its cost should lie between those two.
BENCHMARK(BM_ReadRevision)->Arg(1)->Arg(993)->Arg(992)->Arg(1000);

// Every row of the history, as a listing reads it.
void BM_ReadWholeHistory(benchmark::State& state) {
    LongHistory& h = history();
    for (auto _ : state) {
        std::size_t rows = 0;
        // The upper bound is the largest 32-bit value, so no revision is left out. The callback
        // only counts, which keeps the time that of the reading itself.
        const Status read = detail::each_history_row(h.catalog->connection(), h.version, 1,
                                                     4294967295u, [&](HistoryRow&&) -> Status {
                                                         ++rows;
                                                         return {};
                                                     });
        if (!read.ok() || rows != k_revisions) give_up("the history reads");
    }
    state.counters["rows"] = k_revisions;
}
BENCHMARK(BM_ReadWholeHistory);

// Writing the next revision, rolled back each time.
void BM_WriteRevision(benchmark::State& state) {
    LongHistory& h = history();
    detail::Connection& connection = h.catalog->connection();
    // The row and its predecessor are built before the loop, so making the texts is not timed.
    const HistoryRow row = row_of(k_revisions + 1);
    const std::string previous = document_of(k_revisions);
    for (auto _ : state) {
        Result<detail::Transaction> transaction = connection.begin();
        if (!transaction.ok()) give_up("a transaction begins");
        if (!detail::insert_history_row(connection, h.version, row, h.plain, previous).ok()) {
            give_up("a row is written");
        }
        // Takes revision 1001 out again, so the next pass can insert the same number and the other
        // benchmarks still find 1000 rows.
        transaction->roll_back();
    }
    // Asked after the last rollback, so the average covers the set-up rows alone. If the query
    // fails, only the counter is missing.
    Result<std::int64_t> size = connection.single_integer(
        "SELECT avg(length(document) + length(operations)) FROM history", {});
    if (size.ok()) state.counters["stored_bytes_per_row"] = static_cast<double>(*size);
}
BENCHMARK(BM_WriteRevision);

}  // namespace
