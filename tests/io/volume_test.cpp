/*
 * Checks the lookup from a path to the volume that holds it, the lookup from a UUID to where that
 * volume is mounted, and the conversion between absolute paths and paths within a volume. The
 * first tests ask the real mount table of the machine, so they accept what differs between
 * machines, such as a missing UUID. The StandInVolumes tests replace the table and the device
 * identities, which lets them fix exact answers. The path conversions are tested on made-up
 * identities and paths.
 */
#include "palomir/io/volume.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "mountinfo_text.hpp"
#include "temp_dir.hpp"

namespace fs = std::filesystem;

namespace palomir::io {
namespace {

using palomir::testing::TempDir;

// Accepts the 8-4-4-4-12 form with upper-case digits only, 36 characters with hyphens at indexes
// 8, 13, 18 and 23. A short FAT serial such as 1234-ABCD has 9 characters and is refused.
bool is_canonical_upper_uuid(const std::string& text) {
    if (text.size() != 36) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool hyphen = i == 8 || i == 13 || i == 18 || i == 23;
        const char c = text[i];
        if (hyphen ? c != '-' : !(std::isdigit(c) || (c >= 'A' && c <= 'F'))) return false;
    }
    return true;
}

TEST(VolumeOf, NamesTheMountThatHoldsThePath) {
    const TempDir dir;
    palomir::testing::write_text_file(dir / "photo.jpg", "x");
    const Result<VolumeIdentity> volume = volume_of(dir / "photo.jpg");
    ASSERT_TRUE(volume) << describe_error(volume.error());

    // The mount path holds the file, on the same device.
    const fs::path real = fs::canonical(dir.path());
    // Iterating a path goes by component, so a mount at /mnt/a does not count as holding /mnt/ab.
    // The mount path is a prefix when the comparison reaches its end. The temporary folder is made
    // canonical first, because a symbolic link in it would hide the match.
    const auto [end, _] = std::mismatch(volume->mount_path.begin(), volume->mount_path.end(),
                                        real.begin(), real.end());
    EXPECT_EQ(end, volume->mount_path.end()) << volume->mount_path;
    struct stat mount_status {};
    struct stat file_status {};
    ASSERT_EQ(::stat(volume->mount_path.c_str(), &mount_status), 0);
    ASSERT_EQ(::stat((dir / "photo.jpg").c_str(), &file_status), 0);
    EXPECT_EQ(mount_status.st_dev, file_status.st_dev);
    // File systems without a UUID, such as tmpfs, are common for temporary folders, so an empty
    // text is accepted too.
    EXPECT_TRUE(volume->uuid.empty() || is_canonical_upper_uuid(volume->uuid)) << volume->uuid;

    const Result<VolumeIdentity> root = volume_of("/");
    ASSERT_TRUE(root);
    EXPECT_EQ(root->mount_path, "/");
}

TEST(VolumeOf, NothingAtThePathIsReported) {
    const TempDir dir;
    // The temporary folder exists and lies on a volume, but the lookup does not fall back to it:
    // the path itself has to exist.
    const Result<VolumeIdentity> volume = volume_of(dir / "missing");
    ASSERT_FALSE(volume);
    EXPECT_EQ(volume.error().code(), ErrorCode::file_missing);
    EXPECT_EQ(volume.error().message(), "no file or folder at this path");
    EXPECT_EQ(volume.error().details().at("path"), DetailValue((dir / "missing").string()));
}

TEST(MountedVolume, FindsAVolumeByItsExactUuidText) {
    const Result<std::optional<VolumeIdentity>> none =
        mounted_volume("00000000-0000-0000-0000-000000000000");
    // A volume that is not mounted is a success without a value. Errors are left for a table that
    // cannot be read.
    ASSERT_TRUE(none) << describe_error(none.error());
    EXPECT_FALSE(none->has_value());

    std::ifstream table("/proc/self/mountinfo");
    std::string line;
    std::optional<VolumeIdentity> with_uuid;
    while (!with_uuid && std::getline(table, line)) {
        std::istringstream fields(line);
        std::string skip, mount_point;
        // The mount point is the fifth field of a mountinfo line, after the mount ID, the parent
        // ID, the device numbers and the root within the file system. A mount point whose lookup
        // fails, or that has no UUID, is passed over.
        fields >> skip >> skip >> skip >> skip >> mount_point;
        const Result<VolumeIdentity> volume = volume_of(mount_point);
        if (volume && !volume->uuid.empty()) with_uuid = *volume;
    }
    // Leaves the test here and reports it as skipped, not passed. The check above has already run
    // by then.
    if (!with_uuid) GTEST_SKIP() << "no mounted file system here reports a UUID";

    const Result<std::optional<VolumeIdentity>> found = mounted_volume(with_uuid->uuid);
    ASSERT_TRUE(found);
    ASSERT_TRUE(found->has_value());
    EXPECT_EQ((*found)->uuid, with_uuid->uuid);
    std::string lower = with_uuid->uuid;
    // std::tolower is defined only for values of unsigned char and EOF, so a plain char that may
    // be negative is converted first.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const Result<std::optional<VolumeIdentity>> lower_case = mounted_volume(lower);
    ASSERT_TRUE(lower_case);
    EXPECT_FALSE(lower_case->has_value());
}

// The described table: the root on an overlay without a UUID, and the
// folder "card é" of a temporary folder as the mount point of a FAT card.
class StandInVolumes : public ::testing::Test {
  protected:
    // The body runs after all members are initialised, so card_ is already known. The folder has
    // to exist because volume_of refuses a path with nothing at it.
    StandInVolumes() { std::filesystem::create_directories(card_); }

    std::string base_table() const {
        return palomir::testing::mountinfo_line(20, "/", "overlay", "overlay");
    }

    // Members are initialised in the order they are declared: the folder, the card's path inside
    // it, then the table that names that path. Changing the order would use a member before it
    // exists.
    const TempDir dir_;
    // Only the existing parent is made canonical, since the card's folder is not there yet. The
    // space and the accented letter have to come back unchanged in the reported mount path.
    const fs::path card_ = fs::canonical(dir_.path()) / "card é";
    // The first argument is the table's text, the second gives each device its UUID and label.
    // /dev/sdz2 has an identity but no line in the table, so it is known without being mounted.
    detail::MountTableStandIn stand_in_{
        base_table() + palomir::testing::mountinfo_line(30, card_, "vfat", "/dev/sdz1"),
        {{"/dev/sdz1", {.uuid = "1234-ABCD", .label = "EOS_DIGITAL"}},
         {"/dev/sdz2", {.uuid = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", .label = "Backup"}}}};
};

TEST_F(StandInVolumes, APathOnTheCardNamesItsVolume) {
    palomir::testing::write_text_file(card_ / "DCIM" / "IMG_1.CR3", "x");
    const Result<VolumeIdentity> volume = volume_of(card_ / "DCIM" / "IMG_1.CR3");
    ASSERT_TRUE(volume) << describe_error(volume.error());
    // The device reports 1234-ABCD, so the lookup has to turn the short serial into a full UUID.
    EXPECT_TRUE(is_canonical_upper_uuid(volume->uuid)) << volume->uuid;
    EXPECT_EQ(volume->name, "EOS_DIGITAL");
    EXPECT_EQ(volume->mount_path, card_);

    // The card's parent folder is not on the card, so the overlay at the root answers for it.
    const Result<VolumeIdentity> outside = volume_of(dir_.path());
    ASSERT_TRUE(outside);
    EXPECT_EQ(outside->uuid, "");
    EXPECT_EQ(outside->mount_path, "/");

    const Result<std::optional<VolumeIdentity>> found = mounted_volume(volume->uuid);
    ASSERT_TRUE(found) << describe_error(found.error());
    EXPECT_EQ(*found, std::optional<VolumeIdentity>(*volume));
}

TEST_F(StandInVolumes, AVolumeIsFollowedWhereverTheTableMountsIt) {
    // The derived UUID is taken while the card is still in the table, before the cases replace it.
    // The backup's UUID is the device's own text in upper case.
    const std::string card_uuid = volume_of(card_)->uuid;
    const std::string backup_uuid = "0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0";
    // This test creates no such folder: looking a volume up by UUID takes its mount path from the
    // table.
    const fs::path elsewhere = "/media/u/EOS_DIGITAL";
    struct Case {
        const char* what;
        std::string table;
        std::optional<fs::path> card_at;
        std::optional<fs::path> backup_at;
    };
    // In the last case both lines remain in the table, but the later mount covers the earlier one,
    // so the card counts as not mounted and the path belongs to the backup.
    const Case cases[] = {
        {"moved",
         base_table() + palomir::testing::mountinfo_line(31, elsewhere, "vfat", "/dev/sdz1"),
         elsewhere, std::nullopt},
        {"unmounted", base_table(), std::nullopt, std::nullopt},
        {"hidden by a later mount on the same path",
         base_table() + palomir::testing::mountinfo_line(31, elsewhere, "vfat", "/dev/sdz1") +
             palomir::testing::mountinfo_line(32, elsewhere, "ext4", "/dev/sdz2"),
         std::nullopt, elsewhere},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The identities are the same in every case, so only the mount lines decide the outcome.
        stand_in_.replace(
            c.table,
            {{"/dev/sdz1", {.uuid = "1234-ABCD", .label = "EOS_DIGITAL"}},
             {"/dev/sdz2", {.uuid = "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", .label = "Backup"}}});
        for (const auto& [uuid, at] :
             {std::pair{card_uuid, c.card_at}, std::pair{backup_uuid, c.backup_at}}) {
            const Result<std::optional<VolumeIdentity>> found = mounted_volume(uuid);
            ASSERT_TRUE(found) << describe_error(found.error());
            // Stops the test on a mismatch, so the value read below is known to be there.
            ASSERT_EQ(found->has_value(), at.has_value()) << uuid;
            if (at) {
                EXPECT_EQ((*found)->mount_path, *at);
            }
        }
    }
}

TEST_F(StandInVolumes, ATableWithoutEntriesCannotBeRead) {
    // An empty table is a failed read, unlike the "unmounted" case above, whose table still lists
    // the root. Reporting "not mounted" here would mistake a broken source for an answer.
    stand_in_.replace("", {});
    const Result<std::optional<VolumeIdentity>> found =
        mounted_volume("00000000-0000-0000-0000-000000000000");
    ASSERT_FALSE(found);
    EXPECT_EQ(found.error().code(), ErrorCode::file_read_failed);
    EXPECT_FALSE(volume_of(dir_.path()));
}

VolumeIdentity mounted_at(const char* mount_path) {
    return VolumeIdentity{.uuid = "", .name = "", .mount_path = mount_path};
}

TEST(PathWithinVolume, IsRelativeToTheMountOrElseToTheRoot) {
    struct Case {
        const char* mount;
        const char* path;
        const char* within;
    };
    // The match goes by whole components, so /Volumes/Cards is not inside /Volumes/Card and is
    // taken relative to the root instead. Dots and doubled slashes are resolved in the text:
    // ./DCIM//x/../IMG_1.CR3 becomes DCIM/IMG_1.CR3. A trailing slash survives, and it counts in
    // the comparison because fs::path sees an empty last component there.
    const Case cases[] = {
        {"/", "/", ""},
        {"/", "/home/a/Pictures", "home/a/Pictures"},
        {"/Volumes/Card", "/Volumes/Card", ""},
        {"/Volumes/Card/", "/Volumes/Card/DCIM/100/", "DCIM/100/"},
        {"/Volumes/Card", "/Volumes/Card/./DCIM//x/../IMG_1.CR3", "DCIM/IMG_1.CR3"},
        {"/Volumes/Card", "/Volumes/Cards/x", "Volumes/Cards/x"},
        {"/System/Volumes/Data", "/Users/a/Pictures", "Users/a/Pictures"},
        {"", "/media/x", "media/x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.mount << " " << c.path);
        EXPECT_EQ(path_within_volume(mounted_at(c.mount), c.path), fs::path(c.within));
    }
}

TEST(PathOnVolume, JoinsTheCurrentMountPath) {
    struct Case {
        const char* mount;
        const char* within;
        const char* path;
    };
    // /System/Volumes/Data is not put in front, which mirrors the conversion above, where
    // /Users/a/Pictures on that volume became relative to the root. An empty inner path yields the
    // mount path with a trailing slash.
    const Case cases[] = {
        {"", "Users/a/Pictures", "/Users/a/Pictures"},
        {"/", "Users/a/Pictures", "/Users/a/Pictures"},
        {"/System/Volumes/Data", "Users/a/Pictures", "/Users/a/Pictures"},
        {"/media/card", "DCIM/IMG_1.CR3", "/media/card/DCIM/IMG_1.CR3"},
        {"/media/card", "", "/media/card/"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.mount << " " << c.within);
        EXPECT_EQ(path_on_volume(mounted_at(c.mount), c.within), fs::path(c.path));
    }
    const VolumeIdentity card = mounted_at("/media/card");
    EXPECT_EQ(path_on_volume(card, path_within_volume(card, "/media/card/DCIM/a.jpg")),
              fs::path("/media/card/DCIM/a.jpg"));
}

TEST(VolumeDeathTest, ContractsOfTheVolumeFunctions) {
    // A volume may have an empty UUID, like the overlay above, so callers have to check for that
    // before they search by it.
    EXPECT_DEATH((void)mounted_volume(""),
                 "assertion failed: !uuid.empty\\(\\): a volume is looked for by its UUID");
    EXPECT_DEATH((void)path_within_volume(mounted_at("/"), "relative/path"),
                 "assertion failed: path.is_absolute\\(\\): a path inside a volume starts at the "
                 "root");
}

}  // namespace
}  // namespace palomir::io
