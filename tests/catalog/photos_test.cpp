// Photos: adding one whole with its files and master version, placing files
// below their root, moving file rows, finding files, facts and counts.

#include "palomir/catalog/photos.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "palomir/catalog/history_rows.hpp"
#include "palomir/catalog/lens_assignments.hpp"
#include "palomir/catalog/lens_profiles.hpp"
#include "palomir/catalog/versions.hpp"
#include "palomir/document/difference.hpp"
#include "palomir/document/json.hpp"
#include "photos_fixture.hpp"
#include "resource_fixture.hpp"

namespace fs = std::filesystem;

namespace palomir::catalog {
namespace {

using testing::detail_text;
using testing::text_of;

// An alias has to match the whole extension: "JPG" becomes "jpeg", but "JPGX" is just lowered to
// "jpgx". The capital Ä stays as it is, so lowering reaches ASCII letters and leaves other bytes
// alone. An empty extension gives an empty format.
TEST(FormatNamed, LowerCasesAndJoinsTheAliases) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"JPG", "jpeg"}, {"jpe", "jpeg"},  {"Jpeg", "jpeg"}, {"TIF", "tiff"}, {"tiff", "tiff"},
        {"CR3", "cr3"},  {"JPGX", "jpgx"}, {"", ""},         {"Ärw", "Ärw"},  {"tiF", "tiff"},
    };
    for (const auto& [extension, format] : cases) {
        EXPECT_EQ(format_named(extension), format) << extension;
    }
}

class AddPhoto : public testing::PhotosTest {
  protected:
    // SQL cannot bind a table name as a parameter, so the name is joined into the text. The
    // callers pass literals.
    std::int64_t rows(std::string_view table) {
        return count("SELECT count(*) FROM " + std::string(table));
    }
};

// One add_photo call is followed through the tables it writes: files, folders, assets, versions
// and history. The counts rely on a catalog that holds nothing but the fixture's root before the
// call.
TEST_F(AddPhoto, RecordsTheAssetItsFilesAndItsMaster) {
    NewPhoto photo =
        new_photo("2026/03/IMG_0412.CR3", {"2026/03/IMG_0412.JPG", "2026/03/IMG_0412.xmp"});
    // The primary file gets a hash and the companions keep none, which is why two rows without a
    // hash are expected further down.
    photo.file.content_hash = Hash128{.high = 1, .low = 2};
    photo.actor = document::Actor::cli;
    const AddedPhoto added = add(photo);
    ASSERT_EQ(added.companion_files.size(), 2u);

    Result<std::vector<FileRecord>> files = files_of(catalog_, added.asset);
    ASSERT_TRUE(files.ok());
    ASSERT_EQ(files->size(), 3u);
    // The folder id is copied from the record under test, so this comparison does not check it.
    // The time is the fixture's base plus the size of 1000, and "CR3" has become "cr3".
    EXPECT_EQ((*files)[0], (FileRecord{
                               .id = added.primary_file.value(),
                               .folder_id = (*files)[0].folder_id,
                               .path = root_.path / "2026/03/IMG_0412.CR3",
                               .size = 1000,
                               .modification_time = 1'700'000'000'000'001'000,
                               .format = "cr3",
                               .status = FileStatus::online,
                               .asset_id = added.asset.value(),
                               .companion = false,
                           }));
    EXPECT_EQ((*files)[1].id, added.companion_files[0].value());
    EXPECT_EQ((*files)[1].format, "jpeg");
    EXPECT_TRUE((*files)[1].companion);
    EXPECT_EQ((*files)[2].path, root_.path / "2026/03/IMG_0412.xmp");
    EXPECT_TRUE((*files)[2].companion);
    // The folder with the highest id is the deepest one, so the row for 2026 was made before the
    // row for 2026/03.
    EXPECT_EQ(text_of(connection(), "SELECT relative_path FROM folders ORDER BY id DESC"),
              "2026/03");
    EXPECT_EQ(rows("folders"), 3);  // the root's own, 2026 and 2026/03
    // The first file row is the primary's. Its hash is stored as text with the high half first,
    // each half padded to 16 hexadecimal digits, so 1 and 2 end up at the ends of their halves.
    EXPECT_EQ(text_of(connection(), "SELECT content_hash FROM files ORDER BY id"),
              "xxh3-128:00000000000000010000000000000002");
    EXPECT_EQ(count("SELECT count(*) FROM files WHERE content_hash IS NULL"), 2);
    EXPECT_EQ(text_of(connection(), "SELECT hex(sort_name) FROM files ORDER BY id"),
              "696D675F033431322E63720133");
    // The query yields the stored value itself, not a number of rows. It works as a single number
    // because the catalog holds one asset.
    EXPECT_EQ(count("SELECT metadata_reading FROM assets"), k_metadata_reading);

    Result<Version> master = find_version(catalog_, added.version);
    ASSERT_TRUE(master.ok());
    // The master takes its name from the primary file without folder or extension, starts at
    // revision 1 and keeps the document text unchanged.
    EXPECT_EQ(*master, (Version{.id = added.version,
                                .asset = added.asset,
                                .kind = VersionKind::master,
                                .name = "IMG_0412",
                                .revision = 1,
                                .document = document_}));
    // One moment for the photo, its version and its first history entry.
    EXPECT_EQ(count("SELECT count(DISTINCT t) FROM (SELECT imported_at AS t FROM assets"
                    " UNION ALL SELECT edited_at FROM versions UNION ALL"
                    " SELECT committed_at FROM history)"),
              1);
    std::vector<HistoryRow> history;
    ASSERT_TRUE(detail::each_history_row(connection(), added.version, 1, 10,
                                         [&](HistoryRow&& row) -> Status {
                                             history.push_back(std::move(row));
                                             return {};
                                         })
                    .ok());
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].kind, document::HistoryKind::create);
    // The actor is the one set on the photo above. The origin was not given by the caller:
    // add_photo records an import by itself.
    EXPECT_EQ(history[0].attribution,
              (document::Attribution{.actor = document::Actor::cli,
                                     .origin = document::ChangeOrigin::import}));
    EXPECT_EQ(history[0].action_key, "history.create");
    EXPECT_EQ(history[0].document, document_);
    // The first entry carries the whole document, so its list of operations is the empty one.
    EXPECT_EQ(history[0].operations, *document::operations_json({}));
}

TEST_F(AddPhoto, APhotoWithoutCompanionsHasOneFile) {
    const AddedPhoto added = add(new_photo("IMG_1.jpg"));
    EXPECT_TRUE(added.companion_files.empty());
    Result<std::vector<FileRecord>> files = files_of(catalog_, added.asset);
    ASSERT_TRUE(files.ok());
    ASSERT_EQ(files->size(), 1u);
    EXPECT_FALSE((*files)[0].companion);
    EXPECT_EQ((*files)[0].path, root_.path / "IMG_1.jpg");
    // A file directly below the root uses the root's own folder row, and no other is made.
    EXPECT_EQ(rows("folders"), 1);
}

TEST_F(AddPhoto, KeepsTheFactsOfThePhoto) {
    NewPhoto photo = new_photo("a.arw");
    // The two times differ by an hour on purpose. Each must come back as it was given, so neither
    // may be worked out from the other.
    photo.capture_time = "2026-03-14T09:26:53Z";
    photo.capture_clock = "2026-03-14T10:26:53";
    photo.camera = "ILCE-7M4";
    photo.lens = "FE 35mm F1.4 GM";
    photo.width = 7008;
    photo.height = 4672;
    photo.orientation = 6;
    // The facts are compared for equality, so the fraction must survive storage without rounding.
    photo.exposure_time = 1.0 / 250;
    photo.aperture = 2.8;
    photo.iso = 400;
    photo.focal_length = 35;
    photo.position = GeoPosition{.latitude = 48.8566, .longitude = -2.3522};
    const AddedPhoto added = add(photo);
    Result<AssetFacts> facts = asset_facts(catalog_, added.asset);
    ASSERT_TRUE(facts.ok());
    EXPECT_EQ(*facts, (AssetFacts{.capture_time = photo.capture_time,
                                  .capture_clock = photo.capture_clock,
                                  .camera = photo.camera,
                                  .lens = photo.lens,
                                  .width = photo.width,
                                  .height = photo.height,
                                  .orientation = photo.orientation,
                                  .exposure_time = photo.exposure_time,
                                  .aperture = photo.aperture,
                                  .iso = photo.iso,
                                  .focal_length = photo.focal_length,
                                  .position = photo.position}));
}

// One photo has no position and the other has latitude 0 and longitude 0. They are stored
// differently but read back the same.
TEST_F(AddPhoto, UnknownFactsAreStoredAsNothing) {
    NewPhoto at_zero = new_photo("b.jpg");
    at_zero.position = GeoPosition{.latitude = 0, .longitude = 0};
    const AddedPhoto without = add(new_photo("a.jpg"));
    const AddedPhoto zero = add(at_zero);
    // Unknown times are stored as empty text and not as NULL, so a query for photos without a time
    // has to compare with ''.
    EXPECT_EQ(count("SELECT count(*) FROM assets WHERE capture_time = '' AND capture_clock = ''"),
              2);
    // One of the two rows has NULL here, so the zeros of the other photo were stored as numbers.
    EXPECT_EQ(count("SELECT count(*) FROM assets WHERE latitude IS NULL AND longitude IS NULL"), 1);
    for (const AddedPhoto& added : {without, zero}) {
        Result<AssetFacts> facts = asset_facts(catalog_, added.asset);
        ASSERT_TRUE(facts.ok());
        // Both photos read back as default facts, so a reader cannot tell a position of 0, 0 from
        // a missing one.
        EXPECT_EQ(*facts, AssetFacts{});
    }
    Result<AssetFacts> none = asset_facts(catalog_, Identifier<AssetTable>(99));
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().code(), ErrorCode::not_found);
    EXPECT_EQ(detail_text(none.error(), "entity"), "asset");
}

// The photo kept first gives every counted table a known state: one row each in assets, files,
// versions and history, and the folder count taken below. Each failing call must leave these
// numbers as they are.
TEST_F(AddPhoto, AFailureLeavesNothingOfThePhoto) {
    add(new_photo("kept/IMG_1.jpg"));
    const std::int64_t folders = rows("folders");
    struct Case {
        std::string_view what;
        NewPhoto photo;
        ErrorCode code;
        std::string_view argument;
    };
    // The primary file is valid and lies in a folder the catalog does not have yet; the companion
    // is at fault. The failure must therefore also undo whatever was written for the primary and
    // its folder.
    NewPhoto relative = new_photo("new/IMG_2.jpg");
    NewFile relative_file = new_file("new/IMG_2.xmp");
    relative_file.path = "new/IMG_2.xmp";
    relative.companions.push_back(relative_file);
    NewPhoto climbing = new_photo("new/IMG_2.jpg");
    // The first ".." cancels "new" and the second leaves the root, so the path starts with the
    // root's text but ends up outside it.
    climbing.companions.push_back(new_file("new/../../IMG_2.xmp"));
    NewPhoto beside = new_photo("new/IMG_2.jpg");
    NewFile beside_file = new_file("IMG_2.xmp");
    // The folder's name is the root's with a "2" added, as Photos2 would be beside Photos.
    // Comparing the paths as plain text would take it for a place inside the root, so whole path
    // elements have to be compared.
    beside_file.path =
        root_.path.parent_path() / (root_.path.filename().string() + "2") / "IMG_2.xmp";
    beside.companions.push_back(beside_file);
    NewPhoto the_root = new_photo("new/IMG_2.jpg");
    NewFile root_file = new_file("IMG_2.xmp");
    // This path resolves to the root folder, which leaves no file name to store.
    root_file.path = root_.path / "new/..";
    the_root.companions.push_back(root_file);
    NewPhoto no_document = new_photo("new/IMG_2.jpg");
    no_document.document.clear();
    NewPhoto bad_document = new_photo("new/IMG_2.jpg");
    // The text breaks off after the colon, so it is not empty but cannot be parsed. The error then
    // names "json" as the argument, while an empty text is refused as "document".
    bad_document.document = "{\"adjustments\":";
    Case cases[] = {
        {"a companion twice", new_photo("new/IMG_2.jpg", {"new/IMG_2.xmp", "new/IMG_2.xmp"}),
         ErrorCode::catalog_duplicate, ""},
        {"a file the catalog has", new_photo("new/IMG_2.jpg", {"kept/IMG_1.jpg"}),
         ErrorCode::catalog_duplicate, ""},
        {"a relative path", relative, ErrorCode::invalid_argument, "path"},
        {"a path climbing out", climbing, ErrorCode::invalid_argument, "path"},
        {"a folder beside the root", beside, ErrorCode::invalid_argument, "path"},
        {"the root itself", the_root, ErrorCode::invalid_argument, "path"},
        {"no document", no_document, ErrorCode::invalid_argument, "document"},
        {"a document that cannot be read", bad_document, ErrorCode::invalid_argument, "json"},
    };
    for (const Case& c : cases) {
        Result<AddedPhoto> added = add_photo(catalog_, root_.id, c.photo);
        ASSERT_FALSE(added.ok()) << c.what;
        EXPECT_EQ(added.error().code(), c.code) << c.what << ": " << describe_error(added.error());
        // The duplicate cases leave the argument empty, as their error is checked by its code
        // alone.
        if (!c.argument.empty()) {
            EXPECT_EQ(detail_text(added.error(), "argument"), c.argument);
        }
        EXPECT_EQ(rows("assets"), 1) << c.what;
        EXPECT_EQ(rows("files"), 1) << c.what;
        EXPECT_EQ(rows("versions"), 1) << c.what;
        EXPECT_EQ(rows("history"), 1) << c.what;
        // Folder rows are part of the same undo: the row for "new" must not stay behind when its
        // photo fails.
        EXPECT_EQ(rows("folders"), folders) << c.what;
    }
    // The catalog records paths and creates nothing on disk, so the folder is absent there too.
    EXPECT_FALSE(fs::exists(root_.path / "new"));
}

TEST_F(AddPhoto, PathErrorsNameThePathAndTheRoot) {
    NewPhoto photo = new_photo("IMG_1.jpg");
    photo.file.path = root_.path / ".." / "IMG_1.jpg";
    Result<AddedPhoto> climbing = add_photo(catalog_, root_.id, photo);
    ASSERT_FALSE(climbing.ok());
    EXPECT_EQ(climbing.error().message(), "an argument is not valid");
    // The reason quotes the path as the caller gave it, with its ".." still in place, so it can be
    // recognised.
    EXPECT_EQ(detail_text(climbing.error(), "reason"),
              photo.file.path.string() + " does not lie under " + root_.path.string());
    photo.file.path = "IMG_1.jpg";
    Result<AddedPhoto> relative = add_photo(catalog_, root_.id, photo);
    ASSERT_FALSE(relative.ok());
    EXPECT_EQ(detail_text(relative.error(), "reason"),
              "a file of the catalog has an absolute path");
    // The path of this photo is valid below root_, so the unknown root id is the sole cause of the
    // error.
    Result<AddedPhoto> no_root = add_photo(catalog_, Identifier<RootTable>(42), new_photo("x.jpg"));
    ASSERT_FALSE(no_root.ok());
    EXPECT_EQ(no_root.error().code(), ErrorCode::not_found);
    EXPECT_EQ(detail_text(no_root.error(), "entity"), "root");
}

// add_photo may change the document it is given: when a profile is assigned to the photo's lens,
// the stored first document names that profile. Otherwise the text is kept as it came.
TEST_F(AddPhoto, AFirstDocumentNamesTheProfileAssignedToTheLens) {
    const std::string profile_text = testing::profile_text(
        {testing::Measurement{.lens = "RF 24-70mm F2.8", .focal_length = 24}});
    Result<ImportedLensProfile> profile =
        import_lens_profile(catalog_, "rf.lcp", testing::bytes_of(profile_text));
    ASSERT_TRUE(profile.ok());
    const std::string id = profile->record.profile_id;
    ASSERT_TRUE(assign_lens_profile(catalog_, "RF 24-70mm F2.8", id).ok());

    NewPhoto with_lens = new_photo("a.cr3");
    // The case differs from that of the assignment, so the lens name must be matched without
    // regard to it.
    with_lens.lens = "rf 24-70MM f2.8";
    const AddedPhoto added = add(with_lens);
    Result<Version> version = find_version(catalog_, added.version);
    ASSERT_TRUE(version.ok());
    Result<document::EditDocument> document = document::document_from_json(version->document);
    ASSERT_TRUE(document.ok());
    EXPECT_EQ(document::lens_profile_ids(*document), std::set<std::string>{id});
    // The history entry is also linked to the profile in a table of its own, with one row for the
    // one profile named.
    EXPECT_EQ(count("SELECT count(*) FROM history_lens_profiles"), 1);

    // Without a lens, or with another one, the text stays byte for byte.
    NewPhoto other_lens = new_photo("b.cr3");
    other_lens.lens = "EF 50mm";
    // A parsed and rewritten document could differ in its text alone, so the stored text itself is
    // compared with the one given.
    for (const NewPhoto& photo : {new_photo("c.cr3"), other_lens}) {
        const AddedPhoto plain = add(photo);
        Result<Version> kept = find_version(catalog_, plain.version);
        ASSERT_TRUE(kept.ok());
        EXPECT_EQ(kept->document, document_);
    }
}

class RelinkFile : public testing::PhotosTest {};

TEST_F(RelinkFile, MovesTheRowToItsNewPlace) {
    NewPhoto photo = new_photo("old/IMG_7.JPG");
    photo.file.content_hash = Hash128{.high = 7, .low = 7};
    const AddedPhoto added = add(photo);
    // The row is marked missing first, so that the online status expected later can come from
    // nothing but the relink.
    ASSERT_TRUE(connection().run("UPDATE files SET status = 'missing'", {}).ok());
    NewFile moved = new_file("new/deeper/IMG_0007.jpg", 2000);
    // The format and hash passed here differ from the stored ones on purpose. Relinking takes over
    // path, size and time but keeps "jpeg" and the hash made of 7 and 7.
    moved.format = "other";
    moved.content_hash = Hash128{.high = 9, .low = 9};
    const Status relinked = relink_file(catalog_, added.primary_file, root_.id, moved);
    ASSERT_TRUE(relinked.ok()) << describe_error(relinked.error());

    Result<std::optional<FileRecord>> found = file_at(catalog_, moved.path);
    ASSERT_TRUE(found.ok());
    ASSERT_TRUE(found->has_value());
    const FileRecord& file = **found;
    EXPECT_EQ(file.id, added.primary_file.value());
    EXPECT_EQ(file.path, moved.path);
    EXPECT_EQ(file.size, 2000);
    EXPECT_EQ(file.modification_time, moved.modification_time);
    EXPECT_EQ(file.status, FileStatus::online);
    EXPECT_EQ(file.format, "jpeg");
    EXPECT_EQ(text_of(connection(), "SELECT content_hash FROM files"),
              "xxh3-128:00000000000000070000000000000007");
    EXPECT_EQ(count("SELECT count(*) FROM folders WHERE relative_path IN ('new', 'new/deeper')"),
              2);
    // The row was moved and not copied, so the old path no longer leads to a file.
    Result<std::optional<FileRecord>> old = file_at(catalog_, photo.file.path);
    ASSERT_TRUE(old.ok());
    EXPECT_FALSE(old->has_value());
}

// Three refusals are tried: an occupied place, an unknown file and a place outside the root. The
// folder count is taken after both photos are in, so a folder row left by a failed call would
// show.
TEST_F(RelinkFile, AFailureLeavesTheRowAndNoNewFolder) {
    const AddedPhoto first = add(new_photo("a/IMG_1.jpg"));
    add(new_photo("b/IMG_2.jpg"));
    const std::int64_t folders = count("SELECT count(*) FROM folders");
    struct Case {
        std::string_view what;
        // Naming the file in each case lets the unknown id 99 share the loop with the real one.
        Identifier<FileTable> file;
        NewFile place;
        ErrorCode code;
    };
    NewFile climbing = new_file("x.jpg");
    climbing.path = root_.path / "c/../../x.jpg";
    const Case cases[] = {
        {"a file the catalog has", first.primary_file, new_file("b/IMG_2.jpg"),
         ErrorCode::catalog_duplicate},
        {"no such file", Identifier<FileTable>(99), new_file("c/d/IMG_1.jpg"),
         ErrorCode::not_found},
        {"a path climbing out", first.primary_file, climbing, ErrorCode::invalid_argument},
    };
    for (const Case& c : cases) {
        const Status relinked = relink_file(catalog_, c.file, root_.id, c.place);
        ASSERT_FALSE(relinked.ok()) << c.what;
        EXPECT_EQ(relinked.error().code(), c.code) << describe_error(relinked.error());
        EXPECT_EQ(count("SELECT count(*) FROM folders"), folders) << c.what;
    }
    Result<std::optional<FileRecord>> kept = file_at(catalog_, root_.path / "a/IMG_1.jpg");
    ASSERT_TRUE(kept.ok());
    EXPECT_TRUE(kept->has_value());
    // The first case is repeated to read its details. The path in the error is the occupied place,
    // not the one the file has now.
    const Status duplicate =
        relink_file(catalog_, first.primary_file, root_.id, new_file("b/IMG_2.jpg"));
    EXPECT_EQ(detail_text(duplicate.error(), "entity"), "file");
    EXPECT_EQ(detail_text(duplicate.error(), "path"), (root_.path / "b/IMG_2.jpg").string());
    const Status missing =
        relink_file(catalog_, Identifier<FileTable>(99), root_.id, new_file("IMG_1.jpg"));
    EXPECT_EQ(detail_text(missing.error(), "entity"), "file");
}

class FindFiles : public testing::PhotosTest {};

TEST_F(FindFiles, ByPathByPhotoAndByContent) {
    NewPhoto one = new_photo("s/IMG_1.cr3", {"s/IMG_1.jpg"});
    // A companion of one photo and the primary file of another share their content, so the search
    // must cover both kinds of file.
    one.companions[0].content_hash = Hash128{.high = 5, .low = 6};
    NewPhoto two = new_photo("IMG_2.jpg");
    two.file.content_hash = Hash128{.high = 5, .low = 6};
    const AddedPhoto first = add(one);
    const AddedPhoto second = add(two);

    Result<std::vector<FileRecord>> same =
        files_with_content(catalog_, Hash128{.high = 5, .low = 6});
    ASSERT_TRUE(same.ok());
    ASSERT_EQ(same->size(), 2u);
    // Results come in the order of the file ids: the first photo's companion was stored before the
    // second photo.
    EXPECT_EQ((*same)[0].id, first.companion_files[0].value());
    EXPECT_EQ((*same)[1].id, second.primary_file.value());

    // The three paths miss in different ways: an unknown name in a known folder, a known name in
    // an unknown folder, and a place outside the root. Each gives an ok result without a file.
    for (const fs::path& nowhere :
         {root_.path / "s/IMG_3.jpg", root_.path / "t/IMG_1.cr3", top_ / "elsewhere/IMG_1.cr3"}) {
        Result<std::optional<FileRecord>> found = file_at(catalog_, nowhere);
        ASSERT_TRUE(found.ok()) << nowhere;
        EXPECT_FALSE(found->has_value()) << nowhere;
    }
    Result<std::optional<FileRecord>> found = file_at(catalog_, root_.path / "s/IMG_1.jpg");
    ASSERT_TRUE(found.ok());
    ASSERT_TRUE(found->has_value());
    EXPECT_TRUE((*found)->companion);

    // The primary file first, whatever the ids say.
    ASSERT_TRUE(connection()
                    .run("UPDATE assets SET primary_file_id = ? WHERE id = ?",
                         {first.companion_files[0].value(), first.asset.value()})
                    .ok());
    Result<std::vector<FileRecord>> files = files_of(catalog_, first.asset);
    ASSERT_TRUE(files.ok());
    ASSERT_EQ(files->size(), 2u);
    // The companion was stored after the primary and has the higher id, so sorting by id alone
    // would put it last.
    EXPECT_EQ((*files)[0].id, first.companion_files[0].value());
    // The update touched the asset row and no file row, yet both flags have changed. Whether a
    // file is a companion follows from the asset's primary_file_id.
    EXPECT_FALSE((*files)[0].companion);
    EXPECT_TRUE((*files)[1].companion);
}

TEST_F(FindFiles, AStoredStatusTheCatalogDoesNotKnowFailsTheRead) {
    const AddedPhoto added = add(new_photo("IMG_1.jpg"));
    // Stored statuses are compared exactly, so the capital letter makes this one unknown. The read
    // fails and names column and value instead of falling back to some status.
    ASSERT_TRUE(connection().run("UPDATE files SET status = 'Online'", {}).ok());
    Result<std::vector<FileRecord>> files = files_of(catalog_, added.asset);
    ASSERT_FALSE(files.ok());
    EXPECT_EQ(detail_text(files.error(), "column"), "files.status");
    EXPECT_EQ(detail_text(files.error(), "value"), "Online");
}

TEST_F(FindFiles, CountsAndPhotos) {
    EXPECT_EQ(*photo_count(catalog_), 0);
    const AddedPhoto first = add(new_photo("1.jpg", {"1.xmp"}));
    const AddedPhoto second = add(new_photo("2.jpg"));
    EXPECT_EQ(*photo_count(catalog_), 2);
    // Companions count as files but not as photos: two primaries and one companion make three
    // files for two photos.
    EXPECT_EQ(*file_count(catalog_), 3);
    // The photos come back in the order they were added.
    EXPECT_EQ(*photos(catalog_), (std::vector{first.asset, second.asset}));
}

}  // namespace
}  // namespace palomir::catalog
