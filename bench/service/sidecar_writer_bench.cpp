// The sidecar writer's write_all over 10 000 photos, from the request to the
// last sidecar written, against the store's sidecar write called in a plain
// loop over the same photos in the same run. Every round starts with no
// sidecar on disk, so every photo's sidecar is really written. Reports the
// time per sidecar for both.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/photos.hpp"
#include "palomir/catalog/roots.hpp"
#include "palomir/catalog/sidecars.hpp"
#include "palomir/document/json.hpp"
#include "palomir/service/sidecar_writer.hpp"

namespace {

using namespace palomir;
namespace fs = std::filesystem;
using Asset = catalog::Identifier<catalog::AssetTable>;

constexpr int k_photos = 10'000;

fs::path bench_folder() {
    return fs::temp_directory_path() / ("palomir-sidecar-bench-" + std::to_string(getpid()));
}

// A catalog package with k_photos photos, made once; their files need not
// exist for their sidecars to be written.
struct Library {
    fs::path package;
    std::vector<Asset> photos;
    std::vector<fs::path> sidecars;
};

const Library& library() {
    static const Library made = [] {
        Library library;
        library.package = bench_folder() / "Photos.palomir";
        const fs::path pictures = bench_folder() / "Pictures";
        fs::create_directories(pictures);
        std::atexit([] {
            std::error_code ignored;
            fs::remove_all(bench_folder(), ignored);
        });
        catalog::Catalog catalog = catalog::Catalog::open(library.package, true).value();
        const auto root =
            catalog::add_root(catalog, pictures, catalog::RootAdditions::none).value();
        const std::string document =
            document::document_json(
                document::default_document(document::DocumentSource{Hash128{1, 2}}))
                .value();
        for (int i = 0; i < k_photos; ++i) {
            const fs::path file = pictures / ("photo-" + std::to_string(i) + ".jpg");
            catalog::NewPhoto photo;
            photo.file = catalog::NewFile{
                .path = file,
                .size = 1000,
                .modification_time = 1'700'000'000'000'000'000,
                .format = "jpeg",
                .content_hash = std::nullopt,
            };
            photo.document = document;
            const Result<catalog::AddedPhoto> added = catalog::add_photo(catalog, root.id, photo);
            if (!added.ok()) std::abort();
            library.photos.push_back(added.value().asset);
            library.sidecars.push_back(catalog::detail::sidecar_path_of(file));
        }
        return library;
    }();
    return made;
}

void remove_sidecars(const Library& photos) {
    for (const fs::path& sidecar : photos.sidecars) {
        std::error_code ignored;
        fs::remove(sidecar, ignored);
    }
}

// Seconds per sidecar written.
void count_sidecars(benchmark::State& state) {
    state.counters["s_per_sidecar"] = benchmark::Counter(
        static_cast<double>(k_photos),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SidecarWriterWriteAll(benchmark::State& state) {
    const Library& photos = library();
    catalog::Catalog catalog = catalog::Catalog::open(photos.package, false).value();
    // Photos are written in ascending order: the last one's sidecar ends the round.
    const fs::path& last = photos.sidecars.back();
    for (auto _ : state) {
        state.PauseTiming();
        remove_sidecars(photos);
        auto writer = std::make_unique<service::detail::SidecarWriter>(catalog.reopen().value(),
                                                                       [](Asset) { std::abort(); });
        state.ResumeTiming();
        writer->write_all();
        while (!fs::exists(last)) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        // Joins once the last photo's row is stored.
        writer.reset();
    }
    count_sidecars(state);
}
BENCHMARK(BM_SidecarWriterWriteAll)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_WriteSidecarLoop(benchmark::State& state) {
    const Library& photos = library();
    catalog::Catalog catalog = catalog::Catalog::open(photos.package, false).value();
    for (auto _ : state) {
        state.PauseTiming();
        remove_sidecars(photos);
        state.ResumeTiming();
        for (const Asset asset : photos.photos) {
            benchmark::DoNotOptimize(catalog::write_sidecar(catalog, asset, false));
        }
    }
    count_sidecars(state);
}
BENCHMARK(BM_WriteSidecarLoop)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
