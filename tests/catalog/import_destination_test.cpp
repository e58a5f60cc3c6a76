// The copy destination of an import: its checks, folder templates, local
// dates and the copies with their free names.

#include "palomir/catalog/import_destination.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "pinned_time_zone.hpp"
#include "synced_files.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace palomir::catalog::detail {
namespace {

using palomir::testing::FileIdentity;
using palomir::testing::identity_of;
using palomir::testing::path_of;
using palomir::testing::PinnedTimeZone;

// Checks how an import's copies get their folder, their names and their content, using real files
// in a temporary directory. A destination and a folder template are checked first and give the
// folder to copy into. plan_copies then chooses a target for each source and its content hash, and
// make_copies carries out that plan, which can be out of date by then. Files and folders still to
// be synced gather in a PendingDurability until make_durable is called. Copies can also be made
// ahead as unnamed files, which make_copies names when a plan matches them.
void write(const fs::path& path, std::string_view text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

// A file that cannot be opened reads as empty text, so a missing copy shows up as a failed
// comparison and not as an exception.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Hashes the text's own bytes, so a test can state the hash a file should have without reading
// that file.
Hash128 hash_of(std::string_view text) {
    return hash_bytes(std::as_bytes(std::span(text.data(), text.size())));
}

// Gives empty text when the error has no reason among its details, so callers can compare without
// checking first. A reason that is no string would throw.
std::string reason_of(const Error& error) {
    const auto found = error.details().find("reason");
    if (found == error.details().end()) return {};
    return std::get<std::string>(found->second);
}

// Month and day have one digit each, so the expected names show the padding to 05 and 01.
constexpr CalendarDate k_may_first{2024, 5, 1};

TEST(FolderTemplate, FieldsAreFilledWithTheDate) {
    struct Case {
        std::string_view folder_template;
        fs::path expanded;
    };
    // Fields can be mixed with plain text and stand in any order, and dots are fine in a name that
    // is more than just "." or "..".
    const Case cases[] = {
        {"{year}/{month}", "2024/05"},
        {"{date}", "2024-05-01"},
        {"", ""},
        {"Shots {year}/{day}.{month}", "Shots 2024/01.05"},
        {"a/b/c", "a/b/c"},
        {"..a/b..", "..a/b.."},
    };
    for (const Case& c : cases) {
        const Result<fs::path> expanded = expand_folder_template(c.folder_template, k_may_first);
        ASSERT_TRUE(expanded.ok()) << c.folder_template << ": " << describe_error(expanded.error());
        EXPECT_EQ(*expanded, c.expanded) << c.folder_template;
    }
    // The date itself is not checked: all zeros are padded to four, two and two digits like any
    // other date.
    EXPECT_EQ(*expand_folder_template("{date}", CalendarDate{}), "0000-00-00");
}

TEST(FolderTemplate, RefusesWhatIsNoPlainFolderName) {
    using namespace std::string_view_literals;
    struct Case {
        std::string_view folder_template;
        std::string_view reason;
    };
    // Field names are case-sensitive, and each folder name is checked by itself: "x/" ends in an
    // empty one, and "a/../../b" is refused for its ".." wherever that leads. The last case needs
    // the sv suffix, as a plain literal would end at the zero byte and leave just "a".
    const Case cases[] = {
        {"{Year}", "{Year} is no field of a folder template"},
        {"{}", "{} is no field of a folder template"},
        {"{year", "a field is not closed"},
        {"year}", "a brace closes no field"},
        {"/photos", "a folder template names folders below the destination"},
        {"a//b", "every folder of a folder template has a name"},
        {"x/", "every folder of a folder template has a name"},
        {"./a", "every folder of a folder template has a name"},
        {"a/..", "every folder of a folder template has a name"},
        {"..", "every folder of a folder template has a name"},
        {"a/../../b", "every folder of a folder template has a name"},
        {"a\0b"sv, "every folder of a folder template has a name"},
    };
    for (const Case& c : cases) {
        const Result<fs::path> expanded = expand_folder_template(c.folder_template, k_may_first);
        ASSERT_FALSE(expanded.ok()) << c.folder_template;
        EXPECT_EQ(expanded.error().code(), ErrorCode::invalid_argument);
        EXPECT_EQ(expanded.error().message(), "an argument is not valid");
        // The details name the argument at fault, so a caller can tell a bad template from a bad
        // destination.
        EXPECT_EQ(std::get<std::string>(expanded.error().details().at("argument")),
                  "folder_template");
        EXPECT_EQ(reason_of(expanded.error()), c.reason) << c.folder_template;
    }
}

TEST(LocalDate, IsTheCalendarDateInTheLocalZone) {
    // The sign in a POSIX zone string counts hours west of UTC, so -3 lies east. There 22:30 UTC
    // is 01:30 on the next day.
    const PinnedTimeZone zone("XST-3");  // three hours east of UTC
    // 2024-04-30T22:30:00Z is already 1 May east of UTC.
    EXPECT_EQ(local_date(1714516200), (CalendarDate{2024, 5, 1}));
    EXPECT_EQ(local_date(0), (CalendarDate{1970, 1, 1}));
    // Pinned while the first zone is still in scope; the two end in reverse order. The same
    // instant is 17:30 on 30 April here.
    const PinnedTimeZone west("YST5");  // five hours west of UTC
    EXPECT_EQ(local_date(1714516200), (CalendarDate{2024, 4, 30}));
    // 365 days before the epoch is midnight UTC on 1 January 1969, which is still 19:00 on the
    // last day of 1968 five hours to the west.
    EXPECT_EQ(local_date(-86400 * 365), (CalendarDate{1968, 12, 31}));
}

// Both ends of the 64-bit range give a date instead of an error, and its month and day are 1, not
// 0.
TEST(LocalDate, AnInstantWhoseYearDoesNotFitGivesYearZero) {
    EXPECT_EQ(local_date(std::numeric_limits<std::int64_t>::max()), (CalendarDate{0, 1, 1}));
    EXPECT_EQ(local_date(std::numeric_limits<std::int64_t>::min()), (CalendarDate{0, 1, 1}));
}

class CopyDestination : public ::testing::Test {
  protected:
    palomir::testing::TempDir dir_;
    // Initialised from dir_, so it has to be declared after it. Only this imported folder is
    // created beforehand, which lets the tests see whether a destination was created.
    fs::path folder_ = dir_ / "Card";
    void SetUp() override { fs::create_directories(folder_); }
};

TEST_F(CopyDestination, IsCreatedWhenBesideTheImportedFolder) {
    const Result<fs::path> destination =
        prepare_destination(folder_, ImportCopy{dir_ / "Photos/./Library/", "{year}/{month}"});
    ASSERT_TRUE(destination.ok()) << describe_error(destination.error());
    // The result is normalised: the "." and the trailing slash are gone, and both missing levels
    // have been created.
    EXPECT_EQ(*destination, dir_ / "Photos/Library");
    EXPECT_TRUE(fs::is_directory(dir_ / "Photos/Library"));
    // "Card2" begins with the text "Card" but is a sibling, so the check has to compare whole path
    // components and not string prefixes.
    EXPECT_TRUE(prepare_destination(folder_, ImportCopy{dir_ / "Card2", ""}).ok());
    // The rule works in one direction: a destination may contain the imported folder, though it
    // may not lie inside it.
    EXPECT_TRUE(prepare_destination(folder_ / "sub", ImportCopy{folder_, ""}).ok());
}

TEST_F(CopyDestination, RefusesARelativeOneOrOneAtOrInsideTheFolder) {
    struct Case {
        fs::path destination;
        std::string_view reason;
    };
    // The last case reaches the folder through "x/..", where x does not exist, so the path has to
    // be resolved before it is compared.
    const Case cases[] = {
        {"Photos", "a copy's destination has an absolute path"},
        {folder_, "a copy's destination lies outside the imported folder"},
        {folder_ / "Copies", "a copy's destination lies outside the imported folder"},
        {dir_ / "Card/x/../Copies", "a copy's destination lies outside the imported folder"},
    };
    for (const Case& c : cases) {
        const Result<fs::path> destination =
            prepare_destination(folder_, ImportCopy{c.destination, ""});
        ASSERT_FALSE(destination.ok()) << c.destination;
        EXPECT_EQ(std::get<std::string>(destination.error().details().at("argument")),
                  "destination");
        EXPECT_EQ(reason_of(destination.error()), c.reason) << c.destination;
    }
    // The refusal comes before any folder is made.
    EXPECT_FALSE(fs::exists(folder_ / "Copies"));
}

TEST_F(CopyDestination, ABadTemplateIsRefusedBeforeAnythingIsCreated) {
    // The destination itself is fine here, so the template alone causes the refusal, and it is
    // checked before the folder is created.
    const Result<fs::path> destination =
        prepare_destination(folder_, ImportCopy{dir_ / "Photos", "{Year}"});
    ASSERT_FALSE(destination.ok());
    EXPECT_EQ(reason_of(destination.error()), "{Year} is no field of a folder template");
    EXPECT_FALSE(fs::exists(dir_ / "Photos"));
}

TEST_F(CopyDestination, ThatCannotBeCreatedFailsWithTheSystemsReason) {
    // A regular file stands where a parent folder is needed, so creating the destination fails in
    // the file system and not in the checks.
    write(dir_ / "file", "not a folder");
    const Result<fs::path> destination =
        prepare_destination(folder_, ImportCopy{dir_ / "file/Photos", ""});
    ASSERT_FALSE(destination.ok());
    EXPECT_EQ(destination.error().code(), ErrorCode::file_write_failed);
    EXPECT_EQ(destination.error().message(), "cannot create the copy's destination");
    EXPECT_EQ(std::get<std::string>(destination.error().details().at("path")),
              (dir_ / "file/Photos").string());
    // Only the presence of a reason is checked, because its wording comes from the system.
    EXPECT_FALSE(reason_of(destination.error()).empty());
}

// Works on paths alone: "Photos" does not exist in this fixture. A bad template gives an error
// here too, so ".." cannot lead out of the destination.
TEST_F(CopyDestination, TheCopyFolderLiesBelowTheDestination) {
    EXPECT_EQ(*copy_folder_for(dir_ / "Photos", "{year}/{month}", k_may_first),
              dir_ / "Photos/2024/05");
    EXPECT_EQ(*copy_folder_for(dir_ / "Photos", "", k_may_first), dir_ / "Photos");
    EXPECT_FALSE(copy_folder_for(dir_ / "Photos", "../x", k_may_first).ok());
}

// Sources in "Card", copies in "Photos".
class CopyFolders : public ::testing::Test {
  protected:
    palomir::testing::TempDir dir_;
    fs::path target_ = dir_ / "Photos";

    // Gives the pair of path and content hash that plan_copies takes. Calling it again with the
    // same name overwrites the file and returns the new hash, which is how a test changes a
    // source.
    std::pair<fs::path, Hash128> source(std::string_view name, std::string_view text) {
        write(dir_ / "Card" / name, text);
        return {dir_ / "Card" / name, hash_of(text)};
    }
    // The target folder has to exist, since a copy made ahead fails when its folder is missing.
    void SetUp() override { fs::create_directories(target_); }

    // Counts the names directly in the folder, temporary ones included. An unnamed file has no
    // entry and is not counted.
    std::size_t entries(const fs::path& folder) {
        return static_cast<std::size_t>(
            std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
    }

    // Declared after dir_, so it is destroyed before the temporary directory is.
    PendingDurability durability_;
};

// Copies made either way: in unnamed files named once checked, and in named
// temporary files (the way of file systems that make no unnamed files).
class Copies : public CopyFolders, public ::testing::WithParamInterface<CopyFiles> {
  protected:
    Status copy(const std::vector<CopyPlan>& plan) {
        return make_copies(plan, durability_, GetParam());
    }
};

INSTANTIATE_TEST_SUITE_P(EitherWay, Copies,
                         ::testing::Values(CopyFiles::unnamed_where_possible,
                                           CopyFiles::named_temporary),
                         [](const ::testing::TestParamInfo<CopyFiles>& info) {
                             // GoogleTest puts this text into the test's name, where only letters,
                             // digits and underscores may appear.
                             return info.param == CopyFiles::named_temporary ? "Named" : "Unnamed";
                         });

TEST_P(Copies, APhotosFilesShareTheFirstFreeBaseName) {
    const auto raw = source("IMG_0001.CR2", "raw");
    const auto jpeg = source("IMG_0001.JPG", "jpeg");
    // Only the JPG name is taken, and by other content. The CR2 name is free, yet both files move
    // on to "-2" so that the photo's files keep one base name.
    write(target_ / "IMG_0001.JPG", "another jpeg");

    const std::vector<CopyPlan> plan = plan_copies(target_, {raw, jpeg});
    ASSERT_EQ(plan.size(), 2U);
    EXPECT_EQ(plan[0], (CopyPlan{raw.first, raw.second, target_ / "IMG_0001-2.CR2", false}));
    EXPECT_EQ(plan[1], (CopyPlan{jpeg.first, jpeg.second, target_ / "IMG_0001-2.JPG", false}));
    ASSERT_TRUE(copy(plan).ok());
    EXPECT_EQ(read(target_ / "IMG_0001-2.CR2"), "raw");
    EXPECT_EQ(read(target_ / "IMG_0001-2.JPG"), "jpeg");
    EXPECT_EQ(read(target_ / "IMG_0001.JPG"), "another jpeg");
}

// A copy keeps its source's permission bits exactly, whatever the umask.
TEST_P(Copies, ACopyKeepsItsSourcesPermissionBits) {
    const auto raw = source("IMG_0002.CR2", "raw");
    fs::permissions(raw.first, fs::perms(0664));
    // A umask of 022 would turn 0664 into 0644 if the bits were only passed when the file is
    // created. The mask belongs to the whole process, so it is put back before an assertion can
    // leave the test.
    const mode_t before = ::umask(022);
    const Status copied = copy(plan_copies(target_, {raw}));
    ::umask(before);
    ASSERT_TRUE(copied.ok());
    EXPECT_EQ(fs::status(target_ / "IMG_0002.CR2").permissions(), fs::perms(0664));
}

TEST_P(Copies, EveryTargetAnEarlierCopyTooReachesTheDiskWithItsFolder) {
    // Resolved first, because the folder is later compared with a path obtained from an open
    // descriptor.
    const fs::path target = fs::canonical(target_);
    const auto raw = source("IMG_8.DNG", "raw");
    const auto jpeg = source("IMG_8.JPG", "jpeg");
    write(target / "IMG_8.JPG", "jpeg");  // left by an import that ended early
    std::mutex mutex;                     // files are synced on threads of their own
    std::vector<FileIdentity> files;
    std::vector<std::string> folders;
    // These calls stand in for the real syncs and record what they are given; returning 0 reports
    // success. Files are noted by identity, which does not depend on the name a file had when it
    // was synced.
    PendingDurability durability(SyncCalls{
        .file_data =
            [&](int fd) {
                const std::lock_guard lock(mutex);
                files.push_back(identity_of(fd));
                return 0;
            },
        .folder =
            [&](int fd) {
                folders.push_back(path_of(fd));
                return 0;
            },
    });
    const std::vector<CopyPlan> plan = plan_copies(target, {raw, jpeg});
    // The JPG is already there and needs no copying, but it must still be synced: the import that
    // left it may have ended before doing so.
    ASSERT_TRUE(plan[1].exists);
    ASSERT_TRUE(make_copies(plan, durability, GetParam()).ok());
    ASSERT_TRUE(durability.make_durable().ok());
    // The syncing threads can finish in any order, so both lists are sorted before they are
    // compared.
    std::sort(files.begin(), files.end());
    std::vector<FileIdentity> expected{identity_of(target / "IMG_8.DNG"),
                                       identity_of(target / "IMG_8.JPG")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files, expected);
    // Two files share the folder, but it is synced once.
    EXPECT_EQ(folders, (std::vector<std::string>{target.string()}));
}

TEST_P(Copies, AnEarlierCopyIsFoundAgainAndNeverRemoved) {
    const auto raw = source("IMG_7.DNG", "raw");
    write(target_ / "IMG_7.DNG", "same");  // same size, other bytes: taken
    // The next name holds the source's content, so the plan takes it as the target and marks it as
    // existing.
    write(target_ / "IMG_7-2.DNG", "raw");

    const std::vector<CopyPlan> plan = plan_copies(target_, {raw});
    ASSERT_EQ(plan.size(), 1U);
    EXPECT_EQ(plan[0], (CopyPlan{raw.first, raw.second, target_ / "IMG_7-2.DNG", true}));
    ASSERT_TRUE(copy(plan).ok());
    // Removing a plan's copies passes over targets marked as existing, since this plan did not
    // make them.
    remove_copies(plan);
    EXPECT_EQ(read(target_ / "IMG_7-2.DNG"), "raw");
}

TEST_P(Copies, ALinkAtATargetNameTakesTheNameAndIsNeverWrittenThrough) {
    const auto raw = source("IMG_2.DNG", "raw");
    // Following this link would report that nothing is there, so names have to be checked without
    // following links.
    fs::create_symlink(dir_ / "elsewhere/IMG_2.DNG", target_ / "IMG_2.DNG");  // dangling
    write(dir_ / "same/IMG_2-2.DNG", "raw");
    fs::create_symlink(dir_ / "same/IMG_2-2.DNG", target_ / "IMG_2-2.DNG");  // same content
    // The first link dangles, the second leads to the right content and the third name is a
    // folder. None counts as free or as an earlier copy, which leaves "-4".
    fs::create_directory(target_ / "IMG_2-3.DNG");

    const std::vector<CopyPlan> plan = plan_copies(target_, {raw});
    ASSERT_EQ(plan.size(), 1U);
    EXPECT_EQ(plan[0].target, target_ / "IMG_2-4.DNG");
    EXPECT_FALSE(plan[0].exists);
    ASSERT_TRUE(copy(plan).ok());
    EXPECT_FALSE(fs::exists(dir_ / "elsewhere"));
    EXPECT_TRUE(fs::is_symlink(target_ / "IMG_2.DNG"));
    EXPECT_EQ(read(target_ / "IMG_2-4.DNG"), "raw");
}

TEST_P(Copies, ACopyThatFailsItsCheckLeavesNothing) {
    const auto raw = source("IMG_3.DNG", "raw");
    const auto jpeg = source("IMG_3.JPG", "jpeg");
    std::vector<CopyPlan> plan = plan_copies(target_, {raw, jpeg});
    // Changed after planning, so the copy itself is sound but its check fails. The raw file's copy
    // matches its hash and still has to go, as a failed plan leaves none of its copies.
    plan[1].content_hash = hash_of("not the jpeg");

    const Status copied = copy(plan);
    ASSERT_FALSE(copied.ok());
    EXPECT_TRUE(fs::is_empty(target_));
}

TEST_P(Copies, ACopyIsNeverMadeOverAFileThatAppearedAfterPlanning) {
    const auto raw = source("IMG_4.DNG", "raw");
    const std::vector<CopyPlan> plan = plan_copies(target_, {raw});
    // The plan still says the name is free. Giving the copy its name must therefore fail when a
    // file is there, not replace it.
    write(target_ / "IMG_4.DNG", "theirs");
    EXPECT_FALSE(copy(plan).ok());
    EXPECT_EQ(read(target_ / "IMG_4.DNG"), "theirs");
}

// A copy from another kind of file system, which the kernel does not copy
// across, is made by reading and writing, and checked the same way.
TEST_P(Copies, ACopyFromAnotherKindOfFileSystemIsMadeAndChecked) {
    std::error_code code;
    // The process number keeps test runs at the same time out of each other's folder.
    const fs::path other = fs::path("/dev/shm") / fmt::format("palomir-copy-{}", ::getpid());
    fs::create_directories(other, code);
    if (code) GTEST_SKIP() << "no memory file system to copy from";
    const std::string bytes(200'000, 'r');  // more than one read's worth
    write(other / "IMG_6.DNG", bytes);
    const std::vector<CopyPlan> plan =
        plan_copies(target_, {{other / "IMG_6.DNG", hash_of(bytes)}});
    const Status copied = copy(plan);
    // The hash belongs to another text, so this copy has to fail its check after reading the whole
    // source.
    std::vector<CopyPlan> wrong = plan_copies(target_, {{other / "IMG_6.DNG", hash_of("raw")}});
    const Status refused = copy(wrong);
    // Cleaned up before the assertions, because a failed one would leave the test and the folder
    // with it.
    fs::remove_all(other, code);
    ASSERT_TRUE(copied.ok());
    EXPECT_EQ(read(target_ / "IMG_6.DNG"), bytes);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(reason_of(refused.error()), "the copy does not hold the source's content");
    // Only the first copy is there: the refused one left neither a target nor a temporary file.
    EXPECT_EQ(entries(target_), 1U);
}

TEST_P(Copies, PointingAtACopyTakesItsPathAndModificationTime) {
    const auto raw = source("IMG_5.DNG", "raw");
    const std::vector<CopyPlan> plan = plan_copies(target_, {raw});
    ASSERT_TRUE(copy(plan).ok());
    // Starts with a modification time of 1, which a file just written will not have, so a change
    // to it can be seen.
    NewFile file{raw.first, 3, 1, "dng", raw.second};
    ASSERT_TRUE(point_at_copy(file, plan[0].target).ok());
    EXPECT_EQ(file.path, plan[0].target);
    EXPECT_NE(file.modification_time, 1);
    EXPECT_EQ(file.size, 3);
    EXPECT_EQ(file.format, "dng");

    // The failing call must change neither field, so a file never ends up with a new path and an
    // old time.
    NewFile unchanged = file;
    EXPECT_FALSE(point_at_copy(unchanged, target_ / "gone.DNG").ok());
    EXPECT_EQ(unchanged.path, file.path);
    EXPECT_EQ(unchanged.modification_time, file.modification_time);
}

// Copies made ahead of their photos' turns, in unnamed files.
class CopiesMadeAhead : public CopyFolders {
  protected:
    // An empty optional means that the file system makes no unnamed files, which counts as a
    // failure here. ASSERT macros cannot be used in a function that returns a value, so a
    // placeholder with descriptor -1 is returned and the test goes on.
    UnnamedCopy made_ahead(const std::pair<fs::path, Hash128>& file, const fs::path& folder) {
        Result<std::optional<UnnamedCopy>> made =
            make_unnamed_copy(file.first, file.second, folder, buffer_);
        EXPECT_TRUE(made.ok()) << describe_error(made.error());
        EXPECT_TRUE(made.ok() && made->has_value()) << "this file system makes unnamed files";
        return made.ok() && made->has_value() ? std::move(**made)
                                              : UnnamedCopy{{}, {}, {}, OwnedDescriptor(-1)};
    }

    // One buffer serves a test's copies in turn.
    PageAlignedBuffer buffer_;
};

TEST_F(CopiesMadeAhead, AreNamedAtTheirTurnAndLeaveNothingWhenNeverNamed) {
    const auto raw = source("IMG_1.DNG", "raw");
    const auto jpeg = source("IMG_1.JPG", "jpeg");
    fs::permissions(raw.first, fs::perms(0640));
    std::vector<UnnamedCopy> ahead;
    // Under a umask of 077 a file created with 0640 would end up as 0600, so the source's bits
    // have to be set explicitly.
    const mode_t before = ::umask(077);
    ahead.push_back(made_ahead(raw, target_));
    ahead.push_back(made_ahead(jpeg, target_));
    ::umask(before);
    EXPECT_EQ(entries(target_), 0U);  // nothing seen before its turn
    // Taken from the open descriptor while the copy has no name, to recognise the same file once
    // it has one.
    const FileIdentity made = identity_of(ahead[0].file.get());

    const std::vector<CopyPlan> plan = plan_copies(target_, {raw});
    ASSERT_TRUE(make_copies(plan, durability_, buffer_, ahead).ok());
    // The copy made ahead is the one named, not a second one.
    EXPECT_EQ(identity_of(target_ / "IMG_1.DNG"), made);
    EXPECT_EQ(read(target_ / "IMG_1.DNG"), "raw");
    EXPECT_EQ(fs::status(target_ / "IMG_1.DNG").permissions(), fs::perms(0640));
    // The copy that was used has been taken out of the list; the JPG's was not in the plan and
    // stays.
    ASSERT_EQ(ahead.size(), 1U);
    EXPECT_EQ(ahead[0].source, jpeg.first);

    // Closes the last descriptor of a file without a name, and the system then frees it, so there
    // is nothing to delete.
    ahead.clear();  // the photo's picture was not recorded
    ASSERT_TRUE(durability_.make_durable().ok());
    EXPECT_EQ(entries(target_), 1U);
}

TEST_F(CopiesMadeAhead, OfOtherContentOrForAnotherFolderAreNotNamed) {
    const auto old_raw = source("IMG_2.DNG", "raw");
    std::vector<UnnamedCopy> ahead;
    ahead.push_back(made_ahead(old_raw, target_));
    // Same path, new content: the plan now has another hash than the copy made ahead.
    const auto raw = source("IMG_2.DNG", "new raw");  // changed since its copy was made
    fs::create_directories(dir_ / "Other");
    const auto jpeg = source("IMG_2.JPG", "jpeg");
    ahead.push_back(made_ahead(jpeg, dir_ / "Other"));

    const std::vector<CopyPlan> plan = plan_copies(target_, {raw, jpeg});
    // A copy made ahead is used only if source, hash and folder all match. The first differs in
    // its hash and the second in its folder, so both files are copied anew.
    ASSERT_TRUE(make_copies(plan, durability_, buffer_, ahead).ok());
    EXPECT_EQ(read(target_ / "IMG_2.DNG"), "new raw");
    EXPECT_EQ(read(target_ / "IMG_2.JPG"), "jpeg");
    EXPECT_EQ(ahead.size(), 2U);  // neither was used
    ahead.clear();
    EXPECT_EQ(entries(target_), 2U);
    EXPECT_EQ(entries(dir_ / "Other"), 0U);
}

TEST_F(CopiesMadeAhead, AreNeverNamedOverAFileThatAppearedAfterPlanning) {
    const auto raw = source("IMG_3.DNG", "raw");
    std::vector<UnnamedCopy> ahead;
    ahead.push_back(made_ahead(raw, target_));
    const std::vector<CopyPlan> plan = plan_copies(target_, {raw});
    write(target_ / "IMG_3.DNG", "theirs");

    const Status copied = make_copies(plan, durability_, buffer_, ahead);
    ASSERT_FALSE(copied.ok());
    EXPECT_EQ(reason_of(copied.error()), "a file exists at the path");
    EXPECT_EQ(read(target_ / "IMG_3.DNG"), "theirs");
    // The copy made ahead is used up even though naming it failed, and nothing is left waiting to
    // be synced.
    EXPECT_TRUE(ahead.empty());
    EXPECT_TRUE(durability_.empty());
}

// A folder that has become a link to another kind of file system since the
// copy was made ahead: the copy is made again there.
TEST_F(CopiesMadeAhead, ThatCannotBeNamedWhereTheirFolderNowLiesAreMadeAgainThere) {
    std::error_code code;
    const fs::path other = fs::path("/dev/shm") / fmt::format("palomir-ahead-{}", ::getpid());
    fs::create_directories(other, code);
    if (code) GTEST_SKIP() << "no memory file system to move the folder to";
    // On one device the file could simply be linked into place, and the case tested here would not
    // arise.
    if (identity_of(other).device == identity_of(target_).device) {
        fs::remove_all(other, code);
        GTEST_SKIP() << "the test folder lies on the memory file system";
    }
    const auto raw = source("IMG_5.DNG", "raw");
    std::vector<UnnamedCopy> ahead;
    ahead.push_back(made_ahead(raw, target_));
    // The path stays the same, so the copy made ahead still matches the plan. Its open file lies
    // on the old device, though, and a hard link cannot cross to another one.
    fs::remove_all(target_);
    fs::create_directory_symlink(other, target_);

    const std::vector<CopyPlan> plan = plan_copies(target_, {raw});
    const Status copied = make_copies(plan, durability_, buffer_, ahead);
    // Read before the folder is removed, which in turn comes before the assertions so that a
    // failure leaves nothing behind.
    const std::string bytes = read(other / "IMG_5.DNG");
    fs::remove_all(other, code);
    ASSERT_TRUE(copied.ok()) << describe_error(copied.error());
    EXPECT_EQ(bytes, "raw");
}

TEST_F(CopiesMadeAhead, ThatCannotBeMadeAreErrorsAndLeaveNothing) {
    const auto raw = source("IMG_4.DNG", "raw");
    struct Case {
        const char* what;
        fs::path source;
        Hash128 hash;
        fs::path folder;
        ErrorCode code;
        const char* reason;
    };
    // Each case spoils one input and keeps the others good. The last one shows that a copy made
    // ahead does not create its folder, unlike prepare_destination.
    const std::vector<Case> cases = {
        {"other content", raw.first, hash_of("not raw"), target_, ErrorCode::file_write_failed,
         "the copy does not hold the source's content"},
        {"no source", dir_ / "Card/gone.DNG", raw.second, target_, ErrorCode::file_missing, ""},
        {"no folder", raw.first, raw.second, target_ / "2024", ErrorCode::file_write_failed,
         "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Result<std::optional<UnnamedCopy>> made =
            make_unnamed_copy(c.source, c.hash, c.folder, buffer_);
        ASSERT_FALSE(made.ok());
        EXPECT_EQ(made.error().code(), c.code);
        EXPECT_EQ(reason_of(made.error()), c.reason);
    }
    EXPECT_EQ(entries(target_), 0U);
}

}  // namespace
}  // namespace palomir::catalog::detail
