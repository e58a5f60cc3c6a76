/*
 * Stores lens profile files under the hash of their bytes, lists them with the number of versions
 * that use them, and loads them parsed. An import parses the file, hashes it, and then either
 * returns the row already there, revives a deleted one or inserts a new one. Loading goes through
 * the process-wide cache and falls back to unpacking, hashing and parsing the stored file.
 * Deletion marks the row first, and the row itself goes only when neither history nor presets name
 * it, so older revisions can still load their profile.
 */
#include "palomir/catalog/lens_profiles.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <utility>

#include "lens_profile_cache.hpp"
#include "lens_profile_packing.hpp"
#include "lens_profile_uses.hpp"
#include "palomir/catalog/resources.hpp"
#include "palomir/catalog/rows.hpp"
#include "palomir/document/content_hash.hpp"
#include "palomir/io/lens_profile.hpp"

namespace palomir::catalog {
namespace {

// read_record_row reads these by position, so the order here and its column numbers from 0 to 11
// must change together.
constexpr std::string_view k_lens_profile_columns =
    "profile_id, name, file_name, lenses, cameras, raw, pictures, focal_minimum, focal_maximum,"
    " measurements, imported_at, deleted";

// The use count is not a column of the table: it stays 0 here, and the callers that read rows fill
// it from uses().
LensProfileRecord read_record_row(const detail::Statement& row) {
    return LensProfileRecord{
        .profile_id = std::string(row.text(0)),
        .name = std::string(row.text(1)),
        .file_name = std::string(row.text(2)),
        .lenses = detail::split_lines(row.text(3)),
        .cameras = detail::split_lines(row.text(4)),
        .raw = row.integer(5) != 0,
        .pictures = row.integer(6) != 0,
        .focal_minimum = row.real(7),
        .focal_maximum = row.real(8),
        .measurements = static_cast<std::uint32_t>(row.integer(9)),
        .imported_at = std::string(row.text(10)),
        .deleted = row.integer(11) != 0,
        .photos = 0,
    };
}

// The packed file of the row `id`, unpacked; deleted rows too.
Result<std::vector<std::byte>> stored_file(detail::Connection& connection, std::string_view id) {
    // The lambda unpacks while the statement is still on its row, and returns a vector that owns
    // its bytes, so nothing refers to the blob afterwards.
    return detail::read_resource_record(connection, detail::lens_profile_table, "data", id,
                                        [id](const detail::Statement& row) {
                                            return detail::unpack_lens_profile(row.blob(0), id);
                                        });
}

// What the library lists of a parsed profile, before it is stored.
LensProfileRecord facts_of(const io::LensProfile& profile, std::string_view file_name) {
    LensProfileRecord record;
    // A profile without a name of its own is listed under its file name less the last extension:
    // "wide.35.dat" gives "wide.35".
    record.name = profile.name.empty()
                      ? std::filesystem::path(std::string(file_name)).stem().string()
                      : profile.name;
    record.file_name = std::string(file_name);
    record.lenses = profile.lenses;
    record.cameras = profile.cameras;
    for (const io::LensMeasurement& measurement : profile.measurements) {
        // One file can hold both kinds of measurement, so both flags may end up set; with no
        // measurements neither is set here.
        if (measurement.raw) {
            record.raw = true;
        } else {
            record.pictures = true;
        }
        // Measurements without a focal length do not touch the range. A minimum of 0 means that no
        // length has been seen yet, since a plain min() would never leave 0. Lengths 50, 24 and 70
        // give the minima 50, 24, 24 and the maxima 50, 50, 70.
        if (measurement.focal_length) {
            const double length = *measurement.focal_length;
            record.focal_minimum =
                record.focal_minimum == 0 ? length : std::min(record.focal_minimum, length);
            record.focal_maximum = std::max(record.focal_maximum, length);
        }
    }
    record.measurements = static_cast<std::uint32_t>(profile.measurements.size());
    return record;
}

}  // namespace

namespace detail {

// Packs a list into one text column, one item per line. A line break inside an item would read
// back as two items, so it becomes a space: "A" and "B\nC" are stored as "A\nB C".
std::string join_lines(std::span<const std::string> items) {
    std::string text;
    for (const std::string& item : items) {
        if (!text.empty()) text += '\n';
        std::string flat = item;
        std::replace(flat.begin(), flat.end(), '\n', ' ');
        text += flat;
    }
    return text;
}

// The inverse of join_lines except for empty items, which are dropped: "A\n\nB" gives "A" and "B",
// and an empty text gives no items.
std::vector<std::string> split_lines(std::string_view text) {
    std::vector<std::string> items;
    while (!text.empty()) {
        // The last item has no line break after it; find() then returns npos, which min() turns
        // into the rest of the text.
        const std::size_t end = std::min(text.find('\n'), text.size());
        if (end > 0) items.emplace_back(text.substr(0, end));
        // Steps over the line break too. The bound matters for the last item, where end + 1 is one
        // past the size and remove_prefix would be undefined.
        text.remove_prefix(std::min(end + 1, text.size()));
    }
    return items;
}

Result<std::map<std::string, std::uint32_t, std::less<>>> uses(Connection& connection,
                                                               std::optional<std::string_view> id) {
    Parameters parameters;
    // The placeholder is in the SQL only when an id is given, so the parameter must be added under
    // the same condition.
    if (id) parameters.push_back(text_parameter(*id));
    std::map<std::string, std::uint32_t, std::less<>> counts;
    // The join keeps the history rows of each version's current revision. A version that linked
    // the profile in an earlier revision but no longer does is not counted.
    const Status walked = connection.each_row(
        fmt::format("SELECT h.profile_id, count(*) FROM history_lens_profiles h"
                    " JOIN versions v ON v.id = h.version_id AND v.revision = h.revision"
                    " {} GROUP BY h.profile_id",
                    id ? "WHERE h.profile_id = ?" : ""),
        parameters, [&](const Statement& row) -> Status {
            counts.emplace(std::string(row.text(0)), static_cast<std::uint32_t>(row.integer(1)));
            return {};
        });
    if (!walked.ok()) return walked.error();
    return counts;
}

Result<std::vector<VersionId>> version_ids(Connection& connection, std::string_view sql,
                                           const Parameters& parameters) {
    return connection.rows(sql, parameters,
                           [](const Statement& row) { return VersionId(row.integer(0)); });
}

// Finds deleted rows as well, which import_lens_profile relies on to revive them. An error of the
// row read, not_found included, is passed on unchanged.
Result<LensProfileRecord> read_lens_profile_record(Connection& connection, std::string_view id) {
    Result<LensProfileRecord> record = read_resource_record(
        connection, lens_profile_table, k_lens_profile_columns, id, read_record_row);
    if (!record.ok()) return record;
    auto counts = uses(connection, id);
    if (!counts.ok()) return std::move(counts).error();
    // No entry means no current use, so the count stays 0. The map's std::less<> allows the search
    // by string_view without building a string.
    if (const auto found = counts->find(id); found != counts->end()) {
        record->photos = found->second;
    }
    return record;
}

// Stricter than uses(): any revision in history keeps the row, not just the current one, and so
// does a preset. A deleted profile with a use count of 0 can therefore stay in the table.
Status purge_deleted_lens_profiles(Connection& connection) {
    return connection.run(
        "DELETE FROM lens_profiles WHERE deleted = 1"
        " AND NOT EXISTS (SELECT 1 FROM history_lens_profiles h"
        " WHERE h.profile_id = lens_profiles.profile_id)"
        " AND NOT EXISTS (SELECT 1 FROM preset_lens_profiles p"
        " WHERE p.profile_id = lens_profiles.profile_id)",
        {});
}

}  // namespace detail

Result<ImportedLensProfile> import_lens_profile(Catalog& catalog, std::string_view file_name,
                                                std::span<const std::byte> bytes) {
    if (file_name.empty()) {
        return invalid_argument("file_name", "a profile is imported from a file",
                                "an argument is not valid");
    }
    // Parsed before the catalog is touched, so a file the reader refuses leaves no trace.
    Result<io::LensProfile> profile = io::read_lens_profile(bytes);
    if (!profile.ok()) return std::move(profile).error();
    // The identifier depends on the bytes alone: the same file under another name is the same
    // profile, and the row keeps the name it was first imported with.
    const std::string id = document::lens_profile_content_hash(bytes);

    detail::Connection& connection = catalog.connection();
    Result<LensProfileRecord> stored = detail::read_lens_profile_record(connection, id);
    if (stored.ok()) {
        if (!stored->deleted)
            return ImportedLensProfile{.record = std::move(*stored), .added = false};
        // Bringing a deleted profile back needs no new data, since the same hash means the same
        // bytes. The row keeps its old file name and import time, yet the result says added,
        // because the profile was absent from the list until now.
        const Status restored =
            connection.run("UPDATE lens_profiles SET deleted = 0 WHERE profile_id = ?",
                           {detail::text_parameter(id)});
        if (!restored.ok()) return restored.error();
        stored->deleted = false;
        return ImportedLensProfile{.record = std::move(*stored), .added = true};
    }
    // Only not_found means that the profile is new; any other failure must not lead to an
    // insertion.
    if (stored.error().code() != ErrorCode::not_found) return std::move(stored).error();

    LensProfileRecord record = facts_of(*profile, file_name);
    record.profile_id = id;
    record.imported_at = detail::timestamp_now();
    Result<std::vector<std::byte>> packed = detail::pack_lens_profile(bytes);
    if (!packed.ok()) return std::move(packed).error();

    const std::string lenses = detail::join_lines(record.lenses);
    const std::string cameras = detail::join_lines(record.cameras);
    // The values follow the column list of this statement, where the data comes before the import
    // time. The deleted column is left out and takes its default. The blob parameter is a view of
    // `packed`, which has to live until the statement has run.
    const Status inserted = connection.run(
        "INSERT INTO lens_profiles (profile_id, name, file_name, lenses, cameras, raw, pictures,"
        " focal_minimum, focal_maximum, measurements, data, imported_at)"
        " VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {
            detail::text_parameter(record.profile_id),
            detail::text_parameter(record.name),
            detail::text_parameter(record.file_name),
            detail::text_parameter(lenses),
            detail::text_parameter(cameras),
            std::int64_t{record.raw ? 1 : 0},
            std::int64_t{record.pictures ? 1 : 0},
            record.focal_minimum,
            record.focal_maximum,
            std::int64_t{record.measurements},
            std::span<const std::byte>(*packed),
            detail::text_parameter(record.imported_at),
        });
    if (!inserted.ok()) return inserted.error();
    return ImportedLensProfile{.record = std::move(record), .added = true};
}

Result<std::vector<LensProfileRecord>> lens_profiles(Catalog& catalog) {
    detail::Connection& connection = catalog.connection();
    // Names are ordered without regard to ASCII case, and the identifier settles equal names so
    // that the order is stable.
    Result<std::vector<LensProfileRecord>> records =
        connection.rows(fmt::format("SELECT {} FROM lens_profiles WHERE deleted = 0"
                                    " ORDER BY name COLLATE NOCASE, profile_id",
                                    k_lens_profile_columns),
                        {}, read_record_row);
    if (!records.ok()) return records;
    // One grouped query serves the whole list instead of one query per profile. Its result may
    // also name deleted profiles, which find no record here and are ignored.
    auto counts = detail::uses(connection, std::nullopt);
    if (!counts.ok()) return std::move(counts).error();
    for (LensProfileRecord& record : *records) {
        if (const auto found = counts->find(record.profile_id); found != counts->end()) {
            record.photos = found->second;
        }
    }
    return records;
}

Result<LensProfileRecord> lens_profile_record(Catalog& catalog, std::string_view id) {
    return detail::read_lens_profile_record(catalog.connection(), id);
}

Result<std::vector<std::byte>> lens_profile_data(Catalog& catalog, std::string_view id) {
    return stored_file(catalog.connection(), id);
}

Result<std::shared_ptr<const io::LensProfile>> load_lens_profile(Catalog& catalog,
                                                                 std::string_view id) {
    detail::ParsedLensProfileCache& cache = detail::parsed_lens_profile_cache();
    detail::Connection& connection = catalog.connection();
    // An identifier is the hash of the content, so a profile cached through one catalog is equally
    // right for another that holds the same id.
    if (std::shared_ptr<const io::LensProfile> cached = cache.find(id)) {
        // The cache outlives catalogs and purges: a hit counts only while
        // this catalog still holds the profile.
        Result<bool> held = connection.any_row("SELECT 1 FROM lens_profiles WHERE profile_id = ?",
                                               {detail::text_parameter(id)});
        if (!held.ok()) return std::move(held).error();
        // The query above does not look at the deleted mark: a deleted profile that is still in
        // the table loads, as old revisions need it.
        if (!*held) return detail::no_such_resource(detail::lens_profile_table, id);
        return cached;
    }

    Result<std::vector<std::byte>> file = stored_file(connection, id);
    if (!file.ok()) return std::move(file).error();
    // Hashes the unpacked bytes, the same input that import hashed. This check and the parse come
    // before the insertion, so a damaged file never enters the cache.
    if (document::lens_profile_content_hash(*file) != id) {
        return detail::unreadable_lens_profile(id, "it does not match its identifier");
    }
    Result<io::LensProfile> parsed = io::read_lens_profile(*file);
    // The reader's own error would describe a bad input file. Here the file came from the catalog,
    // so the failure becomes an internal error that carries the reader's message as its reason.
    if (!parsed.ok()) return detail::unreadable_lens_profile(id, parsed.error().message());

    auto profile = std::make_shared<const io::LensProfile>(std::move(parsed).value());
    // The cache and the caller share one object, which is why it is const. Eviction drops the
    // cache's reference only, and a caller's profile lives on.
    cache.insert(std::string(id), profile);
    return std::shared_ptr<const io::LensProfile>(std::move(profile));
}

Result<std::vector<VersionId>> versions_using_lens_profile(Catalog& catalog, std::string_view id) {
    // Uses the same join as uses(), so the number of ids agrees with the record's count as long as
    // a revision links a profile once.
    return detail::version_ids(catalog.connection(),
                               "SELECT v.id FROM history_lens_profiles h"
                               " JOIN versions v ON v.id = h.version_id AND v.revision = h.revision"
                               " WHERE h.profile_id = ? ORDER BY v.id",
                               {detail::text_parameter(id)});
}

Status delete_lens_profile(Catalog& catalog, std::string_view id) {
    detail::Connection& connection = catalog.connection();
    // The mark, the removal of assignments and the purge belong together: each failure below
    // returns before the commit.
    Result<detail::Transaction> transaction = connection.begin();
    if (!transaction.ok()) return std::move(transaction).error();
    const detail::Parameters key = {detail::text_parameter(id)};

    // A profile already marked counts as missing, so deleting it a second time reports no such
    // resource.
    Result<bool> live =
        connection.any_row("SELECT 1 FROM lens_profiles WHERE profile_id = ? AND deleted = 0", key);
    if (!live.ok()) return std::move(live).error();
    if (!*live) return detail::no_such_resource(detail::lens_profile_table, id);
    // Must come before the purge, which looks only at marked rows.
    if (Status marked =
            connection.run("UPDATE lens_profiles SET deleted = 1 WHERE profile_id = ?", key);
        !marked.ok()) {
        return marked;
    }
    // Assignments go even when the row stays for the sake of history, so none is left pointing to
    // a deleted profile.
    if (Status unassigned =
            connection.run("DELETE FROM lens_assignments WHERE profile_id = ?", key);
        !unassigned.ok()) {
        return unassigned;
    }
    // Sweeps all marked profiles, not just this one, so it also removes those whose last use has
    // gone since they were marked.
    if (Status purged = detail::purge_deleted_lens_profiles(connection); !purged.ok())
        return purged;
    return transaction->commit();
}

}  // namespace palomir::catalog
