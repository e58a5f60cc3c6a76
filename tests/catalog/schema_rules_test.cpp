// What the schema does on its own: cascades, restrictions and SET NULLs of the
// references, uniqueness, and the full-text rows its triggers keep.

#include <gtest/gtest.h>

#include <string>

#include "catalog_fixture.hpp"
#include "temp_dir.hpp"

namespace palomir::catalog {
namespace {

using detail::Connection;
using palomir::testing::TempDir;
using testing::execute;
using testing::integer_of;
using testing::open_catalog;
using testing::text_of;

// Two photos on one volume: photo 1 with its primary file "IMG_0001.ARW",
// camera and lens, versions 1 (master, tagged "beach") and 2 (a virtual copy);
// photo 2 without camera, lens or primary file, with version 3.
constexpr std::string_view k_library = R"sql(
INSERT INTO volumes (id, uuid, name, last_mount_path) VALUES (1, 'uuid-1', 'Disk', '/');
INSERT INTO roots (id, volume_id, path, additions) VALUES (1, 1, 'photos', 'subfolders');
INSERT INTO folders (id, root_id, parent_id, relative_path) VALUES (1, 1, NULL, '');
INSERT INTO assets (id, capture_time, camera, lens, imported_at)
    VALUES (1, '2024-06-01T21:30:00Z', 'Sony ILCE-7M4', 'FE 35mm F1.8', ''),
           (2, '', NULL, NULL, '');
INSERT INTO files (id, folder_id, name, size, modification_time, format, status, asset_id,
                   sort_name)
    VALUES (1, 1, 'IMG_0001.ARW', 10, 0, 'arw', 'online', 1, 'img_0001.arw');
UPDATE assets SET primary_file_id = 1 WHERE id = 1;
INSERT INTO versions (id, asset_id, kind, name, revision, document, edited, edit_categories,
                      edited_at, rating, flag)
    VALUES (1, 1, 'master', 'Sunset', 1, '{}', 0, 0, '', 0, 'unflagged'),
           (2, 1, 'virtual_copy', 'Sunset copy', 1, '{}', 0, 0, '', 0, 'unflagged'),
           (3, 2, 'master', 'Scan', 1, '{}', 0, 0, '', 0, 'unflagged');
INSERT INTO tags (id, name) VALUES (1, 'beach'), (2, 'family');
INSERT INTO version_tags (version_id, tag_id) VALUES (1, 1);
)sql";

// The caller binds the version, its revision, the batch job and the source version with its
// revision. The last three may be NULL. The blobs hold a single byte, since these tests look at
// references and not at contents.
constexpr std::string_view k_history_row =
    "INSERT INTO history (version_id, revision, actor, origin, batch_job_id, committed_at,"
    " document, operations, action_key, kind, from_version_id, from_revision)"
    " VALUES (?1, ?2, 'user', 'direct', ?3, '', x'00', x'00', 'history.create', 'create', ?4, ?5)";

// Every test starts from a catalog of its own, filled with k_library. The tests change rows with
// plain SQL on the catalog's connection, so what happens to other rows comes from the schema's
// constraints and triggers and not from catalog functions.
class SchemaRulesTest : public ::testing::Test {
  protected:
    // The order inside k_library matters: parents come before the rows that refer to them. Photo 1
    // and its file refer to each other, so the photo goes in without a primary file and gets it by
    // an UPDATE once the file exists.
    void SetUp() override { execute(connection_, k_library); }

    // The full-text row of a version as "name|file_name|tags|camera|lens", or
    // "<no row>"; also checks that the version has at most one row.
    std::string metadata_of(std::int64_t version) {
        // The full-text row of a version uses the version's id as its rowid.
        const std::string rowid = std::to_string(version);
        EXPECT_LE(
            integer_of(connection_, "SELECT count(*) FROM metadata_fts WHERE rowid = " + rowid), 1);
        // In SQL, joining with || gives NULL as soon as one part is NULL. A NULL column would
        // therefore spoil the whole text and could not pass for an empty one.
        return text_of(connection_,
                       "SELECT name || '|' || file_name || '|' || tags || '|' || camera || '|' ||"
                       " lens FROM metadata_fts WHERE rowid = " +
                           rowid);
    }

    // Runs one statement and returns 0 when it succeeds, or else SQLite's extended result code
    // from the error's details. A result of 0 means the change was really made, so later checks in
    // the same test see it.
    std::int64_t refusal_code(std::string_view sql) {
        const Status status = connection_.run(sql, {});
        if (status.ok()) return 0;
        return std::get<std::int64_t>(status.error().details().at("code"));
    }

    // The table name becomes part of the SQL text, so callers pass plain names and no conditions;
    // counts with a WHERE use integer_of directly.
    std::int64_t count(std::string_view table) {
        return integer_of(connection_, "SELECT count(*) FROM " + std::string(table));
    }

    // ON DELETE RESTRICT refuses with SQLITE_CONSTRAINT_TRIGGER.
    static constexpr std::int64_t k_restricted = 1811;

    // Members are built in this order and destroyed in reverse: the catalog needs the folder for
    // its file, and the reference needs the catalog.
    TempDir dir_;
    Catalog catalog_ = open_catalog(dir_ / "Photos.palomir", true);
    Connection& connection_ = catalog_.connection();
};

TEST_F(SchemaRulesTest, ANewCatalogHasOneIdentityRow) {
    EXPECT_EQ(count("catalog_identity"), 1);
    // SQLite builds an extended code from the basic one, SQLITE_CONSTRAINT (19), plus a multiple
    // of 256. A repeated primary key gives 19 + 6 * 256 = 1555.
    EXPECT_EQ(refusal_code("INSERT INTO catalog_identity VALUES (1, 'again')"), 1555);
    // Leaving the key out does not get a second row in either: a CHECK refuses it, with 19 + 256 =
    // 275.
    EXPECT_EQ(refusal_code("INSERT INTO catalog_identity (catalog_id) VALUES ('again')"), 275);
}

TEST_F(SchemaRulesTest, TheFullTextIndexFollowsNamesFilesPhotosAndTags) {
    EXPECT_EQ(metadata_of(1), "Sunset|IMG_0001.ARW|beach|Sony ILCE-7M4|FE 35mm F1.8");
    // The copy shares file, camera and lens with version 1 but not its tag, hence the empty field
    // between the bars.
    EXPECT_EQ(metadata_of(2), "Sunset copy|IMG_0001.ARW||Sony ILCE-7M4|FE 35mm F1.8");
    // No camera, lens or primary file: empty texts, not NULL.
    EXPECT_EQ(metadata_of(3), "Scan||||");

    struct Step {
        std::string_view change;
        std::string_view version_1;
    };
    // The steps build on each other, so each expected text also holds the changes before it and
    // the order cannot be altered freely. Together they touch the version, file, photo, tag link
    // and tag tables. Tags are joined by a space, and a lens set to NULL becomes an empty field.
    const Step steps[] = {
        {"UPDATE versions SET name = 'Dusk' WHERE id = 1",
         "Dusk|IMG_0001.ARW|beach|Sony ILCE-7M4|FE 35mm F1.8"},
        {"UPDATE files SET name = 'DSC_0001.ARW' WHERE id = 1",
         "Dusk|DSC_0001.ARW|beach|Sony ILCE-7M4|FE 35mm F1.8"},
        {"UPDATE assets SET camera = 'Nikon Z 6', lens = NULL WHERE id = 1",
         "Dusk|DSC_0001.ARW|beach|Nikon Z 6|"},
        {"INSERT INTO version_tags VALUES (1, 2)", "Dusk|DSC_0001.ARW|beach family|Nikon Z 6|"},
        {"UPDATE tags SET name = 'sea' WHERE id = 1", "Dusk|DSC_0001.ARW|sea family|Nikon Z 6|"},
        {"DELETE FROM version_tags WHERE tag_id = 2", "Dusk|DSC_0001.ARW|sea|Nikon Z 6|"},
    };
    for (const Step& step : steps) {
        execute(connection_, step.change);
        EXPECT_EQ(metadata_of(1), step.version_1) << step.change;
    }
    // The copy of the same photo followed the photo's and file's changes only.
    EXPECT_EQ(metadata_of(2), "Sunset copy|DSC_0001.ARW||Nikon Z 6|");
    // Full-text search reads the index, accents removed.
    execute(connection_, "UPDATE versions SET name = 'Café' WHERE id = 3");
    // The star after the quoted word makes this a prefix search. It finds version 3 by its rowid
    // although the query has neither the accent nor the capital.
    EXPECT_EQ(integer_of(connection_,
                         "SELECT rowid FROM metadata_fts WHERE metadata_fts MATCH '\"cafe\"*'"),
              3);

    // The index began with one row for each of three versions, so two must remain.
    execute(connection_, "DELETE FROM versions WHERE id = 1");
    EXPECT_EQ(metadata_of(1), "<no row>");
    EXPECT_EQ(count("metadata_fts"), 2);
}

TEST_F(SchemaRulesTest, RemovingAVersionTakesItsRowsAndClearsReferencesToIt) {
    // Gives version 1 a snapshot, a thumbnail and a place in a merge. The merge belongs to photo
    // 2, so only the frame's reference to version 1 is at stake when that version goes.
    execute(connection_,
            "INSERT INTO jobs (id, type, state, phase, done, total, succeeded, failed, skipped,"
            " cancelled, submitted_at) VALUES (1, 'batch', 'succeeded', '', 0, 0, 0, 0, 0, 0, 0);"
            "INSERT INTO snapshots (version_id, name, revision, created_at) VALUES (1, 's', 1, '');"
            "INSERT INTO thumbnail_index VALUES (1, 256, 'k', 'l0/aa/1.jpg', 'jpeg', 'render',"
            " 256, 171, 100, '');"
            "INSERT INTO merges (asset_id, settings, merged_at) VALUES (2, '{}', '');"
            "INSERT INTO merge_frames (asset_id, position, version_id, content_hash)"
            " VALUES (2, 0, 1, 'xxh3-128:00');");
    // This entry of version 1 is the only one that names job 1; the entry of version 2 below binds
    // NULL for the job.
    ASSERT_TRUE(connection_
                    .run(k_history_row, {std::int64_t{1}, std::int64_t{1}, std::int64_t{1},
                                         std::monostate(), std::monostate()})
                    .ok());
    // Version 2 was copied from version 1.
    ASSERT_TRUE(connection_
                    .run(k_history_row, {std::int64_t{2}, std::int64_t{1}, std::monostate(),
                                         std::int64_t{1}, std::int64_t{1}})
                    .ok());

    // A job that a history entry names stays until the entry lets go of it.
    EXPECT_EQ(refusal_code("DELETE FROM jobs WHERE id = 1"), k_restricted);

    execute(connection_, "DELETE FROM versions WHERE id = 1");
    // The count is limited to version 1 because the entry of version 2 must survive.
    EXPECT_EQ(integer_of(connection_, "SELECT count(*) FROM history WHERE version_id = 1"), 0);
    EXPECT_EQ(count("snapshots"), 0);
    EXPECT_EQ(count("version_tags"), 0);
    EXPECT_EQ(count("thumbnail_index"), 0);
    // The frame outlives its version: only the reference becomes NULL, while the content hash
    // still tells which content was merged. The coalesce keeps the NULL from swallowing the joined
    // text.
    EXPECT_EQ(
        text_of(connection_,
                "SELECT coalesce(version_id, 'null') || ' ' || content_hash FROM merge_frames"),
        "null xxh3-128:00");
    // Only the source version is cleared. The source revision keeps its 1, so code that reads
    // history can meet a revision without a version.
    EXPECT_EQ(text_of(connection_,
                      "SELECT coalesce(from_version_id, 'null') || ' ' ||"
                      " from_revision FROM history WHERE version_id = 2"),
              "null 1");
    // The entry that held the job went with version 1, so the delete refused above now succeeds.
    EXPECT_EQ(refusal_code("DELETE FROM jobs WHERE id = 1"), 0);
}

TEST_F(SchemaRulesTest, APrimaryFileAndAVolumeWithRootsCannotBeRemoved) {
    // File 1 is the primary file of photo 1, and that reference holds it in place.
    EXPECT_EQ(refusal_code("DELETE FROM files WHERE id = 1"), k_restricted);
    EXPECT_EQ(refusal_code("DELETE FROM volumes WHERE id = 1"), k_restricted);
    // Removing the photo takes its files and versions; the root takes its folders.
    execute(connection_, "DELETE FROM assets WHERE id = 1");
    // The primary file that could not be deleted by itself goes when its photo does, so the
    // restriction does not block the cascade from the photo.
    EXPECT_EQ(count("files"), 0);
    // Version 3 belongs to photo 2 and stays, which is why the count names the photo.
    EXPECT_EQ(integer_of(connection_, "SELECT count(*) FROM versions WHERE asset_id = 1"), 0);
    // This row hangs on root 1 and has to disappear together with it, like the folder.
    execute(connection_, "INSERT INTO left_out VALUES (1, 'rejects')");
    execute(connection_, "DELETE FROM roots WHERE id = 1");
    EXPECT_EQ(count("folders"), 0);
    EXPECT_EQ(count("left_out"), 0);
    // Root 1 was the only one on the volume, so nothing holds the volume any longer.
    EXPECT_EQ(refusal_code("DELETE FROM volumes WHERE id = 1"), 0);
}

TEST_F(SchemaRulesTest, ResourcesStayWhileAHistoryEntryOrAPresetNamesThem) {
    // Sets up one table, one image and two lens profiles. The preset names the table and
    // 'profile', while 'assigned' is used by a lens assignment alone. That way a link that
    // restricts and one that cascades can be told apart.
    execute(connection_,
            "INSERT INTO luts (lut_id, name, file_name, title, dimension, size, domain_min_red,"
            " domain_min_green, domain_min_blue, domain_max_red, domain_max_green,"
            " domain_max_blue, input_encoding, output_encoding, data, imported_at)"
            " VALUES ('lut', '', '', '', 3, 2, 0, 0, 0, 1, 1, 1, 'srgb', 'srgb', x'00', '');"
            "INSERT INTO mask_images (image_id, name, file_name, width, height,"
            " from_transparency, weights, imported_at) VALUES ('mask', '', '', 1, 1, 0, x'00', '');"
            "INSERT INTO lens_profiles (profile_id, name, file_name, lenses, cameras, raw,"
            " pictures, focal_minimum, focal_maximum, measurements, data, imported_at)"
            " VALUES ('profile', '', '', '', '', 1, 0, 0, 0, 1, x'00', ''),"
            "        ('assigned', '', '', '', '', 1, 0, 0, 0, 1, x'00', '');"
            "INSERT INTO presets (id, group_name, name, settings, created_at, updated_at)"
            " VALUES (1, '', 'Warm', '{}', '', '');"
            "INSERT INTO preset_luts VALUES (1, 'lut');"
            "INSERT INTO preset_lens_profiles VALUES (1, 'profile');"
            "INSERT INTO lens_assignments VALUES ('FE 35mm F1.8', 'assigned', '');");
    // The history row goes in before its links below, which refer to it by version 1 and revision
    // 1.
    ASSERT_TRUE(connection_
                    .run(k_history_row, {std::int64_t{1}, std::int64_t{1}, std::monostate(),
                                         std::monostate(), std::monostate()})
                    .ok());
    execute(connection_,
            "INSERT INTO history_luts VALUES (1, 1, 'lut');"
            "INSERT INTO history_mask_images VALUES (1, 1, 'mask');"
            "INSERT INTO history_lens_profiles VALUES (1, 1, 'profile');");

    // The lowest rowid picks the row inserted first. For lens_profiles that is 'profile', which is
    // linked; 'assigned' would not be refused.
    for (const std::string_view table : {"luts", "mask_images", "lens_profiles"}) {
        EXPECT_EQ(
            refusal_code("DELETE FROM " + std::string(table) +
                         " WHERE rowid = (SELECT min(rowid) FROM " + std::string(table) + ")"),
            k_restricted)
            << table;
    }
    // The history entry goes with its links; the preset still holds two.
    execute(connection_, "DELETE FROM history WHERE version_id = 1");
    EXPECT_EQ(count("history_luts") + count("history_mask_images") + count("history_lens_profiles"),
              0);
    // No preset link holds the image, so the end of the history entry is enough to free it. The
    // table is still named by the preset and stays refused.
    EXPECT_EQ(refusal_code("DELETE FROM mask_images"), 0);
    EXPECT_EQ(refusal_code("DELETE FROM luts"), k_restricted);
    // Deleting the preset removes its two links as well, and the table loses its last holder.
    execute(connection_, "DELETE FROM presets");
    EXPECT_EQ(count("preset_luts") + count("preset_lens_profiles"), 0);
    EXPECT_EQ(refusal_code("DELETE FROM luts"), 0);
    // A lens profile takes its lens assignments with it.
    EXPECT_EQ(refusal_code("DELETE FROM lens_profiles WHERE profile_id = 'assigned'"), 0);
    EXPECT_EQ(count("lens_assignments"), 0);
}

TEST_F(SchemaRulesTest, NamesThatMustBeUniqueRefuseASecondRow) {
    // These rows occupy the lens assignment and the thumbnail that the cases collide with. The
    // tag, the file and the version's tag link come from k_library.
    execute(connection_,
            "INSERT INTO lens_profiles (profile_id, name, file_name, lenses, cameras, raw,"
            " pictures, focal_minimum, focal_maximum, measurements, data, imported_at)"
            " VALUES ('p', '', '', '', '', 1, 0, 0, 0, 1, x'00', '');"
            "INSERT INTO lens_assignments VALUES ('FE 35mm F1.8', 'p', '');"
            "INSERT INTO thumbnail_index VALUES (1, 256, 'k', 'l0/aa/1.jpg', 'jpeg', 'render',"
            " 256, 171, 100, '');");
    // The code tells which rule refused the row: 1555 is a repeated primary key, and 2067 is
    // another unique constraint, 19 + 8 * 256.
    struct Case {
        std::string_view sql;
        std::int64_t code;
    };
    // Tag and lens names collide whatever their case: 'BEACH' meets 'beach'. A thumbnail is
    // refused both for a second row of version 1 at 256 and for version 2 reusing the first row's
    // key and path. The file collides by folder and name although its size and sort name differ.
    const Case cases[] = {
        {"INSERT INTO tags (name) VALUES ('BEACH')", 2067},
        {"INSERT INTO lens_assignments VALUES ('fe 35MM f1.8', 'p', '')", 1555},
        {"INSERT INTO thumbnail_index VALUES (1, 256, 'k2', 'l0/aa/2.jpg', 'jpeg', 'render',"
         " 256, 171, 100, '')",
         1555},
        {"INSERT INTO thumbnail_index VALUES (2, 256, 'k', 'l0/aa/1.jpg', 'jpeg', 'render',"
         " 256, 171, 100, '')",
         2067},
        {"INSERT INTO version_tags VALUES (1, 1)", 1555},
        {"INSERT INTO files (folder_id, name, size, modification_time, format, status,"
         " sort_name) VALUES (1, 'IMG_0001.ARW', 1, 0, 'arw', 'online', '')",
         2067},
        {"INSERT INTO presets (group_name, name, settings, created_at, updated_at)"
         " VALUES ('', 'Warm', '{}', '', ''), ('', 'Warm', '{}', '', '')",
         2067},
    };
    // A refused statement leaves nothing behind, even when its first row was acceptable. The cases
    // therefore do not affect each other, and the pair of 'Warm' presets leaves that name free for
    // the check below.
    for (const Case& c : cases) EXPECT_EQ(refusal_code(c.sql), c.code) << c.sql;
    // Preset names compare byte for byte.
    EXPECT_EQ(refusal_code("INSERT INTO presets (group_name, name, settings, created_at,"
                           " updated_at) VALUES ('', 'Warm', '{}', '', ''),"
                           " ('', 'warm', '{}', '', '')"),
              0);
}

}  // namespace
}  // namespace palomir::catalog
