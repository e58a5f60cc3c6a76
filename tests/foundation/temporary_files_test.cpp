/*
 * Checks, on real folders, that files are written by filling a temporary file beside the target
 * and moving it into place, and that temporary files left by ended processes are cleaned up.
 * Helpers build the names and journals by hand, so the tests also pin the exact name format and
 * the NUL-ended journal format. Cases that need lost privileges or a file size limit run in a
 * forked child, which sends its outcome back through a pipe. The journal setting is shared by the
 * whole process, so the fixture switches it off after each of its tests, and the cleanup tests
 * start from a journal named after a process that has already been reaped.
 */
#include "palomir/foundation/temporary_files.hpp"

#include <fcntl.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "palomir/foundation/log.hpp"
#include "palomir/foundation/process.hpp"
#include "temp_dir.hpp"

namespace palomir {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::read_text_file;
using testing::TempDir;
using testing::write_text_file;

constexpr std::int64_t k_day_seconds = 24 * 60 * 60;

// The id of a process that has ended: a child made and reaped here.
pid_t ended_process_id() {
    // Reaping matters: an ended child that nobody has waited for still holds its process id and
    // would look alive to a check by id. The child leaves with _exit so it doesn't run exit
    // handlers or flush output buffers copied from the parent.
    const pid_t child = ::fork();
    if (child == 0) ::_exit(0);
    if (child < 0 || ::waitpid(child, nullptr, 0) != child) std::abort();
    return child;
}

// In a child process: from here on, run as nobody when started as root.
void drop_root() {
    // Without root the permission bits already apply to this user, so there is nothing to drop. As
    // root they would be bypassed, and the tests that expect a refusal would see a success.
    if (::geteuid() != 0) return;
    // The order matters: groups go first, then the group id, and the user id last, because once
    // the user id is no longer root the process may not change its groups. Setting the real,
    // effective and saved ids together leaves no way back to root.
    if (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
        ::setresuid(65534, 65534, 65534) != 0) {
        std::fputs("cannot drop root\n", stderr);
        std::_Exit(2);
    }
}

// In a child process: writes past 4 bytes fail with EFBIG instead of a signal.
void limit_file_size_to_4_bytes() {
    ::signal(SIGXFSZ, SIG_IGN);
    // Soft and hard limit are both 4, so this is meant for a child that ends soon: an unprivileged
    // process can't raise its hard limit again. The limit covers files and not pipes, so a longer
    // outcome can still be sent to the parent.
    const rlimit limit{4, 4};
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) std::_Exit(2);
}

// Runs `work` in a forked child that shares this test's files and returns the
// child's outcome: "ok", or the description of its error. The child ends with
// _exit, so the parent's TempDir is not removed twice.
std::string outcome_in_child(const std::function<Status()>& work) {
    int channel[2];
    if (::pipe(channel) != 0) return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(channel[0]);
        // The work runs after the fork, so what it does to user ids, limits or other process-wide
        // state stays in the child. Files it writes are seen by the parent.
        const Status status = work();
        const std::string outcome = status ? "ok" : describe_error(status.error());
        // A short or failed write turns into exit code 1, so the parent reports a failed child
        // instead of comparing a cut-off text.
        const bool sent = ::write(channel[1], outcome.data(), outcome.size()) ==
                          static_cast<ssize_t>(outcome.size());
        ::_exit(sent ? 0 : 1);
    }
    ::close(channel[1]);
    // The parent has closed its own write end by now, otherwise read would never report the end of
    // the pipe. Reading comes before waitpid, since a child with more output than the pipe holds
    // would block in write while the parent waited for it.
    std::string outcome;
    char buffer[512];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;) {
        outcome.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(channel[0]);
    int status = 0;
    // A failed fork also ends up here: child is -1, the pipe is empty, and the result is "the
    // child failed: " with nothing after it. A child killed by a signal fails WIFEXITED and is
    // reported the same way.
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        return "the child failed: " + outcome;
    }
    return outcome;
}

// The test folders are private to root; a child running as nobody must reach in.
void let_others_in(const fs::path& folder) {
    // Others need the execute bit to pass through a folder and the read bit to list it. Bits are
    // added to those present, and write is not among them, so a child running as nobody still
    // can't create or remove entries through this.
    fs::permissions(folder,
                    fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                        fs::perms::others_exec,
                    fs::perm_options::add);
}

// Directory iteration has no defined order, so the names are sorted to make comparisons stable.
// Hidden names are included, which is what lets a test notice a leftover temporary file.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Spells out the name format independently of the code under test: "a.txt", "deadbeef", 42 and 0
// give ".a.txt.palomir-mdeadbeef-42-0.tmp".
std::string temporary_name(std::string_view target, std::string_view machine, pid_t pid, int n) {
    return fmt::format(".{}.palomir-m{}-{}-{}.tmp", target, machine, pid, n);
}

// Falls back to a second tag in case this machine's own tag happens to be the first one, so the
// result differs from machine_tag() in either case.
std::string another_machine() { return machine_tag() == "deadbeef" ? "feedface" : "deadbeef"; }

// Every folder is followed by a NUL, the last one too: "/a" and "/b" give the six bytes
// "/a\0/b\0". A NUL can't occur in a path, so it separates paths that contain spaces or newlines.
std::string journal_of(std::initializer_list<std::string_view> folders) {
    std::string contents;
    for (const std::string_view folder : folders) {
        contents.append(folder);
        contents.push_back('\0');
    }
    return contents;
}

// A failed stat gives a zero time, which doesn't match the times set by these tests, so a missing
// file shows up as a failed comparison.
timespec modification_time(const fs::path& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return st.st_mtim;
}

void set_modification_time(const fs::path& path, timespec modified) {
    // The first entry is the access time, which UTIME_OMIT leaves alone; the second is the
    // modification time.
    const timespec times[2] = {{0, UTIME_OMIT}, modified};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// days_ago(10) is 864000 seconds before now. The nanoseconds are not zero so that a comparison of
// tv_nsec notices a time that was restored only to the whole second.
timespec days_ago(std::int64_t days) { return {::time(nullptr) - days * k_day_seconds, 123456789}; }

// The detail must exist and hold a string; std::get throws for another type, which is why "exists"
// is compared as a DetailValue instead. The returned reference points into the error, so the error
// has to outlive it.
const std::string& detail_text(const Error& error, const std::string& key) {
    return std::get<std::string>(error.details().at(key));
}

// The journal registry is process-wide: every test leaves journalling off.
class TemporaryFiles : public ::testing::Test {
  protected:
    // Runs before dir_ is destroyed, so journalling has stopped by the time the folder that held
    // the journal goes away. It also runs when an ASSERT ended the test early.
    void TearDown() override { set_temporary_file_journal({}); }

    // A journal is named after the process that writes it, so process 42 uses "42.folders". The id
    // is read at each call and is that of the calling process.
    fs::path journal_file(const fs::path& journal_folder) const {
        return journal_folder / fmt::format("{}.folders", ::getpid());
    }

    TempDir dir_;
};

TEST(TemporaryPathBeside, FirstNamesOfAProcessEndInZeroThenOne) {
    // A death-test child is a fresh process, so its counter starts at 0.
    EXPECT_EXIT(
        {
            const fs::path first = temporary_path_beside("photos/a.txt");
            const fs::path second = temporary_path_beside("photos/a.txt");
            const fs::path expected =
                fmt::format("photos/.a.txt.palomir-m{}-{}-0.tmp", machine_tag(), ::getpid());
            if (first != expected || !second.string().ends_with("-1.tmp")) {
                // A failed gtest expectation inside the child would not count in the parent, so a
                // mismatch is printed to stderr and turned into exit code 1, which
                // ExitedWithCode(0) rejects.
                std::fprintf(stderr, "got %s and %s\n", first.c_str(), second.c_str());
                std::_Exit(1);
            }
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A bare file name must keep an empty parent, not gain "." or an absolute folder, so the temporary
// path stays relative to the same folder as the target.
TEST_F(TemporaryFiles, TemporaryPathKeepsTheTargetsFolderAsGiven) {
    EXPECT_EQ(temporary_path_beside("a.txt").parent_path(), fs::path());
    EXPECT_EQ(temporary_path_beside("photos/a.txt").parent_path(), fs::path("photos"));
}

TEST_F(TemporaryFiles, WritesEveryPieceInOrderAndReplacesTheTarget) {
    const fs::path target = dir_ / "a.txt";
    // The 28 old bytes are more than the 12 that replace them, so writing over the old contents
    // without cutting them off would leave a visible tail.
    write_text_file(target, "old contents that are longer");
    const std::string first = "first,";
    const std::string second = "second";

    // The empty piece in the middle must add nothing and must not end the write early.
    ASSERT_TRUE(write_file_atomically(
        target, {std::as_bytes(std::span(first)), {}, std::as_bytes(std::span(second))},
        ExistingFile::replace));
    EXPECT_EQ(read_text_file(target), "first,second");

    ASSERT_TRUE(write_file_atomically(target, "third", ExistingFile::replace));
    EXPECT_EQ(read_text_file(target), "third");
    EXPECT_THAT(names_in(dir_.path()), ElementsAre("a.txt"));
}

TEST_F(TemporaryFiles, KeepOntoAnExistingFileFailsAndLeavesIt) {
    const fs::path target = dir_ / "a.txt";
    write_text_file(target, "existing");

    const Status status = write_file_atomically(target, "new", ExistingFile::keep);

    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().code(), ErrorCode::file_write_failed);
    EXPECT_EQ(status.error().message(), "cannot write file");
    EXPECT_EQ(detail_text(status.error(), "path"), target.string());
    EXPECT_EQ(detail_text(status.error(), "reason"), "a file exists at the path");
    // The "exists" detail lets a caller tell a refused replacement from a system failure without
    // reading the reason text; an error from a missing temporary file carries no such detail.
    EXPECT_EQ(status.error().details().at("exists"), DetailValue(true));
    EXPECT_EQ(read_text_file(target), "existing");
    EXPECT_THAT(names_in(dir_.path()), ElementsAre("a.txt"));
}

TEST_F(TemporaryFiles, KeepOntoAMissingTargetWrites) {
    ASSERT_TRUE(write_file_atomically(dir_ / "a.txt", "new", ExistingFile::keep));
    EXPECT_EQ(read_text_file(dir_ / "a.txt"), "new");
    EXPECT_THAT(names_in(dir_.path()), ElementsAre("a.txt"));
}

TEST_F(TemporaryFiles, CreatesMissingParentFolders) {
    const fs::path target = dir_ / "x" / "y" / "a.txt";
    ASSERT_TRUE(write_file_atomically(target, "deep", ExistingFile::replace));
    EXPECT_EQ(read_text_file(target), "deep");
    EXPECT_THAT(names_in(dir_ / "x" / "y"), ElementsAre("a.txt"));
}

TEST_F(TemporaryFiles, AParentThatCannotBeCreatedIsReportedForTheFolder) {
    write_text_file(dir_ / "file", "a file, not a folder");
    // "file" is a regular file, so no folder can be created below it and the system answers
    // ENOTDIR. The error must name the parent folder that could not be made, not the target inside
    // it.
    const fs::path parent = dir_ / "file" / "sub";

    const Status status = write_file_atomically(parent / "a.txt", "x", ExistingFile::replace);

    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().code(), ErrorCode::file_write_failed);
    EXPECT_EQ(detail_text(status.error(), "path"), parent.string());
    EXPECT_EQ(detail_text(status.error(), "reason"), std::strerror(ENOTDIR));
    EXPECT_EQ(read_text_file(dir_ / "file"), "a file, not a folder");
}

TEST_F(TemporaryFiles, AFailedWriteLeavesTheTargetAndNoTemporaryFile) {
    const fs::path target = dir_ / "a.txt";
    write_text_file(target, "existing");

    const std::string outcome = outcome_in_child([&] {
        // Set inside the child, as the limit would otherwise apply to every later file written by
        // the test program. The contents are longer than 4 bytes, so the write can't complete.
        limit_file_size_to_4_bytes();
        return write_file_atomically(target, "longer than four bytes", ExistingFile::replace);
    });

    // The expected text is built with the same two functions that produce the child's outcome, so
    // the test compares path and reason without fixing the layout of the description.
    EXPECT_EQ(outcome, describe_error(file_write_error(target, "the file cannot be written")));
    EXPECT_EQ(read_text_file(target), "existing");
    EXPECT_THAT(names_in(dir_.path()), ElementsAre("a.txt"));
}

TEST_F(TemporaryFiles, AnUnwritableFolderFailsWithoutTouchingTheTarget) {
    const fs::path folder = dir_ / "locked";
    write_text_file(folder / "a.txt", "existing");
    let_others_in(dir_.path());
    // Covers both ways of running: for an ordinary user the missing owner bit blocks new entries,
    // and for root the child becomes nobody, who has to reach the folder but can't write to it.
    fs::permissions(folder, fs::perms::owner_write, fs::perm_options::remove);

    const std::string outcome = outcome_in_child([&] {
        drop_root();
        return write_file_atomically(folder / "a.txt", "new", ExistingFile::replace);
    });

    EXPECT_EQ(outcome,
              describe_error(file_write_error(folder / "a.txt", "the file cannot be written")));
    EXPECT_EQ(read_text_file(folder / "a.txt"), "existing");
    EXPECT_THAT(names_in(folder), ElementsAre("a.txt"));
}

TEST_F(TemporaryFiles, ConcurrentWritersOfOneTargetLeaveOneWholeContent) {
    const fs::path target = dir_ / "a.txt";
    // The two contents differ in length as well as in letter, so a mixture, a cut-off file or a
    // short text with the other's tail equals neither of them.
    const std::string a(256 * 1024, 'a');
    const std::string b(100 * 1024, 'b');
    // Written before the threads start, so the reader below finds a whole file from its first pass
    // on and any other content counts as partial.
    ASSERT_TRUE(write_file_atomically(target, a, ExistingFile::replace));

    std::atomic<int> failed_writes{0};
    std::atomic<int> writers_left{2};
    auto writer = [&](const std::string& contents) {
        for (int i = 0; i < 30; ++i) {
            if (!write_file_atomically(target, contents, ExistingFile::replace)) ++failed_writes;
        }
        // Counted down after the last write, so the reading loop runs alongside the writers and
        // ends once both are done.
        --writers_left;
    };
    std::thread first(writer, std::cref(a));
    std::thread second(writer, std::cref(b));
    int partial_reads = 0;
    while (writers_left > 0) {
        const std::string seen = read_text_file(target);
        if (seen != a && seen != b) ++partial_reads;
    }
    first.join();
    second.join();

    EXPECT_EQ(failed_writes, 0);
    EXPECT_EQ(partial_reads, 0);
    const std::string final_contents = read_text_file(target);
    EXPECT_TRUE(final_contents == a || final_contents == b);
    EXPECT_THAT(names_in(dir_.path()), ElementsAre("a.txt"));
}

TEST_F(TemporaryFiles, MoveIntoPlaceMovesAFilledTemporaryFile) {
    const fs::path target = dir_ / "a.txt";
    write_text_file(target, "old");
    // The name comes from temporary_path_beside, which puts the file in the target's own folder. A
    // rename can't cross file systems, so a temporary file elsewhere might not be movable.
    const fs::path temporary = temporary_path_beside(target);
    write_text_file(temporary, "new");

    ASSERT_TRUE(move_into_place(temporary, target, ExistingFile::replace));
    EXPECT_EQ(read_text_file(target), "new");
    EXPECT_THAT(names_in(dir_.path()), ElementsAre("a.txt"));
}

TEST_F(TemporaryFiles, MoveIntoPlaceWithKeepRemovesTheTemporaryFile) {
    const fs::path target = dir_ / "a.txt";
    write_text_file(target, "old");
    const fs::path temporary = temporary_path_beside(target);
    write_text_file(temporary, "new");

    const Status status = move_into_place(temporary, target, ExistingFile::keep);

    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().details().at("exists"), DetailValue(true));
    EXPECT_EQ(read_text_file(target), "old");
    // move_into_place takes over the temporary file even when it refuses the move: after the
    // failure only the target may be left.
    EXPECT_THAT(names_in(dir_.path()), ElementsAre("a.txt"));
}

TEST_F(TemporaryFiles, MoveIntoPlaceOfAMissingTemporaryFileGivesTheSystemsReason) {
    const Status status =
        move_into_place(dir_ / ".missing.tmp", dir_ / "a.txt", ExistingFile::replace);
    ASSERT_FALSE(status);
    // The error names the target, although the temporary file is the one missing, because the
    // target is the path the caller asked to have written.
    EXPECT_EQ(detail_text(status.error(), "path"), (dir_ / "a.txt").string());
    EXPECT_EQ(detail_text(status.error(), "reason"), std::strerror(ENOENT));
    EXPECT_EQ(status.error().details().count("exists"), 0u);
}

// Writes `text` into a new unnamed file in `folder`; its descriptor, or -1.
int unnamed_file_with(const fs::path& folder, std::string_view text) {
    // On success the caller owns the descriptor and must close it. On a failed or short write it
    // is closed here, so -1 leaves nothing to release.
    const int fd = detail::open_unnamed_file(folder, 0640);
    if (fd < 0) return -1;
    if (::write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST_F(TemporaryFiles, AnUnnamedFileIsSeenNowhereUntilNamedAndLeavesNothingUnnamed) {
    // The mask is shared by the whole process, so it is put back before the first ASSERT can leave
    // the test. It clears group write and all bits for others; 0640 has none of those, so the
    // named file must end up with exactly 0640.
    const mode_t before = ::umask(027);
    const int named = unnamed_file_with(dir_.path(), "kept");
    const int dropped = unnamed_file_with(dir_.path(), "dropped");
    ::umask(before);
    ASSERT_GE(named, 0) << std::strerror(errno);
    ASSERT_GE(dropped, 0) << std::strerror(errno);
    EXPECT_THAT(names_in(dir_.path()), IsEmpty());

    // Naming has to happen while the descriptor is open: an unnamed file disappears with its last
    // descriptor, which is what must happen to the dropped one.
    EXPECT_EQ(detail::link_without_replacing(named, dir_ / "a.txt"), 0) << std::strerror(errno);
    ::close(named);
    ::close(dropped);
    EXPECT_THAT(names_in(dir_.path()), ElementsAre("a.txt"));
    EXPECT_EQ(read_text_file(dir_ / "a.txt"), "kept");
    EXPECT_EQ(fs::status(dir_ / "a.txt").permissions(), fs::perms(0640));
}

TEST_F(TemporaryFiles, AnUnnamedFileIsNeverNamedOverAnything) {
    write_text_file(dir_ / "file", "theirs");
    // The link points to a path that doesn't exist. Following it would find the name free and
    // create "nowhere", so the check below proves that the link itself counts as taken.
    fs::create_symlink(dir_ / "nowhere", dir_ / "dangling");
    fs::create_directory(dir_ / "folder");
    for (const char* taken : {"file", "dangling", "folder"}) {
        SCOPED_TRACE(taken);
        const int fd = unnamed_file_with(dir_.path(), "ours");
        ASSERT_GE(fd, 0) << std::strerror(errno);
        EXPECT_EQ(detail::link_without_replacing(fd, dir_ / taken), -1);
        // Read before close, which may change errno.
        EXPECT_EQ(errno, EEXIST);
        ::close(fd);
    }
    EXPECT_EQ(read_text_file(dir_ / "file"), "theirs");
    EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
    EXPECT_THAT(names_in(dir_.path()), ElementsAre("dangling", "file", "folder"));
}

TEST_F(TemporaryFiles, AnUnnamedFileIsNamedWithoutPrivilege) {
    const fs::path folder = dir_ / "open";
    fs::create_directories(folder);
    let_others_in(dir_.path());
    fs::permissions(folder, fs::perms::all);  // the user dropped to writes here

    // The return type is written out because the lambda returns both errors and an empty {}, from
    // which no common type can be deduced.
    const std::string outcome = outcome_in_child([&]() -> Status {
        // Comes before the file is opened, so both creating the unnamed file and giving it a name
        // are done without root's rights.
        drop_root();
        const int fd = unnamed_file_with(folder, "ours");
        if (fd < 0) return file_write_error(folder, std::strerror(errno));
        const int linked = detail::link_without_replacing(fd, folder / "a.txt");
        // Kept because close may overwrite errno before the reason is turned into text.
        const int saved = errno;
        ::close(fd);
        if (linked != 0) return file_write_error(folder / "a.txt", std::strerror(saved));
        return {};
    });

    EXPECT_EQ(outcome, "ok");
    EXPECT_EQ(read_text_file(folder / "a.txt"), "ours");
}

TEST_F(TemporaryFiles, RemovesOnlyThisMachinesFilesOfEndedProcesses) {
    // The four files differ in who left them. A process id means something only on the machine
    // that gave it out, so the other machine's file stays even though that id has ended here. The
    // older form has no machine tag and is judged by its id alone. The last one belongs to this
    // running test.
    const pid_t ended = ended_process_id();
    const std::string mine_ended = temporary_name("a.txt", machine_tag(), ended, 0);
    const std::string other_machine = temporary_name("a.txt", another_machine(), ended, 1);
    const std::string older_form = fmt::format(".a.txt.palomir-{}-2.tmp", ended);
    const std::string mine_running = temporary_name("a.txt", machine_tag(), ::getpid(), 3);
    for (const std::string& name : {mine_ended, other_machine, older_form, mine_running}) {
        write_text_file(dir_ / name, "partial");
    }
    write_text_file(dir_ / "a.txt", "target");

    const Result<std::size_t> removed = remove_abandoned_temporary_files(dir_.path());

    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, 2u);
    std::vector<std::string> expected{other_machine, mine_running, "a.txt"};
    // The machine tag and process ids vary between runs, so the order of the names isn't known in
    // advance and is made to match names_in.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(dir_.path()), expected);
}

TEST_F(TemporaryFiles, NamesThatAreNotTemporaryFilesStay) {
    const pid_t ended = ended_process_id();
    const std::string& tag = machine_tag();
    // Each name departs from the accepted form at a different point, so a surviving or missing
    // name shows which check changed. The large id is 2^31, one more than a signed 32-bit process
    // id can hold.
    const std::vector<std::string> not_temporary = {
        fmt::format(".a.txt.palomir-m-{}-0.tmp", ended),          // empty machine tag
        fmt::format(".a.txt.palomir-m{}-0-0.tmp", tag),           // process id 0
        fmt::format(".a.txt.palomir-m{}-2147483648-0.tmp", tag),  // id beyond 32 bits
        fmt::format(".a.txt.palomir-m{}-x{}-0.tmp", tag, ended),  // no digits
        fmt::format(".a.txt.palomir-m{}-{}.tmp", tag, ended),     // no "-" after the id
        fmt::format(".a.txt.palomir-m{}.tmp", tag),               // no "-" after the tag
        fmt::format("a.txt.palomir-m{}-{}-0.tmp", tag, ended),    // no leading dot
        fmt::format(".a.txt.palomir-m{}-{}-0.txt", tag, ended),   // not ".tmp"
        fmt::format(".a.txt.palomir_m{}-{}-0.tmp", tag, ended),   // no marker
    };
    for (const std::string& name : not_temporary) write_text_file(dir_ / name, "x");
    // The last marker decides, so this one is a temporary file of this machine.
    const std::string two_markers =
        fmt::format(".x.palomir-m{}-1-0.palomir-m{}-{}-1.tmp", another_machine(), tag, ended);
    write_text_file(dir_ / two_markers, "x");

    const Result<std::size_t> removed = remove_abandoned_temporary_files(dir_.path());

    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, 1u);
    std::vector<std::string> expected = not_temporary;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names_in(dir_.path()), expected);
}

TEST_F(TemporaryFiles, OnlyRegularFilesAreRemoved) {
    const pid_t ended = ended_process_id();
    // All three names match an ended process of this machine, so only the kind of entry can save
    // them: a link to a file, a real folder and a link to a folder. Links are not followed, so
    // what they point at stays as well.
    const fs::path link = dir_ / temporary_name("a.txt", machine_tag(), ended, 0);
    const fs::path folder = dir_ / temporary_name("a.txt", machine_tag(), ended, 1);
    const fs::path pointed_at = dir_ / temporary_name("b.txt", machine_tag(), ended, 2);
    fs::create_directory(dir_ / "elsewhere");
    write_text_file(dir_ / "elsewhere" / "kept.txt", "kept");
    fs::create_symlink(dir_ / "elsewhere" / "kept.txt", link);
    fs::create_directory(folder);
    fs::create_directory_symlink(dir_ / "elsewhere", pointed_at);

    const Result<std::size_t> removed = remove_abandoned_temporary_files(dir_.path());

    ASSERT_TRUE(removed);
    EXPECT_EQ(*removed, 0u);
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(fs::is_symlink(pointed_at));
    EXPECT_EQ(read_text_file(dir_ / "elsewhere" / "kept.txt"), "kept");
}

TEST_F(TemporaryFiles, AFolderThatIsNotADirectoryHasNothingToRemove) {
    write_text_file(dir_ / "file", "x");
    // A missing path and a regular file both count as success with nothing removed, so callers
    // needn't check the folder first.
    for (const fs::path& folder : {dir_ / "missing", dir_ / "file"}) {
        const Result<std::size_t> removed = remove_abandoned_temporary_files(folder);
        ASSERT_TRUE(removed) << folder;
        EXPECT_EQ(*removed, 0u) << folder;
    }
}

TEST_F(TemporaryFiles, AFailedRemovalIsReportedForTheEntry) {
    const pid_t ended = ended_process_id();
    const fs::path locked = dir_ / "locked";
    const fs::path abandoned = locked / temporary_name("a.txt", machine_tag(), ended, 0);
    write_text_file(abandoned, "x");
    let_others_in(dir_.path());
    // The child must be able to list the folder and get as far as the removal. Deleting an entry
    // needs write permission on its folder, not on the file, and that is the permission withheld
    // here.
    let_others_in(locked);
    fs::permissions(locked, fs::perms::owner_write, fs::perm_options::remove);

    const std::string outcome = outcome_in_child([&] {
        drop_root();
        // status() drops the count and keeps success or error, the form outcome_in_child expects.
        return remove_abandoned_temporary_files(locked).status();
    });

    EXPECT_EQ(outcome, describe_error(file_write_error(abandoned, std::strerror(EACCES))));
    EXPECT_TRUE(fs::exists(abandoned));
}

TEST_F(TemporaryFiles, AFolderThatCannotBeListedIsReported) {
    const fs::path unreadable = dir_ / "unreadable";
    fs::create_directory(unreadable);
    let_others_in(dir_.path());
    // Only the read bits go; the folder can still be entered. Listing needs read permission, so
    // the failure concerns the folder itself and the error must name it rather than an entry.
    fs::permissions(unreadable,
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read,
                    fs::perm_options::remove);

    const std::string outcome = outcome_in_child([&] {
        drop_root();
        return remove_abandoned_temporary_files(unreadable).status();
    });

    EXPECT_EQ(outcome, describe_error(file_write_error(unreadable, std::strerror(EACCES))));
}

TEST_F(TemporaryFiles, TheJournalRecordsEachFolderOnceFromAnyThread) {
    const fs::path journals = dir_ / "journals";
    set_temporary_file_journal(journals);
    EXPECT_FALSE(fs::exists(journal_file(journals))) << "nothing is recorded before a write";

    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The thread number is captured by value because the loop changes it while the threads
        // run. Together they make 160 writes into two folders, so a missed duplicate check would
        // show as extra entries.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 10; ++i) {
                const std::string name = fmt::format("{}-{}.txt", t, i);
                EXPECT_TRUE(write_file_atomically(dir_ / "a" / name, "x", ExistingFile::replace));
                EXPECT_TRUE(write_file_atomically(dir_ / "b" / name, "x", ExistingFile::replace));
            }
        });
    }
    for (std::thread& thread : threads) thread.join();

    const std::string contents = read_text_file(journal_file(journals));
    // Either folder may be recorded first, depending on which thread gets there, so both orders
    // are accepted, but nothing beyond the two entries.
    EXPECT_TRUE(contents == journal_of({(dir_ / "a").string(), (dir_ / "b").string()}) ||
                contents == journal_of({(dir_ / "b").string(), (dir_ / "a").string()}))
        << contents;

    set_temporary_file_journal({});
    EXPECT_FALSE(fs::exists(journal_file(journals)));
    // Uses a folder that was not recorded before, so an empty journal folder afterwards means
    // recording is really off and not just skipped as a duplicate.
    ASSERT_TRUE(write_file_atomically(dir_ / "c" / "a.txt", "x", ExistingFile::replace));
    EXPECT_THAT(names_in(journals), IsEmpty());
}

TEST_F(TemporaryFiles, SettingAnotherJournalFolderRemovesTheCurrentJournal) {
    set_temporary_file_journal(dir_ / "first");
    (void)temporary_path_beside(dir_ / "a" / "x.txt");
    ASSERT_TRUE(fs::exists(journal_file(dir_ / "first")));

    // The same folder is used again on purpose: the new journal must list it although the previous
    // one already had it. Asking for a temporary path is enough to record the folder, without any
    // write.
    set_temporary_file_journal(dir_ / "second");
    (void)temporary_path_beside(dir_ / "a" / "x.txt");

    EXPECT_FALSE(fs::exists(journal_file(dir_ / "first")));
    EXPECT_EQ(read_text_file(journal_file(dir_ / "second")), journal_of({(dir_ / "a").string()}));
}

TEST_F(TemporaryFiles, AJournalLeftUnderThisProcessIdIsCarriedOver) {
    const fs::path journals = dir_ / "journals";
    // The length is given because the text holds NULs and would otherwise end at the first one: 10
    // + 10 + 13 = 33 bytes. The last entry has no closing NUL, so it counts as cut off and must
    // not be carried over, while "/gone/one" must not be added twice.
    write_text_file(journal_file(journals), std::string("/gone/one\0/gone/two\0/gone/partial", 33));

    set_temporary_file_journal(journals);
    (void)temporary_path_beside("/gone/one/a.txt");
    (void)temporary_path_beside(dir_ / "new" / "a.txt");

    EXPECT_EQ(read_text_file(journal_file(journals)),
              journal_of({"/gone/one", "/gone/two", (dir_ / "new").string()}));
}

TEST_F(TemporaryFiles, AFailureToRecordIsLoggedOnceAndTheWriteStillSucceeds) {
    const fs::path journals = dir_ / "journals";
    // A folder in the journal's place cannot be removed or appended to.
    write_text_file(journal_file(journals) / "blocker", "x");
    const bool showed_private = log::shows_private_data();
    // The expected message contains the journal's full path, so private data is switched on for
    // the writes. The setting is shared by the process and is put back before the results are
    // checked.
    log::set_shows_private_data(true);

    set_temporary_file_journal(journals);
    ::testing::internal::CaptureStderr();
    // Both writes use the same folder, and the log must hold a single message for the two. The
    // results are kept so that they can be checked after capturing has ended.
    const Status first = write_file_atomically(dir_ / "a" / "1.txt", "x", ExistingFile::replace);
    const Status second = write_file_atomically(dir_ / "a" / "2.txt", "x", ExistingFile::replace);
    const std::string logged = ::testing::internal::GetCapturedStderr();
    log::set_shows_private_data(showed_private);

    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    const std::string message = fmt::format(
        "palomir foundation error: the folders of temporary files cannot be recorded in {}\n",
        journal_file(journals).string());
    EXPECT_EQ(logged, message);
}

class EndedProcessJournal : public TemporaryFiles {
  protected:
    void SetUp() override {
        // Set first, since the journal's name and the abandoned file's name are both built from
        // this id.
        ended_ = ended_process_id();
        journal_ = journals_ / fmt::format("{}.folders", ended_);
        abandoned_ = existing_ / temporary_name("a.txt", machine_tag(), ended_, 0);
        write_text_file(abandoned_, "partial");
        write_text_file(journal_, journal_of({existing_.string(), unmounted_.string()}));
    }

    pid_t ended_ = 0;
    const fs::path journals_ = dir_ / "journals";
    const fs::path existing_ = dir_ / "existing";
    // Never created by the fixture: it stands for a folder on a volume that is not mounted, which
    // can't be cleaned now but may come back.
    const fs::path unmounted_ = dir_ / "volume" / "photos";
    fs::path journal_;
    fs::path abandoned_;
};

TEST_F(EndedProcessJournal, CleansReachableFoldersAndKeepsTheOthersWithTheJournalsAge) {
    // Ten days is well within the 90 after which a journal is given up, so the journal must
    // survive with only the unreachable folder left in it.
    const timespec earlier = days_ago(10);
    set_modification_time(journal_, earlier);

    EXPECT_EQ(remove_temporary_files_of_ended_processes(journals_), 1u);

    EXPECT_FALSE(fs::exists(abandoned_));
    EXPECT_EQ(read_text_file(journal_), journal_of({unmounted_.string()}));
    // Rewriting must not renew the time. Otherwise each cleanup would make the journal look new,
    // and one whose folder never returns would not reach the age limit.
    const timespec kept = modification_time(journal_);
    EXPECT_EQ(kept.tv_sec, earlier.tv_sec);
    EXPECT_EQ(kept.tv_nsec, earlier.tv_nsec);
}

TEST_F(EndedProcessJournal, RemovesAJournalOlderThan90Days) {
    // The reachable folder is still cleaned, hence the count of 1, and then the journal goes even
    // though the other folder was never reached.
    set_modification_time(journal_, days_ago(91));

    EXPECT_EQ(remove_temporary_files_of_ended_processes(journals_), 1u);

    EXPECT_FALSE(fs::exists(abandoned_));
    EXPECT_THAT(names_in(journals_), IsEmpty());
}

TEST_F(EndedProcessJournal, RemovesAJournalWhoseFoldersWereAllReached) {
    // Replaces the fixture's journal with one that lists only the reachable folder. The journal is
    // new, so its removal is due to having nothing left to do and not to its age.
    write_text_file(journal_, journal_of({existing_.string()}));

    EXPECT_EQ(remove_temporary_files_of_ended_processes(journals_), 1u);

    EXPECT_THAT(names_in(journals_), IsEmpty());
}

TEST_F(EndedProcessJournal, LeavesJournalsOfRunningProcessesAndOtherFiles) {
    // Frees the name for the link created below.
    fs::remove(journal_);
    // Every file made here lists the folder that holds the abandoned file. If any of them were
    // taken for an ended process's journal, that file would be removed and the count would not be
    // 0.
    const std::string listing = journal_of({existing_.string()});
    const std::vector<std::string> others = {
        fmt::format("{}.folders", ::getpid()),  // a running process
        "0.folders",
        "abc.folders",
        fmt::format("{}.txt", ended_),
    };
    for (const std::string& name : others) write_text_file(journals_ / name, listing);
    // A link named like an ended process's journal is neither followed nor changed.
    write_text_file(dir_ / "target", listing);
    fs::create_symlink(dir_ / "target", journal_);

    EXPECT_EQ(remove_temporary_files_of_ended_processes(journals_), 0u);

    EXPECT_TRUE(fs::exists(abandoned_));
    for (const std::string& name : others) {
        EXPECT_EQ(read_text_file(journals_ / name), listing) << name;
    }
    EXPECT_TRUE(fs::is_symlink(journal_));
    EXPECT_EQ(read_text_file(dir_ / "target"), listing);
    EXPECT_EQ(remove_temporary_files_of_ended_processes(dir_ / "missing"), 0u);
}

}  // namespace
}  // namespace palomir
