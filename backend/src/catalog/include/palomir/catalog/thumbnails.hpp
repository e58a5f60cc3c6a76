#pragma once

// The thumbnail cache: small encoded pictures of the catalog's versions, kept
// as files in a folder of the catalog's own below the host's thumbnail root and
// indexed by the catalog's thumbnail_index table.
//
// The cache folder is the thumbnail root joined with the catalog's identity
// (catalog_id). Below it, a thumbnail lies at
//   <level folder>/<version id mod 256 as two hex digits>/<version id>-<render key>.<extension>
// ("l1/01/4097-0123...cdef.jpg"); the index stores that relative path with "/"
// separators. Every file can be made again, so the cache keeps at most its
// budget of bytes and evicts the largest level first, then the thumbnails read
// longest ago. A version has at most one thumbnail a level.
//
// A ThumbnailCache is used by one thread at a time (the catalog service's) and
// keeps no statement or file open between calls; its writes go through the
// catalog connection and so through the catalog's write gate. The Catalog it is
// given is not owned and must outlive it.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "palomir/catalog/catalog.hpp"
#include "palomir/catalog/identifier.hpp"
#include "palomir/catalog/thumbnail_level.hpp"
#include "palomir/foundation/error.hpp"
#include "palomir/foundation/hash.hpp"
#include "palomir/io/picture_format.hpp"

namespace palomir::catalog {

// Where the pixels of a thumbnail came from.
enum class ThumbnailOrigin : std::uint8_t {
    // The camera's preview inside the photo's file: none of the version's edits;
    // it stands in until the engine has rendered the version.
    embedded_preview = 0,
    // The engine's rendering of the version's edit document.
    render = 1,
    // A rendering made while a machine-learning result the edit uses was not yet
    // available; a full render replaces it, and held_from finds it again.
    partial_render = 2,
};

// "embedded_preview", "render" or "partial_render". Contract: a value of the
// enumeration.
std::string_view thumbnail_origin_name(ThumbnailOrigin origin);

// The origin whose name is exactly `name` (case-sensitive); nothing otherwise.
std::optional<ThumbnailOrigin> thumbnail_origin_from_name(std::string_view name);

// One encoded thumbnail, as a renderer or the embedded-preview maker hands it to
// the cache and as lookup returns it.
struct ThumbnailImage {
    ThumbnailLevel level = ThumbnailLevel::level_0;
    Hash128 render_key;  // of the edit document the thumbnail shows
    ThumbnailOrigin origin = ThumbnailOrigin::render;
    io::PictureFormat format = io::PictureFormat::jpeg;
    // Pixels of the encoded picture, upright; smaller than the level's long
    // edge when the photo is, since nothing is enlarged.
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::byte> bytes;  // the encoded file

    friend bool operator==(const ThumbnailImage&, const ThumbnailImage&) = default;
};

// The indexed thumbnails: how many, and the sum of their file sizes.
struct ThumbnailCacheUsage {
    std::uint64_t count = 0;
    std::uint64_t bytes = 0;

    friend bool operator==(const ThumbnailCacheUsage&, const ThumbnailCacheUsage&) = default;
};

class ThumbnailCache {
  public:
    // Opens the cache of `catalog` below `root` (creating the root and the
    // cache folder when missing, and putting a folder in place of a link
    // there) with a budget in bytes: refreshes the cache
    // folder's modification time, removes the root's catalog folders (entries
    // named by 32 lower-case hexadecimal digits) not opened for 30 days, sweeps
    // files no index row names and trims the index to the whole budget.
    // Failures: the errors of catalog_id; INVALID_ARGUMENT for an empty root;
    // FILE_WRITE_FAILED "the thumbnail cache cannot be written" when a folder
    // cannot be made, dated, listed or removed; database errors as they are.
    static Result<ThumbnailCache> open(Catalog& catalog, const std::filesystem::path& root,
                                       std::uint64_t budget);

    // A cache on `folder` that has not been opened: its byte estimate starts at
    // 0. open() is the normal way to get one.
    ThumbnailCache(Catalog& catalog, std::filesystem::path folder, std::uint64_t budget);

    // Stores `bytes` as the version's thumbnail at the description's level,
    // replacing the one there (its file is removed when its path differs); the
    // description's own `bytes` field is not read. Past the budget the cache
    // is trimmed to nine tenths of it. Failures: INVALID_ARGUMENT for empty
    // bytes or a zero width or height; NOT_FOUND for a missing version;
    // FILE_WRITE_FAILED; database errors. A file written before a later step
    // failed stays until the next opening sweeps it.
    Status store(VersionId version, const ThumbnailImage& description,
                 std::span<const std::byte> bytes);

    // The version's thumbnail at `level` if it was made from the edit with
    // `render_key`; nothing when there is none, or when its file is gone (or a
    // link stands in its place or in that of its folders, which is not
    // followed): then its row is dropped too. Refreshes the row's time of use at most once an hour.
    // Failures: INTERNAL "the catalog records a value it does not know" for a
    // row with an unknown format, origin or a path outside the cache's layout;
    // FILE_READ_FAILED for other read errors.
    Result<std::optional<ThumbnailImage>> lookup(VersionId version, ThumbnailLevel level,
                                                 Hash128 render_key);

    // The levels, ascending, at which the version has a thumbnail of this key.
    Result<std::vector<ThumbnailLevel>> levels_of(VersionId version, Hash128 render_key);

    // Every thumbnail of `origin`, by version id, then level.
    Result<std::vector<std::pair<VersionId, ThumbnailLevel>>> held_from(ThumbnailOrigin origin);

    Result<ThumbnailCacheUsage> usage();

    // Evicts thumbnails, largest level first and within a level the one read
    // longest ago, until the indexed bytes are at most `target`; rows go
    // first, then their files. Returns the usage afterwards and sets the byte
    // estimate to it. A target of 0 empties the cache.
    Result<ThumbnailCacheUsage> trim(std::uint64_t target);

    // Removes every regular file below the cache folder that no index row
    // names; returns how many. Links and folders are left alone.
    Result<std::uint64_t> sweep();

    // Removes every thumbnail of the version: rows first, then files.
    Status forget(VersionId version);

    // Removes the files at `paths` (relative to the cache folder, as the index
    // stored them, typically read before their versions were removed) that no
    // index row names any more. Stops at the first failure.
    Status remove_orphans(std::span<const std::filesystem::path> paths);

    const std::filesystem::path& folder() const { return folder_; }
    std::uint64_t budget() const { return budget_; }
    // The running estimate of the indexed bytes: exact after every trim, too
    // high by the sizes of replaced files in between.
    std::uint64_t bytes() const { return bytes_; }

  private:
    Result<std::optional<std::string>> path_at(VersionId version, ThumbnailLevel level);
    Status touch(VersionId version, ThumbnailLevel level, std::string_view used_at);
    Status drop_entry(VersionId version, ThumbnailLevel level);
    // Removes the file a stored path names, or nothing when the path is not
    // one of the cache's own (it is logged then) or its folders are links.
    Status remove_stored_file(std::string_view stored_path);

    Catalog* catalog_;
    std::filesystem::path folder_;
    std::uint64_t budget_;
    std::uint64_t bytes_ = 0;
};

}  // namespace palomir::catalog
