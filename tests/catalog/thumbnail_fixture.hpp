/*
 * Sets up a catalog and a cache in a temporary directory and supplies the images, file times and
 * directory listings that tests compare against. The fixture opens the catalog, reads its id and
 * uses that id as the folder name between the thumbnail root and the cache's own relative paths.
 * Tests add version rows first, then store and look up; the free functions do not touch the
 * fixture's state.
 */
#pragma once

// A real catalog with versions, a thumbnail root and a folder outside both, for
// the tests of the thumbnail cache.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "catalog_fixture.hpp"
#include "palomir/catalog/thumbnails.hpp"
#include "palomir/io/thumbnail.hpp"
#include "temp_dir.hpp"

namespace palomir::catalog::testing {

// A JPEG of a small gradient, encoded as the renderer's thumbnails are.
inline std::vector<std::byte> small_jpeg(std::uint32_t width, std::uint32_t height) {
    // Widening to size_t before multiplying keeps the buffer size from overflowing 32 bits.
    io::Thumbnail picture{width, height,
                          std::vector<std::uint8_t>(std::size_t{width} * height * 4)};
    for (std::uint32_t y = 0; y < height; ++y) {
        for (std::uint32_t x = 0; x < width; ++x) {
            std::uint8_t* pixel = &picture.rgba[(std::size_t{y} * width + x) * 4];
            // Dividing by the width rather than width - 1 keeps the value below 255: at width 64
            // the last column gets 63 * 255 / 64 = 251.
            pixel[0] = static_cast<std::uint8_t>(x * 255 / width);
            pixel[1] = static_cast<std::uint8_t>(y * 255 / height);
            pixel[2] = 128;
            pixel[3] = 255;
        }
    }
    Result<std::vector<std::uint8_t>> encoded =
        io::encode_thumbnail(picture, io::PictureFormat::jpeg, 0.85f);
    if (!encoded.ok()) {
        // ADD_FAILURE works in a function that returns a value, where the ASSERT macros do not
        // compile. The caller goes on with an empty vector and the test is already marked as
        // failed.
        ADD_FAILURE() << describe_error(encoded.error());
        return {};
    }
    const auto* first = reinterpret_cast<const std::byte*>(encoded->data());
    return {first, first + encoded->size()};
}

// `size` bytes of `value`, where only the size of a file matters.
inline std::vector<std::byte> bytes_of_size(std::size_t size, std::uint8_t value = 7) {
    return std::vector<std::byte>(size, std::byte{value});
}

// The 64x48 size is fixed and says nothing about the content, so it can be stored along with
// arbitrary filler bytes. `bytes` stays empty because store takes the content separately.
inline ThumbnailImage description(ThumbnailLevel level, Hash128 key,
                                  ThumbnailOrigin origin = ThumbnailOrigin::render,
                                  io::PictureFormat format = io::PictureFormat::jpeg) {
    return ThumbnailImage{.level = level,
                          .render_key = key,
                          .origin = origin,
                          .format = format,
                          .width = 64,
                          .height = 48,
                          .bytes = {}};
}

inline std::string file_text(const std::filesystem::path& path) {
    return palomir::testing::read_text_file(path);
}

// Sets the modification time of `path` itself (not of what a link points to)
// to `age` before now; a negative age dates it in the future.
inline void set_age(const std::filesystem::path& path, std::chrono::seconds age) {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // UTIME_OMIT leaves the access time alone. An age of 60 gives the present second minus 60,
    // with the nanoseconds kept.
    const timespec times[2] = {{0, UTIME_OMIT}, {now.tv_sec - age.count(), now.tv_nsec}};
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Seconds from the modification time of `path` to now.
inline std::int64_t age_in_seconds(const std::filesystem::path& path) {
    struct stat status {};
    // lstat reads a link's own time, in keeping with set_age. The result is -1 if the path cannot
    // be examined.
    if (::lstat(path.c_str(), &status) != 0) return -1;
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Whole seconds are subtracted and fractions ignored, so a file from 10.9 seen at 11.1 counts
    // as 1 second old.
    return now.tv_sec - status.st_mtim.tv_sec;
}

constexpr std::chrono::seconds days(std::int64_t count) {
    return std::chrono::seconds(count * 24 * 60 * 60);
}

// Every regular file below `folder`, as paths relative to it with "/", sorted.
inline std::vector<std::string> files_below(const std::filesystem::path& folder) {
    std::vector<std::string> files;
    std::error_code ignored;
    // The error code keeps a missing folder from throwing: the walk does not start and the list is
    // empty. An error on the way ends it with the files found so far.
    for (std::filesystem::recursive_directory_iterator entry(folder, ignored), end;
         !ignored && entry != end; entry.increment(ignored)) {
        // is_regular_file follows links, so links have to be ruled out separately.
        if (entry->is_symlink() || !entry->is_regular_file()) continue;
        files.push_back(entry->path().lexically_relative(folder).generic_string());
    }
    // Directory order is unspecified; sorting lets tests compare whole lists.
    std::sort(files.begin(), files.end());
    return files;
}

// The order of the data members is binding: the paths need dir_, the catalog needs package_, and
// identity_ is read from the open catalog. Destruction runs in reverse, so catalog_ goes before
// dir_.
class ThumbnailTest : public ::testing::Test {
  protected:
    // Versions of one photo, by their ids.
    void add_versions(std::initializer_list<std::int64_t> ids) {
        // OR IGNORE lets a test call this again, as the one shared asset is then already there.
        execute(catalog_.connection(),
                "INSERT OR IGNORE INTO assets (id, capture_time, imported_at) VALUES (1, '', '')");
        for (const std::int64_t id : ids) {
            execute(catalog_.connection(),
                    "INSERT INTO versions (id, asset_id, kind, name, revision, document, edited, "
                    "edit_categories, edited_at, rating, flag) VALUES (" +
                        std::to_string(id) +
                        ", 1, 'master', '', 1, '{}', 0, 0, '', 0, 'unflagged')");
        }
    }

    ThumbnailCache open_cache(std::uint64_t budget = k_budget) {
        Result<ThumbnailCache> opened = ThumbnailCache::open(catalog_, root_, budget);
        if (!opened.ok()) {
            ADD_FAILURE() << describe_error(opened.error());
            // Something must be returned even after a failure, so this builds a cache directly on
            // the folder that `cached` also uses.
            return ThumbnailCache(catalog_, root_ / identity_, budget);
        }
        return std::move(opened).value();
    }

    // For stores that must succeed; tests of a refusal call cache.store themselves and inspect the
    // status.
    void store(ThumbnailCache& cache, std::int64_t version, const ThumbnailImage& what,
               std::span<const std::byte> bytes) {
        const Status stored = cache.store(VersionId(version), what, bytes);
        ASSERT_TRUE(stored.ok()) << describe_error(stored.error());
    }

    // The full path of the thumbnail file that the cache names so.
    std::filesystem::path cached(std::string_view relative) const {
        return root_ / identity_ / relative;
    }

    std::int64_t rows() {
        return integer_of(catalog_.connection(), "SELECT count(*) FROM thumbnail_index");
    }

    // 2 GiB, far above what the small test files add up to, so stores do not trigger a trim by
    // default. The 64-bit operand keeps the shift out of int's sign bit.
    static constexpr std::uint64_t k_budget = std::uint64_t{1} << 31;
    static constexpr Hash128 k_key{0x0123456789abcdefULL, 0xfedcba9876543210ULL};
    static constexpr Hash128 k_other_key{1, 2};
    static constexpr std::string_view k_key_hex = "0123456789abcdeffedcba9876543210";
    // Each half is padded to 16 digits, first half in front, so {1, 2} shows whether leading zeros
    // are kept.
    static constexpr std::string_view k_other_key_hex = "00000000000000010000000000000002";

    palomir::testing::TempDir dir_;
    std::filesystem::path package_ = dir_ / "Photos.palomir";
    std::filesystem::path root_ = dir_ / "thumbnails";
    std::filesystem::path outside_ = dir_ / "outside";
    Catalog catalog_ = open_catalog(package_, true);
    std::string identity_ = *catalog_id(catalog_);
};

}  // namespace palomir::catalog::testing
