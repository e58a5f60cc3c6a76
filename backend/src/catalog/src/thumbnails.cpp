/*
 * Keeps thumbnails as files below folder_, with one row per version and level in thumbnail_index.
 * store puts the file in place before its row; lookup finds the row by render key, reads the file
 * and drops the row if the file is gone. store adds to the running total bytes_ and calls trim
 * once it passes budget_; trim sets the total anew from the table. Stored paths are checked for
 * the cache's own layout before they are joined to folder_.
 */
#include "palomir/catalog/thumbnails.hpp"

#include <fmt/chrono.h>
#include <fmt/format.h>

#include <chrono>
#include <utility>

#include "palomir/catalog/rows.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/foundation/log.hpp"
#include "palomir/foundation/temporary_files.hpp"
#include "src/thumbnail_files.hpp"

namespace palomir::catalog {

namespace {

using detail::Parameter;
using detail::Parameters;

// The position is the number of the ThumbnailOrigin value, so the order must follow the enum. The
// names are stored in the origin column: after a change of spelling, lookup would fail on the rows
// already written.
constexpr std::string_view k_origin_names[] = {"embedded_preview", "render", "partial_render"};

// The level column holds this pixel size, not the level's number: level_1 is stored as 512.
// Sorting by the column therefore sorts by size.
std::int64_t long_edge_of(ThumbnailLevel level) {
    return static_cast<std::int64_t>(thumbnail_long_edge(level));
}

// The way back from the level column. A size between two levels reads as the larger one, so 700
// gives level_2.
ThumbnailLevel level_of_row(std::int64_t long_edge) {
    // Values outside 32 bits are not sizes the cache writes; they read as level 0.
    if (long_edge < 0 || long_edge > 0xffffffffLL) return ThumbnailLevel::level_0;
    return thumbnail_level_for(static_cast<std::uint32_t>(long_edge));
}

// A stored count that a damaged row made negative counts as 0.
std::uint64_t unsigned_of(std::int64_t value) {
    return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

Status require_thumbnail_version(detail::Connection& connection, VersionId version) {
    Result<bool> found =
        connection.any_row("SELECT 1 FROM versions WHERE id = ?", {Parameter{version.value()}});
    if (!found.ok()) return std::move(found).error();
    if (!*found) return detail::no_such_entry("version");
    return {};
}

// The time one hour ago, in the form of the stored times: a row used before it
// is due for a refresh.
std::string an_hour_ago() {
    const auto then = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now() -
                                                               std::chrono::hours(1));
    return fmt::format("{:%FT%TZ}", fmt::gmtime(std::chrono::system_clock::to_time_t(then)));
}

void log_foreign_path(std::string_view stored_path) {
    log::write(log::Category::catalog, log::Level::error,
               fmt::format("left the file of a thumbnail row alone: its path {} is not one the "
                           "thumbnail cache makes",
                           stored_path),
               log::Privacy::private_data);
}

}  // namespace

std::string_view thumbnail_origin_name(ThumbnailOrigin origin) {
    const auto index = static_cast<std::size_t>(origin);
    // Stops a number outside the enum before it indexes past the array.
    PALOMIR_CHECK(index < std::size(k_origin_names), "every ThumbnailOrigin value has a name");
    return k_origin_names[index];
}

// The inverse of thumbnail_origin_name. An unknown name gives nullopt, which lookup turns into an
// error.
std::optional<ThumbnailOrigin> thumbnail_origin_from_name(std::string_view name) {
    for (std::size_t index = 0; index < std::size(k_origin_names); ++index) {
        if (k_origin_names[index] == name) return static_cast<ThumbnailOrigin>(index);
    }
    return std::nullopt;
}

// Keeps a pointer to the catalog, which must therefore outlive the cache.
ThumbnailCache::ThumbnailCache(Catalog& catalog, std::filesystem::path folder, std::uint64_t budget)
    : catalog_(&catalog), folder_(std::move(folder)), budget_(budget) {}

// Replaces whatever the version holds at this level, whatever its render key. The steps run so
// that a failure between them leaves a file without a row, not a row that names a file never
// written.
Status ThumbnailCache::store(VersionId version, const ThumbnailImage& description,
                             std::span<const std::byte> bytes) {
    constexpr std::string_view k_nothing =
        "the thumbnail cache cannot store a thumbnail of nothing";
    if (bytes.empty()) return invalid_argument("bytes", "it is empty", std::string(k_nothing));
    if (description.width == 0 || description.height == 0) {
        return invalid_argument("description", "the picture is less than a pixel across",
                                std::string(k_nothing));
    }
    detail::Connection& connection = catalog_->connection();
    // Asked before anything touches the disk, so an unknown version leaves no file behind.
    if (Status exists = require_thumbnail_version(connection, version); !exists.ok()) return exists;

    const std::string path = detail::thumbnail_relative_path(
        version, description.level, description.render_key, description.format);
    // Has to be read before the upsert, which overwrites the path column and with it the only
    // record of the old file's name.
    Result<std::optional<std::string>> old_path = path_at(version, description.level);
    if (!old_path.ok()) return std::move(old_path).error();

    // Must come before the write, which would otherwise go through a linked folder and put the
    // file outside the cache.
    if (Status unlinked = detail::unlink_linked_folders(folder_, path); !unlinked.ok()) {
        return unlinked;
    }
    Status written = write_file_atomically(folder_ / path, {bytes}, ExistingFile::replace);
    if (!written.ok()) return written;

    const std::string key = hash_hex(description.render_key);
    const std::string now = detail::timestamp_now();
    // The conflict on version and level turns a second store into an update, so a new render key
    // replaces the old row instead of standing beside it.
    Status upserted = connection.run(
        "INSERT INTO thumbnail_index (version_id, level, render_key, path, format, origin, width, "
        "height, bytes, used_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (version_id, "
        "level) DO UPDATE SET render_key = excluded.render_key, path = excluded.path, format = "
        "excluded.format, origin = excluded.origin, width = excluded.width, height = "
        "excluded.height, bytes = excluded.bytes, used_at = excluded.used_at",
        {Parameter{version.value()}, Parameter{long_edge_of(description.level)},
         Parameter{std::string_view(key)}, Parameter{std::string_view(path)},
         Parameter{io::picture_format_name(description.format)},
         Parameter{thumbnail_origin_name(description.origin)},
         Parameter{static_cast<std::int64_t>(description.width)},
         Parameter{static_cast<std::int64_t>(description.height)},
         Parameter{static_cast<std::int64_t>(bytes.size())}, Parameter{std::string_view(now)}});
    if (!upserted.ok()) return upserted;

    // Equal paths mean that the write has already replaced the old file, and removing it would
    // delete the new one. The paths differ when the render key or the format changed, say from jpg
    // to png; then the old file goes, after the row has stopped naming it.
    if (*old_path && **old_path != path) {
        if (Status removed = remove_stored_file(**old_path); !removed.ok()) return removed;
    }

    // The whole new size is added even when an older file was replaced, so the total can run high.
    // trim counts from the table before it removes anything, which corrects it.
    bytes_ += bytes.size();
    if (bytes_ > budget_) {
        // Trimming goes a tenth below the budget so that the next store does not trim again at
        // once: a budget of 1000 is trimmed to 900. Subtracting the tenth cannot overflow, as
        // multiplying by nine first could.
        Result<ThumbnailCacheUsage> trimmed = trim(budget_ - budget_ / 10);
        if (!trimmed.ok()) return std::move(trimmed).error();
    }
    return {};
}

Result<std::optional<ThumbnailImage>> ThumbnailCache::lookup(VersionId version,
                                                             ThumbnailLevel level,
                                                             Hash128 render_key) {
    struct Row {
        std::string path;
        io::PictureFormat format;
        ThumbnailOrigin origin;
        std::uint32_t width;
        std::uint32_t height;
        std::string used_at;
    };
    const std::string key = hash_hex(render_key);
    // The render key is part of the condition, so a row made with another key is a miss. It stays
    // until store replaces it or trim takes it.
    Result<std::vector<Row>> rows = catalog_->connection().rows(
        "SELECT path, format, origin, width, height, used_at FROM thumbnail_index WHERE "
        "version_id = ? AND level = ? AND render_key = ?",
        {Parameter{version.value()}, Parameter{long_edge_of(level)},
         Parameter{std::string_view(key)}},
        [](const detail::Statement& statement) -> Result<Row> {
            const std::string_view format_text = statement.text(1);
            const std::optional<io::PictureFormat> format = io::parse_picture_format(format_text);
            // A format, origin or path that cannot be understood fails the whole lookup; it is not
            // treated as a miss and the row stays.
            if (!format) return detail::unknown_value_error("thumbnail_index.format", format_text);
            const std::string_view origin_text = statement.text(2);
            const std::optional<ThumbnailOrigin> origin = thumbnail_origin_from_name(origin_text);
            if (!origin) return detail::unknown_value_error("thumbnail_index.origin", origin_text);
            const std::string_view path = statement.text(0);
            // Has to hold before crosses_link, which cuts the path at fixed places, and before the
            // join to folder_.
            if (!detail::is_thumbnail_path(path)) {
                return detail::unknown_value_error("thumbnail_index.path", path);
            }
            return Row{std::string(path),
                       *format,
                       *origin,
                       static_cast<std::uint32_t>(statement.integer(3)),
                       static_cast<std::uint32_t>(statement.integer(4)),
                       std::string(statement.text(5))};
        });
    if (!rows.ok()) return std::move(rows).error();
    // An empty optional is a plain miss, not an error.
    if (rows->empty()) return std::optional<ThumbnailImage>();
    const Row& row = rows->front();

    // Behind a linked folder lies no file the cache wrote: the thumbnail is
    // missing.
    Result<std::vector<std::byte>> file =
        detail::crosses_link(folder_, row.path)
            ? Result<std::vector<std::byte>>(Error(ErrorCode::file_missing, "file does not exist"))
            : detail::read_cached_file(folder_ / row.path);
    if (!file.ok()) {
        // Only a missing file makes the row useless, so only then is it dropped and the lookup a
        // miss. After another failure, such as a refused permission, the file may still be there,
        // so the row stays and the error goes to the caller.
        if (file.error().code() != ErrorCode::file_missing) return std::move(file).error();
        if (Status dropped = drop_entry(version, level); !dropped.ok()) return dropped.error();
        return std::optional<ThumbnailImage>();
    }
    if (Status touched = touch(version, level, row.used_at); !touched.ok()) return touched.error();

    ThumbnailImage thumbnail{.level = level,
                             .render_key = render_key,
                             .origin = row.origin,
                             .format = row.format,
                             .width = row.width,
                             .height = row.height,
                             .bytes = std::move(file).value()};
    return std::optional<ThumbnailImage>(std::move(thumbnail));
}

// Reads rows only and does not look at the disk, so lookup can still miss a level listed here. The
// order is from the smallest size to the largest.
Result<std::vector<ThumbnailLevel>> ThumbnailCache::levels_of(VersionId version,
                                                              Hash128 render_key) {
    const std::string key = hash_hex(render_key);
    return catalog_->connection().rows(
        "SELECT level FROM thumbnail_index WHERE version_id = ? AND render_key = ? ORDER BY level",
        {Parameter{version.value()}, Parameter{std::string_view(key)}},
        [](const detail::Statement& statement) { return level_of_row(statement.integer(0)); });
}

// Takes rows of any render key, unlike levels_of.
Result<std::vector<std::pair<VersionId, ThumbnailLevel>>> ThumbnailCache::held_from(
    ThumbnailOrigin origin) {
    return catalog_->connection().rows(
        "SELECT version_id, level FROM thumbnail_index WHERE origin = ? ORDER BY version_id, level",
        {Parameter{thumbnail_origin_name(origin)}}, [](const detail::Statement& statement) {
            return std::pair(VersionId(statement.integer(0)), level_of_row(statement.integer(1)));
        });
}

Result<ThumbnailCacheUsage> ThumbnailCache::usage() {
    // SUM over no rows is NULL, which COALESCE turns into 0, so an empty cache reports 0 and 0.
    // COUNT answers one row even for an empty table, which is what the check below relies on.
    Result<detail::Statement> statement = catalog_->connection().prepare(
        "SELECT COUNT(*), COALESCE(SUM(bytes), 0) FROM thumbnail_index");
    if (!statement.ok()) return std::move(statement).error();
    Result<bool> row = statement->step();
    if (!row.ok()) return std::move(row).error();
    PALOMIR_CHECK(*row, "a count answers a row");
    return ThumbnailCacheUsage{unsigned_of(statement->integer(0)),
                               unsigned_of(statement->integer(1))};
}

// Removes rows and files until the stored sizes add up to `target` or less: the largest level
// first and, within a level, the longest unused first. With 1000 bytes held, a target of 900 and
// first rows of 60 and 70 bytes, the rest falls to 940 and then 870, so two thumbnails go.
Result<ThumbnailCacheUsage> ThumbnailCache::trim(std::uint64_t target) {
    Result<ThumbnailCacheUsage> before = usage();
    if (!before.ok()) return before;
    if (before->bytes <= target) {
        // Even with nothing to remove, this replaces the running total with the real sum, so store
        // does not call again for bytes that were only counted twice.
        bytes_ = before->bytes;
        return before;
    }

    // Holds the level column as stored, not as a ThumbnailLevel, so that the delete matches the
    // very row that was read, even if its size is none of the four.
    struct Taken {
        std::int64_t version_id;
        std::int64_t level;
        std::string path;
    };
    // The rows are gathered first and deleted later, so the table does not change under the query
    // that walks it.
    std::vector<Taken> taken;
    detail::Connection& connection = catalog_->connection();
    {
        Result<detail::Statement> statement = connection.prepare(
            "SELECT version_id, level, path, bytes FROM thumbnail_index ORDER BY level DESC, "
            "used_at, version_id");
        if (!statement.ok()) return std::move(statement).error();
        std::uint64_t remaining = before->bytes;
        while (remaining > target) {
            Result<bool> row = statement->step();
            if (!row.ok()) return std::move(row).error();
            if (!*row) break;
            taken.push_back(Taken{statement->integer(0), statement->integer(1),
                                  std::string(statement->text(2))});
            const std::uint64_t size = unsigned_of(statement->integer(3));
            // Sizes are unsigned, so a plain subtraction could wrap round to a huge rest: with 30
            // left and a row of 50, the rest becomes 0 and the loop ends.
            remaining = size < remaining ? remaining - size : 0;
        }
        // Ends the read before the deletes below start.
        statement->reset();
    }

    // All rows go before the first file does. If removing a file fails, the files left over have
    // no row, and no remaining row points to a file that trim deleted.
    for (const Taken& row : taken) {
        Status deleted =
            connection.run("DELETE FROM thumbnail_index WHERE version_id = ? AND level = ?",
                           {Parameter{row.version_id}, Parameter{row.level}});
        if (!deleted.ok()) return std::move(deleted).error();
    }
    for (const Taken& row : taken) {
        if (Status removed = remove_stored_file(row.path); !removed.ok()) return removed.error();
    }

    // Counted again instead of worked out from the sizes taken, so bytes_ agrees with the table.
    // If the count fails, bytes_ keeps its old value and the caller gets the error.
    Result<ThumbnailCacheUsage> after = usage();
    if (after.ok()) bytes_ = after->bytes;
    return after;
}

// Finds the path under any render key and returns it unchecked; remove_stored_file does the check
// before the path reaches the disk.
Result<std::optional<std::string>> ThumbnailCache::path_at(VersionId version,
                                                           ThumbnailLevel level) {
    Result<std::vector<std::string>> paths = catalog_->connection().rows(
        "SELECT path FROM thumbnail_index WHERE version_id = ? AND level = ?",
        {Parameter{version.value()}, Parameter{long_edge_of(level)}},
        [](const detail::Statement& statement) { return std::string(statement.text(0)); });
    if (!paths.ok()) return std::move(paths).error();
    if (paths->empty()) return std::optional<std::string>();
    return std::optional<std::string>(std::move(paths->front()));
}

Status ThumbnailCache::touch(VersionId version, ThumbnailLevel level, std::string_view used_at) {
    // Reading the same thumbnail again and again writes its row at most once an
    // hour, so scrolling a grid is not a write per cell.
    if (!(used_at < std::string_view(an_hour_ago()))) return {};
    const std::string now = detail::timestamp_now();
    return catalog_->connection().run(
        "UPDATE thumbnail_index SET used_at = ? WHERE version_id = ? AND level = ?",
        {Parameter{std::string_view(now)}, Parameter{version.value()},
         Parameter{long_edge_of(level)}});
}

// Deletes the row only. lookup calls it when there is no file of the cache's own left to remove.
Status ThumbnailCache::drop_entry(VersionId version, ThumbnailLevel level) {
    return catalog_->connection().run(
        "DELETE FROM thumbnail_index WHERE version_id = ? AND level = ?",
        {Parameter{version.value()}, Parameter{long_edge_of(level)}});
}

// Both refusals below count as success, so that store and trim carry on: their row no longer names
// the file, and the file itself stays where it is.
Status ThumbnailCache::remove_stored_file(std::string_view stored_path) {
    if (!detail::is_thumbnail_path(stored_path)) {
        log_foreign_path(stored_path);
        return {};
    }
    // A file behind a linked folder is not the cache's to remove.
    if (detail::crosses_link(folder_, stored_path)) return {};
    return detail::remove_cached_file(folder_ / stored_path);
}

}  // namespace palomir::catalog
