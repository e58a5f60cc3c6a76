/*
 * Tests what an import of a mask image refuses and in which order, what a repeated import keeps,
 * and how loading treats a damaged row. The tests build an image with its identifier, import it
 * and read it back as a record, in a listing or with its weights; damage is written into the
 * stored rows with SQL. The identifier is the hash of the size and the weights, so it both finds
 * an image that is already there and shows when a stored one has changed.
 */
#include "palomir/catalog/mask_images.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "resource_fixture.hpp"

namespace palomir::catalog {
namespace {

using testing::detail_text;
using testing::mask_image;

class MaskImages : public testing::ResourceTest {};

// Several cases are wrong in more than one way, and the reason given shows which check ran first:
// the name, then the sides, then the number of weights, then the identifier.
TEST_F(MaskImages, ImportRefusesInTheOrderOfItsChecks) {
    struct Case {
        const char* label;
        std::string name;
        document::MaskImage image;
        std::string argument;
        std::string reason;
    };
    const document::MaskImage good = mask_image(4, 3);
    // One pixel past the largest side.
    document::MaskImage wide = mask_image(8193, 1);
    document::MaskImage empty = mask_image(0, 10);
    // 4 x 3 pixels need 12 weights and 11 are left. The identifier is spoilt as well, so a
    // complaint about the weights proves that they are checked before it.
    document::MaskImage short_weights = good;
    short_weights.weights.pop_back();
    short_weights.identifier = "not even hexadecimal";
    document::MaskImage other_id = good;
    // A proper hash, but of 3 x 4 pixels. The weights are the same in both shapes, so only the
    // size in the hash can give it away.
    other_id.identifier = mask_image(3, 4).identifier;
    const std::string side = "a side is not from 1 to 8192 pixels";

    // The first case also has no columns, and the 9000 x 2 image has no weights at all; in both
    // the earlier check must answer.
    const std::vector<Case> cases = {
        {"an empty name comes first", "", empty, "name", "a mask image has a name"},
        {"too wide", "Sky", wide, "image", side},
        {"no columns", "Sky", empty, "image", side},
        {"the sides before the weights", "Sky",
         document::MaskImage{.identifier = "", .width = 9000, .height = 2, .weights = {}}, "image",
         side},
        {"11 weights for 4 x 3, before the identifier", "Sky", short_weights, "image",
         "the weights are not one for each pixel"},
        {"the identifier of another size", "Sky", other_id, "id",
         "the identifier is not the hash of the size and the weights"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Result<ImportedMaskImage> imported =
            import_mask_image(catalog_, c.name, "sky.png", c.image, false);
        ASSERT_FALSE(imported.ok());
        EXPECT_EQ(imported.error().code(), ErrorCode::invalid_argument);
        EXPECT_EQ(imported.error().message(), "an argument is not valid");
        EXPECT_EQ(detail_text(imported.error(), "argument"), c.argument);
        EXPECT_EQ(detail_text(imported.error(), "reason"), c.reason);
    }
    // Counted once after all cases: a row left by one of them would still be here.
    EXPECT_EQ(count("SELECT count(*) FROM mask_images"), 0);
}

TEST_F(MaskImages, TheLargestImageIsAcceptedAndLoadsBack) {
    // Both sides are at the limit. That makes 67108864 weights of one byte each, so the stored
    // blob is 64 MiB.
    const document::MaskImage image = mask_image(8192, 8192, 3);
    Result<ImportedMaskImage> imported = import_mask_image(catalog_, "Big", "big.png", image, true);
    ASSERT_TRUE(imported.ok()) << describe_error(imported.error());
    EXPECT_TRUE(imported->added);

    Result<document::MaskImage> loaded = load_mask_image(catalog_, image.identifier);
    ASSERT_TRUE(loaded.ok()) << describe_error(loaded.error());
    EXPECT_EQ(loaded->width, 8192u);
    EXPECT_EQ(loaded->height, 8192u);
    // Compared inside EXPECT_TRUE, so a failure reports only that the weights differ and prints
    // none of them.
    EXPECT_TRUE(loaded->weights == image.weights);
}

TEST_F(MaskImages, ImportingAnImageTwiceKeepsTheFirstRecord) {
    const document::MaskImage image = mask_image(5, 2);
    Result<ImportedMaskImage> grey = import_mask_image(catalog_, "Sky", "sky.png", image, false);
    ASSERT_TRUE(grey.ok()) << describe_error(grey.error());
    EXPECT_TRUE(grey->added);
    // The import time depends on the clock, so it is taken from the record itself and not checked
    // here; the other fields are.
    EXPECT_EQ(grey->record, (MaskImageRecord{.image_id = image.identifier,
                                             .name = "Sky",
                                             .file_name = "sky.png",
                                             .width = 5,
                                             .height = 2,
                                             .from_transparency = false,
                                             .imported_at = grey->record.imported_at}));
    EXPECT_EQ(*mask_image_record(catalog_, image.identifier), grey->record);

    // Name, file name and the transparency flag all differ, yet the first record comes back,
    // because only the size and the weights identify an image.
    Result<ImportedMaskImage> alpha = import_mask_image(catalog_, "Alpha", "a.png", image, true);
    ASSERT_TRUE(alpha.ok());
    EXPECT_FALSE(alpha->added);
    EXPECT_EQ(alpha->record, grey->record);
    EXPECT_EQ(count("SELECT count(*) FROM mask_images"), 1);

    const Result<document::MaskImage> loaded = load_mask_image(catalog_, image.identifier);
    ASSERT_TRUE(loaded.ok());
    EXPECT_EQ(loaded->weights, image.weights);
}

TEST_F(MaskImages, TheSameWeightsInAnotherShapeAreAnotherImage) {
    const document::MaskImage tall = mask_image(3, 4);
    const document::MaskImage wide = mask_image(4, 3);
    // Without equal weights the identifiers would differ anyway, and the test would say nothing
    // about the shape.
    ASSERT_EQ(tall.weights, wide.weights);
    EXPECT_NE(tall.identifier, wide.identifier);
}

TEST_F(MaskImages, ADamagedRowDoesNotLoad) {
    const document::MaskImage image = mask_image(4, 3);
    ASSERT_TRUE(import_mask_image(catalog_, "Sky", "sky.png", image, false).ok());
    const detail::Parameters id = {detail::text_parameter(image.identifier)};

    // Keeps 11 of the 12 bytes and replaces the last, so the length still fits 4 x 3 and only the
    // hash can notice. In SQLite `||` gives text, so the cast turns the result back into a blob.
    run("UPDATE mask_images SET weights = CAST(substr(weights, 1, 11) || x'ff' AS BLOB)"
        " WHERE image_id = ?",
        id);
    Result<document::MaskImage> changed = load_mask_image(catalog_, image.identifier);
    ASSERT_FALSE(changed.ok());
    EXPECT_EQ(changed.error().code(), ErrorCode::internal);
    EXPECT_EQ(changed.error().message(), "the stored mask image does not match its identifier");
    EXPECT_EQ(detail_text(changed.error(), "id"), image.identifier);

    // Now 11 bytes stand for 12 pixels. The hash is wrong too, so this message shows that the
    // length is checked before it.
    run("UPDATE mask_images SET weights = substr(weights, 1, 11) WHERE image_id = ?", id);
    Result<document::MaskImage> short_blob = load_mask_image(catalog_, image.identifier);
    ASSERT_FALSE(short_blob.ok());
    EXPECT_EQ(short_blob.error().message(),
              "the catalog's mask image does not hold its size's weights");
    EXPECT_EQ(detail_text(short_blob.error(), "id"), image.identifier);

    // The damaged row is still there, so a missing image must be told apart from one that cannot
    // be loaded.
    const Result<document::MaskImage> missing =
        load_mask_image(catalog_, "00112233445566778899aabbccddeeff");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code(), ErrorCode::not_found);
    EXPECT_EQ(detail_text(missing.error(), "entity"), "mask_image");
}

TEST_F(MaskImages, TheListingOrdersNamesByTheirBytesThenIdentifiers) {
    // Same size, different weights: three identifiers, so three rows.
    const document::MaskImage a = mask_image(2, 2, 1);
    const document::MaskImage b = mask_image(2, 2, 2);
    const document::MaskImage c = mask_image(2, 2, 3);
    ASSERT_TRUE(import_mask_image(catalog_, "sky", "", a, false).ok());
    ASSERT_TRUE(import_mask_image(catalog_, "Sky", "", b, false).ok());
    ASSERT_TRUE(import_mask_image(catalog_, "Sky", "", c, false).ok());

    Result<std::vector<MaskImageRecord>> listed = mask_images(catalog_);
    ASSERT_TRUE(listed.ok()) << describe_error(listed.error());
    ASSERT_EQ(listed->size(), 3u);
    // The two images named "Sky" are ordered by identifier. Their hashes are not known beforehand,
    // so the smaller one is worked out here.
    EXPECT_EQ((*listed)[0].image_id, std::min(b.identifier, c.identifier));
    EXPECT_EQ((*listed)[1].image_id, std::max(b.identifier, c.identifier));
    // "S" (0x53) comes before "s" (0x73) in bytes, so the image imported first is listed last.
    EXPECT_EQ((*listed)[2].name, "sky");
}

}  // namespace
}  // namespace palomir::catalog
