/*
 * Checks that history rows and presets record the tables, mask images and lens profiles they name,
 * and how those links decide whether a resource may be deleted. The fixture imports one resource
 * of each kind and keeps its id. The tests then write documents or settings that name these ids,
 * count the rows of the link tables, and read the code and details of the errors. Some tests write
 * through the fixture's helpers, while others call the recording functions directly on the
 * connection, to see replacement and failure on their own.
 */
#include "palomir/catalog/resources.hpp"

#include <gtest/gtest.h>

#include "palomir/catalog/lens_profiles.hpp"
#include "palomir/catalog/luts.hpp"
#include "palomir/catalog/mask_images.hpp"
#include "resource_fixture.hpp"

namespace palomir::catalog {
namespace {

using testing::bytes_of;
using testing::detail_text;
using testing::Measurement;
using testing::Names;
using testing::profile_text;

// No test imports a resource under this id, so naming it must end in not_found.
constexpr std::string_view k_missing = "00112233445566778899aabbccddeeff";

class ResourceLinks : public testing::ResourceTest {
  protected:
    void SetUp() override {
        // The ids come from the import records, so the tests work with whatever the catalog
        // assigned and never spell out an id.
        lut_ =
            import_lut(catalog_, "Warm", "warm.cube", testing::lut_definition(1, 4))->record.lut_id;
        image_ = import_mask_image(catalog_, "Sky", "sky.png", testing::mask_image(4, 3), false)
                     ->record.image_id;
        profile_text_ = profile_text({Measurement{.lens = "RF 24-105", .focal_length = 24}});
        profile_ =
            import_lens_profile(catalog_, "rf.lcp", bytes_of(profile_text_))->record.profile_id;
    }

    // Counts all rows of a table, which may also be a resource table such as "luts". The name is
    // joined into the SQL because a bound parameter cannot stand for a table name.
    std::int64_t links(std::string_view table) {
        return count("SELECT count(*) FROM " + std::string(table));
    }

    std::string lut_;
    std::string image_;
    std::string profile_text_;
    std::string profile_;
};

TEST_F(ResourceLinks, AHistoryRowLinksEveryNamedResourceOnce) {
    const VersionId version = add_version();
    // A document that names nothing is valid and leaves no links, so the totals further down
    // belong to revision 2 alone.
    ASSERT_TRUE(write_history(version, 1, Names{}).ok());
    EXPECT_EQ(links("history_luts") + links("history_mask_images") + links("history_lens_profiles"),
              0);

    // Two local adjustments select with the same image.
    const Status written = write_history(
        version, 2, Names{.lut = lut_, .mask_images = {image_, image_}, .lens_profile = profile_});
    ASSERT_TRUE(written.ok()) << describe_error(written.error());
    EXPECT_EQ(count("SELECT count(*) FROM history_luts WHERE version_id = ? AND revision = 2"
                    " AND lut_id = ?",
                    {version.value(), detail::text_parameter(lut_)}),
              1);
    // The image was named twice in one document, yet one row is kept for the revision: {image_,
    // image_} gives 1, not 2.
    EXPECT_EQ(links("history_mask_images"), 1);
    EXPECT_EQ(links("history_lens_profiles"), 1);
}

TEST_F(ResourceLinks, AMissingResourceFailsWithItsEntityAndLeavesTheRollbackToTheCaller) {
    const VersionId version = add_version();
    // The test opens the transaction itself, because the recording function leaves earlier links
    // in place when it fails.
    Result<detail::Transaction> transaction = connection().begin();
    ASSERT_TRUE(transaction.ok());
    // The history row must exist first, since link rows belong to a version and revision.
    ASSERT_TRUE(insert_history_row(version, 1).ok());
    const Status linked = detail::record_history_resources(
        connection(), version, 1,
        testing::document_naming(
            Names{.lut = lut_, .mask_images = {std::string(k_missing)}, .lens_profile = profile_}));
    ASSERT_FALSE(linked.ok());
    EXPECT_EQ(linked.error().code(), ErrorCode::not_found);
    EXPECT_EQ(linked.error().message(), "the catalog has no such entry");
    EXPECT_EQ(detail_text(linked.error(), "entity"), "mask_image");
    EXPECT_EQ(detail_text(linked.error(), "id"), k_missing);
    // The tables were linked before the images were checked; the profile never.
    EXPECT_EQ(links("history_luts"), 1);
    // This profile exists and could have been linked, so 0 shows that recording stopped at the
    // missing image.
    EXPECT_EQ(links("history_lens_profiles"), 0);

    // The count falling from 1 to 0 shows that the table's link was written inside the caller's
    // transaction.
    transaction->roll_back();
    EXPECT_EQ(links("history_luts"), 0);
}

TEST_F(ResourceLinks, LinkingADeletedProfileBringsItBack) {
    const VersionId version = add_version();
    ASSERT_TRUE(write_history(version, 1, Names{.lens_profile = profile_}).ok());
    // Unlike a table or an image, a linked profile can be deleted: its row stays, marked deleted,
    // and the listing leaves it out.
    ASSERT_TRUE(delete_lens_profile(catalog_, profile_).ok());
    ASSERT_EQ(count("SELECT deleted FROM lens_profiles"), 1);
    EXPECT_TRUE(lens_profiles(catalog_)->empty());

    ASSERT_TRUE(write_history(version, 2, Names{.lens_profile = profile_}).ok());
    EXPECT_EQ(count("SELECT deleted FROM lens_profiles"), 0);
    EXPECT_EQ(lens_profiles(catalog_)->size(), 1u);
}

TEST_F(ResourceLinks, APresetsLinksAreReplacedKindByKind) {
    const std::string other_lut =
        import_lut(catalog_, "Cold", "", testing::lut_definition(1, 4, 0.5f))->record.lut_id;
    const std::int64_t preset = add_preset("Look", Names{.lut = lut_, .lens_profile = profile_});
    EXPECT_EQ(links("preset_luts"), 1);
    EXPECT_EQ(links("preset_lens_profiles"), 1);

    // The new settings are the whole truth: the table link changes from lut_ to other_lut, and the
    // profile link goes because no profile is named any more.
    const Status replaced = detail::record_preset_resources(
        connection(), preset, testing::settings_naming(Names{.lut = other_lut}));
    ASSERT_TRUE(replaced.ok()) << describe_error(replaced.error());
    EXPECT_EQ(testing::text_of(connection(), "SELECT lut_id FROM preset_luts"), other_lut);
    EXPECT_EQ(links("preset_luts"), 1);
    EXPECT_EQ(links("preset_lens_profiles"), 0);

    const Status missing = detail::record_preset_resources(
        connection(), preset,
        testing::settings_naming(Names{.lens_profile = std::string(k_missing)}));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(detail_text(missing.error(), "entity"), "lens_profile");
}

TEST_F(ResourceLinks, DeletingIsRefusedWithItsCountsWhileAnythingNamesTheResource) {
    // The table is named by the first revision only; the image by the current.
    const VersionId version = add_version();
    // Revision 1 names both resources and revision 2 only the image. That gives the table 0
    // versions and 1 history entry, and the image 1 version and 2 history entries.
    ASSERT_TRUE(write_history(version, 1, Names{.lut = lut_, .mask_images = {image_}}).ok());
    ASSERT_TRUE(write_history(version, 2, Names{.mask_images = {image_}}).ok());

    const Status lut_refused = delete_lut(catalog_, lut_);
    ASSERT_FALSE(lut_refused.ok());
    EXPECT_EQ(lut_refused.error().code(), ErrorCode::invalid_argument);
    EXPECT_EQ(lut_refused.error().message(), "an argument is not valid");
    EXPECT_EQ(detail_text(lut_refused.error(), "argument"), "id");
    EXPECT_EQ(detail_text(lut_refused.error(), "reason"),
              "a document, a history, or a preset references it");
    EXPECT_EQ(detail_text(lut_refused.error(), "versions"), "0");
    EXPECT_EQ(detail_text(lut_refused.error(), "history_entries"), "1");
    EXPECT_EQ(detail_text(lut_refused.error(), "presets"), "0");

    const Status image_refused = delete_mask_image(catalog_, image_);
    ASSERT_FALSE(image_refused.ok());
    EXPECT_EQ(detail_text(image_refused.error(), "versions"), "1");
    EXPECT_EQ(detail_text(image_refused.error(), "history_entries"), "2");
    EXPECT_EQ(detail_text(image_refused.error(), "presets"), "(none)");
    EXPECT_EQ(links("luts"), 1);
    EXPECT_EQ(links("mask_images"), 1);

    // Links go with their history rows, which frees both resources although the version itself is
    // not deleted.
    run("DELETE FROM history");
    EXPECT_TRUE(delete_lut(catalog_, lut_).ok());
    EXPECT_TRUE(delete_mask_image(catalog_, image_).ok());
    EXPECT_EQ(links("luts"), 0);
    EXPECT_EQ(links("mask_images"), 0);

    // A repeated delete is an error and not a silent success.
    const Status again = delete_lut(catalog_, lut_);
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().code(), ErrorCode::not_found);
    EXPECT_EQ(detail_text(again.error(), "entity"), "lut");
    EXPECT_EQ(delete_mask_image(catalog_, k_missing).error().code(), ErrorCode::not_found);
}

TEST_F(ResourceLinks, ATableThatAPresetNamesIsKeptUntilThePresetGoes) {
    const std::int64_t preset = add_preset("Look", Names{.lut = lut_});
    const Status refused = delete_lut(catalog_, lut_);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(detail_text(refused.error(), "presets"), "1");
    EXPECT_EQ(detail_text(refused.error(), "history_entries"), "0");

    // Removing the preset takes its link along, so the same delete that was refused above now
    // succeeds.
    run("DELETE FROM presets WHERE id = ?", {preset});
    EXPECT_TRUE(delete_lut(catalog_, lut_).ok());
}

}  // namespace
}  // namespace palomir::catalog
