/*
 * Runs walk_folder and bytes_on_disk over small temporary trees and compares what they visit or
 * add up. A Recorder supplies the visitor and keeps the relative paths, while a second callback
 * decides what a folder that cannot be listed means for the walk. An error from either callback
 * becomes the result of the walk. The permission test does its walk in a child process, because it
 * may have to give up root rights for good.
 */
#include "palomir/foundation/folder_walk.hpp"

#include <grp.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "temp_dir.hpp"

namespace palomir {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_text_file;

using Visitor = std::function<Status(const fs::directory_entry&)>;

// The walk's entries, relative to its folder, in the order visited.
struct Recorder {
    fs::path root;
    std::vector<std::string> visited;

    // The returned callback holds a pointer to this Recorder, so the Recorder must outlive the
    // walk and stay where it is. It returns success for every entry and so does not end a walk
    // early.
    Visitor visitor() {
        return [this](const fs::directory_entry& entry) {
            // Computed from the path text alone, without resolving links: an entry root/sub/link
            // is recorded as "sub/link" and not by its target.
            visited.push_back(entry.path().lexically_relative(root).generic_string());
            return Status();
        };
    }

    // The file system lists the entries of a folder in no fixed order, so tests compare this
    // sorted copy and use `visited` where order matters.
    std::vector<std::string> sorted() const {
        std::vector<std::string> names = visited;
        std::sort(names.begin(), names.end());
        return names;
    }
};

// Handler for walks that should list every folder. It marks the test as failed and also returns an
// error, so that the walk's own status fails too.
Status unexpected_unreadable(const fs::path& folder, std::string_view message) {
    ADD_FAILURE() << "unexpected listing error for " << folder << ": " << message;
    return Error(ErrorCode::internal, "unexpected listing error");
}

// Gives each test a fresh tree with three entries at the top level and six in all, counting the
// two folders. Tests rely on these counts, so a new file here changes their expected lists.
class FolderWalk : public ::testing::Test {
  protected:
    // root/a.txt, root/sub/b.txt, root/sub/deeper/c.txt, root/z.txt
    void SetUp() override {
        write_text_file(dir_ / "a.txt", "a");
        write_text_file(dir_ / "sub" / "b.txt", "b");
        write_text_file(dir_ / "sub" / "deeper" / "c.txt", "c");
        write_text_file(dir_ / "z.txt", "z");
    }

    TempDir dir_;
};

TEST_F(FolderWalk, MissingFolderHandsTheSystemMessageToTheHandler) {
    const fs::path missing = dir_ / "missing";
    // Taken from the standard library instead of written out, since the wording of system messages
    // differs between platforms.
    const std::string no_such_file =
        std::make_error_code(std::errc::no_such_file_or_directory).message();
    const Error handler_error(ErrorCode::file_missing, "the folder is gone");

    for (const FolderDepth depth : {FolderDepth::top_level, FolderDepth::whole_tree}) {
        for (const bool handler_fails : {false, true}) {
            int visits = 0;
            std::vector<std::pair<fs::path, std::string>> calls;
            const Status status = walk_folder(
                missing, depth,
                [&](const fs::directory_entry&) {
                    ++visits;
                    return Status();
                },
                [&](const fs::path& folder, std::string_view message) -> Status {
                    calls.emplace_back(folder, std::string(message));
                    // The handler decides the outcome: with success a missing folder counts as an
                    // empty walk, with an error the walk fails with that same error.
                    if (handler_fails) return handler_error;
                    return Status();
                });

            SCOPED_TRACE(::testing::Message() << "depth " << static_cast<int>(depth)
                                              << ", handler fails " << handler_fails);
            EXPECT_EQ(visits, 0);
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].first, missing);
            EXPECT_EQ(calls[0].second, no_such_file);
            if (handler_fails) {
                ASSERT_FALSE(status.ok());
                EXPECT_EQ(status.error(), handler_error);
            } else {
                EXPECT_TRUE(status.ok());
            }
        }
    }
}

TEST_F(FolderWalk, TopLevelVisitsSubfoldersWithoutEnteringThem) {
    Recorder recorder{dir_.path(), {}};
    ASSERT_TRUE(
        walk_folder(dir_.path(), FolderDepth::top_level, recorder.visitor(), unexpected_unreadable)
            .ok());
    EXPECT_EQ(recorder.sorted(), (std::vector<std::string>{"a.txt", "sub", "z.txt"}));
}

TEST_F(FolderWalk, WholeTreeVisitsEachFolderBeforeItsContents) {
    Recorder recorder{dir_.path(), {}};
    ASSERT_TRUE(
        walk_folder(dir_.path(), FolderDepth::whole_tree, recorder.visitor(), unexpected_unreadable)
            .ok());
    EXPECT_EQ(recorder.sorted(),
              (std::vector<std::string>{"a.txt", "sub", "sub/b.txt", "sub/deeper",
                                        "sub/deeper/c.txt", "z.txt"}));

    // Gives the index of the first visit. A name that was not visited gets visited.size(), which
    // is larger than any real index.
    const auto position = [&](const std::string& name) {
        return std::find(recorder.visited.begin(), recorder.visited.end(), name) -
               recorder.visited.begin();
    };
    EXPECT_LT(position("sub"), position("sub/b.txt"));
    EXPECT_LT(position("sub"), position("sub/deeper"));
    EXPECT_LT(position("sub/deeper"), position("sub/deeper/c.txt"));
}

TEST_F(FolderWalk, WholeTreeVisitsLinksToFoldersWithoutFollowingThem) {
    TempDir outside;
    write_text_file(outside / "hidden.txt", "h");
    // The target holds a file, so following the link would add "sub/link/hidden.txt" to the list.
    fs::create_directory_symlink(outside.path(), dir_ / "sub" / "link");

    Recorder recorder{dir_.path(), {}};
    ASSERT_TRUE(
        walk_folder(dir_.path(), FolderDepth::whole_tree, recorder.visitor(), unexpected_unreadable)
            .ok());
    EXPECT_EQ(recorder.sorted(),
              (std::vector<std::string>{"a.txt", "sub", "sub/b.txt", "sub/deeper",
                                        "sub/deeper/c.txt", "sub/link", "z.txt"}));
}

TEST_F(FolderWalk, VisitorErrorStopsTheWalkAndIsReturnedUnchanged) {
    const Error stop = Error(ErrorCode::cancelled, "stop here").with_detail("entry", 3);
    for (const FolderDepth depth : {FolderDepth::top_level, FolderDepth::whole_tree}) {
        int visits = 0;
        const Status status = walk_folder(
            dir_.path(), depth,
            [&](const fs::directory_entry&) -> Status {
                // The third entry exists at both depths. It is the last of three at the top level,
                // while the whole tree still has three to go, so a walk that ran on would show in
                // the count.
                if (++visits == 3) return stop;
                return Status();
            },
            unexpected_unreadable);
        SCOPED_TRACE(::testing::Message() << "depth " << static_cast<int>(depth));
        EXPECT_EQ(visits, 3);
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error(), stop);
    }
}

// Whether every folder above `path` lets others pass through, so a process
// without privileges can reach it.
bool traversable_by_others(const fs::path& path) {
    // Starts at the parent, so `path` itself is not checked; the caller sets its permissions
    // later.
    for (fs::path folder = path.parent_path(); !folder.empty(); folder = folder.parent_path()) {
        std::error_code error;
        const fs::perms perms = fs::status(folder, error).permissions();
        if (error || (perms & fs::perms::others_exec) == fs::perms::none) return false;
        // The root is its own parent, so without this the loop would not end for an absolute path.
        if (folder == folder.root_path()) break;
    }
    return true;
}

// Exits 0 when a whole-tree walk of `root` succeeds and visits exactly
// `expected`; prints what differs otherwise.
[[noreturn]] void walk_as_nobody(const fs::path& root, const std::vector<std::string>& expected) {
    // EXPECT_EXIT runs this in a child process, so dropping rights here leaves the test process as
    // it was.
    if (::geteuid() == 0) {
        // Root reads every folder; drop to the unprivileged "nobody" first.
        constexpr uid_t k_nobody = 65534;
        // Groups go before the user id, because a process that is no longer root may not change
        // them. Setting the real, effective and saved ids together leaves no way back to root.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(k_nobody, k_nobody, k_nobody) != 0 ||
            ::setresuid(k_nobody, k_nobody, k_nobody) != 0) {
            std::cerr << "cannot drop privileges\n";
            std::exit(2);
        }
    }
    Recorder recorder{root, {}};
    const Status status =
        walk_folder(root, FolderDepth::whole_tree, recorder.visitor(),
                    [](const fs::path&, std::string_view message) -> Status {
                        std::cerr << "listing error: " << message << "\n";
                        // Were the locked folder reported to this handler, the walk would fail and
                        // the process exit with 3. Exit code 0 therefore also shows that it was
                        // passed over silently.
                        return Error(ErrorCode::file_read_failed, std::string(message));
                    });
    if (!status.ok()) std::exit(3);
    // The comparison is with a sorted list, so `expected` must be in byte order.
    if (recorder.sorted() != expected) {
        for (const std::string& name : recorder.sorted()) std::cerr << "visited " << name << "\n";
        std::exit(4);
    }
    std::exit(0);
}

TEST_F(FolderWalk, WholeTreeWalksAFolderWithoutReadPermissionAsEmpty) {
    if (!traversable_by_others(dir_.path())) {
        GTEST_SKIP() << "the temporary folder is not reachable by an unprivileged user";
    }
    write_text_file(dir_ / "locked" / "secret.txt", "s");
    // The tree is readable by anyone but "locked", which no one but root may open.
    for (const fs::path& folder : {dir_.path(), dir_ / "sub", dir_ / "sub" / "deeper"}) {
        fs::permissions(folder, fs::perms(0755));
    }
    // Locked last, since the file inside has to be written while the folder is still open.
    fs::permissions(dir_ / "locked", fs::perms::none);

    EXPECT_EXIT(walk_as_nobody(dir_.path(), {"a.txt", "locked", "sub", "sub/b.txt", "sub/deeper",
                                             "sub/deeper/c.txt", "z.txt"}),
                ::testing::ExitedWithCode(0), "");
}

TEST_F(FolderWalk, UnknownDepthIsAContractFailure) {
    Recorder recorder{dir_.path(), {}};
    // The cast makes a value that is neither of the two depths used in these tests.
    EXPECT_DEATH((void)walk_folder(dir_.path(), static_cast<FolderDepth>(2), recorder.visitor(),
                                   unexpected_unreadable),
                 "assertion failed: false: every FolderDepth value has a walk");
}

TEST_F(FolderWalk, MissingCallbacksAreAContractFailure) {
    Recorder recorder{dir_.path(), {}};
    const char* report =
        "assertion failed: visit && on_unreadable: a folder walk has a visitor and an "
        "unreadable-folder handler";
    // A null pointer turns into an empty std::function, which tests as false in the contract
    // check.
    EXPECT_DEATH(
        (void)walk_folder(dir_.path(), FolderDepth::top_level, nullptr, unexpected_unreadable),
        report);
    EXPECT_DEATH(
        (void)walk_folder(dir_.path(), FolderDepth::top_level, recorder.visitor(), nullptr),
        report);
}

TEST(BytesOnDisk, SumsRegularFilesWithoutFollowingLinks) {
    TempDir dir;
    write_text_file(dir / "ten.bin", std::string(10, 'x'));
    write_text_file(dir / "pair" / "ten.bin", std::string(10, 'x'));
    write_text_file(dir / "pair" / "twenty.bin", std::string(20, 'x'));
    write_text_file(dir / "large.bin", std::string(100000, 'x'));
    // Must add nothing to "pair", which stays at 10 + 20 = 30 bytes. The target is large so that
    // following the link would be plain to see.
    fs::create_symlink(dir / "large.bin", dir / "pair" / "large-link");
    write_text_file(dir / "nested" / "five.bin", std::string(5, 'x'));
    write_text_file(dir / "nested" / "a" / "seven.bin", std::string(7, 'x'));
    // Files at three levels add up to 5 + 7 + 11 = 23, and the empty folder beside them adds
    // nothing.
    write_text_file(dir / "nested" / "a" / "b" / "eleven.bin", std::string(11, 'x'));
    fs::create_directory(dir / "nested" / "empty");
    fs::create_directory(dir / "empty");
    fs::create_directory_symlink(dir / "pair", dir / "folder-link");
    fs::create_symlink(dir / "large.bin", dir / "file-link");

    const struct {
        const char* name;
        std::uint64_t expected;
    } cases[] = {
        {"ten.bin", 10},
        {"pair", 30},
        {"missing", 0},
        {"nested", 23},
        {"empty", 0},
        // A final link is followed only into a folder.
        {"folder-link", 30},
        {"file-link", 0},
    };
    for (const auto& c : cases) {
        // A missing path gives 0 just like an empty folder, so the result cannot tell the two
        // apart.
        EXPECT_EQ(bytes_on_disk(dir / c.name), c.expected) << c.name;
    }
}

}  // namespace
}  // namespace palomir
