// The catalog's file check, as opening a catalog starts it: the "check_files"
// job over 10 000 photo files, from its start to its end as the job runner
// announces it, against a bare loop of stat calls over the same files in the
// same run. Reports files per second for both.

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <vector>

#include "catalog_service_rig.hpp"
#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/photos.hpp"
#include "palomir/catalog/roots.hpp"
#include "palomir/document/json.hpp"
#include "palomir/foundation/serial_queue.hpp"
#include "palomir/service/catalog_service.hpp"
#include "palomir/v1/catalog_service.pb.h"

namespace {

using namespace palomir;
namespace fs = std::filesystem;

// Sets both how many photos the library holds and the factor in both rates, so the job and the
// bare loop are always counted over the same number of files.
constexpr int k_files = 10'000;

// A catalog package with k_files photos whose files exist, made once.
struct Library {
    fs::path top;
    fs::path package;
    std::vector<fs::path> files;
};

// Built by whichever benchmark calls it first and shared by the rest. Both call it before their
// timed loops, so writing the files is never measured.
const Library& library() {
    static const Library made = [] {
        Library library;
        library.top =
            fs::temp_directory_path() / ("palomir-file-check-bench-" + std::to_string(getpid()));
        library.package = library.top / "Photos.palomir";
        const fs::path pictures = library.top / "Pictures";
        fs::create_directories(pictures);
        // std::atexit takes a plain function pointer, so the lambda can capture nothing and builds
        // the folder's path again; it must stay the same as `top` above. The error_code overload
        // reports a failed removal there instead of throwing during exit.
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(fs::temp_directory_path() /
                               ("palomir-file-check-bench-" + std::to_string(getpid())),
                           ignored);
        });
        catalog::Catalog catalog = catalog::Catalog::open(library.package, true).value();
        const auto root =
            catalog::add_root(catalog, pictures, catalog::RootAdditions::none).value();
        const std::string document =
            document::document_json(
                document::default_document(document::DocumentSource{Hash128{1, 2}}))
                .value();
        for (int i = 0; i < k_files; ++i) {
            const fs::path file = pictures / ("photo-" + std::to_string(i) + ".jpg");
            // The temporary stream closes at the end of this statement, so the one byte is written
            // before the modification time is read below and matches the recorded size of 1.
            std::ofstream(file) << "x";
            library.files.push_back(file);
            catalog::NewPhoto photo;
            photo.file = catalog::NewFile{
                .path = file,
                .size = 1,
                .modification_time = std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         std::chrono::file_clock::to_sys(fs::last_write_time(file))
                                             .time_since_epoch())
                                         .count(),
                .format = "jpeg",
                .content_hash = std::nullopt,
            };
            photo.document = document;
            if (!catalog::add_photo(catalog, root.id, photo).ok()) std::abort();
        }
        return library;
    }();
    return made;
}

void BM_CheckFilesJob(benchmark::State& state) {
    const Library& files = library();
    bench::CatalogServiceRig rig;
    v1::OpenCatalogRequest request;
    request.set_path(files.package.string());
    const auto opened = rig.on_host([&] { return rig.service.open_catalog(request); });
    if (!opened.ok()) {
        state.SkipWithError(opened.error().message().c_str());
        return;
    }
    // Opening starts a check of its own. Waiting for its end keeps it from overlapping the first
    // measured check.
    rig.wait_for(opened.value().check_job_id());
    for (auto _ : state) {
        const auto started = rig.on_host(
            [&] { return rig.service.start_file_check(*rig.service.current_catalog()); });
        // A check that ends before this call is not missed: the rig keeps its final state under
        // the job's id until it is taken here.
        rig.wait_for(started.value());
    }
    // A rate counter is divided by the elapsed time: 5 iterations taking 2 s in all give 10 000 *
    // 5 / 2 = 25 000 files per second.
    state.counters["files_per_s"] =
        benchmark::Counter(static_cast<double>(k_files) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
// Real time, because this thread mostly waits while the job runs elsewhere; its own processor time
// would leave the check out.
BENCHMARK(BM_CheckFilesJob)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_StatLoop(benchmark::State& state) {
    const Library& files = library();
    for (auto _ : state) {
        struct stat facts {};
        for (const fs::path& file : files.files) {
            // Keeps the compiler from treating the unused result as dead.
            benchmark::DoNotOptimize(::stat(file.c_str(), &facts));
        }
    }
    state.counters["files_per_s"] =
        benchmark::Counter(static_cast<double>(k_files) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StatLoop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
