// StartImport of 1 000 and 10 000 small JPEGs, written once into the build
// folder: the "import" job from the call to its end as the job runner
// announces it, through the host's catalog service, against the store's
// import_folder alone with the same options on the same files. Counters:
// files per second, and the peak of resident memory above what the process
// held before the run, with SQLite's high-water mark beside it. Aim: the peak at 10 000 files stays
// within 10 % of the peak at 1 000, so that an import's memory does not grow with its files.
//
// Each run is one iteration into a fresh catalog; the figures are the
// counters.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <string_view>

#include "../resident_memory.hpp"
#include "catalog_service_rig.hpp"
#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/import_folder.hpp"
#include "palomir/foundation/serial_queue.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "palomir/service/catalog_service.hpp"
#include "palomir/v1/catalog_service.pb.h"

namespace {

using namespace palomir;
namespace fs = std::filesystem;

[[noreturn]] void give_up(std::string_view what) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

fs::path work_dir() { return fs::path(PALOMIR_BENCH_WORK_DIR) / "start-import-bench"; }

// A folder of `count` JPEGs of distinct content, written once; a folder whose
// writing was cut short is written again.
fs::path jpeg_folder(int count) {
    fs::path path = work_dir() / ("jpegs-" + std::to_string(count));
    const fs::path done = work_dir() / ("jpegs-" + std::to_string(count) + ".done");
    if (fs::exists(done)) return path;
    fs::remove_all(path);
    fs::create_directories(path);
    io::PictureMetadata metadata;
    metadata.camera.make = "Palomir";
    metadata.camera.model = "Bench";
    for (int i = 0; i < count; ++i) {
        io::OutputPicture picture;
        picture.width = 16;
        picture.height = 16;
        picture.bits = 8;
        picture.samples.assign(16 * 16 * 3, 0x80);
        picture.samples[0] = static_cast<std::uint8_t>(i);
        picture.samples[3] = static_cast<std::uint8_t>(i >> 8);
        metadata.capture.capture_time = 1714557600 + std::int64_t{i} * 60;
        const Status written = io::write_picture(
            path / ("IMG_" + std::to_string(10000 + i) + ".JPG"), picture, io::PictureFormat::jpeg,
            io::PictureColor::srgb, metadata, true, 0.9F);
        if (!written.ok()) give_up(describe_error(written.error()));
    }
    std::ofstream(done) << "done\n";
    return path;
}

using palomir::bench::reset_peak_memory;
using palomir::bench::status_bytes;

void record(benchmark::State& state, int files, double baseline) {
    state.counters["files_per_s"] =
        benchmark::Counter(static_cast<double>(files) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
    state.counters["peak_MiB"] = (status_bytes("VmHWM") - baseline) / (1024.0 * 1024.0);
    // SQLite's own share of the peak: the catalog's page cache grows with the
    // database up to its configured 64 MiB.
    state.counters["sqlite_peak_MiB"] =
        static_cast<double>(sqlite3_memory_highwater(1)) / (1024.0 * 1024.0);
}

void BM_StartImport(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    const fs::path folder = jpeg_folder(files);
    const fs::path package = work_dir() / "Service.palomir";
    bench::CatalogServiceRig rig;
    double baseline = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        rig.on_host([&] {
            rig.service.release_catalog();
            return 0;
        });
        fs::remove_all(package);
        v1::OpenCatalogRequest open;
        open.set_path(package.string());
        open.set_create(true);
        const auto opened = rig.on_host([&] { return rig.service.open_catalog(open); });
        if (!opened.ok()) give_up(describe_error(opened.error()));
        rig.wait_for(opened.value().check_job_id());
        rig.on_host([] { return 0; });
        baseline = status_bytes("VmRSS");
        reset_peak_memory();
        sqlite3_memory_highwater(1);
        state.ResumeTiming();
        v1::StartImportRequest request;
        request.set_folder(folder.string());
        request.set_pair_raw_and_jpeg(true);
        request.set_actor(v1::ACTOR_USER);
        const auto started = rig.on_host([&] { return rig.service.start_import(request); });
        if (!started.ok()) give_up(describe_error(started.error()));
        if (rig.wait_for(started.value().job_id()) != jobs::JobState::succeeded) {
            give_up("the import job did not succeed");
        }
        // The versions reports the job posted have been published.
        rig.on_host([] { return 0; });
    }
    record(state, files, baseline);
}
BENCHMARK(BM_StartImport)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

void BM_ImportFolderAlone(benchmark::State& state) {
    const int files = static_cast<int>(state.range(0));
    const fs::path folder = jpeg_folder(files);
    const fs::path package = work_dir() / "Store.palomir";
    catalog::ImportOptions options;
    options.pair_raw_and_jpeg = true;
    options.match_content = true;
    double baseline = 0.0;
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove_all(package);
        Result<catalog::Catalog> target = catalog::Catalog::open(package, true);
        if (!target.ok()) give_up(describe_error(target.error()));
        baseline = status_bytes("VmRSS");
        reset_peak_memory();
        sqlite3_memory_highwater(1);
        state.ResumeTiming();
        Result<catalog::ImportSummary> summary =
            catalog::import_folder(*target, folder, options, {}, {}, {});
        if (!summary.ok() || summary->imported != static_cast<std::uint64_t>(files)) {
            give_up("the import failed");
        }
    }
    record(state, files, baseline);
}
BENCHMARK(BM_ImportFolderAlone)
    ->Arg(1'000)
    ->Arg(10'000)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
