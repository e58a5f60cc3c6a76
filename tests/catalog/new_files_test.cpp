// The look for new photo files on a real catalog with roots in a temporary
// folder: which files each kind of root would add, the paths the look starts
// from, unreadable folders and cancellation.

#include "palomir/catalog/new_files.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "death_pattern.hpp"
#include "palomir/catalog/folder_tree.hpp"
#include "palomir/catalog/photos.hpp"
#include "photos_fixture.hpp"

namespace fs = std::filesystem;

namespace palomir::catalog {
namespace {

using namespace std::string_view_literals;

// The first bytes of a JPEG file and of a TIFF-based RAW file.
constexpr std::string_view k_jpeg_head = "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x01"sv;
// The sv suffix keeps the zero bytes. Built from a plain literal, the view would end at the first
// zero and hold three bytes.
constexpr std::string_view k_tiff_head =
    "II*\x00\x08\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"sv;

// An output stream creates no folders, so the parents are made first. The stream is a temporary
// that closes at the end of its statement, so the file is complete when the function returns.
void write_file(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The fixture's photos root adds nothing; P adds its subfolders, F its folder.
class NewFilesTest : public testing::PhotosTest {
  protected:
    // A photo the catalog holds, written to disk.
    void catalogued(const Root& root, std::string_view relative) {
        write_file(root.path / relative, k_jpeg_head);
        NewPhoto photo;
        // Size and time go into the row as given here. The time is a constant and is not read back
        // from the file just written.
        photo.file = NewFile{.path = root.path / relative,
                             .size = static_cast<std::int64_t>(k_jpeg_head.size()),
                             .modification_time = 1'700'000'000'000'000'000,
                             .format = format_named("jpg"),
                             .content_hash = std::nullopt};
        photo.document = document_;
        // The inherited add() places a photo below root_, so add_photo is called directly with the
        // root that was passed in.
        const Result<AddedPhoto> added = add_photo(catalog_, root.id, photo);
        ASSERT_TRUE(added.ok()) << describe_error(added.error());
    }

    // A failed look is recorded as a test failure before the empty list is returned, so a case
    // that expects no files cannot pass on an error.
    std::vector<fs::path> found_at(const fs::path& path,
                                   const CancellationToken& cancellation = {}) {
        Result<std::vector<fs::path>> found = files_to_add(catalog_, path, cancellation);
        if (!found.ok()) {
            ADD_FAILURE() << describe_error(found.error());
            return {};
        }
        return std::move(found).value();
    }

    // The files of every root, new and not: what each case looks among.
    void write_files() {
        write_file(subfolders_.path / "a/b/x.nef", k_tiff_head);
        write_file(subfolders_.path / "a/new.jpg", k_jpeg_head);
        write_file(subfolders_.path / ".hidden.jpg", k_jpeg_head);
        // The bytes are those of a photo, so it is the name that has to keep this file out.
        write_file(subfolders_.path / "a/new.jpg.palomir", k_jpeg_head);
        write_file(subfolders_.path / "left/y.jpg", k_jpeg_head);
        write_file(subfolders_.path / "notes.txt", "not a photo");
        catalogued(subfolders_, "held.jpg");
        write_file(folder_only_.path / "x.jpg", k_jpeg_head);
        write_file(folder_only_.path / "a/y.jpg", k_jpeg_head);
        write_file(root_.path / "z.jpg", k_jpeg_head);
        // The folder "left" is switched off.
        Result<detail::Transaction> transaction = connection().begin();
        ASSERT_TRUE(transaction.ok());
        // Writing y.jpg to disk gave the catalog no row for its folder. The row is made here so
        // that folder_at finds something to switch off.
        ASSERT_TRUE(detail::folder_id_for(connection(), subfolders_.id, "left").ok());
        ASSERT_TRUE(transaction->commit().ok());
        Result<std::optional<Identifier<FolderTable>>> left =
            folder_at(catalog_, subfolders_.path / "left");
        // An ok result may still hold no folder, so both layers are tested before the double
        // dereference below.
        ASSERT_TRUE(left.ok() && *left);
        ASSERT_TRUE(set_folder_additions(catalog_, **left, false).ok());
    }

    // Members are initialised in the order they are declared, after those of the base, so the
    // catalog gets root_ first, then P, then F.
    const Root subfolders_ = added(folder("P"), RootAdditions::subfolders);
    const Root folder_only_ = added(folder("F"), RootAdditions::folder);
};

TEST_F(NewFilesTest, EachRootAddsWhatItsAdditionsTakeIn) {
    write_files();
    const fs::path p = subfolders_.path;
    const fs::path f = folder_only_.path;
    struct Case {
        fs::path path;
        std::vector<fs::path> found;
    };
    // A path may name a root, a folder or a single file, and the root's rules hold for each.
    // P/left/y.jpg stays out even when asked for directly, because its folder is switched off, and
    // F/a/y.jpg because F takes no subfolders. A trailing slash, "." and ".." do not change the
    // answer: P/a/./b/../b/x.nef comes back as P/a/b/x.nef. A missing file or a path outside the
    // roots gives an empty list, not an error.
    const Case cases[] = {
        {p, {p / "a/b/x.nef", p / "a/new.jpg"}},
        {p / "a", {p / "a/b/x.nef", p / "a/new.jpg"}},
        {p / "a/", {p / "a/b/x.nef", p / "a/new.jpg"}},
        {p / "a/b/x.nef", {p / "a/b/x.nef"}},
        {p / "a/./b/../b/x.nef", {p / "a/b/x.nef"}},
        {p / ".hidden.jpg", {}},
        {p / "a/new.jpg.palomir", {}},
        {p / "held.jpg", {}},
        {p / "left", {}},
        {p / "left/y.jpg", {}},
        {p / "notes.txt", {}},
        {p / "nothing.jpg", {}},
        {f, {f / "x.jpg"}},
        {f / "x.jpg", {f / "x.jpg"}},
        {f / "a", {}},
        {f / "a/y.jpg", {}},
        {root_.path, {}},
        {root_.path / "z.jpg", {}},
        {top_ / "elsewhere", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(found_at(c.path), c.found);
    }
}

TEST_F(NewFilesTest, APathAboveTheRootsCoversThemAllSortedAndOnce) {
    write_files();
    // A root of its own volume inside P finds P/a's files a second time.
    mount(testing::k_memory, subfolders_.path / "a");
    const Root inner = added(subfolders_.path / "a", RootAdditions::subfolders);
    // Were the inner folder taken for part of P, no file would be found twice and the expectations
    // below would say nothing about duplicates.
    ASSERT_NE(inner.id, subfolders_.id);

    const std::vector<fs::path> expected = {folder_only_.path / "x.jpg",
                                            subfolders_.path / "a/b/x.nef",
                                            subfolders_.path / "a/new.jpg"};
    // P was added before F, yet F/x.jpg comes first, so the order is that of the paths and not of
    // the roots.
    EXPECT_EQ(found_at(top_), expected);
    EXPECT_EQ(found_at("/"), expected);
}

TEST_F(NewFilesTest, AnUnreadableFolderEndsOnlyItsRootsWalk) {
    // Permission bits do not stop the superuser, so the locked folder would be read and its photo
    // found.
    if (::geteuid() == 0) GTEST_SKIP() << "the superuser reads every folder";
    write_file(subfolders_.path / "locked/x.jpg", k_jpeg_head);
    write_file(folder_only_.path / "x.jpg", k_jpeg_head);
    fs::permissions(subfolders_.path / "locked", fs::perms::none);
    const std::vector<fs::path> found = found_at(top_);
    // The permissions come back before the expectation, so that the temporary folder can be
    // removed whatever the outcome.
    fs::permissions(subfolders_.path / "locked", fs::perms::owner_all);
    EXPECT_EQ(found, std::vector<fs::path>{folder_only_.path / "x.jpg"});
}

TEST_F(NewFilesTest, ACancelledLookEndsAtItsNextWalkedEntry) {
    write_files();
    CancellationToken cancellation;
    // The stop is requested before the look begins. The look still succeeds with an empty list,
    // since found_at would report an error as a failure.
    cancellation.request_stop();
    // The walk of P stops at its first entry and no further root is looked at.
    EXPECT_TRUE(found_at(top_, cancellation).empty());
    // A file asked for by its path is tested without a walk.
    EXPECT_EQ(found_at(subfolders_.path / "a/b/x.nef", cancellation),
              std::vector<fs::path>{subfolders_.path / "a/b/x.nef"});
}

TEST_F(NewFilesTest, ALookCancelledDuringAWalkReturnsWhatItFoundSoFar) {
    for (const char* name : {"1.jpg", "2.jpg", "3.jpg", "4.jpg"}) {
        write_file(subfolders_.path / "many" / name, k_jpeg_head);
    }
    write_file(folder_only_.path / "x.jpg", k_jpeg_head);
    CancellationToken cancellation;
    // A directory walk has no promised order, so the photos are noted as they are met and the
    // expected list is built from them.
    std::vector<fs::path> looked_at;
    const auto before_entry = [&](const fs::path& entry) {
        // The walk also reports entries such as the folder "many", which must not count towards
        // the third photo.
        if (entry.extension() != ".jpg") return;
        looked_at.push_back(entry);
        // Cancelled when the walk reaches its third photo: two were found.
        if (looked_at.size() == 3) cancellation.request_stop();
    };
    Result<std::vector<fs::path>> found =
        detail::files_to_add_observed(catalog_, top_, cancellation, before_entry);
    ASSERT_TRUE(found.ok()) << describe_error(found.error());
    ASSERT_EQ(looked_at.size(), 3u);
    // The third photo was met but not kept. If the walk met 3.jpg, 1.jpg and 4.jpg, the result is
    // 1.jpg and 3.jpg, sorted although the walk was not.
    std::vector<fs::path> expected(looked_at.begin(), looked_at.begin() + 2);
    std::sort(expected.begin(), expected.end());
    // F's root, after P's, is not walked any more.
    EXPECT_EQ(*found, expected);
}

TEST_F(NewFilesTest, AFileIsToAddUnlessHiddenASidecarHeldOrNoPhoto) {
    write_files();
    const fs::path p = subfolders_.path;
    // The function is asked directly here, without a walk. A file that does not exist is answered
    // with false and not with an error.
    const std::pair<fs::path, bool> cases[] = {
        {p / "a/new.jpg", true},          {p / "a/b/x.nef", true}, {p / ".hidden.jpg", false},
        {p / "a/new.jpg.palomir", false}, {p / "held.jpg", false}, {p / "notes.txt", false},
        {p / "nothing.jpg", false},
    };
    for (const auto& [path, to_add] : cases) {
        SCOPED_TRACE(path);
        const Result<bool> result = detail::is_file_to_add(catalog_, path);
        ASSERT_TRUE(result.ok()) << describe_error(result.error());
        EXPECT_EQ(*result, to_add);
    }
}

using NewFilesDeathTest = NewFilesTest;

// The statement runs in a child process, whose error output must match the report. GoogleTest runs
// suites whose names end in DeathTest before the others.
TEST_F(NewFilesDeathTest, ARelativePathIsAContractFailure) {
    EXPECT_DEATH((void)files_to_add(catalog_, "P/a", CancellationToken()),
                 palomir::testing::contract_report(
                     "path.is_absolute()", "the files to add are looked for at an absolute path"));
}

}  // namespace
}  // namespace palomir::catalog
