// Opening the thumbnail cache, its sweep, and the removal of thumbnails of
// versions that leave the catalog.

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

#include "palomir/catalog/rows.hpp"
#include "palomir/catalog/thumbnails.hpp"
#include "palomir/foundation/folder_walk.hpp"
#include "src/owner_only.hpp"
#include "src/thumbnail_files.hpp"

namespace palomir::catalog {

namespace {

namespace fs = std::filesystem;
using detail::Parameter;

// A cache folder not opened for 30 days belongs to a catalog that is gone or
// no longer used; the next opening of any catalog with the same root removes it.
constexpr __int128 k_age_limit_ns = __int128{30} * 24 * 60 * 60 * 1'000'000'000;

constexpr std::string_view k_path_named = "SELECT 1 FROM thumbnail_index WHERE path = ?";

__int128 nanoseconds_of(const timespec& time) {
    return __int128{time.tv_sec} * 1'000'000'000 + time.tv_nsec;
}

std::string system_message(int error) { return std::generic_category().message(error); }

// Only entries named like a catalog's cache folder are ever removed from the
// root: the root may be a folder the host shares with other caches.
bool is_cache_folder_name(std::string_view name) {
    return name.size() == 32 && std::all_of(name.begin(), name.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

// Sets the folder's modification time to `now`: the record of this opening.
Status mark_opened(const fs::path& folder, const timespec& now) {
    const timespec times[2] = {{0, UTIME_OMIT}, now};
    if (::utimensat(AT_FDCWD, folder.c_str(), times, 0) != 0) {
        return detail::cache_write_error(folder, system_message(errno));
    }
    return {};
}

// Removes `path` when it is a link; anything else is left as it is.
Status remove_link_at(const fs::path& path) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return {};
    return detail::remove_cached_file(path);
}

// Removes the root's cache folders of other catalogs that were last opened 30
// days or more before `now`. An entry dated in the future is never old.
Status remove_abandoned_folders(const fs::path& root, const fs::path& own, const timespec& now) {
    return walk_folder(
        root, FolderDepth::top_level,
        [&](const fs::directory_entry& entry) -> Status {
            if (entry.path() == own || !is_cache_folder_name(entry.path().filename().native())) {
                return {};
            }
            // The entry's own time: a link is judged, and removed, as itself.
            struct stat status {};
            if (::lstat(entry.path().c_str(), &status) != 0) return {};
            if (nanoseconds_of(now) - nanoseconds_of(status.st_mtim) < k_age_limit_ns) return {};
            std::error_code failed;
            fs::remove_all(entry.path(), failed);
            if (failed) return detail::cache_write_error(entry.path(), failed.message());
            return {};
        },
        [&](const fs::path&, std::string_view reason) -> Status {
            return detail::cache_write_error(root, std::string(reason));
        });
}

}  // namespace

Result<ThumbnailCache> ThumbnailCache::open(Catalog& catalog, const fs::path& root,
                                            std::uint64_t budget) {
    Result<std::string> identity = catalog_id(catalog);
    if (!identity.ok()) return std::move(identity).error();
    if (root.empty()) {
        return invalid_argument("root", "it is empty", "the thumbnail cache needs a folder");
    }
    const fs::path folder = root / *identity;
    if (folder.lexically_relative(root) != fs::path(*identity)) {
        return detail::cache_write_error(
            folder, "a catalog's thumbnail folder lies directly in the thumbnail root");
    }

    // A link in the place of the cache folder is not a folder the cache made:
    // writing, sweeping and dating through it would reach whatever it points
    // to. The name belongs to this catalog, so the link goes and a real folder
    // takes its place (the thumbnails are made again).
    if (Status unlinked = remove_link_at(folder); !unlinked.ok())
        return std::move(unlinked).error();
    std::error_code failed;
    fs::create_directories(folder, failed);
    if (failed) return detail::cache_write_error(folder, failed.message());
    // The thumbnails show every photo: the catalog's folder of them is the
    // owner's alone, which keeps everything below it so too.
    if (Status kept = detail::keep_to_owner(folder); !kept.ok()) return kept.error();
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    if (Status marked = mark_opened(folder, now); !marked.ok()) return std::move(marked).error();
    if (Status cleaned = remove_abandoned_folders(root, folder, now); !cleaned.ok()) {
        return std::move(cleaned).error();
    }

    ThumbnailCache cache(catalog, folder, budget);
    Result<std::uint64_t> swept = cache.sweep();
    if (!swept.ok()) return std::move(swept).error();
    Result<ThumbnailCacheUsage> trimmed = cache.trim(budget);
    if (!trimmed.ok()) return std::move(trimmed).error();
    cache.bytes_ = trimmed->bytes;
    return cache;
}

Result<std::uint64_t> ThumbnailCache::sweep() {
    Result<detail::Statement> named = catalog_->connection().prepare(k_path_named);
    if (!named.ok()) return std::move(named).error();

    std::uint64_t removed = 0;
    Status walked = walk_folder(
        folder_, FolderDepth::whole_tree,
        [&](const fs::directory_entry& entry) -> Status {
            // A link is never followed nor removed here: it is not a file the
            // cache wrote.
            std::error_code unknown;
            if (!fs::is_regular_file(entry.symlink_status(unknown)) || unknown) return {};
            const fs::path relative = entry.path().lexically_relative(folder_);
            if (relative.empty()) {
                return detail::cache_write_error(entry.path(),
                                                 "the file lies outside the cache folder");
            }
            named->rebind({Parameter{std::string_view(relative.generic_string())}});
            Result<bool> row = named->step();
            if (!row.ok()) return std::move(row).error();
            if (*row) return {};
            if (Status gone = detail::remove_cached_file(entry.path()); !gone.ok()) return gone;
            ++removed;
            return {};
        },
        [](const fs::path& folder, std::string_view reason) -> Status {
            return detail::cache_write_error(folder, std::string(reason));
        });
    if (!walked.ok()) return std::move(walked).error();
    return removed;
}

Status ThumbnailCache::forget(VersionId version) {
    detail::Connection& connection = catalog_->connection();
    Result<std::vector<std::string>> paths = connection.rows(
        "SELECT path FROM thumbnail_index WHERE version_id = ?", {Parameter{version.value()}},
        [](const detail::Statement& statement) { return std::string(statement.text(0)); });
    if (!paths.ok()) return std::move(paths).error();
    Status deleted = connection.run("DELETE FROM thumbnail_index WHERE version_id = ?",
                                    {Parameter{version.value()}});
    if (!deleted.ok()) return deleted;
    for (const std::string& path : *paths) {
        if (Status removed = remove_stored_file(path); !removed.ok()) return removed;
    }
    return {};
}

Status ThumbnailCache::remove_orphans(std::span<const fs::path> paths) {
    if (paths.empty()) return {};
    Result<detail::Statement> named = catalog_->connection().prepare(k_path_named);
    if (!named.ok()) return std::move(named).error();
    for (const fs::path& path : paths) {
        const std::string text = path.generic_string();
        named->rebind({Parameter{std::string_view(text)}});
        Result<bool> row = named->step();
        if (!row.ok()) return std::move(row).error();
        // A thumbnail stored since then took the same path.
        if (*row) continue;
        if (Status removed = remove_stored_file(text); !removed.ok()) return removed;
    }
    return {};
}

}  // namespace palomir::catalog
