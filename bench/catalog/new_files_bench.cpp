// The look for new photo files over a tree of 100,000 files in 1,000 folders
// (70 photos, 10 sidecars and 20 other files in each), against a plain walk of
// the same tree in the same run: once with every photo already in the catalog
// (a file row looked up per file, the heads of the other files read) and once
// with every photo new (the head of every file read). "vs_walk" is the time of
// one look over the time of one plain walk.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/new_files.hpp"
#include "palomir/catalog/roots.hpp"
#include "palomir/catalog/write_gate.hpp"
#include "palomir/foundation/folder_walk.hpp"

namespace {

using palomir::Result;
using palomir::catalog::Catalog;
namespace detail = palomir::catalog::detail;
namespace fs = std::filesystem;
using namespace std::string_view_literals;

constexpr int k_top_folders = 10;
constexpr int k_folders_per_top = 100;
constexpr int k_jpegs = 50;
constexpr int k_raws = 20;
constexpr int k_photos_per_folder = k_jpegs + k_raws;
constexpr int k_photos = k_top_folders * k_folders_per_top * k_photos_per_folder;
// The 100 is the sum of what PhotoTree writes per folder: 70 photos, 10 sidecars, 10 notes and 10
// .xmp files. plain_walk ends the run when the tree holds another number, so the two must change
// together.
constexpr int k_files = k_top_folders * k_folders_per_top * 100;

// The sv suffix keeps the length of the whole literal; built from a plain char pointer, the view
// would stop at the first zero byte. Both heads are 16 bytes long.
constexpr std::string_view k_jpeg_head = "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01"sv;
constexpr std::string_view k_tiff_head =
    "II*\x00\x08\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"sv;

[[noreturn]] void give_up(std::string_view what) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

void write_file(const fs::path& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Gives a catalog with `tree` as its one added root, and that root's id through `root_id`, which
// is written only when both steps succeed. The tree has to be on disk by then, as the constructor
// of PhotoTree sees to.
Catalog open_with_root(const fs::path& package, const fs::path& tree,
                       palomir::catalog::Identifier<palomir::catalog::RootTable>& root_id) {
    Result<Catalog> opened = Catalog::open(package, true);
    if (!opened.ok()) give_up("a catalog opens");
    Result<palomir::catalog::Root> root =
        palomir::catalog::add_root(*opened, tree, palomir::catalog::RootAdditions::subfolders);
    if (!root.ok()) give_up("the root is added");
    root_id = root->id;
    return std::move(opened).value();
}

// The tree on disk, a catalog holding every photo of it and a catalog holding
// none, made once per run.
struct PhotoTree {
    // The order matters: the files are written first, then the catalogs are opened over them, and
    // the baseline is timed last, on the finished tree. The process id in the folder name keeps
    // runs at the same time apart.
    PhotoTree()
        : folder(fs::temp_directory_path() /
                 ("palomir-new-files-bench-" + std::to_string(::getpid()))),
          tree(folder / "Photos") {
        // Remembers the names as they are written, so that the rows of the held catalog match the
        // files on disk.
        std::vector<std::pair<std::string, std::vector<std::string>>> photos_by_folder;
        for (int top = 0; top < k_top_folders; ++top) {
            for (int sub = 0; sub < k_folders_per_top; ++sub) {
                const std::string relative =
                    "Day " + std::to_string(top) + "/Shoot " + std::to_string(sub);
                const fs::path here = tree / relative;
                fs::create_directories(here);
                std::vector<std::string> names;
                for (int i = 0; i < k_photos_per_folder; ++i) {
                    // Numbers 0 to 49 become .JPG files and 50 to 69 become .NEF files.
                    const bool raw = i >= k_jpegs;
                    const std::string name = "IMG_" + std::to_string(i) + (raw ? ".NEF" : ".JPG");
                    write_file(here / name, raw ? k_tiff_head : k_jpeg_head);
                    names.push_back(name);
                    // The sidecar keeps the photo's whole name, as in IMG_3.JPG.palomir, while the
                    // .xmp files below replace the extension, as in IMG_3.xmp.
                    if (i < 10) write_file(here / (name + ".palomir"), "{}");
                }
                for (int i = 0; i < 10; ++i) {
                    write_file(here / ("notes " + std::to_string(i) + ".txt"), "words");
                    write_file(here / ("IMG_" + std::to_string(i) + ".xmp"), "<x:xmpmeta/>");
                }
                photos_by_folder.emplace_back(relative, std::move(names));
            }
        }

        palomir::catalog::Identifier<palomir::catalog::RootTable> root;
        held.emplace(open_with_root(folder / "Held.palomir", tree, root));
        // Refers into `held`, so the optional must not be filled anew while this is in use.
        detail::Connection& db = held->connection();
        Result<detail::Transaction> transaction = db.begin();
        if (!transaction.ok()) give_up("a transaction begins");
        // Asset i and its file i name each other; the keys are checked at the
        // commit.
        if (!db.execute_unlocked("PRAGMA defer_foreign_keys = ON").ok()) {
            give_up("the keys are deferred");
        }
        Result<detail::Statement> asset = db.prepare(
            "INSERT INTO assets (id, capture_time, imported_at, primary_file_id)"
            " VALUES (?, '', '', ?)");
        // The fixed size of 16 is the length of either head as written to disk. The five
        // parameters are the id, the folder, the name, the asset and the sort name, in the order
        // that rebind passes them.
        Result<detail::Statement> file = db.prepare(
            "INSERT INTO files (id, folder_id, name, size, modification_time, format, status,"
            " asset_id, sort_name) VALUES (?, ?, ?, 16, 0, 'jpeg', 'online', ?, ?)");
        if (!asset.ok() || !file.ok()) give_up("the inserts prepare");
        // Raised before use, so the ids run from 1 to 70,000, and the file and asset of a pair
        // share one number.
        std::int64_t id = 0;
        for (const auto& [relative, names] : photos_by_folder) {
            // Asked once per folder rather than per photo: 1,000 calls for 70,000 rows.
            Result<palomir::catalog::Identifier<palomir::catalog::FolderTable>> made =
                detail::folder_id_for(db, root, relative);
            if (!made.ok()) give_up("a folder is made");
            for (const std::string& name : names) {
                ++id;
                asset->rebind({id, id});
                file->rebind({id, made->value(), detail::text_parameter(name), id,
                              detail::text_parameter(name)});
                // The asset goes in first and names a file row that does not exist yet; without
                // the deferred keys this insert would be refused.
                if (!asset->expect_done().ok() || !file->expect_done().ok()) {
                    give_up("a file row is written");
                }
            }
        }
        if (!transaction->commit().ok()) give_up("the rows commit");

        empty.emplace(open_with_root(folder / "Empty.palomir", tree, root));
        // Needed before any look, which divides by it.
        walk_seconds = time_plain_walk();
    }
    ~PhotoTree() {
        // Both catalogs are closed before the folder that holds their databases is removed. A run
        // that ends in give_up aborts and does not get here, so its folder stays.
        held.reset();
        empty.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }

    // The regular files of the tree, as a walk that does nothing else finds
    // them.
    int plain_walk() const {
        int files = 0;
        const palomir::Status walked = palomir::walk_folder(
            tree, palomir::FolderDepth::whole_tree,
            [&](const fs::directory_entry& entry) -> palomir::Status {
                std::error_code unknown;
                if (entry.is_regular_file(unknown) && !unknown) ++files;
                return {};
            },
            [](const fs::path&, std::string_view) -> palomir::Status { return {}; });
        // The second callback returns success whatever it is handed, and an entry of unknown type
        // is not counted, so an incomplete walk shows up here as a wrong count.
        if (!walked.ok() || files != k_files) give_up("the plain walk sees every file");
        return files;
    }

    // The fastest of five plain walks, the baseline of the looks.
    double time_plain_walk() const {
        // Higher than any real walk in seconds, so the first one replaces it. Taking the fastest
        // of five leaves out walks slowed by a cold file cache or other work on the machine.
        double best = 1e9;
        for (int i = 0; i < 5; ++i) {
            const auto start = std::chrono::steady_clock::now();
            plain_walk();
            best = std::min(
                best,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        }
        return best;
    }

    // Declared before `tree`, whose initialiser reads it; members are initialised in the order of
    // declaration.
    fs::path folder;
    // The catalogs lie beside this folder rather than in it, so their files stay out of the walks
    // and their count.
    fs::path tree;
    std::optional<Catalog> held;
    std::optional<Catalog> empty;
    double walk_seconds = 0;
};

// Built on the first call and shared by the benchmarks here. They call it ahead of their timed
// loops, so the minutes or seconds of set-up stay out of the results.
PhotoTree& photo_tree() {
    static PhotoTree instance;
    return instance;
}

void BM_PlainWalk(benchmark::State& state) {
    const PhotoTree& tree = photo_tree();
    for (auto _ : state) benchmark::DoNotOptimize(tree.plain_walk());
    // The rate takes the count once per iteration: 10 walks in 2 seconds would show as 100,000 *
    // 10 / 2 = 500,000 files per second.
    state.counters["files_per_second"] = benchmark::Counter(
        static_cast<double>(k_files), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_PlainWalk)->Unit(benchmark::kMillisecond);

// `expected` is checked in each iteration, so a look must leave the catalog as it found it: if it
// added the photos, the next one would find fewer and end the run.
void look(benchmark::State& state, Catalog& catalog, std::size_t expected) {
    const PhotoTree& tree = photo_tree();
    const palomir::CancellationToken cancellation;
    double seconds = 0;
    for (auto _ : state) {
        // Timed by the same clock as time_plain_walk, so that both sides of the ratio are measured
        // alike; the check of the result stays outside.
        const auto start = std::chrono::steady_clock::now();
        Result<std::vector<fs::path>> found =
            palomir::catalog::files_to_add(catalog, tree.tree, cancellation);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (!found.ok() || found->size() != expected) give_up("the look finds the new photos");
    }
    state.counters["files_per_second"] = benchmark::Counter(
        static_cast<double>(k_files), benchmark::Counter::kIsIterationInvariantRate);
    // With 3 seconds over 10 looks and a walk of 0.2 seconds, this is 3 / 10 / 0.2 = 1.5.
    state.counters["vs_walk"] =
        seconds / static_cast<double>(state.iterations()) / tree.walk_seconds;
}

void BM_FilesToAddEveryPhotoHeld(benchmark::State& state) { look(state, *photo_tree().held, 0); }
BENCHMARK(BM_FilesToAddEveryPhotoHeld)->Unit(benchmark::kMillisecond);

void BM_FilesToAddEveryPhotoNew(benchmark::State& state) {
    // 70,000 rather than 100,000: the sidecars, notes and .xmp files must not be reported as
    // photos.
    look(state, *photo_tree().empty, k_photos);
}
BENCHMARK(BM_FilesToAddEveryPhotoNew)->Unit(benchmark::kMillisecond);

}  // namespace
