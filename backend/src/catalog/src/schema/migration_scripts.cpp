// The six migration scripts of the catalog database. Stored catalogs hold what
// these scripts created: a script is never changed once released, only
// followed by a new one.

#include <array>

#include "palomir/catalog/migrations.hpp"

namespace palomir::catalog::detail {

namespace {

// The row of one version in the full-text index, selected by the condition
// that follows it.
#define PALOMIR_METADATA_ROW                                                    \
    "INSERT INTO metadata_fts (rowid, name, file_name, tags, camera, lens)\n"   \
    "    SELECT versions.id, versions.name, coalesce(files.name, ''),\n"        \
    "        coalesce((SELECT group_concat(tags.name, ' ') FROM version_tags\n" \
    "            JOIN tags ON tags.id = version_tags.tag_id\n"                  \
    "            WHERE version_tags.version_id = versions.id), ''),\n"          \
    "        coalesce(assets.camera, ''), coalesce(assets.lens, '')\n"          \
    "    FROM versions\n"                                                       \
    "    JOIN assets ON assets.id = versions.asset_id\n"                        \
    "    LEFT JOIN files ON files.id = assets.primary_file_id\n"

// Full-text rows use the version's id as rowid, and no foreign key reaches them, so triggers keep
// them current. A changed name, tag, camera, lens or primary file deletes the stale row and builds
// it anew. PALOMIR_METADATA_ROW stops before its WHERE, which each use must supply, or every
// version would be inserted again. When a version is deleted, its version_tags rows cascade, and
// the tag trigger then finds no version to reinsert. assets and files refer to each other, so with
// foreign keys enforced one goes in with a null reference, filled in once the other exists.
constexpr std::string_view k_baseline =
    R"sql(
CREATE TABLE catalog_identity (
    id INTEGER PRIMARY KEY CHECK (id = 1),
    catalog_id TEXT NOT NULL
) STRICT;
INSERT INTO catalog_identity (id, catalog_id) VALUES (1, lower(hex(randomblob(16))));

CREATE TABLE settings (
    name TEXT PRIMARY KEY,
    value TEXT NOT NULL
) STRICT;

CREATE TABLE volumes (
    id INTEGER PRIMARY KEY,
    uuid TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    last_mount_path TEXT NOT NULL
) STRICT;

CREATE TABLE roots (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    volume_id INTEGER NOT NULL REFERENCES volumes(id) ON DELETE RESTRICT,
    path TEXT NOT NULL,
    additions TEXT NOT NULL CHECK (additions IN ('none', 'folder', 'subfolders')),
    UNIQUE (volume_id, path)
) STRICT;

CREATE TABLE folders (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    root_id INTEGER NOT NULL REFERENCES roots(id) ON DELETE CASCADE,
    parent_id INTEGER REFERENCES folders(id) ON DELETE CASCADE,
    relative_path TEXT NOT NULL,
    UNIQUE (root_id, relative_path)
) STRICT;

CREATE TABLE assets (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    capture_time TEXT NOT NULL,
    camera TEXT,
    lens TEXT,
    width INTEGER,
    height INTEGER,
    orientation INTEGER,
    exposure_time REAL,
    aperture REAL,
    iso REAL,
    focal_length REAL,
    primary_file_id INTEGER REFERENCES files(id) ON DELETE RESTRICT,
    imported_at TEXT NOT NULL
) STRICT;

CREATE TABLE sidecars (
    asset_id INTEGER PRIMARY KEY REFERENCES assets(id) ON DELETE CASCADE,
    hash TEXT NOT NULL,
    conflict INTEGER NOT NULL DEFAULT 0 CHECK (conflict IN (0, 1))
) STRICT;

CREATE TABLE files (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    folder_id INTEGER NOT NULL REFERENCES folders(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    size INTEGER NOT NULL,
    modification_time INTEGER NOT NULL,
    content_hash TEXT,
    format TEXT NOT NULL,
    status TEXT NOT NULL,
    asset_id INTEGER REFERENCES assets(id) ON DELETE CASCADE,
    sort_name TEXT NOT NULL,
    UNIQUE (folder_id, name)
) STRICT;

CREATE TABLE versions (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    asset_id INTEGER NOT NULL REFERENCES assets(id) ON DELETE CASCADE,
    kind TEXT NOT NULL,
    name TEXT NOT NULL,
    revision INTEGER NOT NULL,
    document TEXT NOT NULL,
    edited INTEGER NOT NULL,
    edit_categories INTEGER NOT NULL,
    edited_at TEXT NOT NULL,
    rating INTEGER NOT NULL CHECK (rating BETWEEN 0 AND 5),
    flag TEXT NOT NULL CHECK (flag IN ('unflagged', 'picked', 'rejected'))
) STRICT;

CREATE TABLE jobs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    type TEXT NOT NULL,
    state TEXT NOT NULL,
    phase TEXT NOT NULL,
    done INTEGER NOT NULL,
    total INTEGER NOT NULL,
    succeeded INTEGER NOT NULL,
    failed INTEGER NOT NULL,
    skipped INTEGER NOT NULL,
    cancelled INTEGER NOT NULL,
    failure TEXT,
    submitted_at INTEGER NOT NULL,
    started_at INTEGER,
    finished_at INTEGER
) STRICT;

CREATE TABLE job_items (
    job_id INTEGER NOT NULL REFERENCES jobs(id) ON DELETE CASCADE,
    sequence INTEGER NOT NULL,
    item TEXT NOT NULL,
    outcome TEXT NOT NULL,
    error TEXT,
    reason TEXT NOT NULL,
    output TEXT NOT NULL,
    PRIMARY KEY (job_id, sequence)
) STRICT, WITHOUT ROWID;

CREATE TABLE history (
    version_id INTEGER NOT NULL REFERENCES versions(id) ON DELETE CASCADE,
    revision INTEGER NOT NULL,
    actor TEXT NOT NULL,
    origin TEXT NOT NULL,
    batch_job_id INTEGER REFERENCES jobs(id) ON DELETE RESTRICT,
    committed_at TEXT NOT NULL,
    document BLOB NOT NULL,
    operations BLOB NOT NULL,
    action_key TEXT NOT NULL,
    kind TEXT NOT NULL,
    from_version_id INTEGER REFERENCES versions(id) ON DELETE SET NULL,
    from_revision INTEGER,
    PRIMARY KEY (version_id, revision)
) STRICT;

CREATE TABLE snapshots (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    version_id INTEGER NOT NULL REFERENCES versions(id) ON DELETE CASCADE,
    name TEXT NOT NULL,
    revision INTEGER NOT NULL,
    created_at TEXT NOT NULL
) STRICT;

CREATE TABLE presets (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    group_name TEXT NOT NULL,
    name TEXT NOT NULL,
    settings TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL,
    UNIQUE (group_name, name)
) STRICT;

CREATE TABLE export_presets (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    name TEXT NOT NULL UNIQUE,
    settings TEXT NOT NULL,
    created_at TEXT NOT NULL,
    updated_at TEXT NOT NULL
) STRICT;

CREATE TABLE tags (
    id INTEGER PRIMARY KEY,
    name TEXT NOT NULL UNIQUE COLLATE NOCASE
) STRICT;

CREATE TABLE version_tags (
    version_id INTEGER NOT NULL REFERENCES versions(id) ON DELETE CASCADE,
    tag_id INTEGER NOT NULL REFERENCES tags(id) ON DELETE CASCADE,
    PRIMARY KEY (version_id, tag_id)
) STRICT;

CREATE TABLE thumbnail_index (
    version_id INTEGER NOT NULL REFERENCES versions(id) ON DELETE CASCADE,
    level INTEGER NOT NULL,
    render_key TEXT NOT NULL,
    path TEXT NOT NULL,
    format TEXT NOT NULL,
    origin TEXT NOT NULL,
    width INTEGER NOT NULL,
    height INTEGER NOT NULL,
    bytes INTEGER NOT NULL,
    used_at TEXT NOT NULL,
    PRIMARY KEY (version_id, level)
) STRICT;

CREATE TABLE luts (
    id INTEGER PRIMARY KEY,
    lut_id TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    file_name TEXT NOT NULL,
    title TEXT NOT NULL,
    dimension INTEGER NOT NULL CHECK (dimension IN (1, 3)),
    size INTEGER NOT NULL,
    domain_min_red REAL NOT NULL,
    domain_min_green REAL NOT NULL,
    domain_min_blue REAL NOT NULL,
    domain_max_red REAL NOT NULL,
    domain_max_green REAL NOT NULL,
    domain_max_blue REAL NOT NULL,
    input_encoding TEXT NOT NULL,
    output_encoding TEXT NOT NULL,
    data BLOB NOT NULL,
    imported_at TEXT NOT NULL
) STRICT;

CREATE TABLE mask_images (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    image_id TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    file_name TEXT NOT NULL,
    width INTEGER NOT NULL CHECK (width > 0),
    height INTEGER NOT NULL CHECK (height > 0),
    from_transparency INTEGER NOT NULL CHECK (from_transparency IN (0, 1)),
    weights BLOB NOT NULL,
    imported_at TEXT NOT NULL
) STRICT;

CREATE TABLE history_luts (
    version_id INTEGER NOT NULL,
    revision INTEGER NOT NULL,
    lut_id TEXT NOT NULL REFERENCES luts(lut_id) ON DELETE RESTRICT,
    PRIMARY KEY (version_id, revision, lut_id),
    FOREIGN KEY (version_id, revision) REFERENCES history(version_id, revision) ON DELETE CASCADE
) STRICT, WITHOUT ROWID;

CREATE TABLE history_mask_images (
    version_id INTEGER NOT NULL,
    revision INTEGER NOT NULL,
    image_id TEXT NOT NULL REFERENCES mask_images(image_id) ON DELETE RESTRICT,
    PRIMARY KEY (version_id, revision, image_id),
    FOREIGN KEY (version_id, revision) REFERENCES history(version_id, revision) ON DELETE CASCADE
) STRICT, WITHOUT ROWID;

CREATE TABLE preset_luts (
    preset_id INTEGER NOT NULL REFERENCES presets(id) ON DELETE CASCADE,
    lut_id TEXT NOT NULL REFERENCES luts(lut_id) ON DELETE RESTRICT,
    PRIMARY KEY (preset_id, lut_id)
) STRICT, WITHOUT ROWID;

CREATE VIRTUAL TABLE metadata_fts USING fts5(
    name, file_name, tags, camera, lens,
    tokenize = 'unicode61 remove_diacritics 2',
    prefix = '2 3'
);

CREATE TRIGGER metadata_fts_version_added AFTER INSERT ON versions FOR EACH ROW BEGIN
)sql" PALOMIR_METADATA_ROW R"sql(    WHERE versions.id = new.id;
END;

CREATE TRIGGER metadata_fts_version_renamed AFTER UPDATE OF name ON versions FOR EACH ROW BEGIN
    DELETE FROM metadata_fts WHERE rowid = old.id;
)sql" PALOMIR_METADATA_ROW R"sql(    WHERE versions.id = new.id;
END;

CREATE TRIGGER metadata_fts_version_removed AFTER DELETE ON versions FOR EACH ROW BEGIN
    DELETE FROM metadata_fts WHERE rowid = old.id;
END;

CREATE TRIGGER metadata_fts_asset_changed AFTER UPDATE OF camera, lens, primary_file_id ON assets
FOR EACH ROW BEGIN
    DELETE FROM metadata_fts WHERE rowid IN (SELECT id FROM versions WHERE asset_id = new.id);
)sql" PALOMIR_METADATA_ROW R"sql(    WHERE versions.asset_id = new.id;
END;

CREATE TRIGGER metadata_fts_file_renamed AFTER UPDATE OF name ON files FOR EACH ROW BEGIN
    DELETE FROM metadata_fts WHERE rowid IN (
        SELECT versions.id FROM versions JOIN assets ON assets.id = versions.asset_id
        WHERE assets.primary_file_id = new.id);
)sql" PALOMIR_METADATA_ROW R"sql(    WHERE assets.primary_file_id = new.id;
END;

CREATE TRIGGER metadata_fts_tag_added AFTER INSERT ON version_tags FOR EACH ROW BEGIN
    DELETE FROM metadata_fts WHERE rowid = new.version_id;
)sql" PALOMIR_METADATA_ROW R"sql(    WHERE versions.id = new.version_id;
END;

CREATE TRIGGER metadata_fts_tag_removed AFTER DELETE ON version_tags FOR EACH ROW BEGIN
    DELETE FROM metadata_fts WHERE rowid = old.version_id;
)sql" PALOMIR_METADATA_ROW R"sql(    WHERE versions.id = old.version_id;
END;

CREATE TRIGGER metadata_fts_tag_renamed AFTER UPDATE OF name ON tags FOR EACH ROW BEGIN
    DELETE FROM metadata_fts WHERE rowid IN (
        SELECT version_id FROM version_tags WHERE tag_id = new.id);
)sql" PALOMIR_METADATA_ROW
    R"sql(    WHERE versions.id IN (SELECT version_id FROM version_tags WHERE tag_id = new.id);
END;

CREATE INDEX files_by_asset ON files(asset_id);
CREATE INDEX files_by_content_hash ON files(content_hash);
CREATE INDEX files_by_sort_name ON files(sort_name, id);
CREATE INDEX files_by_name ON files(name COLLATE NOCASE);
CREATE INDEX assets_by_capture_time ON assets(capture_time, id);
CREATE INDEX assets_by_imported_at ON assets(imported_at, id);
CREATE UNIQUE INDEX assets_by_primary_file ON assets(primary_file_id);
CREATE INDEX versions_by_asset ON versions(asset_id);
CREATE INDEX versions_by_edited_at ON versions(edited_at, id);
CREATE INDEX version_tags_by_tag ON version_tags(tag_id);
CREATE INDEX history_by_batch_job ON history(batch_job_id) WHERE batch_job_id IS NOT NULL;
CREATE INDEX snapshots_by_version ON snapshots(version_id);
CREATE INDEX thumbnails_by_level_and_use ON thumbnail_index(level DESC, used_at);
CREATE UNIQUE INDEX thumbnails_by_path ON thumbnail_index(path);
CREATE INDEX history_luts_by_lut ON history_luts(lut_id);
CREATE INDEX history_mask_images_by_image ON history_mask_images(image_id);
CREATE INDEX preset_luts_by_lut ON preset_luts(lut_id);
)sql";

#undef PALOMIR_METADATA_ROW

// The key is the pair, so the same path may stand once under each root: (1, 'a/b') and (2, 'a/b')
// both fit, while a second (1, 'a/b') breaks the primary key, and an insert that may repeat has to
// allow for that. Paths compare byte by byte, so 'A/b' is a different entry from 'a/b'. As root_id
// leads the key and the table has no rowid, the rows of one root lie together and are found
// without a further index. With foreign keys enforced they go when their root goes, and roots
// never reuses an id, so a later root cannot inherit them.
constexpr std::string_view k_left_out = R"sql(
CREATE TABLE left_out (
    root_id INTEGER NOT NULL REFERENCES roots(id) ON DELETE CASCADE,
    path TEXT NOT NULL,
    PRIMARY KEY (root_id, path)
) STRICT, WITHOUT ROWID;
)sql";

// Until a photo's file is read again, its clock is its capture time on this
// machine's clock: the zone in which the import read a time without zone.
constexpr std::string_view k_where_and_when = R"sql(
ALTER TABLE assets ADD COLUMN capture_clock TEXT NOT NULL DEFAULT '';
ALTER TABLE assets ADD COLUMN latitude REAL;
ALTER TABLE assets ADD COLUMN longitude REAL;
ALTER TABLE assets ADD COLUMN metadata_reading INTEGER NOT NULL DEFAULT 0;
UPDATE assets SET capture_clock = coalesce(strftime('%Y-%m-%dT%H:%M:%S', capture_time, 'localtime'), '')
    WHERE capture_time <> '';
)sql";

// A history revision or a preset that names a profile blocks its deletion (RESTRICT), while a lens
// assignment simply goes with it (CASCADE). A row with deleted = 1 still satisfies these
// references. They point at profile_id, not id, which works only because profile_id is UNIQUE. The
// indexes by profile serve the lookup from a profile to its users, since the primary keys there
// begin with another column. Lens names match without regard to ASCII case, so 'Lens A' and 'LENS
// A' share one assignment; assets.lens itself compares exactly, so a query reaches assets_by_lens
// only when it compares under NOCASE.
constexpr std::string_view k_lens_profiles = R"sql(
CREATE TABLE lens_profiles (
    id INTEGER PRIMARY KEY,
    profile_id TEXT NOT NULL UNIQUE,
    name TEXT NOT NULL,
    file_name TEXT NOT NULL,
    lenses TEXT NOT NULL,
    cameras TEXT NOT NULL,
    raw INTEGER NOT NULL CHECK (raw IN (0, 1)),
    pictures INTEGER NOT NULL CHECK (pictures IN (0, 1)),
    focal_minimum REAL NOT NULL,
    focal_maximum REAL NOT NULL,
    measurements INTEGER NOT NULL,
    data BLOB NOT NULL,
    imported_at TEXT NOT NULL,
    deleted INTEGER NOT NULL DEFAULT 0 CHECK (deleted IN (0, 1))
) STRICT;

CREATE TABLE history_lens_profiles (
    version_id INTEGER NOT NULL,
    revision INTEGER NOT NULL,
    profile_id TEXT NOT NULL REFERENCES lens_profiles(profile_id) ON DELETE RESTRICT,
    PRIMARY KEY (version_id, revision, profile_id),
    FOREIGN KEY (version_id, revision) REFERENCES history(version_id, revision) ON DELETE CASCADE
) STRICT, WITHOUT ROWID;

CREATE TABLE preset_lens_profiles (
    preset_id INTEGER NOT NULL REFERENCES presets(id) ON DELETE CASCADE,
    profile_id TEXT NOT NULL REFERENCES lens_profiles(profile_id) ON DELETE RESTRICT,
    PRIMARY KEY (preset_id, profile_id)
) STRICT, WITHOUT ROWID;

CREATE TABLE lens_assignments (
    lens TEXT NOT NULL PRIMARY KEY COLLATE NOCASE,
    profile_id TEXT NOT NULL REFERENCES lens_profiles(profile_id) ON DELETE CASCADE,
    assigned_at TEXT NOT NULL
) STRICT, WITHOUT ROWID;

CREATE INDEX history_lens_profiles_by_profile ON history_lens_profiles(profile_id);
CREATE INDEX preset_lens_profiles_by_profile ON preset_lens_profiles(profile_id);
CREATE INDEX lens_assignments_by_profile ON lens_assignments(profile_id);
CREATE INDEX assets_by_lens ON assets(lens COLLATE NOCASE);
)sql";

// An asset has at most one merges row, as asset_id is its primary key, and deleting the asset
// takes that row and then its frames by cascade. The frames must be inserted after their merges
// row. A frame outlives the version it came from: when that version is deleted, version_id becomes
// null and content_hash stays, so readers must expect a frame without a version. For example,
// deleting version 12 leaves a frame (7, 1, 12, hash) as (7, 1, null, hash).
// merge_frames_by_version lets that update find its rows without scanning the table, since the
// primary key begins with asset_id.
constexpr std::string_view k_merges = R"sql(
CREATE TABLE merges (
    asset_id INTEGER PRIMARY KEY REFERENCES assets(id) ON DELETE CASCADE,
    settings TEXT NOT NULL,
    merged_at TEXT NOT NULL
) STRICT;

CREATE TABLE merge_frames (
    asset_id INTEGER NOT NULL REFERENCES merges(asset_id) ON DELETE CASCADE,
    position INTEGER NOT NULL,
    version_id INTEGER REFERENCES versions(id) ON DELETE SET NULL,
    content_hash TEXT NOT NULL,
    PRIMARY KEY (asset_id, position)
) STRICT, WITHOUT ROWID;

CREATE INDEX merge_frames_by_version ON merge_frames(version_id);
)sql";

// Adds to the tables of the script before it, so it can run only after that one. SQLite accepts a
// new NOT NULL column only with a default that is not null, hence the 0 for moved. Merges recorded
// before this script therefore read 0, the same as a merge stored with 0, and the column cannot
// tell the two apart. left_out has no default, so older frames read null there, and readers must
// handle null. An insert that omits moved gets 0, but one that passes null explicitly fails. The
// column left_out has nothing to do with the table of the same name.
constexpr std::string_view k_merge_outcomes = R"sql(
ALTER TABLE merges ADD COLUMN moved REAL NOT NULL DEFAULT 0;
ALTER TABLE merge_frames ADD COLUMN left_out TEXT;
)sql";

// Files the catalog keeps apart: those an import or an addition refused, with
// the size and modification time they had then, so that an unchanged one is
// not offered again; and primary files whose picture could not be decoded.
constexpr std::string_view k_file_failures = R"sql(
CREATE TABLE refused_files (
    id INTEGER PRIMARY KEY,
    path TEXT NOT NULL UNIQUE,
    size INTEGER NOT NULL,
    modification_time INTEGER NOT NULL
) STRICT;

CREATE TABLE undecodable_files (
    file_id INTEGER PRIMARY KEY REFERENCES files(id) ON DELETE CASCADE
) STRICT;
)sql";

// The sidebar counts the picked photos whenever the library opens or changes;
// without an index that count reads every version row, edit documents and
// all, though it needs one short column of each.
constexpr std::string_view k_versions_by_flag = R"sql(
CREATE INDEX versions_by_flag ON versions(flag);
)sql";

// Listed in the order the scripts must run: version 3 alters assets from version 1, version 4
// refers to its history and presets, and version 6 alters the tables of version 5. Versions rise
// by one from 1, so entry i holds version i + 1. A new script goes at the end, here as version 9,
// and the array size has to grow to 9 with it, as a ninth entry does not compile while the size is
// 8. Moving or renumbering an entry would break the match with catalogs that have already run it.
// The entries refer to string literals, which live as long as the program.
constexpr std::array<Migration, 8> k_migrations = {{
    {1, "baseline", k_baseline},
    {2, "left out", k_left_out},
    {3, "where and when", k_where_and_when},
    {4, "lens profiles", k_lens_profiles},
    {5, "merges", k_merges},
    {6, "merge outcomes", k_merge_outcomes},
    {7, "file failures", k_file_failures},
    {8, "versions by flag", k_versions_by_flag},
}};

}  // namespace

// The span views the constant array above, so it stays valid for the whole run and the caller
// neither owns nor frees anything. It is the one way to the list from outside, since the array and
// its scripts have internal linkage. Its length comes from the array, so callers see an added
// migration without a change here. The last element has the highest version, 8 at present, which
// holds only while the array is kept in ascending order.
std::span<const Migration> migrations() { return k_migrations; }

}  // namespace palomir::catalog::detail
