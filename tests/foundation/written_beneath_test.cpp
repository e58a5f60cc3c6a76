// Files written below a folder, their way reached without following links:
// real folders, links and files on the way.

#include "palomir/foundation/written_beneath.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "temp_dir.hpp"

namespace palomir {
namespace {

namespace fs = std::filesystem;
using testing::read_text_file;
using testing::TempDir;
using testing::write_text_file;

// Passes the text as a list of one piece. The call gets a pointer to the local `piece`, which
// stays valid because the write has ended by the time this returns. With the default `keep`, a
// name that is already taken makes the write fail.
Status write_beneath(const fs::path& root, const fs::path& target, std::string_view text,
                     ExistingFile existing = ExistingFile::keep) {
    const std::span<const std::byte> piece = std::as_bytes(std::span(text));
    return write_file_atomically_beneath(root, target, std::span(&piece, 1), existing);
}

// Gives an empty string when the error has no "reason", so a comparison fails with a readable
// difference instead of dereferencing end(). A "reason" that is not a string would make std::get
// throw.
std::string reason_of(const Error& error) {
    const auto found = error.details().find("reason");
    return found == error.details().end() ? std::string() : std::get<std::string>(found->second);
}

class WrittenBeneath : public ::testing::Test {
  protected:
    WrittenBeneath() {
        // Makes root_ as well, being the parent of "inside"; the links below need both to exist.
        fs::create_directories(root_ / "inside");
        fs::create_directories(outside_);
        // A folder of the root that leads out, as a folder swapped for a link would.
        fs::create_directory_symlink(outside_, root_ / "swapped");
        // The same way out one level further down, so that checking just the first folder below
        // the root would not be enough.
        fs::create_directory_symlink(outside_, root_ / "inside" / "deeper");
        write_text_file(root_ / "a file", "not a folder");
    }
    // Lists the direct entries of the outside folder; an empty result means no write got through a
    // link.
    std::vector<fs::path> outside_entries() const {
        return {fs::directory_iterator(outside_), fs::directory_iterator()};
    }

    // The order of these members matters: both paths are computed from dir_, and members are
    // initialised in the order of declaration. canonical() resolves links in the temporary
    // folder's own path, so the links met in the tests are those the fixture made.
    const TempDir dir_;
    const fs::path root_ = fs::canonical(dir_.path()) / "root";
    const fs::path outside_ = fs::canonical(dir_.path()) / "outside";
};

TEST_F(WrittenBeneath, FilesLandBelowTheRootAndMissingFoldersAreMade) {
    const struct {
        const char* what;
        fs::path target;
    } cases[] = {
        {"in the root", root_ / "x.jpg"},
        {"in a folder", root_ / "inside" / "x.jpg"},
        {"in folders still missing", root_ / "new" / "newer" / "x.jpg"},
        {"named with dots that stay inside", root_ / "inside" / "." / ".." / "inside" / "y.jpg"},
    };
    // Each case writes its own description, so reading it back also shows which write reached the
    // file. The dotted path ends in y.jpg because the second case has already taken inside/x.jpg,
    // and `keep` would refuse it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Status written = write_beneath(root_, c.target, c.what);
        ASSERT_TRUE(written.ok()) << describe_error(written.error());
        // Normalising removes the dots by text alone: inside/./../inside/y.jpg is read back as
        // inside/y.jpg.
        EXPECT_EQ(read_text_file(c.target.lexically_normal()), c.what);
    }
    // No temporary file is left beside them.
    for (const fs::path& folder : {root_, root_ / "inside", root_ / "new" / "newer"}) {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            EXPECT_EQ(entry.path().filename().string().find(".palomir-"), std::string::npos)
                << entry.path();
        }
    }
}

TEST_F(WrittenBeneath, NothingOnTheWayIsFollowedOutOfTheRoot) {
    // The last case tells a path comparison from a string comparison: ".../root2/x.jpg" begins
    // with the text ".../root" but lies beside that folder, not below it.
    const struct {
        const char* what;
        fs::path target;
        const char* reason;
    } cases[] = {
        {"a folder that is a link", root_ / "swapped" / "x.jpg",
         "a link or a file that is no folder stands on the way"},
        {"a link below a folder", root_ / "inside" / "deeper" / "x.jpg",
         "a link or a file that is no folder stands on the way"},
        {"a missing folder below a link", root_ / "swapped" / "new" / "x.jpg",
         "a link or a file that is no folder stands on the way"},
        {"a file on the way", root_ / "a file" / "x.jpg",
         "a link or a file that is no folder stands on the way"},
        {"dots out of the root", root_ / ".." / "outside" / "x.jpg",
         "the path does not lie below the folder it is written in"},
        {"a sibling with the root's name as its start", fs::path(root_.string() + "2") / "x.jpg",
         "the path does not lie below the folder it is written in"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Status written = write_beneath(root_, c.target, "x");
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.error().code(), ErrorCode::file_write_failed);
        EXPECT_EQ(reason_of(written.error()), c.reason);
    }
    // Checked after all the refusals, since an error alone does not prove that nothing was made:
    // the case "swapped/new" could have left a folder outside before failing.
    EXPECT_TRUE(outside_entries().empty());
    EXPECT_FALSE(fs::exists(root_.string() + "2"));
}

// The same link is used twice, so the refused write has to come first; the replacing one removes
// the link.
TEST_F(WrittenBeneath, ALinkAtTheFilesNameIsReplacedOrKeptButNeverWrittenThrough) {
    write_text_file(outside_ / "target.jpg", "outside");
    fs::create_symlink(outside_ / "target.jpg", root_ / "inside" / "x.jpg");
    // Kept: the name is taken, and the write says so as every kept write does.
    const Status kept = write_beneath(root_, root_ / "inside" / "x.jpg", "new");
    ASSERT_FALSE(kept.ok());
    EXPECT_TRUE(kept.error().details().contains("exists"));
    // Replaced: the link itself goes, its target stays as it was.
    const Status replaced =
        write_beneath(root_, root_ / "inside" / "x.jpg", "new", ExistingFile::replace);
    ASSERT_TRUE(replaced.ok()) << describe_error(replaced.error());
    // is_symlink looks at the name itself without following it, so this shows that a regular entry
    // took the link's place and not that its target changed.
    EXPECT_FALSE(fs::is_symlink(root_ / "inside" / "x.jpg"));
    EXPECT_EQ(read_text_file(root_ / "inside" / "x.jpg"), "new");
    EXPECT_EQ(read_text_file(outside_ / "target.jpg"), "outside");
}

// Links are refused below the root but not in the path that names the root. The file is read back
// through root_, the real folder, to show where it landed.
TEST_F(WrittenBeneath, TheRootItselfMayBeNamedThroughALink) {
    fs::create_directory_symlink(root_, dir_ / "chosen");
    const Status written =
        write_beneath(dir_ / "chosen", dir_ / "chosen" / "inside" / "z.jpg", "z");
    ASSERT_TRUE(written.ok()) << describe_error(written.error());
    EXPECT_EQ(read_text_file(root_ / "inside" / "z.jpg"), "z");
    // And a folder opened below it is the folder there.
    Result<OwnedDescriptor> folder =
        open_folder_beneath(dir_ / "chosen", dir_ / "chosen" / "inside", false);
    ASSERT_TRUE(folder.ok()) << describe_error(folder.error());
    const Result<OwnedDescriptor> missing =
        open_folder_beneath(root_, root_ / "not yet", /*create=*/false);
    EXPECT_FALSE(missing.ok());
    // With `create` false, a missing folder is an error and is not made on the way to finding that
    // out.
    EXPECT_FALSE(fs::exists(root_ / "not yet"));
}

}  // namespace
}  // namespace palomir
