// Library definitions read from a real catalog: what a document and a draft
// name, in which order, the all-or-nothing load, the primary file of a photo
// and a stored version loaded for rendering.

#include "palomir/service/library_definitions.hpp"

#include <gtest/gtest.h>

#include "palomir/catalog/edits.hpp"
#include "palomir/catalog/lens_profiles.hpp"
#include "palomir/catalog/luts.hpp"
#include "palomir/catalog/mask_images.hpp"
#include "resource_fixture.hpp"
#include "version_fixture.hpp"

namespace palomir::service::detail {
namespace {

using catalog::testing::lut_definition;
using catalog::testing::mask_image;
using catalog::testing::Measurement;
using catalog::testing::Names;

// Tests work with identifiers rather than objects: each add_ helper puts one resource into the
// catalog and returns the identifier a document would name it by, and ids turns what was loaded
// back into comparable strings.
class LibraryDefinitions : public testing::VersionTest {
  protected:
    // The identifier comes from the definition built here, not from the answer of the import.
    // `first` changes the table, so different values give tables with different identifiers.
    std::string add_lut(float first) {
        const document::LutDefinition lut = lut_definition(3, 2, first);
        EXPECT_TRUE(catalog::import_lut(*catalog_, "look", "look.cube", lut).ok());
        return lut.identifier;
    }
    // Two seeds stand for two pictures; the byte order test needs the identifiers of seeds 1 and 2
    // to differ.
    std::string add_mask(std::uint8_t seed) {
        const document::MaskImage image = mask_image(4, 3, seed);
        EXPECT_TRUE(catalog::import_mask_image(*catalog_, "mask", "mask.png", image, false).ok());
        return image.identifier;
    }
    // The lens name goes into the profile's text and into its file name, so two lenses give two
    // separate profiles.
    std::string add_profile(const std::string& lens) {
        const std::string text = catalog::testing::profile_text({Measurement{.lens = lens}});
        Result<catalog::ImportedLensProfile> imported = catalog::import_lens_profile(
            *catalog_, lens + ".lcp", catalog::testing::bytes_of(text));
        // The streamed text is evaluated only when the check fails, so error() is not asked of a
        // successful result. The helper then still returns, with an empty identifier.
        EXPECT_TRUE(imported.ok()) << describe_error(imported.error());
        return imported.ok() ? imported.value().record.profile_id : std::string();
    }

    // Flattens the three lists into one, tables first, then masks, then lens profiles, and keeps
    // the order inside each list. Comparing the result therefore checks order and duplicates as
    // well as content; the prefix keeps the kinds apart.
    static std::vector<std::string> ids(const engine::LibraryDefinitions& definitions) {
        std::vector<std::string> ids;
        for (const auto& lut : definitions.luts) ids.push_back("lut " + lut->identifier);
        for (const auto& mask : definitions.mask_images) ids.push_back("mask " + mask->identifier);
        for (const auto& profile : definitions.lens_profiles) {
            ids.push_back("profile " + profile->identifier);
        }
        return ids;
    }
};

TEST_F(LibraryDefinitions, ADocumentLoadsWhatItNamesEachKindInByteOrder) {
    const std::string lut = add_lut(0.0F);
    const std::string first = add_mask(1);
    const std::string second = add_mask(2);
    const std::string profile = add_profile("RF24-105mm");
    // Named in the opposite of byte order, one mask twice.
    const auto [low, high] = std::minmax(first, second);
    // low and high are references to the two strings above, which std::minmax returns by
    // reference, so first and second must outlive them.
    const document::EditDocument document = catalog::testing::document_naming(
        Names{.lut = lut, .mask_images = {high, low, high}, .lens_profile = profile});
    const Result<engine::LibraryDefinitions> loaded = definitions_for(*catalog_, document);
    ASSERT_TRUE(loaded.ok()) << describe_error(loaded.error());
    // The masks named as high, low, high come back as low, high: sorted, and the repeated one
    // loaded once.
    EXPECT_EQ(ids(loaded.value()),
              (std::vector<std::string>{"lut " + lut, "mask " + low, "mask " + high,
                                        "profile " + profile}));
    // Compared with a table built anew from the same arguments, so the stored values are checked
    // and not just the identifier.
    EXPECT_EQ(loaded.value().luts[0]->table.values, lut_definition(3, 2, 0.0F).table.values);
    ASSERT_NE(loaded.value().lens_profiles[0]->profile, nullptr);

    // Nothing named: three empty lists.
    const Result<engine::LibraryDefinitions> none =
        definitions_for(*catalog_, catalog::testing::document_naming(Names{}));
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(ids(none.value()).empty());
}

TEST_F(LibraryDefinitions, AMissingResourceFailsTheWholeLoad) {
    const std::string profile = add_profile("RF24-105mm");
    const std::string mask = add_mask(3);
    // The mask and the profile are in the catalog, so the table is the one name that can fail. Its
    // definition is built merely to get an identifier the catalog does not hold.
    const document::EditDocument document = catalog::testing::document_naming(
        Names{.lut = lut_definition(3, 2, 0.5F).identifier,  // never imported
              .mask_images = {mask},
              .lens_profile = profile});
    const Result<engine::LibraryDefinitions> loaded = definitions_for(*catalog_, document);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().code(), ErrorCode::not_found);
    // The error says which kind of resource was missing; the two that exist are not handed out in
    // part.
    EXPECT_EQ(catalog::testing::detail_text(loaded.error(), "entity"), "lut");
}

TEST_F(LibraryDefinitions, ADeletedLensProfileStillLoads) {
    const std::string profile = add_profile("RF24-105mm");
    // A version still uses it, so deleting only marks it deleted.
    const catalog::AddedPhoto photo = add_photo("lens.dng");
    const std::vector<document::Operation> use = {
        document::SetParameter{"lens_correction", "profile", adjustments::Reference(profile)}};
    // The commit has to come before the deletion, since it is this reference that keeps the
    // profile's record in the catalog.
    ASSERT_TRUE(catalog::commit_operations(*catalog_, photo.version, use, {}, 1).ok());
    const Status deleted = catalog::delete_lens_profile(*catalog_, profile);
    ASSERT_TRUE(deleted.ok()) << describe_error(deleted.error());
    // The document is built here and names the profile directly, so the load depends on the
    // catalog's record and not on the photo's version.
    const Result<engine::LibraryDefinitions> loaded = definitions_for(
        *catalog_, catalog::testing::document_naming(Names{.lens_profile = profile}));
    ASSERT_TRUE(loaded.ok()) << describe_error(loaded.error());
    EXPECT_EQ(ids(loaded.value()), (std::vector<std::string>{"profile " + profile}));
}

// Each case gives the definitions a draft needs beyond those the shown document already names.
// Other resources are in the catalog too, so an empty result means not needed rather than not
// found.
TEST_F(LibraryDefinitions, ADraftLoadsOnlyWhatTheShownDocumentLacks) {
    const std::string shown_profile = add_profile("RF24-105mm");
    const std::string other_profile = add_profile("RF50mm");
    const std::string mask = add_mask(4);
    const std::string lut = add_lut(0.25F);
    const document::EditDocument shown =
        catalog::testing::document_naming(Names{.lens_profile = shown_profile});

    // The mask is named only inside a selection part of a local adjustment, so the draft must be
    // searched down to that depth to find it.
    document::LocalAdjustment masked;
    masked.id = "masked";
    masked.amount = 100;
    masked.selection.parts.push_back(document::SelectionPart{
        .kind = document::ImageMask{.image_id = mask, .centre = {0.5, 0.5}, .scale = 1}});
    masked.settings = {{"exposure", 1.0}};
    // Takes over just the adjustments of the settings; the local adjustments stay unset while the
    // policy below still says replace. The table must be found all the same.
    document::Settings without_locals;
    without_locals.adjustments = catalog::testing::settings_naming(Names{.lut = lut}).adjustments;

    const auto profile_to = [](const std::string& id) -> document::Operation {
        return document::SetParameter{"lens_correction", "profile", adjustments::Reference(id)};
    };
    // `added` holds the expected result in the form ids returns. An empty reference asks for
    // nothing and is no error, and a parameter of an unknown adjustment is passed over although
    // the profile it names exists.
    const struct {
        const char* name;
        std::vector<document::Operation> draft;
        std::vector<std::string> added;
    } cases[] = {
        {"numbers only", {document::SetParameter{"exposure", "exposure_ev", 1.0}}, {}},
        {"an emptied reference", {profile_to("")}, {}},
        {"the shown profile", {profile_to(shown_profile)}, {}},
        {"another profile twice",
         {profile_to(other_profile), profile_to(other_profile)},
         {"profile " + other_profile}},
        {"an unknown adjustment",
         {document::SetParameter{"nowhere", "profile", adjustments::Reference(other_profile)}},
         {}},
        {"settings without local adjustments",
         {document::ApplySettings{without_locals, document::LocalAdjustmentsPolicy::replace}},
         {"lut " + lut}},
        {"a masked local adjustment",
         {document::InsertLocalAdjustment{0, masked}},
         {"mask " + mask}},
    };
    // Every case starts from the same shown document, so the cases do not build on each other. A
    // failed load ends the test, while a wrong list is reported and the next case still runs.
    for (const auto& c : cases) {
        const Result<engine::LibraryDefinitions> added =
            definitions_for_draft(*catalog_, shown, c.draft);
        ASSERT_TRUE(added.ok()) << c.name << ": " << describe_error(added.error());
        EXPECT_EQ(ids(added.value()), c.added) << c.name;
    }
}

TEST_F(LibraryDefinitions, AVersionLoadsWithItsPrimaryFileDocumentAndDefinitions) {
    const catalog::AddedPhoto photo = add_photo("first.dng");
    const Result<VersionForRender> loaded = load_version_for_render(*catalog_, photo.version);
    ASSERT_TRUE(loaded.ok()) << describe_error(loaded.error());
    EXPECT_EQ(loaded.value().version.id, photo.version);
    EXPECT_EQ(loaded.value().version.revision, 1U);
    EXPECT_EQ(loaded.value().master_path, pictures_ / "first.dng");
    // The stored document must carry the same content hash as one the engine makes directly from
    // the file.
    EXPECT_EQ(loaded.value().document.source().content_hash,
              engine().initial_document(pictures_ / "first.dng").value().source().content_hash);

    // An identifier that belongs to no version is reported as not_found, and no partly filled
    // value comes back.
    const Result<VersionForRender> missing =
        load_version_for_render(*catalog_, catalog::VersionId(999));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code(), ErrorCode::not_found);
}

TEST_F(LibraryDefinitions, ThePrimaryFileIsFoundWhateverTheFileIds) {
    const catalog::AddedPhoto photo = add_photo("pair.dng", "pair.jpg");
    ASSERT_EQ(photo.companion_files.size(), 1U);
    // Makes sure the change below really moves the primary file to the larger id. Without this, a
    // lookup that simply took the smallest id could pass.
    ASSERT_GT(photo.companion_files[0], photo.primary_file);
    // The photo's primary file becomes the one with the larger id.
    ASSERT_TRUE(
        catalog_->connection()
            .execute("UPDATE assets SET primary_file_id = " + photo.companion_files[0].text())
            .ok());
    // The UPDATE has no WHERE clause, which is enough because the test adds a single photo. The
    // answer must now be the JPEG, although the raw file was primary at import.
    const Result<std::filesystem::path> master = master_file_of(*catalog_, photo.asset);
    ASSERT_TRUE(master.ok()) << describe_error(master.error());
    EXPECT_EQ(master.value(), pictures_ / "pair.jpg");

    // Unlike an unknown version, an asset without a primary file counts as an internal error:
    // callers are expected to pass the asset of an existing photo.
    const Result<std::filesystem::path> none =
        master_file_of(*catalog_, catalog::Identifier<catalog::AssetTable>(999));
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().code(), ErrorCode::internal);
    EXPECT_EQ(none.error().message(), "the catalog has a photo without a file");
}

}  // namespace
}  // namespace palomir::service::detail
