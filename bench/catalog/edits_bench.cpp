// Commits of edit operations and the compaction of a catalog.
//
// BM_CommitSetParameter commits one SetParameter on a version with a
// realistic document (default document, a dozen edited adjustments, brushed
// local adjustments and retouch spots) and a history of a few hundred rows.
// BM_BareCommitStatements runs the same transaction's statements straight
// through SQLite with values prepared beforehand (BEGIN IMMEDIATE, the UPDATE
// of the version row, the INSERT of the packed history row, COMMIT): the
// floor the commit's own work stands on. BM_DecodeDocument reads the document
// text once; a commit reads two (the current document and the creation) and
// prints one (BM_EncodeDocument).
//
// BM_Compact compacts a generated catalog of k_versions versions with
// k_revisions revisions each, copied fresh for every iteration.

#include <benchmark/benchmark.h>
#include <sqlite3.h>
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
#include "palomir/catalog/compaction.hpp"
#include "palomir/catalog/edits.hpp"
#include "palomir/catalog/history_rows.hpp"
#include "palomir/catalog/versions.hpp"
#include "palomir/document/document.hpp"
#include "palomir/document/json.hpp"
#include "palomir/document/operation.hpp"

namespace {

using palomir::Result;
using palomir::Status;
using palomir::catalog::Catalog;
using palomir::catalog::Commit;
using palomir::catalog::HistoryRow;
using palomir::catalog::VersionId;
namespace detail = palomir::catalog::detail;
namespace document = palomir::document;

// The revision number the edited version is brought to before measuring, not a count of single
// commits: the realistic edits go in together as one commit.
constexpr std::uint32_t k_history = 300;
constexpr std::uint32_t k_versions = 1000;
constexpr std::uint32_t k_revisions = 200;

// Aborts without unwinding, so no destructor runs and the temporary folders stay on disk. The
// length is passed to the format because a string_view need not end in a zero.
[[noreturn]] void give_up(std::string_view what) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

void require(const Status& status, std::string_view what) {
    if (!status.ok()) {
        std::fprintf(stderr, "%s\n", palomir::describe_error(status.error()).c_str());
        give_up(what);
    }
}

// The process id keeps two runs at the same time out of each other's folder. Within one process
// the same name gives the same path, so each fixture needs its own name.
std::filesystem::path bench_folder(std::string_view name) {
    return std::filesystem::temp_directory_path() /
           (std::string(name) + "-" + std::to_string(::getpid()));
}

// A new photo row with a master version of `text` at revision 1.
VersionId add_version(detail::Connection& connection, std::string_view text) {
    require(connection.execute("INSERT INTO assets (capture_time, imported_at) VALUES ('', '')"),
            "an asset is written");
    // The id has to be read before anything else is inserted on this connection, as the next
    // insert replaces it.
    const palomir::catalog::Identifier<palomir::catalog::AssetTable> asset(
        connection.last_insert_id());
    Result<detail::Transaction> transaction = connection.begin();
    if (!transaction.ok()) give_up("a transaction begins");
    Result<VersionId> version = detail::insert_version(
        connection, detail::NewVersion{.asset = asset,
                                       .kind = palomir::catalog::VersionKind::master,
                                       .name = "bench",
                                       .document = text,
                                       .attribution = {},
                                       .operations = "[]",
                                       .edited_at = "2026-03-14T09:26:53Z"});
    if (!version.ok()) give_up("a version is written");
    require(transaction->commit(), "the version commits");
    return *version;
}

// The edits that make a default document a realistic one.
std::vector<document::Operation> realistic_edits() {
    // Makes 18 operations in all: the six here, four brushed local adjustments and eight retouch
    // spots.
    std::vector<document::Operation> operations = {
        document::SetParameter{"exposure", "exposure_ev", 0.35},
        document::SetParameter{"crop_rotate", "crop_left", 0.05},
        document::SetParameter{"crop_rotate", "crop_right", 0.95},
        document::SetParameter{"white_balance", "tint", 4.0},
        document::SetParameter{"grain", "amount", 10.0},
        document::SetEnabled{"vignette", true},
    };
    // Each adjustment gets one stroke of 12 points, running from x = 0.1 to 0.1 + 0.017 * 11 =
    // 0.287. Each stroke starts 0.1 lower than the one before, so even the last point of the
    // fourth stays inside 0...1, at y = 0.621. The stroke ids repeat, but each stands in an
    // adjustment with its own id.
    for (int i = 0; i < 4; ++i) {
        document::LocalAdjustment local;
        local.id = "local-" + std::to_string(i);
        local.name = "Brush " + std::to_string(i);
        local.amount = 1;
        document::BrushStroke stroke;
        stroke.id = "stroke";
        stroke.radius = 0.05;
        stroke.feather = 0.5;
        stroke.flow = 1;
        for (int p = 0; p < 12; ++p) {
            stroke.points.push_back(document::BrushPoint{
                .x = 0.1 + 0.017 * p, .y = 0.2 + 0.011 * p + 0.1 * i, .pressure = 0.5 + 0.01 * p});
        }
        local.selection.parts.push_back(
            document::SelectionPart{.kind = document::BrushSelection{.strokes = {stroke}}});
        operations.push_back(document::InsertLocalAdjustment{.index = static_cast<std::size_t>(i),
                                                             .local_adjustment = local});
    }
    // The spots lie in a row at y = 0.4, with centres from x = 0.1 to 0.45.
    for (int i = 0; i < 8; ++i) {
        operations.push_back(document::InsertRetouchSpot{
            .index = static_cast<std::size_t>(i),
            .spot = document::RetouchSpot{
                .id = "spot-" + std::to_string(i),
                .enabled = true,
                .mode = document::RetouchMode::heal,
                .shape = document::RetouchEllipse{.centre = {0.05 * i + 0.1, 0.4},
                                                  .radius_x = 0.01,
                                                  .radius_y = 0.01,
                                                  .rotation = 0},
                .source_offset = {0.02, 0.03},
                .feather = 0.3,
                .opacity = 1}});
    }
    return operations;
}

// Neighbouring steps give different values, so a commit made with the next step changes the
// parameter: step 300 gives 0.3, 999 gives 0.999, and 1000 starts again at 0.
document::Operation exposure(std::uint32_t step) {
    return document::SetParameter{"exposure", "exposure_ev", 0.001 * (step % 1000)};
}

// One version edited into a realistic document, with k_history revisions.
struct EditedVersion {
    EditedVersion() : folder(bench_folder("palomir-edits-bench")) {
        Result<Catalog> opened = Catalog::open(folder / "Bench.palomir", true);
        if (!opened.ok()) give_up("the catalog opens");
        catalog.emplace(std::move(opened).value());
        Result<std::string> plain =
            document::document_json(document::default_document(document::DocumentSource{}));
        if (!plain.ok()) give_up("a document prints");
        // The size of the unedited document, reported beside that of the edited one.
        creation_bytes = plain->size();
        version = add_version(catalog->connection(), *plain);
        const std::vector<document::Operation> edits = realistic_edits();
        // The last argument is the revision the edits build on, here the 1 that `add_version`
        // wrote. Later commits pass the revision the previous one returned.
        Result<Commit> edited =
            palomir::catalog::commit_operations(*catalog, version, edits, {}, 1);
        if (!edited.ok()) {
            std::fprintf(stderr, "%s\n", palomir::describe_error(edited.error()).c_str());
            give_up("the realistic edits apply");
        }
        revision = edited->revision;
        // Taken before the exposure commits that follow and not renewed by them. The decoding,
        // encoding and bare statement benchmarks thus work on the text as it stood after the
        // realistic edits, however many commits have run since.
        document_text = edited->document;
        while (revision < k_history) commit_one();
    }
    // The catalog is closed before its files are deleted. The error code overload keeps a failed
    // removal from throwing out of the destructor.
    ~EditedVersion() {
        catalog.reset();
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // Commits one exposure value derived from the current revision and stores the revision that
    // comes back. That stored number is what the next call builds on, so nothing else may commit
    // to this version without updating it.
    void commit_one() {
        const document::Operation operation = exposure(revision);
        Result<Commit> done = palomir::catalog::commit_operations(
            *catalog, version, std::span(&operation, 1), {}, revision);
        if (!done.ok()) give_up("a commit succeeds");
        revision = done->revision;
    }

    std::filesystem::path folder;
    std::optional<Catalog> catalog;
    VersionId version;
    std::uint32_t revision = 0;
    std::string document_text;
    std::size_t creation_bytes = 0;
};

// Built on the first call, which the benchmarks make before their timed loops, and shared by all
// of them afterwards. Its history keeps growing with each measured commit.
EditedVersion& edited() {
    static EditedVersion instance;
    return instance;
}

void BM_CommitSetParameter(benchmark::State& state) {
    EditedVersion& v = edited();
    for (auto _ : state) v.commit_one();
    state.counters["document_bytes"] = static_cast<double>(v.document_text.size());
    state.counters["creation_bytes"] = static_cast<double>(v.creation_bytes);
}
BENCHMARK(BM_CommitSetParameter)->Unit(benchmark::kMicrosecond);

void BM_DecodeDocument(benchmark::State& state) {
    const std::string& text = edited().document_text;
    for (auto _ : state) {
        Result<document::EditDocument> decoded = document::document_from_json(text);
        if (!decoded.ok()) give_up("the document decodes");
        benchmark::DoNotOptimize(&*decoded);
    }
}
BENCHMARK(BM_DecodeDocument)->Unit(benchmark::kMicrosecond);

void BM_EncodeDocument(benchmark::State& state) {
    // Decoded once outside the loop, so that only the printing is measured.
    Result<document::EditDocument> decoded = document::document_from_json(edited().document_text);
    if (!decoded.ok()) give_up("the document decodes");
    for (auto _ : state) {
        Result<std::string> text = document::document_json(*decoded);
        if (!text.ok()) give_up("the document prints");
        benchmark::DoNotOptimize(text->data());
    }
}
BENCHMARK(BM_EncodeDocument)->Unit(benchmark::kMicrosecond);

// Compresses `text` into one zstd frame with a checksum. A base that isn't empty serves as a
// prefix the frame may refer back to, so unpacking needs the same base. zstd only references the
// prefix and uses it for the next frame alone; `base` must stay alive until the compression
// returns.
std::vector<std::byte> packed(std::string_view text, std::string_view base) {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
    if (!base.empty()) ZSTD_CCtx_refPrefix(context, base.data(), base.size());
    // The bound is the worst case for this input size, so the output fits; the vector is cut to
    // the real size below.
    std::vector<std::byte> frame(ZSTD_compressBound(text.size()));
    const std::size_t size =
        ZSTD_compress2(context, frame.data(), frame.size(), text.data(), text.size());
    // The context can go before the check, because `size` itself carries the error code.
    ZSTD_freeCCtx(context);
    if (ZSTD_isError(size) != 0) give_up("a frame packs");
    frame.resize(size);
    return frame;
}

// The statement's text doubles as the message when it fails.
void step_raw(sqlite3* database, const char* sql) {
    if (sqlite3_exec(database, sql, nullptr, nullptr, nullptr) != SQLITE_OK) give_up(sql);
}

// The statements of a commit with every value ready, on another version of
// the same catalog.
void BM_BareCommitStatements(benchmark::State& state) {
    EditedVersion& v = edited();
    // A version of its own, because these statements raise the revision behind the back of
    // `EditedVersion`, whose stored number would otherwise no longer match the row. Each run of
    // this function adds a new one, so its revisions can start from 1 again without meeting rows
    // of an earlier run.
    const VersionId other = add_version(v.catalog->connection(), v.document_text);
    // Text and base are the same here, so the frame is little more than a reference to the prefix.
    const std::vector<std::byte> document = packed(v.document_text, v.document_text);
    const std::vector<std::byte> operations = packed(
        "[{\"setParameter\":{\"adjustment\":\"exposure\",\"parameter\":\"exposure_ev\","
        "\"value\":0.25}}]",
        v.document_text);
    sqlite3* database = v.catalog->connection().handle();
    sqlite3_stmt* update = nullptr;
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(database,
                           "UPDATE versions SET revision = ?, document = ?, edited = 1,"
                           " edit_categories = 1, edited_at = '2026-03-14T09:26:53Z' WHERE id = ?",
                           -1, &update, nullptr) != SQLITE_OK ||
        sqlite3_prepare_v2(database,
                           "INSERT INTO history (version_id, revision, actor, origin,"
                           " committed_at, document, operations, action_key, kind)"
                           " VALUES (?, ?, 'user', 'direct', '2026-03-14T09:26:53Z', ?, ?,"
                           " 'history.set_parameter', 'change')",
                           -1, &insert, nullptr) != SQLITE_OK) {
        give_up("the bare statements prepare");
    }
    // The revision the new version already has; the first iteration writes 2.
    std::int64_t revision = 1;
    for (auto _ : state) {
        ++revision;
        // Takes the write lock at once instead of at the first write.
        step_raw(database, "BEGIN IMMEDIATE");
        sqlite3_bind_int64(update, 1, revision);
        // SQLITE_STATIC makes SQLite use the memory in place, without a copy. The text and both
        // packed frames live outside the loop and stay unchanged while they are bound.
        sqlite3_bind_text(update, 2, v.document_text.data(),
                          static_cast<int>(v.document_text.size()), SQLITE_STATIC);
        sqlite3_bind_int64(update, 3, other.value());
        if (sqlite3_step(update) != SQLITE_DONE) give_up("the update runs");
        // A statement must be reset before the next iteration can bind values to it again.
        sqlite3_reset(update);
        sqlite3_bind_int64(insert, 1, other.value());
        sqlite3_bind_int64(insert, 2, revision);
        sqlite3_bind_blob(insert, 3, document.data(), static_cast<int>(document.size()),
                          SQLITE_STATIC);
        sqlite3_bind_blob(insert, 4, operations.data(), static_cast<int>(operations.size()),
                          SQLITE_STATIC);
        if (sqlite3_step(insert) != SQLITE_DONE) give_up("the insert runs");
        sqlite3_reset(insert);
        step_raw(database, "COMMIT");
    }
    // The connection belongs to the shared catalog and stays open; the statements belong to this
    // function and have to be finalized here.
    sqlite3_finalize(update);
    sqlite3_finalize(insert);
}
BENCHMARK(BM_BareCommitStatements)->Unit(benchmark::kMicrosecond);

// The document of revision r of a generated history: a default document with
// one value that changes from revision to revision.
std::string generated_document(std::uint32_t revision) {
    static const std::string text = [] {
        Result<std::string> json = document::document_json(document::default_document({}));
        if (!json.ok()) give_up("a default document prints");
        return *json;
    }();
    // The number goes in at the middle byte, whatever stands there: "abcdef" with revision 12
    // would become "abc12def". Texts of neighbouring revisions thus share all but a few bytes.
    const std::size_t middle = text.size() / 2;
    return text.substr(0, middle) + std::to_string(revision) + text.substr(middle);
}

// A package of k_versions versions with k_revisions revisions each, made once.
struct GeneratedCatalog {
    GeneratedCatalog() : folder(bench_folder("palomir-compact-bench")) {
        Result<Catalog> opened = Catalog::open(package(), true);
        if (!opened.ok()) give_up("the catalog opens");
        // A local, so the catalog is closed when the constructor ends, before a benchmark copies
        // the package.
        Catalog catalog = std::move(opened).value();
        detail::Connection& connection = catalog.connection();
        const document::EditDocument plain = document::default_document({});
        std::vector<std::string> texts;
        // One set of texts serves all versions. Revision r is at index r - 1.
        for (std::uint32_t r = 1; r <= k_revisions; ++r) texts.push_back(generated_document(r));
        for (std::uint32_t v = 0; v < k_versions; ++v) {
            // The generated texts are not documents: the rows are written
            // without reading them.
            require(connection.execute(
                        "INSERT INTO assets (capture_time, imported_at) VALUES ('', '');"
                        "INSERT INTO versions (asset_id, kind, name, revision, document, edited,"
                        " edit_categories, edited_at, rating, flag) VALUES (last_insert_rowid(),"
                        " 'master', 'bench', 1, '{}', 0, 0, '', 0, 'unflagged')"),
                    "a version is written");
            // Two rows were inserted above; the id is that of the second, the version.
            const VersionId version(connection.last_insert_id());
            // One transaction for all revisions of a version, so that they don't each pay for a
            // commit.
            Result<detail::Transaction> transaction = connection.begin();
            if (!transaction.ok()) give_up("a transaction begins");
            for (std::uint32_t r = 1; r <= k_revisions; ++r) {
                const HistoryRow row{
                    .revision = r,
                    .kind = r == 1 ? document::HistoryKind::create : document::HistoryKind::change,
                    .attribution = {},
                    .committed_at = "2026-03-14T09:26:53Z",
                    .operations = "[]",
                    .document = texts[r - 1],
                    .action_key = "history.set_parameter",
                    .from_version_id = VersionId(),
                    .from_revision = std::nullopt,
                    .batch_job_id = std::nullopt};
                // The last argument is the text of the revision before, which for r = 2 is
                // `texts[0]`. The first revision has none and passes an empty string; without that
                // case `r - 2` would wrap around.
                require(detail::insert_history_row(connection, version, row, plain,
                                                   r == 1 ? std::string() : texts[r - 2]),
                        "a history row is written");
            }
            // The version row was inserted at revision 1 and now has to name its last history row.
            // This runs in the transaction of the rows, so both appear together.
            require(connection.run("UPDATE versions SET revision = ? WHERE id = ?",
                                   {std::int64_t{k_revisions}, version.value()}),
                    "the version moves on");
            require(transaction->commit(), "the history commits");
        }
        // Moves what is still in the write-ahead log into the database file and cuts the log to
        // zero bytes.
        require(connection.execute("PRAGMA wal_checkpoint(TRUNCATE)"), "the log is emptied");
    }
    // Takes the benchmark's working copy along, as that lies in the same folder.
    ~GeneratedCatalog() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
    std::filesystem::path package() const { return folder / "Generated.palomir"; }

    std::filesystem::path folder;
};

void BM_Compact(benchmark::State& state) {
    // Static, so that the costly generation happens once even if the function is called again.
    static const GeneratedCatalog generated;
    const std::filesystem::path copy = generated.folder / "Copy.palomir";
    double removed = 0;
    double freed = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // The copy of the iteration before is already compacted and would leave little to remove,
        // so each iteration starts from the generated package. Copying, opening and counting
        // happen while the timer is paused.
        std::filesystem::remove_all(copy);
        std::filesystem::copy(generated.package(), copy);
        Result<Catalog> opened = Catalog::open(copy, false);
        if (!opened.ok()) give_up("the copy opens");
        Result<std::int64_t> before =
            opened->connection().single_integer("SELECT count(*) FROM history", {});
        state.ResumeTiming();
        Result<std::uint64_t> bytes = palomir::catalog::compact(*opened);
        state.PauseTiming();
        // Both results are checked only now, with the timer paused. They must be good before they
        // are read below.
        if (!bytes.ok() || !before.ok()) give_up("the catalog compacts");
        Result<std::int64_t> after =
            opened->connection().single_integer("SELECT count(*) FROM history", {});
        if (!after.ok()) give_up("the history counts");
        removed += static_cast<double>(*before - *after);
        freed += static_cast<double>(*bytes);
        state.ResumeTiming();
    }
    // The two sums are scaled differently: the rows are divided by the measured time, the bytes by
    // the number of iterations. With 3 iterations that free 10 MB each, `bytes_freed` shows 10 MB,
    // not 30.
    state.counters["rows_removed_per_second"] =
        benchmark::Counter(removed, benchmark::Counter::kIsRate);
    state.counters["bytes_freed"] = benchmark::Counter(freed, benchmark::Counter::kAvgIterations);
    state.counters["versions"] = k_versions;
    state.counters["revisions"] = k_revisions;
}
// The count is fixed because each iteration needs a fresh copy, whose cost the paused timer would
// hide from the library's own choice of a count. Real time also covers waiting for the disk, which
// processor time leaves out.
BENCHMARK(BM_Compact)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace
