// Matching an imported file with the catalog's files of the same content, and
// pairing a RAW file with the pictures of the same shot.

#include "palomir/catalog/import_matching.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <optional>
#include <string>

#include "disk_photos_fixture.hpp"
#include "palomir/catalog/roots.hpp"

namespace fs = std::filesystem;

namespace palomir::catalog::detail {
namespace {

// The tests look up this one hash. A file catalogued under any other value must stay out of the
// result, whatever its bytes on disk are.
constexpr Hash128 k_content{.high = 0x0123456789abcdef, .low = 0xfedcba9876543210};

// The hash is handed to the catalogue as an argument instead of being worked out from the text
// "pixels", so a test decides which files count as the same content and can alter the bytes on
// disk without altering the recorded hash.
class ContentMatching : public testing::DiskPhotosTest {
  protected:
    std::int64_t with_content(const fs::path& path, const Root& root) {
        return catalogued(root, path, "pixels", k_content);
    }

    // Runs the lookup against the catalogue. A failed lookup marks the test as failed but does not
    // stop it: the caller then gets an empty match. The call is more than a read, since the tests
    // below see statuses in the catalogue change after it.
    ContentMatch matched() {
        Result<ContentMatch> match = content_match(catalog_, k_content);
        EXPECT_TRUE(match.ok()) << describe_error(match.error());
        return match.ok() ? std::move(match).value() : ContentMatch{};
    }
};

TEST_F(ContentMatching, AFileThatIsThereMakesADuplicateBesideALostOne) {
    const std::int64_t lost = with_content(root_.path / "a/IMG_1.JPG", root_);
    const std::int64_t there = with_content(root_.path / "b/IMG_1.JPG", root_);
    fs::remove(root_.path / "a/IMG_1.JPG");
    // This loss is already recorded before the lookup, unlike in the next test. The result then
    // carries both answers at once: the path of the file still there and the lost record that
    // could be relinked.
    record_status(lost, FileStatus::missing);

    const ContentMatch match = matched();
    EXPECT_EQ(match.existing_path, root_.path / "b/IMG_1.JPG");
    // ASSERT rather than EXPECT, because the next line dereferences the optional and must not run
    // when it is empty.
    ASSERT_TRUE(match.relink);
    EXPECT_EQ(match.relink->id, lost);
    EXPECT_EQ(status_of(there), "online");
}

TEST_F(ContentMatching, AFileDeletedSinceItsLastCheckBecomesTheRelinkTarget) {
    const std::int64_t first = with_content(root_.path / "a/IMG_1.JPG", root_);
    const std::int64_t second = with_content(root_.path / "b/IMG_1.JPG", root_);
    fs::remove(root_.path / "a/IMG_1.JPG");
    fs::remove(root_.path / "b/IMG_1.JPG");

    // Nothing has recorded the two deletions, so the lookup itself must check the disk and store
    // "missing" for both files. Of the two lost files, the one catalogued first, which also has
    // the lower path, is expected as the relink target.
    const ContentMatch match = matched();
    EXPECT_EQ(match.existing_path, std::nullopt);
    ASSERT_TRUE(match.relink);
    EXPECT_EQ(match.relink->id, first);
    // The returned record must show the status found by this check, in agreement with what the
    // catalogue now holds.
    EXPECT_EQ(match.relink->status, FileStatus::missing);
    EXPECT_EQ(match.relink->path, root_.path / "a/IMG_1.JPG");
    EXPECT_EQ(status_of(first), "missing");
    EXPECT_EQ(status_of(second), "missing");
}

TEST_F(ContentMatching, AFileOnAVolumeThatIsNotMountedMakesADuplicate) {
    mount(testing::k_card, top_ / "Card");
    const Root card = added(folder("Card/DCIM"), RootAdditions::none);
    const std::int64_t away = with_content(card.path / "IMG_1.JPG", card);
    unmount(testing::k_card);
    // With the file gone from the path as well, its presence on disk cannot explain the match. An
    // absent file on an unmounted volume counts as "offline", not "missing", so it still blocks a
    // second import and is not offered for relinking.
    fs::remove(card.path / "IMG_1.JPG");

    const ContentMatch match = matched();
    EXPECT_EQ(match.existing_path, card.path / "IMG_1.JPG");
    EXPECT_EQ(match.relink, std::nullopt);
    EXPECT_EQ(status_of(away), "offline");
}

TEST_F(ContentMatching, AChangedFileIsStillThereAndRecordedStatusesOfLostFilesAreTrusted) {
    const std::int64_t changed = with_content(root_.path / "IMG_1.JPG", root_);
    // The new text is 12 bytes long against 6 before, so the size differs too. The path is still
    // reported as existing, although its bytes are no longer those that were catalogued.
    write(root_.path / "IMG_1.JPG", "other pixels");
    ContentMatch match = matched();
    EXPECT_EQ(match.existing_path, root_.path / "IMG_1.JPG");
    EXPECT_EQ(status_of(changed), "changed");

    // A file recorded missing is not looked at again, even when it is back.
    record_status(changed, FileStatus::missing);
    match = matched();
    EXPECT_EQ(match.existing_path, std::nullopt);
    ASSERT_TRUE(match.relink);
    EXPECT_EQ(match.relink->id, changed);
    EXPECT_EQ(status_of(changed), "missing");
}

TEST_F(ContentMatching, NoFileOfTheContentMatchesNothing) {
    // The text is the same "pixels" as elsewhere and only the hash differs, which shows that the
    // recorded hash decides.
    catalogued(root_, root_.path / "IMG_1.JPG", "pixels", Hash128{.high = 1, .low = 1});
    const ContentMatch match = matched();
    EXPECT_EQ(match.existing_path, std::nullopt);
    EXPECT_EQ(match.relink, std::nullopt);
}

TEST(PairingKey, ComparesFolderAndStemExactly) {
    EXPECT_EQ(pairing_key("/card/DCIM/IMG_1.CR2"), PairingKey("/card/DCIM", "IMG_1"));
    // Only the last extension is dropped: "IMG_1.CR2.jpg" keeps the stem "IMG_1.CR2" and so does
    // not pair, while "IMG_1" without an extension does.
    const struct {
        fs::path other;
        bool same;
    } cases[] = {
        {"/card/DCIM/IMG_1.JPG", true},  {"/card/DCIM/IMG_1.heic", true},
        {"/card/DCIM/img_1.jpg", false}, {"/card/DCIM/IMG_1.CR2.jpg", false},
        {"/card/DCIM/IMG_1", true},      {"/card/DCIM/100/IMG_1.JPG", false},
        {"/card/dcim/IMG_1.JPG", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(pairing_key("/card/DCIM/IMG_1.CR2") == pairing_key(c.other), c.same) << c.other;
    }
    // Ordered by folder first, element by element.
    EXPECT_LT(pairing_key("/card/A/Z.JPG"), pairing_key("/card/B/A.JPG"));
    // With equal folders the stem decides. In the check above, stem Z sorts before stem A because
    // folder A comes before folder B.
    EXPECT_LT(pairing_key("/card/A/IMG_1.JPG"), pairing_key("/card/A/IMG_2.JPG"));
}

// Blank text equals nothing, not even itself, so two files that both lack a camera name do not
// count as the same camera. Spaces inside the text still matter.
TEST(SameCameraText, IgnoresSpacesAtTheEndsAndTheCaseOfAsciiLetters) {
    const struct {
        std::string_view a, b;
        bool same;
    } cases[] = {
        {"Canon", "Canon", true},
        {"Canon", "CANON", true},
        {"  Canon ", "canon", true},
        {"NIKON CORPORATION", "Nikon Corporation", true},
        {"Canon", "Canon EOS", false},
        {"Nikon", "Nikön", false},
        {"Z 6", "Z  6", false},
        {"\tCanon", "Canon", false},  // only the space is trimmed
        {"", "", false},
        {"   ", "   ", false},
        {"Canon", "", false},
        {"\xC3\x89", "\xC3\xA9", false},  // letters outside ASCII keep their case
    };
    for (const auto& c : cases) {
        EXPECT_EQ(same_camera_text(c.a, c.b), c.same) << '"' << c.a << "\" \"" << c.b << '"';
        // The swapped call checks that the order of the arguments makes no difference.
        EXPECT_EQ(same_camera_text(c.b, c.a), c.same) << '"' << c.b << "\" \"" << c.a << '"';
    }
}

TEST(SameShot, NeedsTheSameCameraWithinOneSecond) {
    PreparedPhoto raw;
    raw.make = "Canon";
    raw.model = "Canon EOS R5";
    // The normalised names differ from the plain ones so that the case with model "EOS R5" can
    // fail: it equals this normalised model but not the plain "Canon EOS R5".
    raw.normalised_make = "Canon";
    raw.normalised_model = "EOS R5";
    raw.capture_instant = 1714557600;
    // Leaves the normalised names of the picture unset, so the cases expected to match must do so
    // on the plain make and model alone.
    const auto picture = [&](std::optional<std::int64_t> instant, std::string make = "Canon",
                             std::string model = "Canon EOS R5") {
        PreparedPhoto p;
        p.make = std::move(make);
        p.model = std::move(model);
        p.capture_instant = instant;
        return p;
    };
    const struct {
        std::string what;
        PreparedPhoto picture;
        bool same;
    } cases[] = {
        {"the same second", picture(1714557600), true},
        {"one second later", picture(1714557601), true},
        {"one second earlier", picture(1714557599), true},
        {"two seconds later", picture(1714557602), false},
        {"two seconds earlier", picture(1714557598), false},
        {"no instant", picture(std::nullopt), false},
        {"the make in other letters", picture(1714557600, " CANON "), true},
        {"another model", picture(1714557600, "Canon", "Canon EOS R6"), false},
        {"the normalised model", picture(1714557600, "Canon", "EOS R5"), false},
        {"no make", picture(1714557600, ""), false},
        {"a model of spaces", picture(1714557600, "Canon", "  "), false},
        {"the farthest instant", picture(std::numeric_limits<std::int64_t>::min()), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(same_shot(raw, c.picture), c.same) << c.what;
    }
    // The true distance between these limits is 2^64 - 1, which does not fit in 64 signed bits. A
    // wrapped subtraction would give -1 and look like one second, so the comparison has to avoid
    // overflow.
    raw.capture_instant = std::numeric_limits<std::int64_t>::max();
    EXPECT_FALSE(same_shot(raw, picture(std::numeric_limits<std::int64_t>::min())));
    // One second apart at the very top of the range still matches, so extreme values cannot simply
    // be refused.
    EXPECT_TRUE(same_shot(raw, picture(std::numeric_limits<std::int64_t>::max() - 1)));
    // The table covers a picture without an instant; this covers the RAW side.
    raw.capture_instant = std::nullopt;
    EXPECT_FALSE(same_shot(raw, picture(1714557600)));
}

}  // namespace
}  // namespace palomir::catalog::detail
