// Importing a folder of 10 000 small JPEGs with EXIF, written once into the
// build folder.
//
// BM_ImportWithoutCopying imports the folder into a fresh catalog as the
// import job calls it (content matching and pairing on, no thumbnails); aim:
// at least 2 000 files/s. BM_ImportWithCopying adds copies under the template
// "{year}/{month}"; BM_CopyWithCp copies the same folder with `cp -r`: aim, an
// import with copies takes no more than one without plus twice `cp -r`. The
// three run on the same first eight processors (ProcessorLimit): on a virtual
// machine whose disk completes every request on one processor, a thread the
// scheduler places there pays for the other threads' writes, and how often
// the import thread lands there would otherwise decide the comparison.
//
// A file's time by step: BM_ReadAndHash (the whole file read and hashed),
// BM_Prepare (read and hash, metadata and the first document),
// BM_PrintDocument (the first document printed alone), BM_Record (add_photo
// of a prepared photo into a fresh catalog, each in a transaction of its own)
// and BM_RecordInBatches (the same as the import records: 200 photos to a
// transaction, each photo in a savepoint).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/import_folder.hpp"
#include "palomir/catalog/import_reading.hpp"
#include "palomir/catalog/photos.hpp"
#include "palomir/catalog/roots.hpp"
#include "palomir/document/document.hpp"
#include "palomir/document/json.hpp"
#include "palomir/io/file.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "processor_limit.hpp"

namespace {

namespace fs = std::filesystem;
namespace catalog = palomir::catalog;
namespace io = palomir::io;
using palomir::Result;
using palomir::Status;

constexpr int k_files = 10'000;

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

fs::path work_dir() { return fs::path(PALOMIR_BENCH_WORK_DIR) / "import-bench"; }

// The folder of JPEGs, written once; a folder whose writing was cut short is
// written again.
const fs::path& jpeg_folder() {
    static const fs::path folder = [] {
        fs::path path = work_dir() / "jpegs";
        const fs::path done = work_dir() / "jpegs.done";
        if (fs::exists(done)) return path;
        fs::remove_all(path);
        fs::create_directories(path);
        io::PictureMetadata metadata;
        metadata.camera.make = "Palomir";
        metadata.camera.model = "Bench";
        metadata.capture.lens = "Bench 35mm";
        metadata.iso = 200;
        for (int i = 0; i < k_files; ++i) {
            io::OutputPicture picture;
            picture.width = 16;
            picture.height = 16;
            picture.bits = 8;
            picture.samples.assign(16 * 16 * 3, 0x80);
            // Every file of its own content.
            picture.samples[0] = static_cast<std::uint8_t>(i);
            picture.samples[3] = static_cast<std::uint8_t>(i >> 8);
            metadata.capture.capture_time = 1714557600 + std::int64_t{i} * 3600;
            const fs::path file = path / ("IMG_" + std::to_string(10000 + i) + ".JPG");
            require(io::write_picture(file, picture, io::PictureFormat::jpeg,
                                      io::PictureColor::srgb, metadata, true, 0.9f),
                    "cannot write a benchmark picture");
        }
        std::ofstream(done) << "done\n";
        return path;
    }();
    return folder;
}

catalog::Catalog fresh_catalog(const fs::path& package) {
    fs::remove_all(package);
    Result<catalog::Catalog> opened = catalog::Catalog::open(package, true);
    if (!opened.ok()) give_up(palomir::describe_error(opened.error()));
    return std::move(opened).value();
}

// Each run copies into a folder of its own, removed only after the last run:
// on a file system without a journal, ext4 passes over inodes freed within
// the last half minute when it makes a file, so creating 10 000 files right
// after removing 10 000 others costs seconds of searching that a
// photographer's disk does not see. `cp -r` is measured the same way.
fs::path copies_folder(std::string_view name, std::int64_t run) {
    return work_dir() / (std::string(name) + "-" + std::to_string(run));
}

void remove_copies_folders(std::string_view name, std::int64_t runs) {
    for (std::int64_t run = 0; run < runs; ++run) fs::remove_all(copies_folder(name, run));
}

void run_import(benchmark::State& state, bool copying) {
    const palomir::bench::ProcessorLimit limit;
    const fs::path& folder = jpeg_folder();
    const fs::path package = work_dir() / "Bench.palomir";
    catalog::ImportOptions options;
    options.pair_raw_and_jpeg = true;
    options.match_content = true;
    remove_copies_folders("copies", state.max_iterations);
    std::int64_t run = 0;
    for (auto _ : state) {
        state.PauseTiming();
        if (copying)
            options.copy = catalog::ImportCopy{copies_folder("copies", run++), "{year}/{month}"};
        catalog::Catalog target = fresh_catalog(package);
        state.ResumeTiming();
        Result<catalog::ImportSummary> summary =
            catalog::import_folder(target, folder, options, {}, {}, {});
        if (!summary.ok() || summary->imported != k_files) give_up("the import failed");
    }
    remove_copies_folders("copies", run);
    state.SetItemsProcessed(state.iterations() * k_files);
}

void BM_ImportWithoutCopying(benchmark::State& state) { run_import(state, false); }
BENCHMARK(BM_ImportWithoutCopying)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ImportWithCopying(benchmark::State& state) { run_import(state, true); }
BENCHMARK(BM_ImportWithCopying)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_CopyWithCp(benchmark::State& state) {
    const palomir::bench::ProcessorLimit limit;  // `cp` inherits it
    const fs::path& folder = jpeg_folder();
    remove_copies_folders("cp-copy", state.max_iterations);
    std::int64_t run = 0;
    for (auto _ : state) {
        const std::string command =
            "cp -r '" + folder.string() + "' '" + copies_folder("cp-copy", run++).string() + "'";
        if (std::system(command.c_str()) != 0) give_up("cp -r failed");
    }
    remove_copies_folders("cp-copy", run);
    state.SetItemsProcessed(state.iterations() * k_files);
}
BENCHMARK(BM_CopyWithCp)->Unit(benchmark::kMillisecond)->Iterations(3);

std::vector<catalog::detail::ImportCandidate> candidates() {
    std::vector<catalog::detail::ImportCandidate> found;
    for (const fs::directory_entry& entry : fs::directory_iterator(jpeg_folder())) {
        Result<catalog::detail::ImportCandidate> candidate =
            catalog::detail::candidate_of(entry.path());
        if (!candidate.ok()) give_up("cannot read a candidate");
        found.push_back(std::move(candidate).value());
    }
    return found;
}

void BM_ReadAndHash(benchmark::State& state) {
    const std::vector<catalog::detail::ImportCandidate> files = candidates();
    std::size_t next = 0;
    for (auto _ : state) {
        Result<io::FileData> data = io::read_file(files[next++ % files.size()].path);
        if (!data.ok()) give_up("cannot read a picture");
        benchmark::DoNotOptimize(palomir::hash_bytes(
            std::span<const std::byte>(data->contents.data(), data->contents.size())));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadAndHash)->Unit(benchmark::kMicrosecond);

void BM_Prepare(benchmark::State& state) {
    const std::vector<catalog::detail::ImportCandidate> files = candidates();
    std::size_t next = 0;
    // One buffer for every file, as the import keeps it.
    palomir::PageAlignedBuffer buffer;
    for (auto _ : state) {
        Result<catalog::detail::PreparedPhoto> prepared =
            catalog::detail::prepare_photo(files[next++ % files.size()], buffer);
        if (!prepared.ok()) give_up("cannot prepare a picture");
        benchmark::DoNotOptimize(prepared->document.size());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_Prepare)->Unit(benchmark::kMicrosecond);

void BM_PrintDocument(benchmark::State& state) {
    const palomir::document::EditDocument document = palomir::document::default_document(
        palomir::document::DocumentSource{palomir::Hash128{.high = 1, .low = 2}});
    for (auto _ : state) {
        Result<std::string> text = palomir::document::document_json(document);
        benchmark::DoNotOptimize(text.ok());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PrintDocument)->Unit(benchmark::kMicrosecond);

// The first 2 000 files prepared for add_photo.
std::vector<catalog::NewPhoto> prepared_photos() {
    const std::vector<catalog::detail::ImportCandidate> files = candidates();
    std::vector<catalog::NewPhoto> photos;
    for (std::size_t i = 0; i < 2000 && i < files.size(); ++i) {
        Result<catalog::detail::PreparedPhoto> prepared = catalog::detail::prepare_photo(files[i]);
        if (!prepared.ok()) give_up("cannot prepare a picture");
        catalog::NewPhoto photo;
        photo.file = catalog::detail::file_facts_of(files[i], prepared->content_hash);
        photo.capture_time = prepared->facts.capture_time;
        photo.camera = prepared->facts.camera;
        photo.width = prepared->facts.width;
        photo.height = prepared->facts.height;
        photo.document = prepared->document;
        photo.decoded_document = prepared->decoded_document;
        photos.push_back(std::move(photo));
    }
    return photos;
}

void record(benchmark::State& state, std::size_t batch) {
    const std::vector<catalog::NewPhoto> photos = prepared_photos();
    const fs::path package = work_dir() / "Record.palomir";
    for (auto _ : state) {
        state.PauseTiming();
        catalog::Catalog target = fresh_catalog(package);
        Result<catalog::Root> root =
            catalog::add_root(target, jpeg_folder(), catalog::RootAdditions::none);
        if (!root.ok()) give_up("cannot add the root");
        // Savepoints' journals in memory, as the import keeps them.
        if (batch > 1) {
            require(target.connection().execute_unlocked("PRAGMA temp_store = MEMORY"),
                    "cannot keep temporary storage in memory");
        }
        state.ResumeTiming();
        for (std::size_t first = 0; first < photos.size(); first += batch) {
            std::optional<catalog::detail::Transaction> transaction;
            if (batch > 1) {
                Result<catalog::detail::Transaction> begun = target.connection().begin_batch();
                if (!begun.ok()) give_up("cannot begin a batch");
                transaction.emplace(std::move(begun).value());
            }
            for (std::size_t i = first; i < photos.size() && i < first + batch; ++i) {
                if (!catalog::add_photo(target, root->id, photos[i]).ok()) give_up("cannot record");
            }
            if (transaction) require(transaction->commit(), "cannot commit a batch");
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(photos.size()));
}

void BM_Record(benchmark::State& state) { record(state, 1); }
BENCHMARK(BM_Record)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_RecordInBatches(benchmark::State& state) { record(state, 200); }
BENCHMARK(BM_RecordInBatches)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
