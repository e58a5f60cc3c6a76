// The thumbnail cache on a real catalog and cache folder of 10 000 level-1 JPEG
// thumbnails (512 pixels, encoded through libjpeg-turbo):
// - lookups against plain reads (open, read, close) of the same files, in the
//   same run, over versions in a shuffled order;
// - stores (each overwriting a thumbnail in place), beside their parts: the
//   JPEG encoding of a thumbnail, the atomic write with its two fsyncs, and the
//   same write without them, whose difference is the fsyncs' share;
// - a trim of a tenth of the cache.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/thumbnails.hpp"
#include "palomir/foundation/temporary_files.hpp"
#include "palomir/io/thumbnail.hpp"

namespace {

namespace fs = std::filesystem;
using palomir::Hash128;
using palomir::catalog::Catalog;
using palomir::catalog::ThumbnailCache;
using palomir::catalog::ThumbnailImage;
using palomir::catalog::ThumbnailLevel;
using palomir::catalog::ThumbnailOrigin;
using palomir::catalog::VersionId;

// The benchmarks share one Library, built on first use: it opens a catalog in a temporary folder,
// inserts the version rows, stores a JPEG for each through the cache and shuffles the version ids.
// BM_Lookup, BM_PlainRead and BM_Store walk that order, while the two write benchmarks put one of
// the same JPEGs into a folder beside the cache's. BM_EncodeThumbnail needs no library.
// BM_TrimATenth refills the cache only at the start of an iteration, so its last one leaves
// thumbnails missing; it is registered last because the lookups and plain reads give up on a
// missing one.
constexpr std::int64_t k_thumbnails = 10'000;
constexpr std::uint32_t k_width = 512;
constexpr std::uint32_t k_height = 384;
// file_of spells this key out in hexadecimal, high half first, so the two must change together.
constexpr Hash128 k_key{0x0123456789abcdefULL, 0x0fedcba987654321ULL};
// Distinct pictures stored in turn: encoding all 10 000 would only slow the set-up.
constexpr int k_pictures = 8;

// A string_view need not end in a null, hence the explicit length in the format.
[[noreturn]] void give_up(std::string_view what) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

// A picture with detail enough that its JPEG has a thumbnail's usual size.
palomir::io::Thumbnail picture(int seed) {
    palomir::io::Thumbnail result{k_width, k_height,
                                  std::vector<std::uint8_t>(std::size_t{k_width} * k_height * 4)};
    // minstd_rand turns a seed of 0 into 1, so without the + 1 pictures 0 and 1 would get the same
    // noise.
    std::minstd_rand noise(static_cast<std::uint32_t>(seed + 1));
    for (std::uint32_t y = 0; y < k_height; ++y) {
        for (std::uint32_t x = 0; x < k_width; ++x) {
            std::uint8_t* pixel = &result.rgba[(std::size_t{y} * k_width + x) * 4];
            const std::uint32_t grain = noise() % 48;
            // A left-to-right ramp of 0 to 199, plus grain of at most 47 and a shift per seed.
            // Seed 7 can reach 199 + 47 + 35 = 281, which the mask wraps to 25.
            pixel[0] = static_cast<std::uint8_t>((x * 200 / k_width + grain + seed * 5) & 0xff);
            pixel[1] = static_cast<std::uint8_t>((y * 200 / k_height + grain) & 0xff);
            // The XOR pattern gives hard edges at many scales; 63 + 47 = 110 at most, so this
            // channel needs no mask.
            pixel[2] = static_cast<std::uint8_t>(((x ^ y) & 0x3f) + grain);
            pixel[3] = 255;
        }
    }
    return result;
}

// Copies the encoder's output into std::byte, the element type the store and the file writes are
// given. The copy is part of what BM_EncodeThumbnail times.
std::vector<std::byte> encode(const palomir::io::Thumbnail& thumbnail) {
    auto encoded =
        palomir::io::encode_thumbnail(thumbnail, palomir::io::PictureFormat::jpeg, 0.85f);
    if (!encoded.ok()) give_up(palomir::describe_error(encoded.error()));
    const auto* first = reinterpret_cast<const std::byte*>(encoded->data());
    return {first, first + encoded->size()};
}

// Must agree with what picture and encode produce: the size, the JPEG format and the key that
// lookups ask for. The bytes stay empty here because store takes them as a separate argument.
ThumbnailImage description() {
    return ThumbnailImage{.level = ThumbnailLevel::level_1,
                          .render_key = k_key,
                          .origin = ThumbnailOrigin::render,
                          .format = palomir::io::PictureFormat::jpeg,
                          .width = k_width,
                          .height = k_height,
                          .bytes = {}};
}

// The catalog with its 10 000 versions and the filled cache, made once for the
// run and removed at its end.
class Library {
  public:
    Library()
        : path_(fs::temp_directory_path() /
                ("palomir-thumbnail-bench-" + std::to_string(::getpid()))) {
        fs::create_directories(path_);
        auto opened = Catalog::open(path_ / "Bench.palomir", true);
        if (!opened.ok()) give_up(palomir::describe_error(opened.error()));
        // Moved to its final place on the heap before the cache is opened on it, so the object the
        // cache is given does not move afterwards.
        catalog_ = std::make_unique<Catalog>(std::move(opened).value());
        // One asset owns all the versions. The recursive query yields the ids 1 to 10000; that
        // literal must equal k_thumbnails, since the loops below and the trim benchmark go through
        // exactly those ids.
        const auto added = catalog_->connection().execute(
            "INSERT INTO assets (id, capture_time, imported_at) VALUES (1, '', '');"
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000)"
            " INSERT INTO versions (id, asset_id, kind, name, revision, document, edited,"
            " edit_categories, edited_at, rating, flag)"
            " SELECT i, 1, 'master', '', 1, '{}', 0, 0, '', 0, 'unflagged' FROM n;");
        if (!added.ok()) give_up(palomir::describe_error(added.error()));

        for (int index = 0; index < k_pictures; ++index)
            pictures_.push_back(encode(picture(index)));
        // 1 << 40 bytes is 1 TiB, far more than these thumbnails take.
        auto cache = ThumbnailCache::open(*catalog_, path_ / "thumbnails", std::uint64_t{1} << 40);
        if (!cache.ok()) give_up(palomir::describe_error(cache.error()));
        cache_ = std::make_unique<ThumbnailCache>(std::move(cache).value());
        for (std::int64_t version = 1; version <= k_thumbnails; ++version) {
            const auto stored = cache_->store(VersionId(version), description(), jpeg(version));
            if (!stored.ok()) give_up(palomir::describe_error(stored.error()));
        }
        order_.resize(k_thumbnails);
        // Version ids start at 1, so slot 0 holds id 1 and the last slot holds id 10000.
        for (std::int64_t index = 0; index < k_thumbnails; ++index) order_[index] = index + 1;
        std::shuffle(order_.begin(), order_.end(), std::minstd_rand(7));
    }

    // The cache was opened on the catalog, so it goes first, and both are gone before their files
    // are deleted. The error_code overload keeps a failed removal from throwing out of the
    // destructor.
    ~Library() {
        cache_.reset();
        catalog_.reset();
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }

    ThumbnailCache& cache() { return *cache_; }
    Catalog& catalog() { return *catalog_; }
    const fs::path& path() const { return path_; }
    // Versions take the pictures in rotation: 7 gets picture 7, 8 gets picture 0, 9 gets picture
    // 1. A version gets the same bytes each time, so storing it again leaves its content
    // unchanged.
    const std::vector<std::byte>& jpeg(std::int64_t version) const {
        return pictures_[static_cast<std::size_t>(version % k_pictures)];
    }
    // Version ids in a fixed shuffled order, so reads hit the folders as a
    // scrolled grid of another sort order would.
    std::int64_t version_at(std::size_t index) const { return order_[index % order_.size()]; }

    // Rebuilds the cache's own path for a level-1 JPEG without asking the cache. The folder is the
    // id's low byte in hexadecimal: version 300 is 0x12c and lies in l1/2c. A change to the
    // cache's layout must be repeated here, or the plain reads and the trim's refill look in the
    // wrong place.
    fs::path file_of(std::int64_t version) const {
        char name[96];
        std::snprintf(name, sizeof name, "l1/%02x/%lld-0123456789abcdef0fedcba987654321.jpg",
                      static_cast<unsigned>(version & 0xff), static_cast<long long>(version));
        return cache_->folder() / name;
    }

  private:
    fs::path path_;
    std::unique_ptr<Catalog> catalog_;
    std::unique_ptr<ThumbnailCache> cache_;
    std::vector<std::vector<std::byte>> pictures_;
    std::vector<std::int64_t> order_;
};

// The benchmarks call this before their timed loops, so the set-up is not measured. The static is
// destroyed at normal process exit, which removes the folder.
Library& library() {
    static Library instance;
    return instance;
}

void BM_Lookup(benchmark::State& state) {
    Library& books = library();
    std::size_t index = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto found = books.cache().lookup(VersionId(books.version_at(index++)),
                                          ThumbnailLevel::level_1, k_key);
        // An error and a miss both end the run, so the figure covers hits alone.
        if (!found.ok() || !found->has_value()) give_up("a stored thumbnail was not found");
        bytes += (*found)->bytes.size();
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_Lookup);

// What any program pays to get the same bytes: open, size, read, close.
void BM_PlainRead(benchmark::State& state) {
    Library& books = library();
    std::size_t index = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const fs::path path = books.file_of(books.version_at(index++));
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) give_up("a thumbnail file cannot be opened");
        const off_t size = ::lseek(fd, 0, SEEK_END);
        std::vector<std::byte> contents(static_cast<std::size_t>(size));
        // pread names its offset, so the position that lseek left at the end of the file does not
        // matter.
        if (::pread(fd, contents.data(), contents.size(), 0) != size) give_up("short read");
        ::close(fd);
        bytes += contents.size();
        benchmark::DoNotOptimize(contents.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_PlainRead);

void BM_Store(benchmark::State& state) {
    Library& books = library();
    std::size_t index = 0;
    for (auto _ : state) {
        // Each version already has a thumbnail from the set-up, so this replaces a file rather
        // than adding one.
        const std::int64_t version = books.version_at(index++);
        const auto stored =
            books.cache().store(VersionId(version), description(), books.jpeg(version));
        if (!stored.ok()) give_up(palomir::describe_error(stored.error()));
    }
    state.SetItemsProcessed(state.iterations());
}
// Waiting for the disk in fsync uses hardly any processor time, so wall time has to drive the
// iteration count and the rates.
BENCHMARK(BM_Store)->UseRealTime();

void BM_EncodeThumbnail(benchmark::State& state) {
    // Built outside the loop, so that making the picture is not counted as encoding.
    const palomir::io::Thumbnail source = picture(3);
    for (auto _ : state) benchmark::DoNotOptimize(encode(source));
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_EncodeThumbnail);

// The store's file write alone, through the atomic write with its fsyncs of
// the file and of its folder.
void BM_AtomicWrite(benchmark::State& state) {
    Library& books = library();
    const fs::path target = books.path() / "writes" / "thumbnail.jpg";
    fs::create_directories(target.parent_path());
    const std::vector<std::byte>& bytes = books.jpeg(1);
    for (auto _ : state) {
        // From the second iteration on the target exists, so replacing must be allowed.
        const auto written = palomir::write_file_atomically(
            target, {std::span<const std::byte>(bytes)}, palomir::ExistingFile::replace);
        if (!written.ok()) give_up(palomir::describe_error(written.error()));
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_AtomicWrite)->UseRealTime();

// The same temporary file and rename without the two fsyncs.
void BM_WriteWithoutSync(benchmark::State& state) {
    Library& books = library();
    const fs::path target = books.path() / "writes" / "unsynced.jpg";
    fs::create_directories(target.parent_path());
    const std::vector<std::byte>& bytes = books.jpeg(1);
    for (auto _ : state) {
        // Beside the target, so that the rename stays within one file system; across two it would
        // fail.
        const fs::path temporary = palomir::temporary_path_beside(target);
        const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (fd < 0) give_up("cannot create the temporary file");
        // A failed write returns -1 and a partial one a smaller count; the signed comparison
        // catches both.
        if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            give_up("short write");
        }
        ::close(fd);
        if (::rename(temporary.c_str(), target.c_str()) != 0) give_up("cannot rename");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteWithoutSync)->UseRealTime();

// A tenth of the cache evicted; the evicted thumbnails are put back between
// iterations, untimed.
void BM_TrimATenth(benchmark::State& state) {
    Library& books = library();
    for (auto _ : state) {
        state.PauseTiming();
        for (std::int64_t version = 1; version <= k_thumbnails; ++version) {
            // Only what the previous iteration evicted is stored again; on a full cache this loop
            // just checks files.
            if (fs::exists(books.file_of(version))) continue;
            const auto stored =
                books.cache().store(VersionId(version), description(), books.jpeg(version));
            if (!stored.ok()) give_up(palomir::describe_error(stored.error()));
        }
        const auto before = books.cache().usage();
        // Each iteration must start from the same full cache, or the timings would cover different
        // amounts of work.
        if (!before.ok() || before->count != k_thumbnails) give_up("the cache is not full");
        // The division rounds down, so the target is never below nine tenths: 1005 bytes give 1005
        // - 100 = 905.
        const std::uint64_t target = before->bytes - before->bytes / 10;
        state.ResumeTiming();

        const auto after = books.cache().trim(target);
        if (!after.ok()) give_up(palomir::describe_error(after.error()));
        // Assigned rather than summed, so the report shows the last iteration's count.
        state.counters["evicted"] = static_cast<double>(before->count - after->count);
    }
}
// The count is fixed because each further iteration brings an untimed refill, which the library's
// own choice of count would not take into account.
BENCHMARK(BM_TrimATenth)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
