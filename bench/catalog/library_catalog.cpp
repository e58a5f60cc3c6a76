/*
 * Builds a catalog of made-up photos on first use and hands its path to the benchmarks.
 * library_catalog_package looks for a marker file and, when it is missing, has make_library wipe
 * and refill the library's folder. There photo_of derives each photo from its index, and
 * mark_every then rates and flags a share of the stored versions. The marker is written last,
 * because a failed step ends the process through give_up and must leave no marker behind.
 */
#include "library_catalog.hpp"

#include <fmt/format.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/photos.hpp"
#include "palomir/catalog/roots.hpp"
#include "palomir/catalog/rows.hpp"
#include "palomir/catalog/versions.hpp"
#include "palomir/document/document.hpp"
#include "palomir/document/json.hpp"

namespace palomir::bench {
namespace {

namespace fs = std::filesystem;
using palomir::Result;
using palomir::catalog::AddedPhoto;
using palomir::catalog::Catalog;
using palomir::catalog::Flag;
using palomir::catalog::NewPhoto;
using palomir::catalog::VersionId;
namespace detail = palomir::catalog::detail;

constexpr int k_photos = k_library_photos;

// The query benchmark filters on two of these eight names, so a change here shifts its matches: 2
// of 8 cameras and 1 rated photo in 3 leave about 100,000 / 4 / 3, or 8,300.
constexpr std::array<std::string_view, 8> k_cameras = {
    "NIKON D850", "NIKON Z 8", "Canon EOS R5", "Canon EOS 5D Mark IV",
    "ILCE-7RM4",  "X-T5",      "E-M1MarkIII",  "DC-S5M2"};
constexpr std::array<std::string_view, 6> k_lenses = {
    "24-70mm f/2.8", "RF 50mm F1.2 L USM", "FE 85mm F1.8", "XF 23mm F1.4 R", "70-200mm", "14mm"};
constexpr std::array<std::string_view, 4> k_extensions = {"NEF", "CR3", "jpg", "ARW"};
constexpr std::array<double, 6> k_isos = {64, 100, 200, 400, 1600, 6400};

// Photo i of the library: taken over ten years, in day folders, with a
// camera, a lens and exposure settings that repeat in cycles of their own.
NewPhoto photo_of(int i, const fs::path& root, const std::string& document) {
    // Steps of 3,151 seconds spread 100,000 photos over some 3,647 days. The remainder adds less
    // than a day, so capture order differs from index order: photo 10 lands 31,510 + 79,190 =
    // 110,700 seconds after the start, photo 11 only 34,661 + 709 = 35,370.
    const std::int64_t seconds = 1'420'070'400 + std::int64_t{i} * 3'151 + (i * 7'919) % 86'400;
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm utc{};
    gmtime_r(&time, &utc);
    const std::string extension(k_extensions[static_cast<std::size_t>(i) % k_extensions.size()]);
    const fs::path folder = root / fmt::format("{:04}", utc.tm_year + 1900) /
                            fmt::format("{:02}-{:02}", utc.tm_mon + 1, utc.tm_mday);
    NewPhoto photo;
    // Nothing here writes the file itself; path, size and time are values for the catalog alone.
    photo.file = {.path = folder / fmt::format("IMG_{:06}.{}", i, extension),
                  .size = 20'000'000 + i,
                  .modification_time = seconds * 1'000'000'000,
                  .format = palomir::catalog::format_named(extension),
                  .content_hash = std::nullopt};
    if (i % 10 == 0) {
        photo.companions.push_back({.path = folder / fmt::format("IMG_{:06}.xmp", i),
                                    .size = 4'000,
                                    .modification_time = seconds * 1'000'000'000,
                                    .format = "xmp",
                                    .content_hash = std::nullopt});
    }
    photo.capture_time = detail::local_timestamp(seconds) + "Z";
    photo.capture_clock = detail::local_timestamp(seconds + 3'600);
    // Dividing first gives runs: photos 0 to 6 share the first camera, 7 to 13 the second, and the
    // list starts over at photo 56.
    photo.camera = std::string(k_cameras[static_cast<std::size_t>(i / 7) % k_cameras.size()]);
    photo.lens = std::string(k_lenses[static_cast<std::size_t>(i / 3) % k_lenses.size()]);
    photo.width = 8256;
    photo.height = 5504;
    photo.orientation = i % 5 == 0 ? 6 : 1;
    photo.iso = k_isos[static_cast<std::size_t>(i) % k_isos.size()];
    photo.aperture = 1.4 * (1 + i % 8);
    photo.exposure_time = 1.0 / (1 + i % 1000);
    photo.focal_length = 14.0 + i % 186;
    if (i % 2 == 0) {
        photo.position =
            palomir::catalog::GeoPosition{-60.0 + (i % 1200) * 0.1, -179.0 + (i % 3580) * 0.1};
    }
    photo.document = document;
    return photo;
}

// Every n-th version gets `set`, in transactions of a thousand.
template <typename Set>
void mark_every(Catalog& catalog, const std::vector<VersionId>& versions, int n, Set&& set) {
    std::vector<VersionId> batch;
    // Takes indices 0, n, 2n and so on, so n must be above zero or the loop never advances. For n
    // = 3, 100,000 versions give 33,334 picks: 33 full batches and a rest of 334 for the call
    // after the loop.
    for (std::size_t i = 0; i < versions.size(); i += static_cast<std::size_t>(n)) {
        batch.push_back(versions[i]);
        if (batch.size() == 1000) {
            set(catalog, batch);
            batch.clear();
        }
    }
    if (!batch.empty()) set(catalog, batch);
}

void make_library(const fs::path& folder) {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    fs::create_directories(folder / "Photos");
    Catalog catalog = must(Catalog::open(folder / "Library.palomir", true), "the catalog opens");
    // canonical fails on a path that does not exist, so the folder is created first.
    const fs::path root_path = fs::canonical(folder / "Photos");
    const palomir::catalog::Root root = must(
        add_root(catalog, root_path, palomir::catalog::RootAdditions::none), "the root is added");
    const std::string document =
        must(palomir::document::document_json(palomir::document::default_document({})),
             "a default document prints");

    std::vector<VersionId> versions;
    versions.reserve(k_photos);
    for (int i = 0; i < k_photos; ++i) {
        const AddedPhoto added =
            must(add_photo(catalog, root.id, photo_of(i, root_path, document)), "a photo is added");
        // Kept in index order, so mark_every's steps of 3 and 11 count photos as photo_of numbers
        // them.
        versions.push_back(added.version);
        if ((i + 1) % 10'000 == 0)
            std::fprintf(stderr, "the benchmark library: %d photos\n", i + 1);
    }
    mark_every(catalog, versions, 3, [](Catalog& c, const std::vector<VersionId>& batch) {
        must(set_rating(c, batch, 3), "ratings are set");
    });
    mark_every(catalog, versions, 11, [](Catalog& c, const std::vector<VersionId>& batch) {
        must(set_flag(c, batch, Flag::picked), "flags are set");
    });
    // Run once all rows and marks are in, so that SQLite's planner statistics describe the
    // finished library.
    if (!catalog.connection().execute("ANALYZE").ok()) give_up("the catalog is analysed");
    std::ofstream(folder / "complete") << "complete\n";
}

}  // namespace

void give_up(std::string_view what) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

fs::path library_catalog_package(const fs::path& work_folder) {
    const fs::path folder = work_folder / "query-bench-library";
    // A folder with the marker is used as it stands; after a change to the photos or marks above,
    // it has to be deleted for the change to show.
    if (!fs::exists(folder / "complete")) make_library(folder);
    return folder / "Library.palomir";
}

}  // namespace palomir::bench
