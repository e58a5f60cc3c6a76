// Importing a folder into a real catalog: outcomes of walked and named files,
// RAW files with their same-shot pictures, duplicates, cancellation and copies
// into a destination.

#include "palomir/catalog/import_folder.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "helper_process.hpp"
#include "mosaic_dng.hpp"
#include "palomir/catalog/file_rows.hpp"
#include "palomir/catalog/import_reading.hpp"
#include "palomir/catalog/photos.hpp"
#include "palomir/catalog/sidecars.hpp"
#include "palomir/catalog/versions.hpp"
#include "palomir/catalog/virtual_copies.hpp"
#include "palomir/io/picture_encoder.hpp"
#include "pinned_time_zone.hpp"
#include "roots_fixture.hpp"
#include "synced_files.hpp"

namespace fs = std::filesystem;

namespace palomir::catalog {
namespace {

// Ten in the morning UTC is noon in a zone two hours east. Whole-hour zones from UTC-10 (midnight)
// to UTC+13 (23:00) see 1 May at this instant, which matters to tests that file copies by date.
constexpr std::int64_t k_noon_may_first = 1714557600;  // 2024-05-01 10:00:00 UTC

// Missing parent folders are made first, because an ofstream creates none. An existing file is
// replaced whole, and the temporary stream closes at the end of the statement, so the bytes are
// written out before the caller goes on.
void write_text(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// The names of the folder's own entries.
std::set<fs::path> names_in(const fs::path& folder) {
    // A set makes comparisons independent of the iterator's unspecified order. Hidden entries are
    // listed too, so a leftover temporary file in a destination would show up in a test that
    // compares the names.
    std::set<fs::path> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.insert(entry.path().filename());
    }
    return names;
}

// An absent reason gives an empty string, so a comparison with the expected text fails instead of
// crashing. A reason that holds something other than a string makes std::get throw.
std::string reason_of(const Error& error) {
    const auto found = error.details().find("reason");
    return found == error.details().end() ? std::string() : std::get<std::string>(found->second);
}

// The same lookup as reason_of for a key of the caller's choice, for details such as "path",
// "format" or "existing_path"; an absent key again gives an empty string.
std::string import_detail(const Error& error, const std::string& key) {
    const auto found = error.details().find(key);
    return found == error.details().end() ? std::string() : std::get<std::string>(found->second);
}

using palomir::testing::FileIdentity;
using palomir::testing::identity_of;
using palomir::testing::path_of;
using palomir::testing::PinnedTimeZone;

// Options spelled out step by step.
struct Options : ImportOptions {
    // Each step returns the object itself, so steps chain on a temporary. Options adds no fields
    // to ImportOptions, so copying a chain into a plain ImportOptions loses nothing.
    Options& subfolders() {
        include_subfolders = true;
        return *this;
    }
    Options& paired() {
        pair_raw_and_jpeg = true;
        return *this;
    }
    Options& matched() {
        match_content = true;
        return *this;
    }
    // With named files the folder is not walked: a picture in the folder that is not on the list
    // gives no item.
    Options& named(std::vector<fs::path> named_files) {
        files = std::move(named_files);
        return *this;
    }
    // The template names folders below the destination, with parts such as {year}, {month} and
    // {date}. An empty template puts copies straight into the destination.
    Options& copied(fs::path destination, std::string folder_template) {
        copy = ImportCopy{std::move(destination), std::move(folder_template)};
        return *this;
    }
};

// The card is the source folder of nearly every test, and destinations or outside files go
// elsewhere below top_. Most tests go through imported() or refused(). Those that must act in the
// middle of an import call import_folder themselves with their own callbacks.
class ImportFolder : public testing::RootsTest {
  protected:
    // IMG_01.JPG to IMG_12.JPG on the card, of shades 1 to 12, taken at noon
    // on 1 May.
    void twelve_jpegs_of_may_first() {
        // The two-digit numbers keep name order equal to number order (IMG_02 before IMG_10), so
        // progress position n is the turn of IMG_n and items[8] is IMG_09.
        for (int i = 1; i <= 12; ++i) {
            jpeg(card_ / fmt::format("IMG_{:02}.JPG", i), static_cast<std::uint8_t>(i),
                 k_noon_may_first);
        }
    }

    // A small JPEG whose pixels are `shade` (so that shades differ in content)
    // taken by the test camera at `capture_time` (none when absent).
    void jpeg(const fs::path& path, std::uint8_t shade, std::optional<std::int64_t> capture_time) {
        fs::create_directories(path.parent_path());
        io::PictureMetadata metadata;
        metadata.camera.make = "Palomir";
        metadata.camera.model = "Test Mosaic";
        // Without a capture time the import has no date from the picture itself; when copies are
        // filed by date, the file's modification time stands in for it.
        if (capture_time) metadata.capture.capture_time = *capture_time;
        io::OutputPicture picture;
        picture.width = 8;
        picture.height = 8;
        picture.bits = 8;
        // Eight by eight pixels of three channels make 192 samples of one value. Two files written
        // with the same shade and capture time would count as the same content, so tests that
        // match content give each file its own shade.
        picture.samples.assign(8 * 8 * 3, shade);
        const Status written = io::write_picture(path, picture, io::PictureFormat::jpeg,
                                                 io::PictureColor::srgb, metadata, true, 0.9f);
        // ASSERT leaves this helper only, not the test that called it, and it needs a function
        // that returns void. That is why dng(), which returns a value, uses EXPECT.
        ASSERT_TRUE(written.ok()) << describe_error(written.error());
    }

    // A DNG of the test camera, grey at `level` (so that levels differ in
    // content); its capture instant.
    std::int64_t dng(const fs::path& path, float level = 0.4f) {
        fs::create_directories(path.parent_path());
        palomir::testing::MosaicDng layout;
        // This text carries no time zone, so the instant it stands for is not written down here.
        // dng() asks the import's own reading for it, and callers derive the time of a matching
        // JPEG from the result.
        layout.date_time = "2024:05:01 12:00:00";
        const palomir::testing::LinearPicture grey = [level](std::uint32_t, std::uint32_t) {
            return std::array<float, 3>{level, level, level};
        };
        EXPECT_TRUE(palomir::testing::write_mosaic_dng(path, layout, grey).ok());
        // The instant comes from the same two steps, candidate_of and prepare_photo, that other
        // tests use to learn what the import sees, so a JPEG given this time agrees with the raw
        // file to the second.
        Result<detail::ImportCandidate> candidate = detail::candidate_of(path);
        EXPECT_TRUE(candidate.ok());
        Result<detail::PreparedPhoto> prepared = detail::prepare_photo(*candidate);
        EXPECT_TRUE(prepared.ok() && prepared->capture_instant);
        // Zero stands in when no instant was found. The expectation above has already failed the
        // test by then.
        return prepared.ok() && prepared->capture_instant ? *prepared->capture_instant : 0;
    }

    ImportSummary imported(const fs::path& folder, const ImportOptions& options,
                           const CancellationToken& token = {}) {
        // Both records are cleared first, so a test that imports twice sees the reports of its
        // latest import and not the sum of both.
        progress_.clear();
        observed_.clear();
        Result<ImportSummary> summary = import_folder(
            catalog_, folder, options, token,
            [&](const ImportProgress& progress) { progress_.push_back(progress); },
            [&](const ImportItem& item) { observed_.push_back(item); });
        EXPECT_TRUE(summary.ok()) << describe_error(summary.error());
        if (!summary.ok()) return {};
        // Each item of the summary must also have gone to the item callback, whatever its outcome.
        // As this runs in every call, each test that uses imported() checks it too.
        EXPECT_EQ(observed_.size(), summary->items.size());
        return std::move(summary).value();
    }

    Error refused(const fs::path& folder, const ImportOptions& options) {
        Result<ImportSummary> summary = import_folder(catalog_, folder, options, {}, {}, {});
        EXPECT_FALSE(summary.ok());
        return summary.ok() ? Error(ErrorCode::internal, "imported") : summary.error();
    }

    // Assets are counted, not files, so a raw file and its companion picture count as one photo.
    std::int64_t photos() { return count("SELECT count(*) FROM assets"); }

    // Every asset has its primary file, every file its asset, and every
    // asset one master version with a document.
    void expect_whole_photos() {
        // The test for NULL is needed beside NOT IN: in SQL a NULL compared with a list of ids
        // gives NULL, not true, so an asset without a primary file would otherwise go uncounted.
        EXPECT_EQ(count("SELECT count(*) FROM assets WHERE primary_file_id IS NULL"
                        " OR primary_file_id NOT IN (SELECT id FROM files)"),
                  0);
        EXPECT_EQ(count("SELECT count(*) FROM files WHERE asset_id NOT IN (SELECT id FROM assets)"),
                  0);
        // Comparing with != 1 catches both an asset with no master and one with several. Virtual
        // copies have another kind and do not disturb the count.
        EXPECT_EQ(count("SELECT count(*) FROM assets WHERE (SELECT count(*) FROM versions"
                        " WHERE versions.asset_id = assets.id AND kind = 'master') != 1"),
                  0);
        // The length of a NULL document is NULL and never equals 0, so a missing document and an
        // empty one need a condition each.
        EXPECT_EQ(count("SELECT count(*) FROM versions WHERE document IS NULL"
                        " OR length(document) = 0"),
                  0);
    }

    // Whether a second handle finds the photo an item tells of.
    static bool readable_elsewhere(Catalog& other, const ImportItem& item) {
        // A second handle has its own connection and sees committed rows only, so a true result
        // shows that the batch was committed. The lookup uses the item's source path, so this
        // suits imports that make no copies.
        Result<std::optional<FileRecord>> file = file_at(other, item.path);
        return file.ok() && file->has_value() &&
               find_version(other, VersionId(item.version_id)).ok();
    }

    // The paths every file row stands for.
    std::vector<fs::path> recorded_paths() {
        // The condition "1" is true of every row. A failed query fails the test and yields an
        // empty list, so callers that need rows check for them separately.
        Result<std::vector<FileRecord>> files = detail::files_where(catalog_, "1", "files.id", {});
        EXPECT_TRUE(files.ok()) << describe_error(files.error());
        std::vector<fs::path> paths;
        if (files.ok()) {
            for (const FileRecord& file : *files) paths.push_back(file.path);
        }
        return paths;
    }

    // Every file row names a file that holds what its source in the card
    // holds (copies keep their source's name).
    void expect_recorded_copies_whole() {
        // The source is found by file name directly in the card. A copy that got a new name such
        // as IMG_09-2.JPG has no such source, so tests with renamed copies compare the bytes
        // themselves. Without a destination the recorded path is the card's own file, and the
        // check comes down to its being there.
        for (const fs::path& recorded : recorded_paths()) {
            EXPECT_TRUE(fs::is_regular_file(recorded)) << recorded;
            EXPECT_EQ(bytes_of(recorded), bytes_of(card_ / recorded.filename())) << recorded;
        }
    }

    // A file that cannot be opened reads as an empty string, so two missing files would compare
    // equal. That is why expect_recorded_copies_whole first checks that the recorded file exists.
    static std::string bytes_of(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // Imports 260 files in a second process, which is killed inside its third
    // batch: what it reported is there, whole, and nothing else is.
    void kill_an_import(const std::optional<fs::path>& destination);

    // Filled by the callbacks of imported(). Tests that call import_folder directly leave these
    // two as they were.
    std::vector<ImportProgress> progress_;
    std::vector<ImportItem> observed_;
    const fs::path card_ = folder("Card");
};

TEST_F(ImportFolder, AnEmptyOrHiddenOnlyFolderRecordsTheRootAndNothingElse) {
    write_text(card_ / ".hidden", "x");
    // A real JPEG in a hidden folder, with subfolders switched on: only the folder's hidden name
    // can keep it out. An ordinary text file there would be skipped for its format and would prove
    // less.
    jpeg(card_ / ".trash/IMG_1.JPG", 1, std::nullopt);
    const ImportSummary summary = imported(card_, Options().subfolders());
    EXPECT_NE(summary.root_id, 0);
    EXPECT_EQ(count("SELECT count(*) FROM roots"), 1);
    EXPECT_EQ(summary.imported + summary.failed + summary.skipped + summary.duplicates, 0U);
    EXPECT_FALSE(summary.cancelled);
    EXPECT_TRUE(summary.items.empty());
    EXPECT_TRUE(progress_.empty());
}

TEST_F(ImportFolder, ATextFileIsSkippedWithItsFormat) {
    write_text(card_ / "notes.txt", "hello");
    jpeg(card_ / "IMG_1.JPG", 1, k_noon_may_first);
    const ImportSummary summary = imported(card_, {});
    EXPECT_EQ(summary.imported, 1U);
    EXPECT_EQ(summary.skipped, 1U);
    ASSERT_EQ(summary.items.size(), 2U);
    const ImportItem& skipped = summary.items[1];
    EXPECT_EQ(skipped.path, card_ / "notes.txt");
    EXPECT_EQ(skipped.outcome, ImportOutcome::skipped);
    ASSERT_TRUE(skipped.error);
    EXPECT_EQ(skipped.error->code(), ErrorCode::decode_unsupported);
    EXPECT_EQ(skipped.error->message(), "the engine reads no such file");
    EXPECT_EQ(import_detail(*skipped.error, "format"), "txt");
    EXPECT_EQ(summary.items[0].outcome, ImportOutcome::imported);
    EXPECT_NE(summary.items[0].asset_id, 0);
    EXPECT_NE(summary.items[0].version_id, 0);
    // A skipped file takes a progress step like a photo does. At the second step the position is 2
    // of 2 and the photo before it already counts as imported.
    ASSERT_EQ(progress_.size(), 2U);
    EXPECT_EQ(progress_[1].position, 2U);
    EXPECT_EQ(progress_[1].total, 2U);
    EXPECT_EQ(progress_[1].imported, 1U);
}

TEST_F(ImportFolder, AnEmptyFileOrAPhotoNameOverOtherContentIsSkippedAsADamagedPhoto) {
    write_text(card_ / "IMG_2.JPG", "");
    write_text(card_ / "DSC_3.nef", "a text, not a raw file");
    write_text(card_ / "notes.txt", "hello");
    const ImportSummary summary = imported(card_, {});
    EXPECT_EQ(summary.skipped, 3U);
    struct Case {
        const char* name;
        ErrorCode code;
        const char* message;
        const char* format;
        bool empty;
    };
    // The name decides the kind of failure. A name of a picture format whose content does not fit
    // gives decode_failed, as a damaged photo; a name of no such format gives decode_unsupported.
    // All three are skipped, not failed.
    const Case cases[] = {
        {"IMG_2.JPG", ErrorCode::decode_failed, "the file is empty", "jpeg", true},
        {"DSC_3.nef", ErrorCode::decode_failed,
         "the file's content is no picture of the format its name gives", "nef", false},
        {"notes.txt", ErrorCode::decode_unsupported, "the engine reads no such file", "txt", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Items are looked up by path, so the table does not depend on the order in which the
        // import reports them.
        const auto item =
            std::find_if(summary.items.begin(), summary.items.end(),
                         [&](const ImportItem& i) { return i.path == card_ / c.name; });
        ASSERT_NE(item, summary.items.end());
        EXPECT_EQ(item->outcome, ImportOutcome::skipped);
        ASSERT_TRUE(item->error);
        EXPECT_EQ(item->error->code(), c.code);
        EXPECT_EQ(item->error->message(), c.message);
        EXPECT_EQ(import_detail(*item->error, "path"), (card_ / c.name).string());
        EXPECT_EQ(import_detail(*item->error, "format"), c.format);
        // The presence of the key is what counts, not its value: it is there for the file of zero
        // bytes and absent for the text under a raw name.
        EXPECT_EQ(item->error->details().contains("empty"), c.empty);
    }
}

TEST_F(ImportFolder, ASidecarBesideANewPhotoIsTakenOverOrHeldAsAConflict) {
    // A sidecar written for the same picture elsewhere, with a named copy.
    const fs::path first = top_ / "first";
    jpeg(first / "IMG_1.JPG", 1, k_noon_may_first);
    const ImportSummary earlier = imported(first, {});
    ASSERT_EQ(earlier.imported, 1U);
    // The first photo gets a second version beside its master, and renaming it to "B&W" gives the
    // sidecar something that can be recognised after it has been taken over.
    Result<Version> copy = create_virtual_copy(catalog_, VersionId(earlier.items[0].version_id),
                                               document::Attribution{}, "Copy");
    ASSERT_TRUE(copy.ok()) << describe_error(copy.error());
    ASSERT_TRUE(rename_version(catalog_, copy->id, "B&W").ok());
    ASSERT_TRUE(
        write_sidecar(catalog_, Identifier<AssetTable>(earlier.items[0].asset_id), false).ok());
    fs::create_directories(card_);
    // The picture and its sidecar are copied together, the sidecar under the picture's full name
    // plus .palomir. Content matching is off in the next import, so the identical picture becomes
    // a new photo and not a duplicate.
    fs::copy_file(first / "IMG_1.JPG", card_ / "IMG_1.JPG");
    fs::copy_file(first / "IMG_1.JPG.palomir", card_ / "IMG_1.JPG.palomir");

    jpeg(card_ / "IMG_2.JPG", 2, k_noon_may_first);
    write_text(card_ / "IMG_2.JPG.palomir", "not json");

    const ImportSummary summary = imported(card_, {});
    EXPECT_EQ(summary.imported, 2U);
    EXPECT_EQ(summary.failed, 0U);
    EXPECT_EQ(summary.skipped, 2U);  // the sidecars themselves
    std::vector<const ImportItem*> photos;
    for (const ImportItem& item : summary.items) {
        // The two sidecar files give skipped items of their own, so the photos are picked out by
        // outcome first. Their paths are then asserted, because the rest of the test depends on
        // which is which.
        if (item.outcome == ImportOutcome::imported) photos.push_back(&item);
    }
    ASSERT_EQ(photos.size(), 2U);
    const ImportItem& taken = *photos[0];
    const ImportItem& refused = *photos[1];
    ASSERT_EQ(taken.path, card_ / "IMG_1.JPG");
    EXPECT_FALSE(taken.sidecar_error) << describe_error(*taken.sidecar_error);
    // version_ids holds what the sidecar added, here the named copy. It must differ from
    // version_id, the new photo's own version.
    ASSERT_EQ(taken.version_ids.size(), 1U);
    EXPECT_NE(taken.version_ids[0], taken.version_id);
    // One "B&W" belongs to the photo in the first folder and one to the new photo, so the
    // sidecar's version was added without moving or renaming the earlier one.
    EXPECT_EQ(count("SELECT count(*) FROM versions WHERE name = 'B&W'"), 2);

    ASSERT_EQ(refused.path, card_ / "IMG_2.JPG");
    ASSERT_TRUE(refused.sidecar_error);
    EXPECT_EQ(refused.sidecar_error->code(), ErrorCode::invalid_argument);
    EXPECT_TRUE(refused.version_ids.empty());
    // An unreadable sidecar does not stop its photo, which is imported all the same. The error
    // goes into sidecar_error, and the catalog holds the asset's sidecar as a conflict.
    const Result<bool> conflict = sidecar_of(catalog_, Identifier<AssetTable>(refused.asset_id));
    ASSERT_TRUE(conflict.ok());
    EXPECT_TRUE(*conflict);
}

TEST_F(ImportFolder, AnUnreadableSubfolderIsPassedOverAndTheRestImported) {
    // Permission bits do not bind the superuser, so the locked folder would be read and the test
    // would fail for no fault of the import.
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser reads every folder";
    jpeg(card_ / "IMG_1.JPG", 1, k_noon_may_first);
    jpeg(card_ / "locked/IMG_2.JPG", 2, k_noon_may_first);
    fs::permissions(card_ / "locked", fs::perms::none);
    const ImportSummary summary = imported(card_, Options().subfolders());
    // The permissions come back directly after the import, before an ASSERT can leave the test: a
    // folder without permissions could not be emptied afterwards.
    fs::permissions(card_ / "locked", fs::perms::owner_all);
    EXPECT_EQ(summary.imported, 1U);
    EXPECT_EQ(summary.failed, 0U);
    ASSERT_EQ(summary.items.size(), 1U);
    EXPECT_EQ(summary.items[0].path, card_ / "IMG_1.JPG");
}

TEST_F(ImportFolder, ASecondImportFindsEveryFileADuplicateAtItsOwnPath) {
    const std::int64_t shot = dng(card_ / "IMG_1.DNG");
    jpeg(card_ / "IMG_1.JPG", 1, shot);
    jpeg(card_ / "sub/IMG_2.JPG", 2, std::nullopt);
    const ImportOptions options = Options().subfolders().paired().matched();
    const ImportSummary first = imported(card_, options);
    // Three files make two photos: the DNG with its JPEG as companion, and the JPEG in the
    // subfolder.
    EXPECT_EQ(first.imported, 2U);
    EXPECT_EQ(first.companion_files, 1U);

    const ImportSummary second = imported(card_, options);
    // The second time the companion counts as a duplicate in its own right, so there are three
    // duplicates for two photos. Each names its own path as the existing one, not the path of the
    // raw file it belongs to.
    EXPECT_EQ(second.duplicates, 3U);
    EXPECT_EQ(second.imported, 0U);
    for (const ImportItem& item : second.items) {
        EXPECT_EQ(item.outcome, ImportOutcome::duplicate);
        ASSERT_TRUE(item.error);
        EXPECT_EQ(item.error->message(), "the catalog already has this photo");
        EXPECT_EQ(import_detail(*item.error, "existing_path"), item.path.string());
    }
    EXPECT_EQ(photos(), 2);
}

TEST_F(ImportFolder, AFileWhoseRowIsMissingIsADuplicateAndTheRowStays) {
    jpeg(card_ / "IMG_1.JPG", 1, std::nullopt);
    EXPECT_EQ(imported(card_, {}).imported, 1U);
    // The file is still in its place and only its row says missing. The import meets that row at
    // the same path, so the outcome is a duplicate and not a relink, and the status is left alone.
    testing::execute(connection(), "UPDATE files SET status = 'missing'");
    const ImportSummary again = imported(card_, Options().matched());
    EXPECT_EQ(again.duplicates, 1U);
    EXPECT_EQ(count("SELECT count(*) FROM files WHERE status = 'missing'"), 1);
}

TEST_F(ImportFolder, RawFilesComeFirstAndTakeTheirSameShotPictures) {
    const std::int64_t shot = dng(card_ / "IMG_1.DNG");
    // One second after the raw file still counts as the same shot, so this picture becomes a
    // companion and shares the raw file's asset and version.
    jpeg(card_ / "IMG_1.JPG", 1, shot + 1);
    // The other grey level keeps this DNG from being a content duplicate of the first, since
    // matching is on. Both carry the same date text and so the same instant.
    dng(card_ / "sub/IMG_2.DNG", 0.5f);
    // Two seconds apart is too far. With the same base name but no match in time the JPEG becomes
    // a photo of its own, and unpaired_raw names the raw file it was not joined to.
    jpeg(card_ / "sub/IMG_2.JPG", 2, shot + 2);
    const ImportSummary summary = imported(card_, Options().subfolders().paired().matched());

    ASSERT_EQ(summary.items.size(), 4U);
    EXPECT_EQ(summary.items[0].path, card_ / "IMG_1.DNG");
    EXPECT_EQ(summary.items[0].outcome, ImportOutcome::imported);
    EXPECT_EQ(summary.items[1].path, card_ / "IMG_1.JPG");
    EXPECT_EQ(summary.items[1].outcome, ImportOutcome::companion);
    EXPECT_TRUE(summary.items[1].companion);
    EXPECT_EQ(summary.items[1].asset_id, summary.items[0].asset_id);
    EXPECT_EQ(summary.items[1].version_id, summary.items[0].version_id);
    EXPECT_EQ(summary.items[2].path, card_ / "sub/IMG_2.DNG");
    EXPECT_EQ(summary.items[3].path, card_ / "sub/IMG_2.JPG");
    EXPECT_EQ(summary.items[3].outcome, ImportOutcome::imported);
    EXPECT_EQ(summary.items[3].unpaired_raw, card_ / "sub/IMG_2.DNG");
    // Two raw files and the JPEG that found no partner make three photos. The fourth file is the
    // companion, which is counted separately.
    EXPECT_EQ(summary.imported, 3U);
    EXPECT_EQ(summary.companion_files, 1U);
    EXPECT_EQ(summary.unpaired, 1U);
    // The companion is handled with its photo: no progress of its own.
    EXPECT_EQ(progress_.size(), 3U);
}

TEST_F(ImportFolder, NamedFilesAreImportedOnceEach) {
    jpeg(card_ / "IMG_1.JPG", 1, std::nullopt);
    jpeg(card_ / "IMG_2.JPG", 2, std::nullopt);
    fs::create_symlink(card_ / "IMG_2.JPG", card_ / "link.JPG");
    // "./IMG_1.JPG" names the same file as the first entry and gives no second item. The link
    // stays inside the folder, so it is imported under its own name; IMG_2.JPG, where it leads,
    // was not named and gives no item.
    const ImportSummary summary =
        imported(card_, Options().named({card_ / "IMG_1.JPG", card_ / "./IMG_1.JPG",
                                         card_ / "link.JPG", card_ / "gone.JPG"}));
    ASSERT_EQ(summary.items.size(), 3U);
    EXPECT_EQ(summary.items[0].path, card_ / "gone.JPG");  // early failures first
    EXPECT_EQ(summary.items[0].outcome, ImportOutcome::failed);
    EXPECT_EQ(summary.items[1].path, card_ / "IMG_1.JPG");
    EXPECT_EQ(summary.items[2].path, card_ / "link.JPG");
    EXPECT_EQ(summary.imported, 2U);
    EXPECT_EQ(summary.failed, 1U);
    EXPECT_EQ(testing::text_of(connection(), "SELECT additions FROM roots"), "none");
}

TEST_F(ImportFolder, NamedFilesOutsideTheFolderAreRefusedAfterTheRoot) {
    jpeg(top_ / "Outside/IMG_9.JPG", 9, std::nullopt);
    // The five ways of not lying below the folder: the folder itself, the folder spelled with a
    // dot, a path elsewhere, a path that leaves by way of "..", and a relative path. One such name
    // refuses the whole import.
    const fs::path cases[] = {card_, card_ / ".", top_ / "Outside/IMG_9.JPG",
                              card_ / "../Outside/IMG_9.JPG", "IMG_9.JPG"};
    for (const fs::path& named : cases) {
        const Error error = refused(card_, Options().named({named}));
        EXPECT_EQ(error.code(), ErrorCode::invalid_argument) << named;
        EXPECT_EQ(import_detail(error, "argument"), "files") << named;
        EXPECT_EQ(reason_of(error), "a named file lies below the imported folder") << named;
    }
    // The root was recorded before the names were checked, and the five refused calls share one
    // row. The checks in ArgumentsAreCheckedBeforeAnythingIsRecorded come earlier and leave no
    // root at all.
    EXPECT_EQ(count("SELECT count(*) FROM roots"), 1);
    EXPECT_EQ(photos(), 0);
}

TEST_F(ImportFolder, ANamedFileWhoseLinkLeadsOutFailsAloneAndTheOthersAreImported) {
    jpeg(top_ / "Outside/IMG_9.JPG", 9, std::nullopt);
    jpeg(card_ / "IMG_1.JPG", 1, std::nullopt);
    // Both named paths lie below the card as they are written, so the list itself is accepted.
    // Only following the links shows that they lead out, once at the file itself and once at a
    // folder on the way.
    fs::create_symlink(top_ / "Outside/IMG_9.JPG", card_ / "out.JPG");
    fs::create_directories(card_ / "sub");
    fs::create_directory_symlink(top_ / "Outside", card_ / "sub/away");
    const ImportSummary summary = imported(
        card_,
        Options().named({card_ / "out.JPG", card_ / "IMG_1.JPG", card_ / "sub/away/IMG_9.JPG"}));
    ASSERT_EQ(summary.items.size(), 3U);
    // The two failures come first, in the order they were named, and the photo named between them
    // comes last.
    for (const std::size_t i : {0U, 1U}) {
        const ImportItem& item = summary.items[i];
        EXPECT_EQ(item.outcome, ImportOutcome::failed) << item.path;
        ASSERT_TRUE(item.error.has_value()) << item.path;
        EXPECT_EQ(item.error->code(), ErrorCode::file_read_failed) << item.path;
        EXPECT_EQ(import_detail(*item.error, "path"), item.path.string());
        EXPECT_EQ(import_detail(*item.error, "reason"),
                  "a link on the file's way leads out of the imported folder");
    }
    EXPECT_EQ(summary.items[0].path, card_ / "out.JPG");
    EXPECT_EQ(summary.items[1].path, card_ / "sub/away/IMG_9.JPG");
    EXPECT_EQ(summary.items[2].path, card_ / "IMG_1.JPG");
    EXPECT_EQ(summary.items[2].outcome, ImportOutcome::imported);
    EXPECT_EQ(summary.imported, 1U);
    EXPECT_EQ(summary.failed, 2U);
    EXPECT_EQ(photos(), 1);
}

TEST_F(ImportFolder, ArgumentsAreCheckedBeforeAnythingIsRecorded) {
    write_text(top_ / "file", "x");
    // A relative path is refused before the folder is looked at. A file and a path that does not
    // exist get the same reason, since neither is a folder.
    EXPECT_EQ(reason_of(refused("Card", {})), "an imported folder has an absolute path");
    EXPECT_EQ(reason_of(refused(top_ / "file", {})), "an imported folder is a folder");
    EXPECT_EQ(reason_of(refused(top_ / "none", {})), "an imported folder is a folder");
    // This destination lies inside the card, and the next call has an absolute path as its
    // template, which would lead away from the destination. Both are refused before the root is
    // recorded.
    EXPECT_EQ(reason_of(refused(card_, Options().copied(card_ / "in", ""))),
              "a copy's destination lies outside the imported folder");
    EXPECT_EQ(reason_of(refused(card_, Options().copied(top_ / "Photos", "/x"))),
              "a folder template names folders below the destination");
    EXPECT_EQ(count("SELECT count(*) FROM roots"), 0);
}

TEST_F(ImportFolder, CancellationBeforeTheCallCancelsEveryCandidate) {
    jpeg(card_ / "IMG_1.JPG", 1, std::nullopt);
    jpeg(card_ / "IMG_2.JPG", 2, std::nullopt);
    CancellationToken token;
    token.request_stop();
    // The missing file is found out before any photo has its turn, so it is reported as failed
    // even though the token was stopped from the start. The two files that exist are cancelled and
    // carry no error.
    const ImportSummary summary = imported(
        card_, Options().named({card_ / "IMG_1.JPG", card_ / "IMG_2.JPG", card_ / "gone.JPG"}),
        token);
    EXPECT_TRUE(summary.cancelled);
    ASSERT_EQ(summary.items.size(), 3U);
    EXPECT_EQ(summary.items[0].outcome, ImportOutcome::failed);
    EXPECT_EQ(summary.items[1].outcome, ImportOutcome::cancelled);
    EXPECT_EQ(summary.items[1].path, card_ / "IMG_1.JPG");
    EXPECT_EQ(summary.items[2].outcome, ImportOutcome::cancelled);
    EXPECT_FALSE(summary.items[2].error);
    EXPECT_EQ(progress_.size(), 1U);
    EXPECT_EQ(summary.failed, 1U);
    EXPECT_EQ(photos(), 0);
}

TEST_F(ImportFolder, AFileThatVanishesBeforeItsTurnFails) {
    jpeg(card_ / "IMG_1.JPG", 1, std::nullopt);
    jpeg(card_ / "IMG_2.JPG", 2, std::nullopt);
    Result<ImportSummary> summary = import_folder(catalog_, card_, {}, {},
                                                  [&](const ImportProgress& progress) {
                                                      // The folder has been listed by the time the first
                                                      // file has its turn, so IMG_2 is already a candidate
                                                      // when it disappears. It must come out as a failed
                                                      // item, not drop out of the summary.
                                                      if (progress.position == 1)
                                                          fs::remove(card_ / "IMG_2.JPG");
                                                  },
                                                  {});
    ASSERT_TRUE(summary.ok());
    EXPECT_EQ(summary->imported, 1U);
    EXPECT_EQ(summary->failed, 1U);
    ASSERT_EQ(summary->items.size(), 2U);
    EXPECT_EQ(summary->items[1].outcome, ImportOutcome::failed);
    ASSERT_TRUE(summary->items[1].error);
}

TEST_F(ImportFolder, IdenticalFilesAreTwoPhotosOnlyWithoutContentMatching) {
    jpeg(card_ / "a/IMG_1.JPG", 1, std::nullopt);
    fs::create_directories(card_ / "b");
    // A byte for byte copy in another folder. With matching on, the second file is held against a
    // photo recorded earlier in the same import, whose path becomes the existing path.
    fs::copy_file(card_ / "a/IMG_1.JPG", card_ / "b/IMG_1.JPG");
    const ImportSummary matched = imported(card_, Options().subfolders().matched());
    EXPECT_EQ(matched.imported, 1U);
    EXPECT_EQ(matched.duplicates, 1U);
    ASSERT_EQ(matched.items.size(), 2U);
    EXPECT_EQ(import_detail(*matched.items[1].error, "existing_path"),
              (card_ / "a/IMG_1.JPG").string());

    // The catalog is cleared of the first photo so that the next import finds no row at either
    // path and differs only in having content matching off.
    testing::execute(connection(), "DELETE FROM assets");
    const ImportSummary unmatched = imported(card_, Options().subfolders());
    EXPECT_EQ(unmatched.imported, 2U);
}

TEST_F(ImportFolder, CopiesAreFiledByLocalDateAndRecordedThere) {
    const PinnedTimeZone zone("XST-3");                                 // three hours east of UTC
    // Ten o'clock less twelve hours plus thirty minutes is 22:30 UTC on 30 April, which is 01:30
    // on 1 May in the pinned zone. Filing by the UTC date would give 2024/04, so the folder
    // 2024/05 shows that local time is used.
    jpeg(card_ / "IMG_1.JPG", 1, k_noon_may_first - 12 * 3600 + 1800);  // 22:30 UTC, 1 May locally
    jpeg(card_ / "IMG_2.JPG", 2, std::nullopt);
    const std::int64_t modified = 1704067200;  // 2024-01-01 00:00:00 UTC
    // Set after the JPEG is written, because writing it sets the time anew. The file clock may
    // count from another epoch than the system clock, so the instant is converted. In the pinned
    // zone it is 03:00 on 1 January, hence 2024/01.
    fs::last_write_time(card_ / "IMG_2.JPG",
                        fs::file_time_type::clock::from_sys(
                            std::chrono::sys_seconds(std::chrono::seconds(modified))));
    const ImportSummary summary =
        imported(card_, Options().copied(top_ / "Photos", "{year}/{month}"));
    ASSERT_EQ(summary.imported, 2U);
    EXPECT_EQ(summary.items[0].copy_path, top_ / "Photos/2024/05/IMG_1.JPG");
    EXPECT_EQ(summary.items[1].copy_path, top_ / "Photos/2024/01/IMG_2.JPG");
    EXPECT_TRUE(fs::exists(top_ / "Photos/2024/05/IMG_1.JPG"));
    EXPECT_EQ(testing::text_of(connection(), "SELECT name FROM files ORDER BY id LIMIT 1"),
              "IMG_1.JPG");
    // Two folders took part but one root is recorded, the one the copies lie in. The source files
    // stay where they were.
    EXPECT_EQ(count("SELECT count(*) FROM roots"), 1);
    EXPECT_TRUE(fs::exists(card_ / "IMG_1.JPG"));
}

TEST_F(ImportFolder, AClashGivesTheRawFileAndItsPictureOneNewName) {
    const std::int64_t shot = dng(card_ / "IMG_1.DNG");
    jpeg(card_ / "IMG_1.JPG", 1, shot);
    const fs::path target = top_ / "Photos";
    // Only the JPEG's name is taken in the destination, and IMG_1.DNG would be free. Both still
    // get the suffix, since a raw file and its companion must keep the same base name.
    write_text(target / "IMG_1.JPG", "another picture");
    const ImportSummary summary = imported(card_, Options().paired().copied(target, ""));
    ASSERT_EQ(summary.items.size(), 2U);
    EXPECT_EQ(summary.items[0].copy_path, target / "IMG_1-2.DNG");
    EXPECT_EQ(summary.items[1].copy_path, target / "IMG_1-2.JPG");
    EXPECT_EQ(summary.items[1].outcome, ImportOutcome::companion);
}

TEST_F(ImportFolder, AnEarlierCopyIsFoundAgainAndADuplicateRecordingKeepsIt) {
    jpeg(card_ / "IMG_1.JPG", 1, std::nullopt);
    const ImportOptions options = Options().copied(top_ / "Photos", "");
    EXPECT_EQ(imported(card_, options).imported, 1U);
    // The source is not in the catalog, its copy is: add_photo finds the
    // copy's row taken.
    const ImportSummary again = imported(card_, options);
    // The copy from the first import is recognised as this file's own, so no IMG_1-2.JPG is made.
    // The duplicate is then found at the copy's row, and the copy must stay, because the first
    // photo depends on it.
    EXPECT_EQ(again.duplicates, 1U);
    ASSERT_EQ(again.items.size(), 1U);
    EXPECT_EQ(again.items[0].error->code(), ErrorCode::catalog_duplicate);
    EXPECT_TRUE(fs::exists(top_ / "Photos/IMG_1.JPG"));
    EXPECT_FALSE(fs::exists(top_ / "Photos/IMG_1-2.JPG"));

    // Removed from the catalog, its copy left behind: recorded at that copy.
    testing::execute(connection(), "DELETE FROM assets");
    const ImportSummary third = imported(card_, options);
    EXPECT_EQ(third.imported, 1U);
    EXPECT_EQ(third.items[0].copy_path, top_ / "Photos/IMG_1.JPG");
}

TEST_F(ImportFolder, ACopyFolderThatCannotBeMadeFailsThePhotoOnly) {
    jpeg(card_ / "IMG_1.JPG", 1, k_noon_may_first);
    // The template needs a folder named 2024, and a file of that name stands in its place. The
    // failure belongs to the one photo: the import itself still succeeds, and no asset is left
    // behind.
    write_text(top_ / "Photos/2024", "a file where a folder goes");
    const ImportSummary summary =
        imported(card_, Options().copied(top_ / "Photos", "{year}/{month}"));
    EXPECT_EQ(summary.failed, 1U);
    ASSERT_EQ(summary.items.size(), 1U);
    EXPECT_EQ(summary.items[0].error->message(), "cannot create the copy's folder");
    EXPECT_EQ(photos(), 0);
}

TEST_F(ImportFolder, ALostFileIsRelinkedToItsNewPlace) {
    jpeg(card_ / "IMG_1.JPG", 1, std::nullopt);
    const ImportSummary first = imported(card_, Options());
    ASSERT_EQ(first.imported, 1U);
    fs::create_directories(card_ / "moved");
    // After the move the row from the first import points to a path where nothing lies any more,
    // while the same bytes lie under a new one. Content matching then ties the file to its old
    // photo.
    fs::rename(card_ / "IMG_1.JPG", card_ / "moved/IMG_1.JPG");

    const ImportSummary again = imported(card_ / "moved", Options().matched());
    EXPECT_EQ(again.relinked, 1U);
    ASSERT_EQ(again.items.size(), 1U);
    EXPECT_EQ(again.items[0].outcome, ImportOutcome::relinked);
    // The old asset and version are kept, so edits attached to them would survive the move. There
    // is still one photo, and its file row is online at the new place.
    EXPECT_EQ(again.items[0].asset_id, first.items[0].asset_id);
    EXPECT_EQ(again.items[0].version_id, first.items[0].version_id);
    EXPECT_FALSE(again.items[0].companion);
    EXPECT_EQ(photos(), 1);
    EXPECT_EQ(testing::text_of(connection(), "SELECT status FROM files"), "online");
}

TEST_F(ImportFolder, AFailingPhotoRollsBackAloneAndKeepsItsNeighboursInTheBatch) {
    // The first photo is a batch of its own; the next three share one.
    for (int i = 1; i <= 4; ++i) {
        jpeg(card_ / ("IMG_" + std::to_string(i) + ".JPG"), static_cast<std::uint8_t>(i),
             std::nullopt);
    }
    // The third photo's file row is refused after its asset row is written.
    testing::execute(connection(),
                     "CREATE TRIGGER refuse BEFORE INSERT ON files"
                     " WHEN NEW.name = 'IMG_3.JPG' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // ABORT undoes the refused INSERT alone and leaves the transaction open. The asset row written
    // just before it therefore goes away only if the import undoes that photo by itself, and IMG_2
    // and IMG_4 must survive this.
    const ImportSummary summary = imported(card_, Options().matched());
    EXPECT_EQ(summary.imported, 3U);
    EXPECT_EQ(summary.failed, 1U);
    ASSERT_EQ(summary.items.size(), 4U);
    EXPECT_EQ(summary.items[2].path, card_ / "IMG_3.JPG");
    EXPECT_EQ(summary.items[2].outcome, ImportOutcome::failed);
    EXPECT_EQ(photos(), 3);
    EXPECT_EQ(count("SELECT count(*) FROM versions"), 3);
    expect_whole_photos();
    // The import's setting of temporary storage ended with it.
    EXPECT_EQ(count("PRAGMA temp_store"), 0);
}

TEST_F(ImportFolder, AnItemIsDeliveredOnlyOnceItsPhotoCanBeReadElsewhere) {
    const std::int64_t shot = dng(card_ / "IMG_1.DNG");
    jpeg(card_ / "IMG_1.JPG", 1, shot);
    for (int i = 2; i <= 6; ++i) {
        jpeg(card_ / ("IMG_" + std::to_string(i) + ".JPG"), static_cast<std::uint8_t>(i),
             std::nullopt);
    }
    // A second handle on the same catalog with its own connection. The import's own handle would
    // see its uncommitted rows and could not show whether an item was delivered too early.
    Result<Catalog> other = catalog_.reopen();
    ASSERT_TRUE(other.ok()) << describe_error(other.error());
    std::size_t seen = 0;
    Result<ImportSummary> summary = import_folder(
        catalog_, card_, Options().paired().matched(), {}, {}, [&](const ImportItem& item) {
            ++seen;
            EXPECT_TRUE(readable_elsewhere(*other, item)) << item.path;
        });
    ASSERT_TRUE(summary.ok()) << describe_error(summary.error());
    // The DNG and IMG_2 to IMG_6 are six photos. With the companion JPEG that makes seven items,
    // each checked from the second handle at the moment it arrives.
    EXPECT_EQ(summary->imported, 6U);
    EXPECT_EQ(summary->companion_files, 1U);
    EXPECT_EQ(seen, 7U);
}

TEST_F(ImportFolder, CancellingMidBatchKeepsAndReportsExactlyTheRecordedPhotos) {
    for (int i = 1; i <= 5; ++i) {
        jpeg(card_ / ("IMG_" + std::to_string(i) + ".JPG"), static_cast<std::uint8_t>(i),
             std::nullopt);
    }
    Result<Catalog> other = catalog_.reopen();
    ASSERT_TRUE(other.ok()) << describe_error(other.error());
    CancellationToken token;
    std::vector<ImportItem> heard;
    Result<ImportSummary> summary = import_folder(
        catalog_, card_, Options().matched(), token,
        [&](const ImportProgress& progress) {
            // Progress comes at the start of a file's turn, so a stop at position 3 still keeps
            // photo 3 from being recorded. Photo 2 is in an open batch by then and must be
            // committed, not thrown away.
            if (progress.position == 3) token.request_stop();
        },
        [&](const ImportItem& item) {
            if (item.outcome == ImportOutcome::imported) {
                EXPECT_TRUE(readable_elsewhere(*other, item)) << item.path;
            }
            heard.push_back(item);
        });
    ASSERT_TRUE(summary.ok()) << describe_error(summary.error());
    EXPECT_TRUE(summary->cancelled);
    EXPECT_EQ(summary->imported, 2U);
    ASSERT_EQ(heard.size(), 5U);
    for (std::size_t i = 0; i < heard.size(); ++i) {
        // All five files are heard of: the first two as imported, the other three as cancelled.
        // The row counts below must agree with the two that were reported.
        EXPECT_EQ(heard[i].outcome, i < 2 ? ImportOutcome::imported : ImportOutcome::cancelled)
            << i;
    }
    EXPECT_EQ(photos(), 2);
    EXPECT_EQ(count("SELECT count(*) FROM files"), 2);
    expect_whole_photos();
}

TEST_F(ImportFolder, AWriterWaitingAtTheGateGoesBeforeTheBatchGoesOn) {
    for (int i = 1; i <= 5; ++i) {
        jpeg(card_ / ("IMG_" + std::to_string(i) + ".JPG"), static_cast<std::uint8_t>(i),
             std::nullopt);
    }
    Result<Catalog> other = catalog_.reopen();
    ASSERT_TRUE(other.ok()) << describe_error(other.error());
    // Declared outside the callback, because the future of std::async waits in its destructor: a
    // local one would block the callback while the import's batch still holds the writer back.
    std::future<Status> writer;
    Result<ImportSummary> summary = import_folder(
        catalog_, card_, Options().matched(), {},
        [&](const ImportProgress& progress) {
            if (progress.position == 2) {
                // The first photo's batch is open: the writer queues behind it.
                writer = std::async(std::launch::async, [&]() -> Status {
                    return other->connection().run(
                        "INSERT INTO settings (name, value) VALUES ('test', 'written')", {});
                });
                // The callback waits until the writer has really queued, since otherwise the
                // import could go on before the other thread asks for its turn. The deadline ends
                // the loop if that never happens, so the test fails instead of hanging.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
                while (catalog_.connection().write_gate()->queue_length() < 2 &&
                       std::chrono::steady_clock::now() < deadline) {
                    std::this_thread::yield();
                }
            }
            if (progress.position == 4) {
                // The batch committed before the third photo, which then
                // queued behind the writer: the writer ends while the import
                // waits here. A writer still queued behind the import's batch
                // could not end until this callback returned.
                EXPECT_EQ(writer.wait_for(std::chrono::seconds(20)), std::future_status::ready);
            }
        },
        {});
    ASSERT_TRUE(summary.ok()) << describe_error(summary.error());
    EXPECT_EQ(summary->imported, 5U);
    const Status written = writer.get();
    EXPECT_TRUE(written.ok()) << describe_error(written.error());
}

TEST_F(ImportFolder, AFileChangedAfterItWasReadAheadIsRecordedAsItIsAtItsTurn) {
    for (int i = 1; i <= 4; ++i) {
        jpeg(card_ / ("IMG_" + std::to_string(i) + ".JPG"), static_cast<std::uint8_t>(i),
             std::nullopt);
    }
    const fs::path changed = card_ / "IMG_3.JPG";
    const auto change = [&](const ImportProgress& progress) {
        // The files after the first are read ahead by now, or being read.
        if (progress.position == 2) jpeg(changed, 99, std::nullopt);
    };
    Result<ImportSummary> summary =
        import_folder(catalog_, card_, Options().matched(), {}, change, {});
    ASSERT_TRUE(summary.ok()) << describe_error(summary.error());
    EXPECT_EQ(summary->imported, 4U);
    Result<detail::ImportCandidate> candidate = detail::candidate_of(changed);
    ASSERT_TRUE(candidate.ok());
    // The hash is worked out afresh from the file as it now is. Had the import recorded the
    // content it read ahead, the search for this hash would find no row.
    Result<detail::PreparedPhoto> now = detail::prepare_photo(*candidate);
    ASSERT_TRUE(now.ok());
    Result<std::vector<FileRecord>> found = files_with_content(catalog_, now->content_hash);
    ASSERT_TRUE(found.ok()) << describe_error(found.error());
    ASSERT_EQ(found->size(), 1U);
    EXPECT_EQ(found->front().path, changed);
}

TEST_F(ImportFolder, AFileChangedAfterItWasCopiedAheadIsCopiedAsItIsAtItsTurn) {
    for (int i = 1; i <= 4; ++i) {
        jpeg(card_ / ("IMG_" + std::to_string(i) + ".JPG"), static_cast<std::uint8_t>(i),
             k_noon_may_first);
    }
    const fs::path changed = card_ / "IMG_3.JPG";
    const auto change = [&](const ImportProgress& progress) {
        // The files after the first are read and copied ahead by now, or
        // being so.
        if (progress.position == 2) jpeg(changed, 99, k_noon_may_first);
    };
    const fs::path photos_folder = top_ / "Photos";
    Result<ImportSummary> summary = import_folder(
        catalog_, card_, Options().matched().copied(photos_folder, ""), {}, change, {});
    ASSERT_TRUE(summary.ok()) << describe_error(summary.error());
    EXPECT_EQ(summary->imported, 4U);
    // The copy must hold the new bytes of shade 99. One made ahead from the old content must have
    // been replaced and not merely named.
    EXPECT_EQ(bytes_of(photos_folder / "IMG_3.JPG"), bytes_of(changed));
    expect_recorded_copies_whole();
    // Copies made ahead and not used left nothing.
    EXPECT_EQ(std::distance(fs::directory_iterator(photos_folder), fs::directory_iterator()), 4);
}

TEST_F(ImportFolder, ADuplicateLeavesNoCopyBehind) {
    jpeg(card_ / "IMG_1.JPG", 1, k_noon_may_first);
    // The second file has the same bytes as the first, so with matching on it is a duplicate. Any
    // copy made of it before that was known has to disappear.
    fs::copy_file(card_ / "IMG_1.JPG", card_ / "IMG_2.JPG");
    jpeg(card_ / "IMG_3.JPG", 3, k_noon_may_first);
    const fs::path photos_folder = top_ / "Photos";
    const ImportSummary summary = imported(card_, Options().matched().copied(photos_folder, ""));
    EXPECT_EQ(summary.imported, 2U);
    EXPECT_EQ(summary.duplicates, 1U);
    EXPECT_EQ(names_in(photos_folder), (std::set<fs::path>{"IMG_1.JPG", "IMG_3.JPG"}));
    expect_recorded_copies_whole();
}

TEST_F(ImportFolder, ACancelledImportLeavesNoCopyOfThePhotosItDidNotRecord) {
    twelve_jpegs_of_may_first();
    const fs::path photos_folder = top_ / "Photos";
    CancellationToken token;
    const auto cancel = [&](const ImportProgress& progress) {
        // The files after the first are read and copied ahead by now, or
        // being so.
        if (progress.position == 3) token.request_stop();
    };
    Result<ImportSummary> summary = import_folder(
        catalog_, card_, Options().matched().copied(photos_folder, ""), token, cancel, {});
    ASSERT_TRUE(summary.ok()) << describe_error(summary.error());
    EXPECT_TRUE(summary->cancelled);
    // The stop at position 3 leaves photos 1 and 2. The ten files after them may have been copied
    // ahead, and the exact set of names shows that none of those copies stayed, under a final name
    // or any other.
    EXPECT_EQ(summary->imported, 2U);
    EXPECT_EQ(names_in(photos_folder), (std::set<fs::path>{"IMG_01.JPG", "IMG_02.JPG"}));
    expect_recorded_copies_whole();
}

TEST_F(ImportFolder, ANameTakenAfterItsFileWasCopiedAheadIsPassedOverAndNothingIsRecordedAtIt) {
    twelve_jpegs_of_may_first();
    const fs::path photos_folder = top_ / "Photos";
    const fs::path taken = photos_folder / "IMG_09.JPG";
    // Taken once the files up to IMG_09 are read and copied ahead.
    const auto take = [&](const ImportProgress& progress) {
        if (progress.position == 2) write_text(taken, "theirs");
    };
    // The destination is there before the import starts, so copying ahead can begin and the name
    // is taken while a copy of IMG_09 is waiting for it.
    fs::create_directories(photos_folder);
    Result<ImportSummary> summary =
        import_folder(catalog_, card_, Options().matched().copied(photos_folder, ""), {}, take, {});
    ASSERT_TRUE(summary.ok()) << describe_error(summary.error());
    EXPECT_EQ(summary->imported, 12U);
    // The ninth item is IMG_09. The waiting copy may not overwrite the other file, so it gets the
    // next free name. The other file keeps its content, and no row points to it.
    EXPECT_EQ(summary->items[8].copy_path, photos_folder / "IMG_09-2.JPG");
    EXPECT_EQ(bytes_of(photos_folder / "IMG_09-2.JPG"), bytes_of(card_ / "IMG_09.JPG"));
    EXPECT_EQ(bytes_of(taken), "theirs");
    EXPECT_EQ(photos(), 12);
    const std::vector<fs::path> recorded = recorded_paths();
    EXPECT_EQ(std::count(recorded.begin(), recorded.end(), taken), 0);
    EXPECT_EQ(std::count(recorded.begin(), recorded.end(), photos_folder / "IMG_09-2.JPG"), 1);
    expect_whole_photos();
}

TEST_F(ImportFolder, ACopyMadeAheadThatCannotBeNamedFailsItsPhotoAloneAndRecordsNothingOfIt) {
    constexpr std::int64_t k_day = 24 * 3600;
    // IMG_1 is a batch of its own; the others share the next one.
    jpeg(card_ / "IMG_1.JPG", 1, k_noon_may_first + k_day);
    // IMG_1 and IMG_3 belong to 2 May, IMG_2 and IMG_4 to 1 May. Breaking the folder of 2 May
    // therefore hits IMG_3 in the shared batch and leaves its neighbours a working folder.
    jpeg(card_ / "IMG_2.JPG", 2, k_noon_may_first);
    jpeg(card_ / "IMG_3.JPG", 3, k_noon_may_first + k_day);
    jpeg(card_ / "IMG_4.JPG", 4, k_noon_may_first);
    const PinnedTimeZone zone("UTC0");
    const fs::path photos_folder = top_ / "Photos";
    const fs::path second_day = photos_folder / "2024-05-02";
    // There before the import, so that every file is copied ahead.
    fs::create_directories(second_day);
    fs::create_directories(photos_folder / "2024-05-01");
    const auto block = [&](const ImportProgress& progress) {
        // At the third turn IMG_3's copy has been made ahead, and its folder is then replaced by a
        // file. This also deletes the finished copy of IMG_1, so the end of the test compares
        // bytes for IMG_2 and IMG_4 only and does not call expect_recorded_copies_whole.
        if (progress.position != 3) return;
        fs::remove_all(second_day);
        write_text(second_day, "a file where the folder was");
    };
    Result<ImportSummary> summary = import_folder(
        catalog_, card_, Options().matched().copied(photos_folder, "{date}"), {}, block, {});
    ASSERT_TRUE(summary.ok()) << describe_error(summary.error());
    EXPECT_EQ(summary->imported, 3U);
    EXPECT_EQ(summary->failed, 1U);
    ASSERT_EQ(summary->items.size(), 4U);
    EXPECT_EQ(summary->items[2].path, card_ / "IMG_3.JPG");
    EXPECT_EQ(summary->items[2].outcome, ImportOutcome::failed);
    ASSERT_TRUE(summary->items[2].error.has_value());
    EXPECT_EQ(summary->items[2].error->code(), ErrorCode::file_write_failed);
    EXPECT_EQ(photos(), 3);
    const std::vector<fs::path> recorded = recorded_paths();
    EXPECT_EQ(std::count_if(recorded.begin(), recorded.end(),
                            [](const fs::path& path) { return path.filename() == "IMG_3.JPG"; }),
              0);
    for (const char* name : {"IMG_2.JPG", "IMG_4.JPG"}) {
        EXPECT_EQ(bytes_of(photos_folder / "2024-05-01" / name), bytes_of(card_ / name)) << name;
    }
    expect_whole_photos();
}

void ImportFolder::kill_an_import(const std::optional<fs::path>& destination) {
    constexpr int k_files = 260;
    constexpr int k_stop_at = 230;  // inside the third batch
    // Starting at 1000 gives each name four digits, so name order is number order. The shade wraps
    // at 256, so files 256 to 259 repeat shades 0 to 3, but each file is taken a second later than
    // the one before, which still sets their contents apart.
    for (int i = 0; i < k_files; ++i) {
        jpeg(card_ / ("IMG_" + std::to_string(1000 + i) + ".JPG"), static_cast<std::uint8_t>(i),
             k_noon_may_first + i);
    }
    // The path is read before the catalog is moved from. The block below then closes the catalog,
    // so the second process has the package to itself until it is killed.
    const fs::path package = catalog_.package_path();
    { const Catalog closed = std::move(catalog_); }
    std::vector<std::int64_t> reported;
    {
        std::vector<std::string> arguments{"import-until", package.string(), card_.string(),
                                           std::to_string(k_stop_at)};
        if (destination) arguments.push_back(destination->string());
        testing::HelperProcess helper(arguments);
        ASSERT_TRUE(helper.running());
        for (;;) {
            const std::string line = helper.read_line();
            // An empty line means the helper has stopped talking before reaching the stop file;
            // failing here keeps the loop from going on without end.
            ASSERT_FALSE(line.empty());
            // The helper writes "imported " and the version's id, and the nine characters of the
            // word and its space are cut off. For example, "imported 17" gives 17, which is looked
            // up after the catalog is reopened.
            if (line.starts_with("imported ")) reported.push_back(std::stoll(line.substr(9)));
            // The helper names each file by number as it comes to it. Leaving the loop at file 230
            // and killing the process right away catches it with a batch still open.
            if (line == "file " + std::to_string(k_stop_at)) break;
        }
        helper.kill();
    }
    catalog_ = testing::open_catalog(package, false);
    EXPECT_EQ(testing::text_of(connection(), "PRAGMA integrity_check"), "ok");
    EXPECT_GT(reported.size(), 0U);
    // At least one batch must have been reported, or the test would prove nothing, and fewer
    // photos than the stop number, because those of the open batch were not yet committed and so
    // not yet reported.
    EXPECT_LT(reported.size(), static_cast<std::size_t>(k_stop_at));
    // What was reported is there; what was not, the killed batch, is gone whole.
    EXPECT_EQ(photos(), static_cast<std::int64_t>(reported.size()));
    for (const std::int64_t version : reported) {
        EXPECT_TRUE(find_version(catalog_, VersionId(version)).ok()) << version;
    }
    expect_whole_photos();
    expect_recorded_copies_whole();
}

TEST_F(ImportFolder, AKilledImportLeavesEveryReportedPhotoAndOnlyWholeOnes) {
    kill_an_import(std::nullopt);
}

TEST_F(ImportFolder, AKilledImportWithCopiesLeavesEveryReportedPhotoAtAWholeCopy) {
    kill_an_import(top_ / "Photos");
    const std::vector<fs::path> recorded = recorded_paths();
    ASSERT_FALSE(recorded.empty());
    // The 260 capture times run from 10:00:00 to 10:04:19 UTC on 1 May 2024, so all copies belong
    // in the one folder 2024/05.
    for (const fs::path& path : recorded) EXPECT_EQ(path.parent_path(), top_ / "Photos/2024/05");
}

TEST_F(ImportFolder, AnItemIsDeliveredOnlyOnceItsCopyAndItsFoldersAreOnDisk) {
    const std::int64_t shot = dng(card_ / "IMG_1.DNG");
    jpeg(card_ / "IMG_1.JPG", 1, shot);
    for (int i = 2; i <= 5; ++i) {
        jpeg(card_ / ("IMG_" + std::to_string(i) + ".JPG"), static_cast<std::uint8_t>(i),
             k_noon_may_first);
    }
    const fs::path photos_folder = top_ / "Photos";
    std::mutex mutex;  // files are synced on threads of their own
    // Files are noted by identity and folders by path. The item callback then looks up the
    // finished copy by its own path and compares identities, whatever name the file was opened
    // under when it was synced.
    std::set<FileIdentity> files;
    std::set<std::string> folders;
    const SyncCalls system = system_sync_calls();
    const SyncCalls noted{
        .file_data =
            [&](int fd) {
                const std::lock_guard lock(mutex);
                files.insert(identity_of(fd));
                // The real call still follows, so the import behaves as usual and the test only
                // takes notes.
                return system.file_data(fd);
            },
        .folder =
            [&](int fd) {
                const std::lock_guard lock(mutex);
                folders.insert(path_of(fd));
                return system.folder(fd);
            },
    };
    std::size_t heard = 0;
    Result<ImportSummary> summary = detail::import_folder_syncing(
        catalog_, card_, Options().paired().copied(photos_folder, "{year}/{month}"), {}, {},
        [&](const ImportItem& item) {
            ++heard;
            const std::lock_guard lock(mutex);
            EXPECT_TRUE(files.contains(identity_of(item.copy_path))) << item.copy_path;
            // The walk goes from the copy's folder up to top_, which is left out. For
            // Photos/2024/05 it checks 05, 2024 and Photos, since a new folder can be lost in a
            // power cut if the folder that lists it has not reached the disk.
            for (fs::path folder = item.copy_path.parent_path(); folder != top_;
                 folder = folder.parent_path()) {
                EXPECT_TRUE(folders.contains(folder.string())) << folder;
            }
        },
        noted);
    ASSERT_TRUE(summary.ok()) << describe_error(summary.error());
    EXPECT_EQ(summary->imported, 5U);
    // Five photos and one companion: the companion's copy has to be on disk before its item is
    // delivered as well.
    EXPECT_EQ(heard, 6U);
    for (const ImportItem& item : summary->items) {
        EXPECT_EQ(bytes_of(item.copy_path), bytes_of(item.path)) << item.path;
    }
    expect_recorded_copies_whole();
}

TEST_F(ImportFolder, ABatchWhoseCopiesCannotReachTheDiskFailsAndLeavesNoRowAtThem) {
    // The first photo is a batch of its own; the next three share one.
    for (int i = 1; i <= 4; ++i) {
        jpeg(card_ / ("IMG_" + std::to_string(i) + ".JPG"), static_cast<std::uint8_t>(i),
             k_noon_may_first);
    }
    const SyncCalls system = system_sync_calls();
    const fs::path photos_folder = top_ / "Photos";
    const SyncCalls failing{
        .file_data =
            [&](int fd) {
                // Named by now: a file is synced once it is in place.
                return identity_of(fd) == identity_of(photos_folder / "IMG_3.JPG")
                           ? EIO
                           : system.file_data(fd);
            },
        .folder = system.folder,
    };
    Result<ImportSummary> summary = detail::import_folder_syncing(
        catalog_, card_, Options().copied(photos_folder, ""), {}, {}, {}, failing);
    ASSERT_TRUE(summary.ok()) << describe_error(summary.error());
    EXPECT_EQ(summary->imported, 1U);
    // One copy fails to sync, but the photos of a batch are committed together, so IMG_2 and IMG_4
    // fail with it. All three errors name IMG_3.JPG, the copy that caused them. IMG_1 was
    // committed in its own batch before and stays.
    EXPECT_EQ(summary->failed, 3U);
    ASSERT_EQ(summary->items.size(), 4U);
    for (std::size_t i = 1; i < 4; ++i) {
        const ImportItem& item = summary->items[i];
        EXPECT_EQ(item.outcome, ImportOutcome::failed) << i;
        ASSERT_TRUE(item.error.has_value()) << i;
        EXPECT_EQ(item.error->code(), ErrorCode::file_write_failed) << i;
        EXPECT_EQ(import_detail(*item.error, "path"), (photos_folder / "IMG_3.JPG").string()) << i;
        // The copies of the failed batch are removed as well, including the two that could be
        // synced, so no file is left in the destination without a row.
        EXPECT_FALSE(fs::exists(photos_folder / item.path.filename())) << i;
    }
    EXPECT_EQ(photos(), 1);
    EXPECT_EQ(recorded_paths(), (std::vector<fs::path>{photos_folder / "IMG_1.JPG"}));
    expect_recorded_copies_whole();
    expect_whole_photos();

    // Nothing of the failed batch is in the way of importing them again.
    const ImportSummary again = imported(card_, Options().copied(photos_folder, ""));
    // The three failed photos go in under their first names. A leftover copy could have forced a
    // name such as IMG_2-2.JPG, and the check below would then find no source of that name in the
    // card. IMG_1 is the one duplicate.
    EXPECT_EQ(again.imported, 3U);
    EXPECT_EQ(again.duplicates, 1U);
    expect_recorded_copies_whole();
}

}  // namespace
}  // namespace palomir::catalog
