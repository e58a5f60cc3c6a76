// Checking every file of a catalog of 100,000 unchanged files, against a
// plain stat of the same paths in the same run: the difference is what the
// catalog adds (reading the rows in pages, building the paths, comparing,
// counting). Nothing changes, so nothing is written.

#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/file_checks.hpp"
#include "palomir/catalog/roots.hpp"
#include "palomir/catalog/write_gate.hpp"
#include "palomir/io/file.hpp"

namespace {

using palomir::Result;
using palomir::catalog::Catalog;
namespace detail = palomir::catalog::detail;
namespace fs = std::filesystem;

// Times two ways of visiting the same files on disk. Both benchmarks take their files from one
// shared fixture, which the first call of files() builds outside the timed loops: it writes the
// files, opens a catalog and records each file with the size and modification time that stat
// reports. Each timed pass then checks its own totals, so a pass that missed a file ends the run
// instead of giving a fast but false figure. The fixture deletes its folder when the program exits
// normally.
constexpr int k_files = 100'000;
constexpr int k_files_per_folder = 500;

// Aborting skips the destructors of static objects, so after a failure the fixture's folder stays
// in the temporary directory.
[[noreturn]] void give_up(std::string_view what) {
    // A string_view need not end in a null byte, so its length is passed as the precision.
    std::fprintf(stderr, "%.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

// The files on disk and their catalog, made once per run.
struct CataloguedFiles {
    // The process id in the folder name keeps two runs at the same time out of each other's files.
    CataloguedFiles()
        : folder(fs::temp_directory_path() /
                 ("palomir-file-check-bench-" + std::to_string(::getpid()))) {
        const fs::path photos = folder / "Photos";
        paths.reserve(k_files);
        for (int i = 0; i < k_files; ++i) {
            // Integer division gives 200 folders, f0 to f199: file 1234 becomes f2/IMG_1234.JPG.
            const fs::path path = photos / ("f" + std::to_string(i / k_files_per_folder)) /
                                  ("IMG_" + std::to_string(i) + ".JPG");
            if (i % k_files_per_folder == 0) fs::create_directories(path.parent_path());
            // The temporary stream closes at the end of the statement, so all six bytes are handed
            // over before the file's size is read further down.
            std::ofstream(path, std::ios::binary) << "pixels";
            paths.push_back(path);
        }

        Result<Catalog> opened = Catalog::open(folder / "Bench.palomir", true);
        if (!opened.ok()) give_up("the catalog opens");
        catalog.emplace(std::move(opened).value());
        Result<palomir::catalog::Root> root =
            palomir::catalog::add_root(*catalog, photos, palomir::catalog::RootAdditions::none);
        if (!root.ok()) give_up("the root is added");

        detail::Connection& db = catalog->connection();
        Result<detail::Transaction> transaction = db.begin();
        if (!transaction.ok()) give_up("a transaction begins");
        // Asset i and its file i name each other; the keys are checked at the
        // commit, so neither needs a second write (whose triggers would
        // dominate the set-up).
        if (!db.execute_unlocked("PRAGMA defer_foreign_keys = ON").ok()) {
            give_up("the keys are deferred");
        }
        Result<detail::Statement> asset = db.prepare(
            "INSERT INTO assets (id, capture_time, imported_at, primary_file_id)"
            " VALUES (?, '', '', ?)");
        Result<detail::Statement> file = db.prepare(
            "INSERT INTO files (id, folder_id, name, size, modification_time, format, status,"
            " asset_id, sort_name) VALUES (?, ?, ?, ?, ?, 'jpeg', 'online', ?, ?)");
        if (!asset.ok() || !file.ok()) give_up("the inserts prepare");
        std::int64_t folder_id = 0;
        for (int i = 0; i < k_files; ++i) {
            if (i % k_files_per_folder == 0) {
                // Runs for the first file of each folder, and the id serves the 499 files after
                // it. This relies on paths keeping the order in which the files were written.
                Result<palomir::catalog::Identifier<palomir::catalog::FolderTable>> made =
                    detail::folder_id_for(db, root->id, paths[i].parent_path().filename());
                if (!made.ok()) give_up("a folder is made");
                folder_id = made->value();
            }
            // The row stores what stat reports now, so the later check finds nothing changed and
            // its count of updated files stays 0.
            Result<palomir::io::FileStat> stat = palomir::io::stat_file(paths[i]);
            if (!stat.ok()) give_up("a file is there");
            const std::string name = paths[i].filename().string();
            const std::int64_t id = i + 1;
            asset->rebind({id, id});
            file->rebind({id, folder_id, detail::text_parameter(name),
                          static_cast<std::int64_t>(stat->size), stat->modification_time, id,
                          detail::text_parameter(name)});
            // The asset goes in first and names a file row that does not exist until the second
            // insert; the deferred key check allows this.
            if (!asset->expect_done().ok() || !file->expect_done().ok()) {
                give_up("a file row is written");
            }
        }
        if (!transaction->commit().ok()) give_up("the rows commit");
    }
    // Members are destroyed only after this body has run, so the catalog is closed explicitly
    // before its package is deleted. The error_code overload keeps a failed removal from throwing
    // out of the destructor, which would end the program.
    ~CataloguedFiles() {
        catalog.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    fs::path folder;
    std::vector<fs::path> paths;
    std::optional<Catalog> catalog;
};

CataloguedFiles& files() {
    static CataloguedFiles instance;
    return instance;
}

void BM_StatEveryPath(benchmark::State& state) {
    const CataloguedFiles& f = files();
    for (auto _ : state) {
        std::int64_t found = 0;
        for (const fs::path& path : f.paths) {
            struct stat status {};
            found += ::stat(path.c_str(), &status) == 0 ? 1 : 0;
        }
        if (found != k_files) give_up("every file is there");
    }
    // This kind of counter is multiplied by the iterations and divided by the measured time:
    // 100,000 files in 50 ms per pass shows as 2,000,000 a second.
    state.counters["files_per_second"] = benchmark::Counter(
        static_cast<double>(k_files), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_StatEveryPath)->Unit(benchmark::kMillisecond);

void BM_CheckAllFiles(benchmark::State& state) {
    CataloguedFiles& f = files();
    const palomir::CancellationToken cancellation;
    for (auto _ : state) {
        Result<palomir::catalog::FileCheckSummary> summary =
            palomir::catalog::check_all_files(*f.catalog, cancellation, {});
        // The summary is read only once ok() holds. Any updated row would mean that the pass also
        // timed writes.
        if (!summary.ok() || summary->online != k_files || summary->updated != 0) {
            give_up("every file is online");
        }
    }
    state.counters["files_per_second"] = benchmark::Counter(
        static_cast<double>(k_files), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_CheckAllFiles)->Unit(benchmark::kMillisecond);

}  // namespace
