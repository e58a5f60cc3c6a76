/*
 * Compares documents built from the shared fixtures, and collects the resource ids that documents
 * and settings refer to. Edits go through apply_operations, so the compared documents are ones
 * that operations can produce. Differences come back as an ordered list of adjustment names or as
 * a set of badge categories, and resource ids as one set for each kind of resource.
 */
#include "palomir/document/difference.hpp"

#include <gtest/gtest.h>

#include "document_fixtures.hpp"
#include "palomir/document/operation.hpp"

namespace palomir::document {
namespace {

using testing::document_with;
using testing::gradient_adjustment;
using testing::heal_spot;
using testing::some_source;

const std::string k_lut_a = "00112233445566778899aabbccddeeff";
const std::string k_lut_b = "ffeeddccbbaa99887766554433221100";

// Dereferences the result without a check, so the operations given here must be ones that succeed.
// The document itself also serves as the third argument.
EditDocument applied(const EditDocument& document, const std::vector<Operation>& operations) {
    return *apply_operations(document, operations, document);
}

TEST(ChangedAdjustments, NamesWhatDiffersInCatalogueOrderThenTheLists) {
    const EditDocument base = document_with({gradient_adjustment("m")}, {heal_spot("s")});
    EXPECT_TRUE(changed_adjustments(base, base).empty());
    EXPECT_TRUE(edit_categories(base, base).empty());

    const EditDocument spot_only = applied(base, {UpdateRetouchSpot{heal_spot("s", 20)}});
    EXPECT_EQ(changed_adjustments(base, spot_only), std::vector<std::string>{"retouch"});
    EXPECT_EQ(edit_categories(base, spot_only),
              std::set<adjustments::BadgeCategory>{adjustments::BadgeCategory::retouch});

    const EditDocument edited =
        applied(base, {SetParameter{"grain", "amount", 10.0}, SetEnabled{"white_balance", true},
                       SetParameter{"crop_rotate", "angle", 1.0},
                       UpdateLocalAdjustment{gradient_adjustment("m", 2)}});
    // The order is that of the catalogue, not of the operations: grain is edited first but stands
    // third. The local list follows after the adjustments. Switching white_balance on counts as a
    // change although no value moved.
    const std::vector<std::string> expected = {"white_balance", "crop_rotate", "grain",
                                               "local_adjustments"};
    EXPECT_EQ(changed_adjustments(base, edited), expected);
    EXPECT_EQ(changed_adjustments(edited, base), expected);
    EXPECT_EQ(edit_categories(base, edited),
              (std::set<adjustments::BadgeCategory>{
                  adjustments::BadgeCategory::basic, adjustments::BadgeCategory::geometry,
                  adjustments::BadgeCategory::look, adjustments::BadgeCategory::local}));
}

TEST(ReferencedResources, ListEveryNamedResourceOnce) {
    LocalAdjustment masked = gradient_adjustment("m");
    masked.selection.parts.push_back(
        SelectionPart{.kind = ImageMask{.image_id = k_lut_b, .centre = {0.5, 0.5}, .scale = 1}});
    // A disabled adjustment still needs its resources, so this mask and the switched-off lut below
    // must both be found.
    masked.enabled = false;
    const EditDocument document = applied(
        document_with({masked}),
        {SetParameter{"lut", "lut", adjustments::Reference(k_lut_a)}, SetEnabled{"lut", false},
         SetParameter{"lens_correction", "profile", adjustments::Reference(k_lut_b)}});
    EXPECT_EQ(lut_ids(document), std::set<std::string>{k_lut_a});
    // The lens profile and the mask image share one id, which shows up in both sets and not among
    // the luts: the kinds are told apart by parameter, not by id.
    EXPECT_EQ(lens_profile_ids(document), std::set<std::string>{k_lut_b});
    EXPECT_EQ(mask_image_ids(document), std::set<std::string>{k_lut_b});
    EXPECT_TRUE(lut_ids(default_document(some_source())).empty());

    const Settings with_lists = *settings_of(
        document, std::vector<std::string>{"lut", "lens_correction", "local_adjustments"});
    EXPECT_EQ(lut_ids_of_settings(with_lists), std::set<std::string>{k_lut_a});
    EXPECT_EQ(lens_profile_ids_of_settings(with_lists), std::set<std::string>{k_lut_b});
    EXPECT_EQ(mask_image_ids_of_settings(with_lists), std::set<std::string>{k_lut_b});
    // Settings without a local list name no mask images; the missing list must not be read.
    EXPECT_TRUE(mask_image_ids_of_settings(Settings{}).empty());
}

TEST(CollectReferenceIds, SkipsUnknownAdjustmentsEmptyReferencesAndOtherKinds) {
    std::set<std::string> ids;
    adjustments::AdjustmentValues values;
    values.emplace("lut", adjustments::Reference(k_lut_a));
    // The values hold a lut reference, but an adjustment outside the catalogue adds nothing. The
    // next call names a real adjustment and asks for the wrong kind.
    collect_reference_ids("vibrance", values, adjustments::ReferenceKind::lut, ids);
    collect_reference_ids("lut", values, adjustments::ReferenceKind::lens_profile, ids);
    EXPECT_TRUE(ids.empty());
    collect_reference_ids("lut", values, adjustments::ReferenceKind::lut, ids);
    // Ids are added to the caller's set, so a second call changes nothing.
    collect_reference_ids("lut", values, adjustments::ReferenceKind::lut, ids);
    EXPECT_EQ(ids, std::set<std::string>{k_lut_a});
    values.insert_or_assign("lut", adjustments::Reference());
    std::set<std::string> none;
    collect_reference_ids("lut", values, adjustments::ReferenceKind::lut, none);
    EXPECT_TRUE(none.empty());
}

}  // namespace
}  // namespace palomir::document
