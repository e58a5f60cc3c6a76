// File checks: the four statuses against real files, volumes that go and come
// back, the volume look-up of a run, and single-file checks.

#include "palomir/catalog/file_checks.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "death_pattern.hpp"
#include "disk_photos_fixture.hpp"
#include "palomir/catalog/roots.hpp"
#include "resource_fixture.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace palomir::catalog {
namespace {

using testing::execute;

// A difference of 1 has to count as a change, so the lowest digits must survive both the file
// system and the catalog.
constexpr std::int64_t k_recorded_time = 1'700'000'000'123'456'789;

// Works on real files whose size and modification time are known exactly, so a test can alter a
// file and later put it back in a state the catalog takes for the same.
class FileChecks : public testing::DiskPhotosTest {
  protected:
    // Reports are appended to seen, so a caller that reuses the vector for another run clears it
    // first. With a null pointer the reports are dropped.
    Result<FileCheckSummary> check_all(std::vector<FileCheck>* seen = nullptr) {
        return check_all_files(catalog_, CancellationToken(), [seen](const FileCheck& check) {
            if (seen != nullptr) seen->push_back(check);
        });
    }

    // A file of the root with a modification time of its own, catalogued.
    std::int64_t catalogued_at_known_time(const Root& root, const fs::path& path) {
        // The time is set after the write, which would otherwise stamp the present over it, and
        // before the file is catalogued, so that the catalog records it.
        write(path, "pixels");
        set_modification_time(path, k_recorded_time);
        return catalogued_written(root, path);
    }

    // Gives 0 after a recorded failure, since ASSERT_ cannot be used in a function that returns a
    // value.
    std::int64_t catalogued_written(const Root& root, const fs::path& path) {
        NewPhoto photo;
        photo.file = on_disk(path);
        photo.document = document_;
        Result<AddedPhoto> added = add_photo(catalog_, root.id, photo);
        if (!added.ok()) ADD_FAILURE() << describe_error(added.error());
        return added.ok() ? added->primary_file.value() : 0;
    }

    // Builds a check by hand, so that set_file_status can be tested without a file being examined.
    static FileCheck check_of(std::int64_t file_id, FileStatus before, FileStatus after) {
        FileCheck check;
        check.file_id = file_id;
        check.previous_status = before;
        check.status = after;
        return check;
    }

    // The file put back as it was catalogued.
    static void restore(const fs::path& path) {
        // Six bytes and the recorded time, the two things a check compares. The write also brings
        // back a file that was removed.
        write(path, "pixels");
        set_modification_time(path, k_recorded_time);
    }
};

TEST_F(FileChecks, ComparesSizeAndModificationTime) {
    struct Case {
        std::string name;
        std::function<void(const fs::path&)> change;
        FileStatus status;
    };
    const Case cases[] = {
        {"unchanged.jpg", [](const fs::path&) {}, FileStatus::online},
        {"longer.jpg", [](const fs::path& p) { write(p, "pixels and more"); }, FileStatus::changed},
        {"touched.jpg", [](const fs::path& p) { set_modification_time(p, k_recorded_time + 1); },
         FileStatus::changed},
        {"same size.jpg",
         [](const fs::path& p) {
             // Other content in the same six bytes with the same time still counts as online,
             // which shows that a check does not read the content.
             write(p, "PIXELS");
             set_modification_time(p, k_recorded_time);
         },
         FileStatus::online},
        {"removed.jpg", [](const fs::path& p) { fs::remove(p); }, FileStatus::missing},
    };
    // Points into the cases array, which outlives the map. Ids tie a report to its case, so the
    // order of the reports does not matter.
    std::map<std::int64_t, const Case*> by_id;
    for (const Case& c : cases) {
        by_id[catalogued_at_known_time(root_, root_.path / c.name)] = &c;
    }
    // Changes begin after the last file is catalogued, so all of them start out as online.
    for (const Case& c : cases) c.change(root_.path / c.name);

    std::vector<FileCheck> seen;
    Result<FileCheckSummary> summary = check_all(&seen);
    ASSERT_TRUE(summary.ok()) << describe_error(summary.error());
    // "unchanged.jpg" and "same size.jpg" make the 2 online, "longer.jpg" and "touched.jpg" the 2
    // changed and "removed.jpg" the 1 missing. The 3 updated are those that left online.
    EXPECT_EQ(*summary, (FileCheckSummary{.online = 2, .missing = 1, .changed = 2, .updated = 3}));
    ASSERT_EQ(seen.size(), std::size(cases));
    for (const FileCheck& check : seen) {
        const Case& c = *by_id.at(check.file_id);
        EXPECT_EQ(check.path, root_.path / c.name);
        EXPECT_EQ(check.previous_status, FileStatus::online) << c.name;
        EXPECT_EQ(check.status, c.status) << c.name;
        EXPECT_FALSE(check.error) << c.name;
        EXPECT_FALSE(check.companion);
        EXPECT_EQ(status_of(check.file_id), detail::status_name(c.status)) << c.name;
    }

    // Put back as they were, the changed and missing files are online again.
    for (const Case& c : cases) restore(root_.path / c.name);
    seen.clear();
    summary = check_all(&seen);
    ASSERT_TRUE(summary.ok());
    // Five files are online but 3 updated: the two that stayed online in the first run had nothing
    // to write.
    EXPECT_EQ(*summary, (FileCheckSummary{.online = 5, .updated = 3}));
    for (const FileCheck& check : seen) {
        // What the first run recorded is what the second one starts from.
        EXPECT_EQ(check.previous_status, by_id.at(check.file_id)->status);
        EXPECT_EQ(status_of(check.file_id), "online");
    }
}

TEST_F(FileChecks, FilesOfAVolumeThatIsGoneAreOfflineUntilItComesBack) {
    struct Case {
        std::string name;
        std::function<Root()> make_root;
        // Taking the files away as well matters for the second half of the test, where the file
        // that is not restored has to be found missing.
        std::function<void()> take_away;  // also takes the files away
        std::function<void()> bring_back;
    };
    const Case cases[] = {
        {"a volume known by its mount path",
         [&] {
             mount(testing::k_memory, top_ / "Memory");
             return added(folder("Memory/Photos"), RootAdditions::none);
         },
         [&] { fs::remove_all(top_ / "Memory"); }, [] {}},
        {"the library folder",
         [&] {
             EXPECT_TRUE(place_library_folder(catalog_, folder("Library")).ok());
             return added(folder("Library/2026"), RootAdditions::none);
         },
         [&] { fs::remove_all(top_ / "Library"); }, [] {}},
        {"a volume known by its UUID",
         [&] {
             mount(testing::k_card, top_ / "Card");
             return added(folder("Card/DCIM"), RootAdditions::none);
         },
         [&] {
             // The folder Card itself stays on disk, so offline has to come from the mount table.
             // In the two cases above, the folder that stands for the volume disappears instead.
             unmount(testing::k_card);
             fs::remove_all(top_ / "Card/DCIM");
         },
         [&] { mount(testing::k_card, top_ / "Card"); }},
    };
    // Roots of earlier cases stay in the catalog, so the test checks single files by id rather
    // than running over everything.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Root root = c.make_root();
        const fs::path kept = root.path / "IMG_1.JPG";
        const fs::path lost = root.path / "IMG_2.JPG";
        const std::int64_t kept_id = catalogued_at_known_time(root, kept);
        const std::int64_t lost_id = catalogued_at_known_time(root, lost);

        c.take_away();
        Result<FileCheck> check = check_file(catalog_, kept_id);
        ASSERT_TRUE(check.ok()) << describe_error(check.error());
        EXPECT_EQ(check->status, FileStatus::offline);
        // A volume that is away is an ordinary answer, not a failed check.
        EXPECT_FALSE(check->error);
        EXPECT_EQ(status_of(kept_id), "offline");

        // Mounted again: what is there is online, what is not is missing.
        c.bring_back();
        // In the first two cases bring_back does nothing and the whole folder tree is gone, so
        // writing this file is what makes the volume's folder exist again.
        restore(kept);
        check = check_file(catalog_, kept_id);
        ASSERT_TRUE(check.ok());
        EXPECT_EQ(check->previous_status, FileStatus::offline);
        EXPECT_EQ(check->status, FileStatus::online);
        check = check_file(catalog_, lost_id);
        ASSERT_TRUE(check.ok());
        // The same volume is back but this file was not restored, so it goes from offline to
        // missing.
        EXPECT_EQ(check->status, FileStatus::missing);
        EXPECT_EQ(status_of(lost_id), "missing");
    }
}

TEST_F(FileChecks, APathThatNowHoldsAFolderKeepsItsStatusAndReportsTheError) {
    const fs::path path = root_.path / "IMG_1.JPG";
    const std::int64_t id = catalogued_at_known_time(root_, path);
    fs::remove(path);
    // The path still exists but cannot be compared as a file, so it is neither missing nor
    // changed.
    fs::create_directory(path);

    std::vector<FileCheck> seen;
    Result<FileCheckSummary> summary = check_all(&seen);
    ASSERT_TRUE(summary.ok());
    // The failed check counts under failed alone: it adds nothing to online, although that is the
    // status kept, and nothing to updated.
    EXPECT_EQ(*summary, (FileCheckSummary{.failed = 1}));
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].status, FileStatus::online);
    ASSERT_TRUE(seen[0].error);
    EXPECT_EQ(seen[0].error->code(), ErrorCode::file_read_failed);
    EXPECT_EQ(testing::detail_text(*seen[0].error, "reason"), "not a regular file");
    EXPECT_EQ(status_of(id), "online");
}

TEST_F(FileChecks, AskForAVolumeOncePerFolderAndKeepItsFirstAnswer) {
    mount(testing::k_card, top_ / "Card");
    const Root card = added(folder("Card"), RootAdditions::none);
    for (const char* name : {"A/1.jpg", "A/2.jpg", "B/3.jpg"}) {
        catalogued_at_known_time(card, card.path / name);
        // With the files gone, the status tells what the volume look-up answered: missing if the
        // volume was found, offline if it was not.
        fs::remove(card.path / name);
    }
    // The condition "1" holds for every row, and ordering by id gives the records in the order
    // they were catalogued.
    Result<std::vector<FileRecord>> records = detail::files_where(catalog_, "1", "files.id", {});
    ASSERT_TRUE(records.ok());
    ASSERT_EQ(records->size(), 3u);
    // These refer into the vector, which must stay unchanged while they are used.
    const FileRecord& a1 = (*records)[0];
    const FileRecord& a2 = (*records)[1];
    const FileRecord& b3 = (*records)[2];

    // Once a folder's volume is known, a table that cannot be read is not
    // asked again for that folder, but it is for the next folder.
    {
        detail::VolumeCache volumes(catalog_);
        // Puts the answer for folder A into the cache while the mount table can still be read.
        EXPECT_EQ(detail::check_file_record(a1, volumes).status, FileStatus::missing);
        break_mount_table();
        const FileCheck second = detail::check_file_record(a2, volumes);
        EXPECT_EQ(second.status, FileStatus::missing);
        EXPECT_FALSE(second.error);
        const FileCheck other_folder = detail::check_file_record(b3, volumes);
        // Without a volume answer the check cannot decide, so it keeps the recorded status and
        // carries the error beside it.
        EXPECT_EQ(other_folder.status, FileStatus::online);  // as recorded
        ASSERT_TRUE(other_folder.error);
        EXPECT_EQ(other_folder.error->code(), ErrorCode::file_read_failed)
            << describe_error(*other_folder.error);
    }
    // The second folder of a volume takes the answer the run found first for
    // the volume, even when the volume went in between.
    mount(testing::k_card, top_ / "Card");
    {
        detail::VolumeCache volumes(catalog_);
        EXPECT_EQ(detail::check_file_record(a1, volumes).status, FileStatus::missing);
        unmount(testing::k_card);
        // Folder B is new to this cache and the card is already unmounted, yet the result is
        // missing rather than offline: the answer found through folder A is reused.
        EXPECT_EQ(detail::check_file_record(b3, volumes).status, FileStatus::missing);
    }
    // A new run asks again.
    detail::VolumeCache volumes(catalog_);
    // A fresh cache holds no answers, so the unmounted card is noticed now. The record still says
    // online, as these checks do not write to the catalog.
    EXPECT_EQ(detail::check_file_record(b3, volumes).status, FileStatus::offline);
}

TEST_F(FileChecks, CheckingOneFileRecordsItsStatusAndUnknownIdsAreNotFound) {
    const fs::path path = root_.path / "IMG_1.JPG";
    const std::int64_t id = catalogued_at_known_time(root_, path);
    fs::remove(path);
    Result<FileCheck> check = check_file(catalog_, id);
    ASSERT_TRUE(check.ok());
    EXPECT_EQ(check->file_id, id);
    EXPECT_EQ(check->path, path);
    EXPECT_EQ(check->status, FileStatus::missing);
    EXPECT_EQ(status_of(id), "missing");

    // Puts the row back to online, so that a status written by mistake for the unknown id would
    // show in the last expectation.
    execute(connection(), "UPDATE files SET status = 'online'");
    Result<FileCheck> unknown = check_file(catalog_, id + 100);
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().code(), ErrorCode::not_found);
    EXPECT_EQ(unknown.error().message(), "the catalog has no such entry");
    EXPECT_EQ(testing::detail_text(unknown.error(), "entity"), "file");
    EXPECT_EQ(status_of(id), "online");
}

TEST_F(FileChecks, CompanionsAreCheckedAndReportedAsSuch) {
    write(root_.path / "IMG_1.CR2");
    write(root_.path / "IMG_1.JPG");
    NewPhoto photo;
    photo.file = on_disk(root_.path / "IMG_1.CR2");
    photo.companions.push_back(on_disk(root_.path / "IMG_1.JPG"));
    photo.document = document_;
    ASSERT_TRUE(add_photo(catalog_, root_.id, photo).ok());
    // Removes the companion alone, so the two files of one photo end with different statuses.
    fs::remove(root_.path / "IMG_1.JPG");

    std::vector<FileCheck> seen;
    ASSERT_TRUE(check_all(&seen).ok());
    // The primary file is reported before its companion, and the expectations below rely on that
    // order.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_FALSE(seen[0].companion);
    EXPECT_EQ(seen[0].status, FileStatus::online);
    EXPECT_TRUE(seen[1].companion);
    EXPECT_EQ(seen[1].status, FileStatus::missing);
    EXPECT_EQ(seen[0].asset_id, seen[1].asset_id);
}

TEST_F(FileChecks, SettingNoChangedStatusWritesNothing) {
    const std::int64_t id = catalogued_at_known_time(root_, root_.path / "IMG_1.JPG");
    // A catalog that cannot be written still takes checks that change nothing.
    execute(connection(),
            "CREATE TRIGGER no_updates BEFORE UPDATE ON files BEGIN"
            " SELECT RAISE(ABORT, 'refused'); END");
    // Before and after are equal, so no UPDATE may be issued; the trigger would abort one and the
    // call would fail.
    const FileCheck same = check_of(id, FileStatus::online, FileStatus::online);
    EXPECT_TRUE(detail::set_file_status(catalog_, std::span(&same, 1)).ok());

    // A refused write rolls every status of the call back.
    execute(connection(), "DROP TRIGGER no_updates");
    const std::int64_t other = catalogued_at_known_time(root_, root_.path / "IMG_2.JPG");
    execute(connection(),
            "CREATE TRIGGER no_offline BEFORE UPDATE ON files"
            " WHEN new.status = 'offline' BEGIN SELECT RAISE(ABORT, 'refused'); END");
    // The trigger accepts the first status and refuses the second, so the call fails with one row
    // already written.
    const FileCheck checks[] = {check_of(id, FileStatus::online, FileStatus::missing),
                                check_of(other, FileStatus::online, FileStatus::offline)};
    const Status written = detail::set_file_status(catalog_, checks);
    ASSERT_FALSE(written.ok());
    EXPECT_EQ(written.error().message(), "the catalog database reported an error");
    // Would read missing if the rows were written one by one without a common transaction.
    EXPECT_EQ(status_of(id), "online");
    EXPECT_EQ(status_of(other), "online");
}

using FileChecksDeathTest = FileChecks;

TEST_F(FileChecksDeathTest, ARelativePathIsAProgrammingError) {
    // The statement runs in a child process that is expected to abort, so the catalog of this
    // process is untouched. The pattern matches both the condition and its explanation.
    EXPECT_DEATH((void)check_files_at(catalog_, "Photos", CancellationToken(), {}),
                 palomir::testing::contract_report(
                     "path.is_absolute()", "the files to check are named by an absolute path"));
}

TEST(SqliteTextLength, CountsCharactersAsTheDatabaseDoes) {
    // The expected lengths are characters, not bytes: "2026/Été/" takes 11 bytes and counts 9.
    // Malformed text has to agree too, so the table includes stray continuation bytes and a lead
    // byte with nothing after it.
    const std::pair<std::string_view, std::int64_t> cases[] = {
        {"", 0},
        {"2026/Trip/", 10},
        {"2026/\xC3\x89t\xC3\xA9/", 9},    // "2026/Été/"
        {"\xE6\x97\xA5\xE6\x9C\xAC/", 3},  // two CJK characters
        {"\xF0\x9F\x93\xB7/", 2},          // a camera emoji
        {"\x80\xBF/", 3},                  // lone continuation bytes
        {"\xC3\xA9\xA9\xA9/", 2},          // a lead byte takes every continuation
        {"\xC3", 1},                       // cut short at the end
    };
    // Declared before the catalog and so destroyed after it, which closes the database before its
    // folder goes.
    palomir::testing::TempDir dir;
    Catalog catalog = testing::open_catalog(dir.path() / "Catalog.palomir", true);
    for (const auto& [text, length] : cases) {
        EXPECT_EQ(detail::sqlite_text_length(text), length) << text;
        // Asks SQLite for the same text, bound as a parameter so that malformed bytes reach it as
        // they are. The table is thereby checked against the database as well as against
        // sqlite_text_length.
        Result<std::int64_t> counted =
            catalog.connection().single_integer("SELECT length(?)", {detail::text_parameter(text)});
        ASSERT_TRUE(counted.ok());
        EXPECT_EQ(*counted, length) << text;
    }
}

}  // namespace
}  // namespace palomir::catalog
