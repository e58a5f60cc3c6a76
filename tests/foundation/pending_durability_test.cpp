/*
 * Checks that PendingDurability gives files their final names at once, and that make_durable later
 * syncs each of them and the folders that hold them. Each test passes in the calls of a SyncLog,
 * which notes what is synced and can fail for one chosen path, so failures are produced without a
 * faulty disk. The fixture supplies a temporary folder and the log. The log is a member and the
 * PendingDurability a local of the test body, so the log outlives the calls that point back to it.
 */
#include "palomir/foundation/pending_durability.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "synced_files.hpp"
#include "temp_dir.hpp"

namespace palomir {
namespace {

namespace fs = std::filesystem;
using testing::FileIdentity;
using testing::identity_of;
using testing::path_of;
using testing::read_text_file;
using testing::TempDir;
using testing::write_text_file;

// Sync calls that note what they were given, in order, and fail for one
// path with `error`; the others reach the system.
struct SyncLog {
    // Guards the lists below, so the calls may come from several threads at once.
    std::mutex mutex;
    std::vector<std::string> files;
    // An unnamed file's descriptor need not report the name it was linked to later, so such files
    // are recognised by identity instead of path.
    std::vector<FileIdentity> file_identities;
    std::vector<std::string> folders;
    // Compared with the whole path that the system reports for a descriptor, so tests build it
    // from root_, where links are already resolved.
    std::string failing;
    int error = EIO;

    // The returned functions hold the address of this log, which must therefore stay in place and
    // outlive whatever they are given to. The system's calls are copied into each function, as the
    // local goes away on return.
    SyncCalls calls() {
        const SyncCalls system = system_sync_calls();
        return SyncCalls{
            .file_data =
                [this, system](int fd) {
                    const std::string path = path_of(fd);
                    {
                        // The lock covers the note alone and not the sync, so one slow sync does
                        // not hold up the others. The note is made before the outcome is known, so
                        // a failing path is listed too.
                        std::lock_guard lock(mutex);
                        files.push_back(path);
                        file_identities.push_back(identity_of(fd));
                    }
                    return path == failing ? error : system.file_data(fd);
                },
            .folder =
                [this, system](int fd) {
                    const std::string path = path_of(fd);
                    {
                        std::lock_guard lock(mutex);
                        folders.push_back(path);
                    }
                    return path == failing ? error : system.folder(fd);
                },
        };
    }
};

class PendingDurabilityTest : public ::testing::Test {
  protected:
    // A temporary file holding `text`, to be moved to `target`.
    fs::path filled(const fs::path& target, const std::string& text) {
        fs::path temporary = temporary_path_beside(target);
        write_text_file(temporary, text);
        return temporary;
    }

    // Has to be declared before root_, whose initialiser looks this folder up in the file system.
    TempDir dir_;
    // As the system names it, links resolved, to compare with what it reports.
    const fs::path root_ = fs::canonical(dir_.path());
    SyncLog log_;
};

TEST_F(PendingDurabilityTest, EveryFileAndEachOfItsFoldersIsSyncedOnceTheFoldersLast) {
    fs::create_directories(root_ / "a");
    fs::create_directories(root_ / "b");
    PendingDurability pending(log_.calls());
    std::vector<std::string> expected_files;
    // The files alternate between two folders, 20 in each, so one folder sync per file would show
    // as 40 entries instead of 2.
    for (int i = 0; i < 40; ++i) {
        const fs::path target = root_ / (i % 2 == 0 ? "a" : "b") / ("f" + std::to_string(i));
        ASSERT_TRUE(
            pending.move_into_place(filled(target, std::to_string(i)), target, ExistingFile::keep)
                .ok());
        // In place at once, before anything reached the disk.
        EXPECT_EQ(read_text_file(target), std::to_string(i));
        expected_files.push_back(target.string());
    }
    EXPECT_FALSE(pending.empty());

    const Status durable = pending.make_durable();
    ASSERT_TRUE(durable.ok()) << describe_error(durable.error());
    EXPECT_TRUE(pending.empty());
    // File syncs may finish noting in any order, so both lists are sorted before they are
    // compared. The folder list is compared as it stands, with a before b.
    std::sort(log_.files.begin(), log_.files.end());
    std::sort(expected_files.begin(), expected_files.end());
    EXPECT_EQ(log_.files, expected_files);
    EXPECT_EQ(log_.folders,
              (std::vector<std::string>{(root_ / "a").string(), (root_ / "b").string()}));

    // Nothing is synced twice.
    ASSERT_TRUE(pending.make_durable().ok());
    // The log was not cleared, so unchanged counts show that the second call synced nothing.
    EXPECT_EQ(log_.files.size(), expected_files.size());
    EXPECT_EQ(log_.folders.size(), 2U);
}

TEST_F(PendingDurabilityTest, AFailedSyncFailsTheBatchAndTheFoldersWaitForTheNext) {
    PendingDurability pending(log_.calls());
    const fs::path bad = root_ / "bad";
    // Set before the first move, since a sync may already be under way once a file has been added.
    log_.failing = bad.string();
    for (const fs::path& target : {root_ / "good", bad}) {
        // Both moves succeed, the bad one too: a sync failure is reported by make_durable, not by
        // the move.
        ASSERT_TRUE(pending.move_into_place(filled(target, "x"), target, ExistingFile::keep).ok());
    }

    const Status durable = pending.make_durable();
    ASSERT_FALSE(durable.ok());
    EXPECT_EQ(durable.error().code(), ErrorCode::file_write_failed);
    // Both at() and std::get throw when the detail is missing or holds another type, which fails
    // the test as well.
    EXPECT_EQ(std::get<std::string>(durable.error().details().at("path")), bad.string());
    EXPECT_EQ(std::get<std::string>(durable.error().details().at("reason")),
              std::system_category().message(EIO));
    // A folder whose files are not on disk is not synced either.
    EXPECT_TRUE(log_.folders.empty());
    // The failure is reported once; what comes after starts clean.
    EXPECT_TRUE(pending.empty());
    // The chosen path would still fail, but the failed batch has been dropped, so there is nothing
    // left to sync.
    EXPECT_TRUE(pending.make_durable().ok());
}

TEST_F(PendingDurabilityTest, AFailedFolderSyncFailsTheBatch) {
    fs::create_directories(root_ / "folder");
    // The file inside has a longer path that does not match, so its own sync goes through and the
    // error must come from the folder.
    log_.failing = (root_ / "folder").string();
    PendingDurability pending(log_.calls());
    const fs::path target = root_ / "folder/file";
    ASSERT_TRUE(pending.move_into_place(filled(target, "x"), target, ExistingFile::keep).ok());
    const Status durable = pending.make_durable();
    ASSERT_FALSE(durable.ok());
    EXPECT_EQ(std::get<std::string>(durable.error().details().at("path")),
              (root_ / "folder").string());
}

TEST_F(PendingDurabilityTest, AMoveNeverReplacesAnExistingFileAndLeavesNothingPending) {
    PendingDurability pending(log_.calls());
    const fs::path target = root_ / "taken";
    write_text_file(target, "theirs");
    // The new content is written under a temporary name, and the refused move also has to remove
    // it, as the check after the move shows.
    const fs::path temporary = filled(target, "ours");
    const Status moved = pending.move_into_place(temporary, target, ExistingFile::keep);
    ASSERT_FALSE(moved.ok());
    EXPECT_EQ(std::get<std::string>(moved.error().details().at("reason")),
              "a file exists at the path");
    EXPECT_EQ(read_text_file(target), "theirs");
    EXPECT_FALSE(fs::exists(temporary));
    EXPECT_TRUE(pending.empty());
}

TEST_F(PendingDurabilityTest, AFileThatCannotBeOpenedFailsTheNextBatch) {
    PendingDurability pending(log_.calls());
    // The file cannot be opened, but that surfaces only as the error of the next make_durable,
    // with the path in its details.
    pending.add_file(root_ / "missing");
    const Status durable = pending.make_durable();
    ASSERT_FALSE(durable.ok());
    EXPECT_EQ(std::get<std::string>(durable.error().details().at("path")),
              (root_ / "missing").string());
}

TEST_F(PendingDurabilityTest, AFileRemovedAfterItWasAddedIsStillSynced) {
    // The caller removes the copies of photos that failed; their syncs, under
    // way or not, must not fail the batch.
    PendingDurability pending(log_.calls());
    const fs::path target = root_ / "removed";
    ASSERT_TRUE(pending.move_into_place(filled(target, "x"), target, ExistingFile::keep).ok());
    // A descriptor opened earlier still reaches the file once its name is gone, whereas opening it
    // by path from here on would fail.
    fs::remove(target);
    EXPECT_TRUE(pending.make_durable().ok());
}

// A new unnamed file in `folder` holding `text`.
OwnedDescriptor unnamed_file_holding(const fs::path& folder, std::string_view text) {
    OwnedDescriptor file(detail::open_unnamed_file(folder, 0644));
    // An ASSERT can be used only in functions that return void, so a failure is noted here and the
    // write is skipped by the check that follows. The caller then receives an invalid descriptor.
    EXPECT_TRUE(file.valid()) << std::strerror(errno);
    if (file.valid()) {
        EXPECT_EQ(::write(file.get(), text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    return file;
}

TEST_F(PendingDurabilityTest, AnUnnamedFileIsNamedAtOnceAndSyncedThroughItsOwnDescriptor) {
    fs::create_directories(root_ / "a");
    PendingDurability pending(log_.calls());
    const fs::path target = root_ / "a/file";
    // The descriptor is handed over with the call and the test keeps none, so the later sync has
    // to use the one that was passed in.
    ASSERT_TRUE(pending.link_into_place(unnamed_file_holding(root_ / "a", "x"), target).ok());
    EXPECT_EQ(read_text_file(target), "x");  // before anything reached the disk
    EXPECT_FALSE(pending.empty());

    ASSERT_TRUE(pending.make_durable().ok());
    // Comparing the identity of the synced file with that of the target shows that the same file
    // was synced, and the single entry shows that it happened once.
    EXPECT_EQ(log_.file_identities, std::vector<FileIdentity>{identity_of(target)});
    EXPECT_EQ(log_.folders, std::vector<std::string>{(root_ / "a").string()});
}

TEST_F(PendingDurabilityTest, AnUnnamedFileIsNeverNamedOverAnythingAndLeavesNothingPending) {
    write_text_file(root_ / "file", "theirs");
    // The link's name is taken although its target does not exist, and a check that follows links
    // would report nothing there. Linking must neither replace the link nor create the file it
    // points to.
    fs::create_symlink(root_ / "nowhere", root_ / "dangling");
    PendingDurability pending(log_.calls());
    for (const char* taken : {"file", "dangling"}) {
        SCOPED_TRACE(taken);
        const Status linked =
            pending.link_into_place(unnamed_file_holding(root_, "ours"), root_ / taken);
        ASSERT_FALSE(linked.ok());
        EXPECT_EQ(std::get<std::string>(linked.error().details().at("reason")),
                  "a file exists at the path");
        // This detail lets a caller tell a taken name from other failures without reading the
        // reason text.
        EXPECT_EQ(linked.error().details().at("exists"), DetailValue(true));
    }
    EXPECT_TRUE(pending.empty());
    EXPECT_EQ(read_text_file(root_ / "file"), "theirs");
    EXPECT_FALSE(fs::exists(root_ / "nowhere"));
    // Two entries, the file and the link, mean that neither refused attempt left another name in
    // the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 2);
}

}  // namespace
}  // namespace palomir
