// The schema of a new catalog, read back from SQLite, against the tables,
// keys, indexes and triggers the catalog's code relies on.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "catalog_fixture.hpp"
#include "temp_dir.hpp"

namespace palomir::catalog {
namespace {

using detail::Connection;
using detail::Statement;
using palomir::testing::TempDir;
using testing::open_catalog;

// A column as "name TYPE[ NOT NULL][ DEFAULT value][ PK n]"; a reference as
// "columns -> table(columns) ON DELETE action"; a UNIQUE constraint as its
// columns, each with its collation when that is not BINARY.
struct TableShape {
    std::string_view name;
    bool without_rowid;
    // In the order of the table's own columns and compared unsorted, so a new column has to be
    // entered at its real position. The n of "PK n" is the column's place in the primary key,
    // counted from 1: left_out has root_id as PK 1 and path as PK 2.
    std::vector<std::string> columns;
    // One entry for each foreign key, not for each column: a key of two columns reads
    // "version_id,revision -> history(version_id,revision) ON DELETE CASCADE". Both sides are
    // sorted before they are compared, so the order here is free.
    std::vector<std::string> references;
    // Holds only what the table declares as UNIQUE. A unique index made by its own CREATE
    // statement, such as assets_by_primary_file, belongs in k_indexes with the UNIQUE mark
    // instead.
    std::vector<std::string> unique;
};

// The tables may stand in any order, since their names are sorted before the comparison. A lone
// "INTEGER PK 1" has no NOT NULL: such a column is the table's rowid, where inserting NULL asks
// SQLite to choose the number. Primary keys of other types or of several columns are listed with
// their NOT NULL.
const TableShape k_tables[] = {
    {"catalog_identity", false, {"id INTEGER PK 1", "catalog_id TEXT NOT NULL"}, {}, {}},
    {"settings", false, {"name TEXT NOT NULL PK 1", "value TEXT NOT NULL"}, {}, {}},
    {"volumes",
     false,
     {"id INTEGER PK 1", "uuid TEXT NOT NULL", "name TEXT NOT NULL",
      "last_mount_path TEXT NOT NULL"},
     {},
     {"uuid"}},
    {"roots",
     false,
     {"id INTEGER PK 1", "volume_id INTEGER NOT NULL", "path TEXT NOT NULL",
      "additions TEXT NOT NULL"},
     {"volume_id -> volumes(id) ON DELETE RESTRICT"},
     {"volume_id,path"}},
    {"folders",
     false,
     {"id INTEGER PK 1", "root_id INTEGER NOT NULL", "parent_id INTEGER",
      "relative_path TEXT NOT NULL"},
     {"root_id -> roots(id) ON DELETE CASCADE", "parent_id -> folders(id) ON DELETE CASCADE"},
     {"root_id,relative_path"}},
    {"left_out",
     true,
     {"root_id INTEGER NOT NULL PK 1", "path TEXT NOT NULL PK 2"},
     {"root_id -> roots(id) ON DELETE CASCADE"},
     {}},
    {"assets",
     false,
     {"id INTEGER PK 1", "capture_time TEXT NOT NULL", "camera TEXT", "lens TEXT", "width INTEGER",
      "height INTEGER", "orientation INTEGER", "exposure_time REAL", "aperture REAL", "iso REAL",
      "focal_length REAL", "primary_file_id INTEGER", "imported_at TEXT NOT NULL",
      "capture_clock TEXT NOT NULL DEFAULT ''", "latitude REAL", "longitude REAL",
      "metadata_reading INTEGER NOT NULL DEFAULT 0"},
     {"primary_file_id -> files(id) ON DELETE RESTRICT"},
     {}},
    {"sidecars",
     false,
     {"asset_id INTEGER PK 1", "hash TEXT NOT NULL", "conflict INTEGER NOT NULL DEFAULT 0"},
     {"asset_id -> assets(id) ON DELETE CASCADE"},
     {}},
    {"files",
     false,
     {"id INTEGER PK 1", "folder_id INTEGER NOT NULL", "name TEXT NOT NULL",
      "size INTEGER NOT NULL", "modification_time INTEGER NOT NULL", "content_hash TEXT",
      "format TEXT NOT NULL", "status TEXT NOT NULL", "asset_id INTEGER",
      "sort_name TEXT NOT NULL"},
     {"folder_id -> folders(id) ON DELETE CASCADE", "asset_id -> assets(id) ON DELETE CASCADE"},
     {"folder_id,name"}},
    {"versions",
     false,
     {"id INTEGER PK 1", "asset_id INTEGER NOT NULL", "kind TEXT NOT NULL", "name TEXT NOT NULL",
      "revision INTEGER NOT NULL", "document TEXT NOT NULL", "edited INTEGER NOT NULL",
      "edit_categories INTEGER NOT NULL", "edited_at TEXT NOT NULL", "rating INTEGER NOT NULL",
      "flag TEXT NOT NULL"},
     {"asset_id -> assets(id) ON DELETE CASCADE"},
     {}},
    {"tags", false, {"id INTEGER PK 1", "name TEXT NOT NULL"}, {}, {"name NOCASE"}},
    {"version_tags",
     false,
     {"version_id INTEGER NOT NULL PK 1", "tag_id INTEGER NOT NULL PK 2"},
     {"version_id -> versions(id) ON DELETE CASCADE", "tag_id -> tags(id) ON DELETE CASCADE"},
     {}},
    {"history",
     false,
     {"version_id INTEGER NOT NULL PK 1", "revision INTEGER NOT NULL PK 2", "actor TEXT NOT NULL",
      "origin TEXT NOT NULL", "batch_job_id INTEGER", "committed_at TEXT NOT NULL",
      "document BLOB NOT NULL", "operations BLOB NOT NULL", "action_key TEXT NOT NULL",
      "kind TEXT NOT NULL", "from_version_id INTEGER", "from_revision INTEGER"},
     {"version_id -> versions(id) ON DELETE CASCADE", "batch_job_id -> jobs(id) ON DELETE RESTRICT",
      "from_version_id -> versions(id) ON DELETE SET NULL"},
     {}},
    {"snapshots",
     false,
     {"id INTEGER PK 1", "version_id INTEGER NOT NULL", "name TEXT NOT NULL",
      "revision INTEGER NOT NULL", "created_at TEXT NOT NULL"},
     {"version_id -> versions(id) ON DELETE CASCADE"},
     {}},
    {"jobs",
     false,
     {"id INTEGER PK 1", "type TEXT NOT NULL", "state TEXT NOT NULL", "phase TEXT NOT NULL",
      "done INTEGER NOT NULL", "total INTEGER NOT NULL", "succeeded INTEGER NOT NULL",
      "failed INTEGER NOT NULL", "skipped INTEGER NOT NULL", "cancelled INTEGER NOT NULL",
      "failure TEXT", "submitted_at INTEGER NOT NULL", "started_at INTEGER", "finished_at INTEGER"},
     {},
     {}},
    {"job_items",
     true,
     {"job_id INTEGER NOT NULL PK 1", "sequence INTEGER NOT NULL PK 2", "item TEXT NOT NULL",
      "outcome TEXT NOT NULL", "error TEXT", "reason TEXT NOT NULL", "output TEXT NOT NULL"},
     {"job_id -> jobs(id) ON DELETE CASCADE"},
     {}},
    {"presets",
     false,
     {"id INTEGER PK 1", "group_name TEXT NOT NULL", "name TEXT NOT NULL", "settings TEXT NOT NULL",
      "created_at TEXT NOT NULL", "updated_at TEXT NOT NULL"},
     {},
     {"group_name,name"}},
    {"export_presets",
     false,
     {"id INTEGER PK 1", "name TEXT NOT NULL", "settings TEXT NOT NULL", "created_at TEXT NOT NULL",
      "updated_at TEXT NOT NULL"},
     {},
     {"name"}},
    {"luts",
     false,
     {"id INTEGER PK 1", "lut_id TEXT NOT NULL", "name TEXT NOT NULL", "file_name TEXT NOT NULL",
      "title TEXT NOT NULL", "dimension INTEGER NOT NULL", "size INTEGER NOT NULL",
      "domain_min_red REAL NOT NULL", "domain_min_green REAL NOT NULL",
      "domain_min_blue REAL NOT NULL", "domain_max_red REAL NOT NULL",
      "domain_max_green REAL NOT NULL", "domain_max_blue REAL NOT NULL",
      "input_encoding TEXT NOT NULL", "output_encoding TEXT NOT NULL", "data BLOB NOT NULL",
      "imported_at TEXT NOT NULL"},
     {},
     {"lut_id"}},
    {"mask_images",
     false,
     {"id INTEGER PK 1", "image_id TEXT NOT NULL", "name TEXT NOT NULL", "file_name TEXT NOT NULL",
      "width INTEGER NOT NULL", "height INTEGER NOT NULL", "from_transparency INTEGER NOT NULL",
      "weights BLOB NOT NULL", "imported_at TEXT NOT NULL"},
     {},
     {"image_id"}},
    {"lens_profiles",
     false,
     {"id INTEGER PK 1", "profile_id TEXT NOT NULL", "name TEXT NOT NULL",
      "file_name TEXT NOT NULL", "lenses TEXT NOT NULL", "cameras TEXT NOT NULL",
      "raw INTEGER NOT NULL", "pictures INTEGER NOT NULL", "focal_minimum REAL NOT NULL",
      "focal_maximum REAL NOT NULL", "measurements INTEGER NOT NULL", "data BLOB NOT NULL",
      "imported_at TEXT NOT NULL", "deleted INTEGER NOT NULL DEFAULT 0"},
     {},
     {"profile_id"}},
    {"history_luts",
     true,
     {"version_id INTEGER NOT NULL PK 1", "revision INTEGER NOT NULL PK 2",
      "lut_id TEXT NOT NULL PK 3"},
     {"lut_id -> luts(lut_id) ON DELETE RESTRICT",
      "version_id,revision -> history(version_id,revision) ON DELETE CASCADE"},
     {}},
    {"history_mask_images",
     true,
     {"version_id INTEGER NOT NULL PK 1", "revision INTEGER NOT NULL PK 2",
      "image_id TEXT NOT NULL PK 3"},
     {"image_id -> mask_images(image_id) ON DELETE RESTRICT",
      "version_id,revision -> history(version_id,revision) ON DELETE CASCADE"},
     {}},
    {"history_lens_profiles",
     true,
     {"version_id INTEGER NOT NULL PK 1", "revision INTEGER NOT NULL PK 2",
      "profile_id TEXT NOT NULL PK 3"},
     {"profile_id -> lens_profiles(profile_id) ON DELETE RESTRICT",
      "version_id,revision -> history(version_id,revision) ON DELETE CASCADE"},
     {}},
    {"preset_luts",
     true,
     {"preset_id INTEGER NOT NULL PK 1", "lut_id TEXT NOT NULL PK 2"},
     {"preset_id -> presets(id) ON DELETE CASCADE", "lut_id -> luts(lut_id) ON DELETE RESTRICT"},
     {}},
    {"preset_lens_profiles",
     true,
     {"preset_id INTEGER NOT NULL PK 1", "profile_id TEXT NOT NULL PK 2"},
     {"preset_id -> presets(id) ON DELETE CASCADE",
      "profile_id -> lens_profiles(profile_id) ON DELETE RESTRICT"},
     {}},
    {"lens_assignments",
     true,
     {"lens TEXT NOT NULL PK 1", "profile_id TEXT NOT NULL", "assigned_at TEXT NOT NULL"},
     {"profile_id -> lens_profiles(profile_id) ON DELETE CASCADE"},
     {}},
    {"thumbnail_index",
     false,
     {"version_id INTEGER NOT NULL PK 1", "level INTEGER NOT NULL PK 2", "render_key TEXT NOT NULL",
      "path TEXT NOT NULL", "format TEXT NOT NULL", "origin TEXT NOT NULL",
      "width INTEGER NOT NULL", "height INTEGER NOT NULL", "bytes INTEGER NOT NULL",
      "used_at TEXT NOT NULL"},
     {"version_id -> versions(id) ON DELETE CASCADE"},
     {}},
    {"merges",
     false,
     {"asset_id INTEGER PK 1", "settings TEXT NOT NULL", "merged_at TEXT NOT NULL",
      "moved REAL NOT NULL DEFAULT 0"},
     {"asset_id -> assets(id) ON DELETE CASCADE"},
     {}},
    {"merge_frames",
     true,
     {"asset_id INTEGER NOT NULL PK 1", "position INTEGER NOT NULL PK 2", "version_id INTEGER",
      "content_hash TEXT NOT NULL", "left_out TEXT"},
     {"asset_id -> merges(asset_id) ON DELETE CASCADE",
      "version_id -> versions(id) ON DELETE SET NULL"},
     {}},
    {"refused_files",
     false,
     {"id INTEGER PK 1", "path TEXT NOT NULL", "size INTEGER NOT NULL",
      "modification_time INTEGER NOT NULL"},
     {},
     {"path"}},
    {"undecodable_files",
     false,
     {"file_id INTEGER PK 1"},
     {"file_id -> files(id) ON DELETE CASCADE"},
     {}},
};

// Named indexes as "name ON table(key, ...)" with " UNIQUE" and " PARTIAL"
// marks; a key column carries DESC and its collation when not BINARY.
const std::vector<std::string> k_indexes = {
    "assets_by_capture_time ON assets(capture_time, id)",
    "assets_by_imported_at ON assets(imported_at, id)",
    "assets_by_lens ON assets(lens NOCASE)",
    "assets_by_primary_file ON assets(primary_file_id) UNIQUE",
    "files_by_asset ON files(asset_id)",
    "files_by_content_hash ON files(content_hash)",
    "files_by_name ON files(name NOCASE)",
    "files_by_sort_name ON files(sort_name, id)",
    "history_by_batch_job ON history(batch_job_id) PARTIAL",
    "history_lens_profiles_by_profile ON history_lens_profiles(profile_id)",
    "history_luts_by_lut ON history_luts(lut_id)",
    "history_mask_images_by_image ON history_mask_images(image_id)",
    "lens_assignments_by_profile ON lens_assignments(profile_id)",
    "merge_frames_by_version ON merge_frames(version_id)",
    "preset_lens_profiles_by_profile ON preset_lens_profiles(profile_id)",
    "preset_luts_by_lut ON preset_luts(lut_id)",
    "snapshots_by_version ON snapshots(version_id)",
    "thumbnails_by_level_and_use ON thumbnail_index(level DESC, used_at)",
    "thumbnails_by_path ON thumbnail_index(path) UNIQUE",
    "version_tags_by_tag ON version_tags(tag_id)",
    "versions_by_asset ON versions(asset_id)",
    "versions_by_edited_at ON versions(edited_at, id)",
    "versions_by_flag ON versions(flag)",
};

// Sorted by name when read from left to right, two to a row, because the query returns them by
// name and the lists are compared unsorted. Only a trigger's name and table are compared, so a
// change to its event or body does not show here.
const std::vector<std::string> k_triggers = {
    "metadata_fts_asset_changed ON assets",     "metadata_fts_file_renamed ON files",
    "metadata_fts_tag_added ON version_tags",   "metadata_fts_tag_removed ON version_tags",
    "metadata_fts_tag_renamed ON tags",         "metadata_fts_version_added ON versions",
    "metadata_fts_version_removed ON versions", "metadata_fts_version_renamed ON versions",
};

// Returns the first column of each row, which is why the queries in this file join whatever they
// need into a single text with ||. The callers can then compare plain lists of strings, and a
// failure prints readable entries.
std::vector<std::string> texts(Connection& connection, std::string_view sql,
                               const detail::Parameters& parameters = {}) {
    // Each value is copied into a string of its own, since the text SQLite hands out for a column
    // lasts only until the statement steps on.
    Result<std::vector<std::string>> rows = connection.rows(
        sql, parameters, [](const Statement& row) { return std::string(row.text(0)); });
    // An EXPECT, because the ASSERT macros return without a value and so cannot be used in a
    // function that returns one. The error is described only when the check fails; on success the
    // streamed part is not evaluated.
    EXPECT_TRUE(rows.ok()) << describe_error(rows.error());
    // After a failed query the caller gets an empty list and carries on. The test is already
    // marked as failed by then, even where an empty list is what the caller expects, as for a
    // table without references.
    return rows.ok() ? *rows : std::vector<std::string>{};
}

// Takes a copy, so that sorting leaves the constant expectations as they are written. Strings are
// ordered byte by byte, which for these names agrees with the ORDER BY name of the queries, as
// SQLite compares with BINARY there.
std::vector<std::string> sorted(std::vector<std::string> values) {
    std::sort(values.begin(), values.end());
    return values;
}

// The key columns of an index, with DESC and collations other than BINARY.
std::string index_keys(Connection& connection, std::string_view index,
                       std::string_view separator = ", ") {
    const std::vector<std::string> keys =
        texts(connection,
              "SELECT name || CASE WHEN \"desc\" THEN ' DESC' ELSE '' END ||"
              " CASE WHEN coll = 'BINARY' THEN '' ELSE ' ' || coll END"
              " FROM pragma_index_xinfo(?1) WHERE key ORDER BY seqno",
              {std::string_view(index)});
    // For thumbnails_by_level_and_use the keys are "level DESC" and "used_at", joined to "level
    // DESC, used_at". The separator goes in only when something precedes it, so an index with one
    // key yields just that key.
    std::string joined;
    for (const std::string& key : keys) {
        if (!joined.empty()) joined += separator;
        joined += key;
    }
    return joined;
}

// GoogleTest builds a new fixture for each test, so each one starts from a new catalog and the
// rows that one test inserts are not seen by another.
class SchemaTest : public ::testing::Test {
  protected:
    // The order of the three members matters. They are built from top to bottom and destroyed in
    // reverse: the directory has to exist before the catalog is opened in it, and the catalog has
    // to be gone before the directory is.
    TempDir dir_;
    Catalog catalog_ = open_catalog(dir_ / "Photos.palomir", true);
    // Refers to the connection that catalog_ hands out, so it must be declared after catalog_ and
    // is of no use beyond its lifetime.
    Connection& connection_ = catalog_.connection();
};

// Compares each listed table with what SQLite reports about it, then the set of all table names,
// so that a table added to the schema but not to k_tables fails as well. The checks are EXPECTs,
// which lets one run report every table that differs.
TEST_F(SchemaTest, TablesHaveTheirColumnsKeysAndConstraints) {
    std::vector<std::string> names;
    for (const TableShape& table : k_tables) {
        // Puts the table's name into each failure of this round, including one raised inside
        // texts(). A bare difference between two column lists would not say which table it is
        // about.
        SCOPED_TRACE(table.name);
        names.emplace_back(table.name);
        const detail::Parameters name = {table.name};
        // The three parts are type, strict and wr, so an ordinary strict table reads "table 1 0"
        // and left_out reads "table 1 1". A table that does not exist gives no row, and the empty
        // list then differs from the expected single entry.
        EXPECT_EQ(
            texts(connection_,
                  "SELECT type || ' ' || strict || ' ' || wr FROM pragma_table_list(?1)", name),
            std::vector<std::string>{table.without_rowid ? "table 1 1" : "table 1 0"});
        // Joining NULL with || gives NULL, so coalesce turns the absence of a default into an
        // empty text instead of losing the whole entry. dflt_value is the default as SQL text,
        // quotes included: capture_clock reads "capture_clock TEXT NOT NULL DEFAULT ''". "notnull"
        // is quoted because SQLite also knows it as an operator.
        EXPECT_EQ(texts(connection_,
                        "SELECT name || ' ' || type || CASE WHEN \"notnull\" THEN ' NOT NULL'"
                        " ELSE '' END || coalesce(' DEFAULT ' || dflt_value, '') ||"
                        " CASE WHEN pk THEN ' PK ' || pk ELSE '' END"
                        " FROM pragma_table_info(?1) ORDER BY cid",
                        name),
                  table.columns);
        EXPECT_EQ(sorted(texts(connection_,
                               "SELECT group_concat(\"from\", ',') || ' -> ' || \"table\" || '(' ||"
                               " group_concat(\"to\", ',') || ') ON DELETE ' || on_delete"
                               " FROM (SELECT * FROM pragma_foreign_key_list(?1) ORDER BY id, seq)"
                               " GROUP BY id",
                               name)),
                  sorted(table.references));
        std::vector<std::string> unique;
        // Origin 'u' marks an index that SQLite made for a UNIQUE constraint; 'pk' stands for a
        // primary key and 'c' for a CREATE INDEX statement. The names of these indexes are
        // generated, so the constraint is compared by its columns.
        for (const std::string& index : texts(
                 connection_, "SELECT name FROM pragma_index_list(?1) WHERE origin = 'u'", name)) {
            // Joined with a bare comma to match entries such as "volume_id,path". The collation
            // comes along, so the constraint on tags reads "name NOCASE", and losing its collation
            // would fail here.
            unique.push_back(index_keys(connection_, index, ","));
        }
        EXPECT_EQ(sorted(unique), sorted(table.unique));
    }
    // Two tables whose presence is checked but not their shape. SQLite creates sqlite_sequence by
    // itself once a table uses AUTOINCREMENT, so expecting it also means that at least one table
    // does.
    names.emplace_back("metadata_fts");
    names.emplace_back("sqlite_sequence");
    // The schema filter leaves out the temporary schema. The type filter leaves out views and the
    // shadow tables in which a virtual table keeps its data, so the full-text index counts as a
    // single name.
    EXPECT_EQ(texts(connection_,
                    "SELECT name FROM pragma_table_list WHERE schema = 'main'"
                    " AND type IN ('table', 'virtual') AND name <> 'sqlite_schema' ORDER BY name"),
              sorted(names));
}

// Builds each index's entry from three sources: sqlite_master for its name and table, index_keys()
// for its columns, and the table's index list for its marks.
TEST_F(SchemaTest, IndexesAndTriggersAreTheNamedOnes) {
    std::vector<std::string> indexes;
    // Indexes that SQLite makes for UNIQUE and PRIMARY KEY have no SQL text, so the condition
    // keeps only those created by a statement.
    for (const std::string& row :
         texts(connection_,
               "SELECT name || '|' || tbl_name FROM sqlite_master WHERE type = 'index'"
               " AND sql IS NOT NULL ORDER BY name")) {
        // texts() returns one column, so name and table travel in one string and are parted at the
        // first bar. For "files_by_asset|files" this gives "files_by_asset" and "files".
        const std::string name = row.substr(0, row.find('|'));
        const std::string table = row.substr(row.find('|') + 1);
        std::string entry = name + " ON " + table + "(" + index_keys(connection_, name) + ")";
        for (const std::string& flags :
             texts(connection_,
                   "SELECT CASE WHEN \"unique\" THEN ' UNIQUE' ELSE '' END ||"
                   " CASE WHEN partial THEN ' PARTIAL' ELSE '' END"
                   " FROM pragma_index_list(?1) WHERE name = ?2",
                   {std::string_view(table), std::string_view(name)})) {
            entry += flags;
        }
        indexes.push_back(entry);
    }
    // Neither side is sorted here, so a new index must be entered in k_indexes where ORDER BY name
    // puts it. The order is by bytes: version_tags_by_tag comes before versions_by_asset because
    // '_' is lower than 's'.
    EXPECT_EQ(indexes, k_indexes);
    // The PARTIAL mark says only that there is a condition, so the one partial index is also
    // compared by its statement. SQLite keeps the text as it was given, and even a change of
    // spacing in the schema would have to be repeated here.
    EXPECT_EQ(
        texts(connection_, "SELECT sql FROM sqlite_master WHERE name = 'history_by_batch_job'"),
        std::vector<std::string>{"CREATE INDEX history_by_batch_job ON history(batch_job_id)"
                                 " WHERE batch_job_id IS NOT NULL"});
    EXPECT_EQ(texts(connection_,
                    "SELECT name || ' ON ' || tbl_name FROM sqlite_master"
                    " WHERE type = 'trigger' ORDER BY name"),
              k_triggers);
}

// Shows that the database itself refuses values outside a column's set, whatever code does the
// writing.
TEST_F(SchemaTest, ChecksRefuseValuesOutsideTheirSets) {
    // The volume and the asset that the refused rows point to with volume_id 1 and asset_id 1, so
    // that no foreign key is broken by the inserts below.
    testing::execute(
        connection_,
        "INSERT INTO volumes (id, uuid, name, last_mount_path) VALUES (1, 'u', 'v', '/');"
        "INSERT INTO assets (id, capture_time, imported_at) VALUES (1, '', '');");
    // Statements for the same table change one value at a time: ratings 6 and -1 lie just outside
    // 0 to 5, and the next row has a valid rating with the flag 'maybe'. Adjacent literals form
    // one statement, so the comma after each statement is what separates the entries.
    const std::string_view refused[] = {
        "INSERT INTO catalog_identity VALUES (2, 'x')",
        "INSERT INTO roots (volume_id, path, additions) VALUES (1, 'p', 'everything')",
        "INSERT INTO sidecars (asset_id, hash, conflict) VALUES (1, 'h', 2)",
        // NOLINTNEXTLINE(bugprone-suspicious-missing-comma): a long statement on two lines
        "INSERT INTO versions (asset_id, kind, name, revision, document, edited, edit_categories,"
        " edited_at, rating, flag) VALUES (1, 'master', '', 1, '{}', 0, 0, '', 6, 'unflagged')",
        "INSERT INTO versions (asset_id, kind, name, revision, document, edited, edit_categories,"
        " edited_at, rating, flag) VALUES (1, 'master', '', 1, '{}', 0, 0, '', -1, 'unflagged')",
        "INSERT INTO versions (asset_id, kind, name, revision, document, edited, edit_categories,"
        " edited_at, rating, flag) VALUES (1, 'master', '', 1, '{}', 0, 0, '', 0, 'maybe')",
        "INSERT INTO luts (lut_id, name, file_name, title, dimension, size, domain_min_red,"
        " domain_min_green, domain_min_blue, domain_max_red, domain_max_green, domain_max_blue,"
        " input_encoding, output_encoding, data, imported_at)"
        " VALUES ('l', '', '', '', 2, 2, 0, 0, 0, 1, 1, 1, 'srgb', 'srgb', x'00', '')",
        "INSERT INTO mask_images (image_id, name, file_name, width, height, from_transparency,"
        " weights, imported_at) VALUES ('m', '', '', 0, 1, 0, x'00', '')",
        "INSERT INTO mask_images (image_id, name, file_name, width, height, from_transparency,"
        " weights, imported_at) VALUES ('m', '', '', 1, 0, 0, x'00', '')",
        "INSERT INTO mask_images (image_id, name, file_name, width, height, from_transparency,"
        " weights, imported_at) VALUES ('m', '', '', 1, 1, 2, x'00', '')",
        "INSERT INTO lens_profiles (profile_id, name, file_name, lenses, cameras, raw, pictures,"
        " focal_minimum, focal_maximum, measurements, data, imported_at)"
        " VALUES ('p', '', '', '', '', 2, 0, 0, 0, 1, x'00', '')",
        "INSERT INTO lens_profiles (profile_id, name, file_name, lenses, cameras, raw, pictures,"
        " focal_minimum, focal_maximum, measurements, data, imported_at)"
        " VALUES ('p', '', '', '', '', 0, 2, 0, 0, 1, x'00', '')",
        "INSERT INTO lens_profiles (profile_id, name, file_name, lenses, cameras, raw, pictures,"
        " focal_minimum, focal_maximum, measurements, data, imported_at, deleted)"
        " VALUES ('p', '', '', '', '', 0, 0, 0, 0, 1, x'00', '', 2)",
    };
    for (const std::string_view sql : refused) {
        // A refused insert leaves no row behind, which is why several statements can use the same
        // key, such as image_id 'm', without running into its UNIQUE constraint.
        const Status status = connection_.run(sql, {});
        // An ASSERT, because the next line reads the error, which exists only if the statement
        // failed. The statement is printed, as the loop gives no other hint of which one was
        // accepted.
        ASSERT_FALSE(status.ok()) << sql;
        // SQLite's extended code for a failed CHECK is 19 + 256 = 275. Comparing it keeps an
        // insert from passing for the wrong reason: a broken foreign key would give 787, a NULL in
        // a NOT NULL column 1299.
        EXPECT_EQ(std::get<std::int64_t>(status.error().details().at("code")), 275)  // CHECK
            << sql;
    }
}

}  // namespace
}  // namespace palomir::catalog
