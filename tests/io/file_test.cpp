/*
 * Exercises reading, partial reading and checked copying on real files, with a new temporary
 * folder for each test. Results are compared byte for byte, and failures by their code, message
 * and the "reason" and "path" details that small helpers take out of the error. To alter a file in
 * the middle of a read, tests pass an observer to detail::read_file_observed, which calls it at
 * named stages on the way. One test also changes the settings for kept bulk memory, which outlast
 * it, so it has to put them back at its end.
 */
#include "palomir/io/file.hpp"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "palomir/foundation/bulk_memory.hpp"
#include "palomir/foundation/hash.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace palomir::io {
namespace {

using palomir::testing::read_text_file;
using palomir::testing::TempDir;
using palomir::testing::write_text_file;

// The length is passed along with the pointer, so zero bytes inside a file survive and the buffer
// needs no terminator.
std::string text_of(const PageAlignedBuffer& buffer) {
    return std::string(reinterpret_cast<const char*>(buffer.data()), buffer.size());
}

// An error without a "reason" detail gives "", which lets a table of cases expect the absence of a
// reason as plain text. A detail of another type than string makes std::get throw, and the test
// fails.
std::string reason_of(const Error& error) {
    const auto found = error.details().find("reason");
    return found == error.details().end() ? "" : std::get<std::string>(found->second);
}

// Works like reason_of. The callers compare the result with a real path, so an error that lacks
// the detail fails the comparison.
std::string path_of(const Error& error) {
    const auto found = error.details().find("path");
    return found == error.details().end() ? "" : std::get<std::string>(found->second);
}

// Sorted because a directory iterator promises no order. Hidden files are listed too, so a
// leftover working file cannot escape the comparison.
std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

Hash128 hash_of(std::string_view text) { return hash_bytes(std::as_bytes(std::span(text))); }

TEST(ReadFile, ReadsTheWholeFileIntoPageAlignedMemoryWithItsStatus) {
    const TempDir dir;
    // With pages of 4096 bytes this is two full pages and 1808 bytes more, so a size rounded up to
    // whole pages would be noticed.
    const std::string contents(10'000, 'x');
    write_text_file(dir / "photo.raw", contents);

    Result<FileData> data = read_file(dir / "photo.raw");
    ASSERT_TRUE(data) << describe_error(data.error());
    EXPECT_EQ(text_of(data->contents), contents);
    EXPECT_EQ(
        reinterpret_cast<std::uintptr_t>(data->contents.data()) % PageAlignedBuffer::page_size(),
        0u);
    // Nothing writes to the file after the read, so the status taken by path now must equal the
    // one the read returned.
    const Result<FileStat> stat = stat_file(dir / "photo.raw");
    ASSERT_TRUE(stat);
    EXPECT_EQ(data->stat, *stat);
    EXPECT_EQ(data->stat.size, 10'000u);
    // The variable stat above hides the system's struct and function of that name. The word struct
    // reaches the type, and the leading :: in the next line reaches the function.
    struct stat status {};
    ASSERT_EQ(::stat((dir / "photo.raw").c_str(), &status), 0);
    EXPECT_EQ(stat->inode, status.st_ino);
    // The time is one count of nanoseconds since the epoch: 2 seconds and 5 nanoseconds become
    // 2'000'000'005. The seconds are made 64 bits wide before the multiplication, so that it does
    // not overflow.
    EXPECT_EQ(stat->modification_time,
              std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec);
}

TEST(ReadFile, AnEmptyFileReadsAsAnEmptyBuffer) {
    const TempDir dir;
    write_text_file(dir / "empty", "");
    // Having nothing to read is a success with zero bytes. Only the result itself, not the size of
    // the buffer, tells an empty file from a failed read.
    Result<FileData> data = read_file(dir / "empty");
    ASSERT_TRUE(data) << describe_error(data.error());
    EXPECT_EQ(data->contents.size(), 0u);
    EXPECT_EQ(data->stat.size, 0u);
}

TEST(ReadFile, RefusesMissingPathsFoldersAndPipesWithoutWaiting) {
    const TempDir dir;
    fs::create_directory(dir / "folder");
    // Nobody opens this pipe for writing. A plain blocking open for reading would wait for a
    // writer, and the test would hang instead of failing.
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
    write_text_file(dir / "file", "x");
    struct Case {
        fs::path path;
        ErrorCode code;
        std::string message;
        std::string reason;
    };
    // For a path below a regular file the system reports "not a directory" rather than "no such
    // file". Both count as file_missing here, while things that exist but are not regular files
    // count as file_read_failed.
    const Case cases[] = {
        {dir / "missing", ErrorCode::file_missing, "file does not exist", ""},
        {dir / "file" / "below", ErrorCode::file_missing, "file does not exist", ""},
        {dir / "folder", ErrorCode::file_read_failed, "cannot read file", "not a regular file"},
        {dir / "pipe", ErrorCode::file_read_failed, "cannot read file", "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        // The three ways to look at a path must refuse it alike, so their results are reduced to
        // plain statuses and checked by the same loop.
        const std::vector<Status> outcomes = {stat_file(c.path).status(),
                                              read_file(c.path).status(),
                                              read_file_head(c.path, 16).status()};
        for (const Status& outcome : outcomes) {
            ASSERT_FALSE(outcome);
            EXPECT_EQ(outcome.error().code(), c.code);
            EXPECT_EQ(outcome.error().message(), c.message);
            EXPECT_EQ(reason_of(outcome.error()), c.reason);
            EXPECT_EQ(path_of(outcome.error()), c.path.string());
        }
    }
}

TEST(ReadFile, AFileWithoutReadPermissionGivesTheSystemsReason) {
    const TempDir dir;
    write_text_file(dir / "secret", "x");
    fs::permissions(dir / "secret", fs::perms::owner_read | fs::perms::owner_write);
    // The statement runs in a child process, so the change of user and group does not reach the
    // tests that follow.
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 &&
                (::setgroups(0, nullptr) != 0 || ::setresgid(65534, 65534, 65534) != 0 ||
                 ::setresuid(65534, 65534, 65534) != 0)) {
                // Groups are given up before the user, since without root's rights they could no
                // longer be changed. Exit code 2 tells a failed switch apart from 1, a read with
                // another outcome than the one expected.
                std::_Exit(2);
            }
            const Result<FileData> data = read_file(dir / "secret");
            const bool refused = !data && data.error().code() == ErrorCode::file_read_failed &&
                                 reason_of(data.error()) == "Permission denied";
            std::_Exit(refused ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// A change made by another writer at one moment of the read, and the reason
// the read then fails with.
struct ChangeCase {
    // Shown in the trace of a failing case; it plays no part in the check.
    const char* name;
    detail::ReadStage stage;
    // Called from inside the read with the path of the file being read.
    std::function<void(const fs::path&)> change;
    const char* reason;
};

TEST(ReadFile, FailsWhenTheFileChangesWhileItIsRead) {
    using detail::ReadStage;
    // The file starts with ten bytes. Cut to four before reading, it runs out early and counts as
    // shorter. Cut after the last read, all ten bytes are already in hand and only the file's
    // status can tell, so the reason is the general one. Growth to 19 bytes is named as such at
    // both stages.
    const ChangeCase cases[] = {
        {"appended", ReadStage::before_reading,
         [](const fs::path& p) { write_text_file(p, "0123456789 and more"); },
         "file became longer while being read"},
        {"appended after the last read", ReadStage::after_reading,
         [](const fs::path& p) { write_text_file(p, "0123456789 and more"); },
         "file became longer while being read"},
        {"truncated", ReadStage::before_reading, [](const fs::path& p) { fs::resize_file(p, 4); },
         "file became shorter while being read"},
        {"truncated after the last read", ReadStage::after_reading,
         [](const fs::path& p) { fs::resize_file(p, 4); }, "file changed while being read"},
        {"replaced by a file of the same size", ReadStage::before_reading,
         [](const fs::path& p) {
             // The rename puts another file of ten bytes under the path, so a comparison of sizes
             // alone would miss it.
             write_text_file(p.parent_path() / "other", "9876543210");
             fs::rename(p.parent_path() / "other", p);
         },
         "file changed while being read"},
        {"rewritten in place", ReadStage::after_reading,
         [](const fs::path& p) {
             // The first entry is the access time, which UTIME_OMIT leaves as it is; the second
             // sets the modification time. No byte and no size changes, so the times are all that
             // can give the change away.
             struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
             ::utimensat(AT_FDCWD, p.c_str(), times, 0);
         },
         "file changed while being read"},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case keeps a file that was cut or replaced from reaching the next
        // one.
        const TempDir dir;
        const fs::path path = dir / "photo.jpg";
        write_text_file(path, "0123456789");
        // The observer is called at more than one stage, so it acts only at the one the case
        // names.
        const Result<FileData> data = detail::read_file_observed(path, [&](ReadStage stage) {
            if (stage == c.stage) c.change(path);
        });
        ASSERT_FALSE(data);
        EXPECT_EQ(data.error().code(), ErrorCode::file_read_failed);
        EXPECT_EQ(reason_of(data.error()), c.reason);
    }
}

// Files of many megabytes are read in parts at once; every byte lands where
// it belongs, and a file cut short inside a later part is still refused.
TEST(ReadFile, ALargeFileReadInPartsIsExactAndACutInALaterPartIsNoticed) {
    const TempDir dir;
    const fs::path path = dir / "photo.dng";
    // 8'388'611 and 22'020'097 bytes: both lie a little past a whole number of MiB, so the end of
    // the file does not fall on an even boundary.
    for (const std::size_t size : {(std::size_t{8} << 20) + 3, (std::size_t{21} << 20) + 1}) {
        SCOPED_TRACE(size);
        std::string contents(size, '\0');
        for (std::size_t i = 0; i < size; ++i) {
            // The product alone repeats every 256 bytes. Adding i / 4099 shifts the pattern as the
            // file goes on: bytes 0 and 256 are both 0, but byte 4352 is 1. A part that landed at
            // the wrong offset would therefore show.
            contents[i] = static_cast<char>((i * 131 + i / 4099) & 0xFF);
        }
        write_text_file(path, contents);
        const Result<FileData> whole = read_file(path);
        ASSERT_TRUE(whole) << describe_error(whole.error());
        // Compared inside EXPECT_TRUE, so that a mismatch does not print megabytes of text.
        EXPECT_TRUE(text_of(whole->contents) == contents);

        const Result<FileData> cut = detail::read_file_observed(path, [&](detail::ReadStage stage) {
            // Only the last 5000 bytes vanish. All that lies before them still reads in full, so
            // the shortage shows only where the end of the file is read.
            if (stage == detail::ReadStage::before_reading) fs::resize_file(path, size - 5000);
        });
        ASSERT_FALSE(cut);
        EXPECT_EQ(reason_of(cut.error()), "file became shorter while being read");
    }
}

TEST(ReadFile, ALargeFilesMemoryIsKeptOnceReleasedAndTheNextFileReadIntoItIsExact) {
    // Kept exactly, with no room left below the process's peak.
    set_bulk_keep_room(0);
    // Drops what earlier tests left behind, since the number of kept bytes is compared exactly
    // below.
    release_kept_bulk_memory();
    const TempDir dir;
    const std::size_t size = (std::size_t{5} << 20) + 11;
    const std::string first(size, 'a');
    // With pages of 4096 bytes the first file needs 1281 pages and this one 1280, so the kept
    // memory must also serve a slightly smaller request.
    std::string second(size - 4000, '\0');
    for (std::size_t i = 0; i < second.size(); ++i) {
        second[i] = static_cast<char>((i * 37 + i / 4093) & 0xFF);
    }
    write_text_file(dir / "first.dng", first);
    write_text_file(dir / "second.dng", second);
    // Outlives the buffer it points into, so it is only compared as an address and never read
    // through.
    const std::byte* at = nullptr;
    {
        // The block ends the life of this result, which releases its memory. Without it the buffer
        // would still be in use at the check below, and the second read could not get the same
        // memory.
        const Result<FileData> read = read_file(dir / "first.dng");
        ASSERT_TRUE(read) << describe_error(read.error());
        at = read->contents.data();
    }
    // The read wrote every byte, so the pages are kept for the next buffer
    // written in full, such as the next file or the photo decoded from it.
    EXPECT_EQ(bulk_memory_use().kept_bytes, align_up(size, PageAlignedBuffer::page_size()));
    const Result<FileData> next = read_file(dir / "second.dng");
    ASSERT_TRUE(next) << describe_error(next.error());
    EXPECT_EQ(next->contents.data(), at);
    // The reused memory held nothing but the letter a, so any byte the second read failed to write
    // would show up here.
    EXPECT_TRUE(text_of(next->contents) == second);
    // The setting would otherwise stay at zero for the tests that run later in the same process.
    set_bulk_keep_room(k_default_bulk_keep_room);
    release_kept_bulk_memory();
}

TEST(ReadFile, APermissionChangeDuringTheReadIsNoChangeOfTheContent) {
    const TempDir dir;
    const fs::path path = dir / "photo.jpg";
    write_text_file(path, "0123456789");
    const Result<FileData> data = detail::read_file_observed(path, [&](detail::ReadStage stage) {
        if (stage == detail::ReadStage::before_reading) {
            // Changing permissions moves the change time but neither the modification time nor the
            // content, so a read that took any new change time for a new content would fail here.
            fs::permissions(path, fs::perms::owner_read);
        }
    });
    ASSERT_TRUE(data) << describe_error(data.error());
    EXPECT_EQ(text_of(data->contents), "0123456789");
    const Result<FileStat> after = stat_file(path);
    ASSERT_TRUE(after);
    // The status handed back carries the new change time, so it was taken after the permissions
    // changed and not merely when the file was opened.
    EXPECT_EQ(data->stat.change_time, after->change_time);
}

TEST(ReadFileInto, AKeptBufferHoldsEachFileExactlyAndIsMappedAgainOnlyForALargerOne) {
    const TempDir dir;
    // 12'289 bytes with pages of 4096, which takes a fourth page for one byte. The file of 100
    // bytes fits in one page, so the buffer has to grow between the two.
    const std::string large(3 * PageAlignedBuffer::page_size() + 1, 'b');
    write_text_file(dir / "small", std::string(100, 'a'));
    write_text_file(dir / "large", large);
    write_text_file(dir / "shorter", "cc");
    write_text_file(dir / "empty", "");

    // One buffer serves all the reads. Each view is compared before the next read starts, because
    // that read writes to the buffer again.
    PageAlignedBuffer buffer;
    const auto text_of_view = [](const FileView& view) {
        return std::string(reinterpret_cast<const char*>(view.contents.data()),
                           view.contents.size());
    };
    Result<FileView> small = read_file_into(dir / "small", buffer);
    ASSERT_TRUE(small) << describe_error(small.error());
    EXPECT_EQ(text_of_view(*small), std::string(100, 'a'));
    Result<FileView> grown = read_file_into(dir / "large", buffer);
    ASSERT_TRUE(grown) << describe_error(grown.error());
    EXPECT_EQ(text_of_view(*grown), large);
    // Taken after the growth, since this is the memory the shorter files must be read into.
    const std::byte* const mapping = buffer.data();

    // Shorter files are read into the same memory, and only their own bytes
    // are seen.
    for (const auto& [name, text] : {std::pair<std::string, std::string>{"shorter", "cc"},
                                     std::pair<std::string, std::string>{"empty", ""}}) {
        Result<FileView> read = read_file_into(dir / name, buffer);
        ASSERT_TRUE(read) << describe_error(read.error());
        EXPECT_EQ(text_of_view(*read), text) << name;
        EXPECT_EQ(read->stat, *stat_file(dir / name)) << name;
        EXPECT_EQ(buffer.data(), mapping) << name;
    }
    // The buffer still has its memory from earlier reads, yet a missing file must be an error and
    // not an empty or old view.
    Result<FileView> missing = read_file_into(dir / "missing", buffer);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code(), ErrorCode::file_missing);
}

TEST(ReadFileHead, ReadsAtMostTheLimitAndReportsTheFullSize) {
    const TempDir dir;
    write_text_file(dir / "photo.cr3", "0123456789");
    struct Case {
        std::uint64_t limit;
        std::string expected;
    };
    // Limits below, at and above the file's ten bytes, and zero. The smaller of limit and size
    // decides: 4 gives four bytes, 1'000'000 gives ten.
    const Case cases[] = {{4, "0123"}, {10, "0123456789"}, {1'000'000, "0123456789"}, {0, ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        const Result<FileData> head = read_file_head(dir / "photo.cr3", c.limit);
        ASSERT_TRUE(head) << describe_error(head.error());
        EXPECT_EQ(text_of(head->contents), c.expected);
        // The size in the status is never cut to the limit, so a caller can tell that a head of
        // four bytes belongs to a file of ten.
        EXPECT_EQ(head->stat.size, 10u);
    }
}

TEST(CopyFileChecked, CopiesWhenTheCopyHoldsTheSourcesContent) {
    const TempDir dir;
    write_text_file(dir / "in" / "photo.dng", "raw bytes");
    // The target's folder must exist beforehand; the copy does not create it, as the last test in
    // this group shows.
    fs::create_directory(dir / "out");
    const Status copied = copy_file_checked(dir / "in" / "photo.dng", dir / "out" / "photo.dng",
                                            hash_of("raw bytes"));
    ASSERT_TRUE(copied) << describe_error(copied.error());
    EXPECT_EQ(read_text_file(dir / "out" / "photo.dng"), "raw bytes");
    // The whole folder is compared, so a temporary file left beside the copy would fail the test.
    EXPECT_EQ(names_in(dir / "out"), std::vector<std::string>{"photo.dng"});
}

TEST(CopyFileChecked, AWrongHashLeavesNoFile) {
    const TempDir dir;
    write_text_file(dir / "in" / "photo.dng", "raw bytes");
    fs::create_directory(dir / "out");
    // The hash says what the caller expects the source to hold. A mismatch therefore refuses a
    // copy even if every byte was carried over correctly.
    const Status copied =
        copy_file_checked(dir / "in" / "photo.dng", dir / "out" / "photo.dng", hash_of("other"));
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().code(), ErrorCode::file_write_failed);
    EXPECT_EQ(copied.error().message(), "cannot write file");
    EXPECT_EQ(reason_of(copied.error()), "the copy does not hold the source's content");
    // The error names the target, as the failure is one of writing, although the source is what
    // differs from the expected hash.
    EXPECT_EQ(path_of(copied.error()), (dir / "out" / "photo.dng").string());
    EXPECT_TRUE(names_in(dir / "out").empty());
}

TEST(CopyFileChecked, NeverReplacesAnExistingTarget) {
    const TempDir dir;
    write_text_file(dir / "in" / "photo.dng", "raw bytes");
    write_text_file(dir / "out" / "photo.dng", "kept");
    // The hash is right this time, so the existing file is the only ground for refusal.
    const Status copied = copy_file_checked(dir / "in" / "photo.dng", dir / "out" / "photo.dng",
                                            hash_of("raw bytes"));
    ASSERT_FALSE(copied);
    EXPECT_EQ(copied.error().code(), ErrorCode::file_write_failed);
    EXPECT_EQ(reason_of(copied.error()), "a file exists at the path");
    EXPECT_EQ(read_text_file(dir / "out" / "photo.dng"), "kept");
    EXPECT_EQ(names_in(dir / "out"), std::vector<std::string>{"photo.dng"});
}

TEST(CopyFileChecked, AMissingSourceOrTargetFolderFails) {
    const TempDir dir;
    const Status missing_source = copy_file_checked(dir / "missing", dir / "copy", hash_of(""));
    ASSERT_FALSE(missing_source);
    EXPECT_EQ(missing_source.error().code(), ErrorCode::file_missing);
    // A missing source is reported under its own path, while a missing target folder below is
    // reported under the target's path.
    EXPECT_EQ(path_of(missing_source.error()), (dir / "missing").string());

    write_text_file(dir / "photo.dng", "raw bytes");
    const Status no_folder =
        copy_file_checked(dir / "photo.dng", dir / "absent" / "photo.dng", hash_of("raw bytes"));
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error().code(), ErrorCode::file_write_failed);
    EXPECT_EQ(path_of(no_folder.error()), (dir / "absent" / "photo.dng").string());
    // The wording is left open; the test only asks that some reason is given.
    EXPECT_FALSE(reason_of(no_folder.error()).empty());
}

}  // namespace
}  // namespace palomir::io
