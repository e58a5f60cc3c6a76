/*
 * Checks how a lens name is tied to a stored lens profile, and which photos such an assignment
 * concerns. Assigning, looking up, counting and removing go by a form of the name that ignores
 * ASCII case and white space, so different spellings reach the same assignment. Assignments hang
 * on their profile: a profile must be imported and not deleted to be assigned, and deleting it
 * takes its assignments along. The counts rest on the history the tests write, where the latest
 * revision of a version decides. The tests share the two profiles imported before each of them.
 */
#include "palomir/catalog/lens_assignments.hpp"

#include <gtest/gtest.h>

#include "palomir/catalog/lens_profiles.hpp"
#include "resource_fixture.hpp"

namespace palomir::catalog {
namespace {

using testing::bytes_of;
using testing::detail_text;
using testing::Measurement;
using testing::Names;
using testing::profile_text;

class LensAssignments : public testing::ResourceTest {
  protected:
    // A profile's id is the hash of its bytes, so the two texts must differ or both imports would
    // give the same id. A failed ASSERT here keeps the test body from running, so the tests can
    // index profiles_ without checking its size.
    void SetUp() override {
        for (const char* lens : {"First", "Second"}) {
            const std::string text = profile_text({Measurement{.lens = lens}});
            Result<ImportedLensProfile> imported =
                import_lens_profile(catalog_, "lens.lcp", bytes_of(text));
            ASSERT_TRUE(imported.ok()) << describe_error(imported.error());
            profiles_.push_back(imported->record.profile_id);
        }
    }

    // The ids in import order. The lens named inside a profile does not limit what it can be
    // assigned to: the tests assign the profile for "First" to "Zoom" or "Prime".
    std::vector<std::string> profiles_;
};

TEST_F(LensAssignments, AssigningIsBlindToCaseAndKeepsTheFirstLensText) {
    ASSERT_TRUE(assign_lens_profile(catalog_, "Canon RF 24-105", profiles_[0]).ok());
    // The time is set back by hand so that the second assignment visibly changes it, even when
    // both calls fall within the same second.
    run("UPDATE lens_assignments SET assigned_at = '2020-01-01T00:00:00Z'");
    ASSERT_TRUE(assign_lens_profile(catalog_, "CANON rf 24-105", profiles_[1]).ok());

    // There is still one row: the profile is the new one, but the text is the first spelling,
    // since the two differ in nothing but case.
    EXPECT_EQ(*lens_assignments(catalog_),
              (std::vector<LensAssignment>{{"Canon RF 24-105", profiles_[1]}}));
    EXPECT_NE(testing::text_of(connection(), "SELECT assigned_at FROM lens_assignments"),
              "2020-01-01T00:00:00Z");
    EXPECT_EQ(*detail::assigned_profile(connection(), "canon rf 24-105"), profiles_[1]);
}

// "É" and "é" are different lenses here, because case is folded for ASCII letters alone. The two
// assignments therefore stand side by side instead of the second replacing the first.
TEST_F(LensAssignments, OnlyTheAsciiLettersCompareWithoutCase) {
    ASSERT_TRUE(assign_lens_profile(catalog_, "Élan 50", profiles_[0]).ok());
    ASSERT_TRUE(assign_lens_profile(catalog_, "élan 50", profiles_[1]).ok());
    ASSERT_TRUE(assign_lens_profile(catalog_, "b lens", profiles_[0]).ok());
    ASSERT_TRUE(assign_lens_profile(catalog_, "A lens", profiles_[1]).ok());

    const Result<std::vector<LensAssignment>> assignments = lens_assignments(catalog_);
    ASSERT_TRUE(assignments.ok());
    std::vector<std::string> lenses;
    for (const LensAssignment& assignment : *assignments) {
        lenses.push_back(assignment.lens);
    }
    // The list is ordered by lens and not by time of assignment: "A lens" was assigned last and
    // comes first. "É" precedes "é" by its bytes, C3 89 against C3 A9.
    EXPECT_EQ(lenses, (std::vector<std::string>{"A lens", "b lens", "Élan 50", "élan 50"}));
}

TEST_F(LensAssignments, AnEmptyProfileRemovesTheAssignment) {
    ASSERT_TRUE(assign_lens_profile(catalog_, "Zoom", profiles_[0]).ok());
    ASSERT_TRUE(assign_lens_profile(catalog_, "ZOOM", "").ok());
    EXPECT_TRUE(lens_assignments(catalog_)->empty());
    // Removing an assignment that is not there succeeds, so a caller need not look first.
    EXPECT_TRUE(assign_lens_profile(catalog_, "Zoom", "").ok());
}

TEST_F(LensAssignments, AssigningRefusesAnEmptyLensAndProfilesTheLibraryLacks) {
    // The lens is checked whichever way the call goes: an empty one is refused both when a profile
    // is given and when an empty profile asks for a removal.
    for (const std::string& profile : {std::string(), profiles_[0]}) {
        const Status unnamed = assign_lens_profile(catalog_, "", profile);
        ASSERT_FALSE(unnamed.ok());
        EXPECT_EQ(unnamed.error().code(), ErrorCode::invalid_argument);
        EXPECT_EQ(detail_text(unnamed.error(), "argument"), "lens");
        EXPECT_EQ(detail_text(unnamed.error(), "reason"),
                  "a profile is assigned to a lens the photos name");
    }

    const Status never = assign_lens_profile(catalog_, "Zoom", "00112233445566778899aabbccddeeff");
    ASSERT_FALSE(never.ok());
    EXPECT_EQ(never.error().code(), ErrorCode::not_found);
    EXPECT_EQ(detail_text(never.error(), "entity"), "lens_profile");

    // Deleted, but kept because a history entry links it.
    const VersionId version = add_version();
    // The history entry keeps the profile's row in the table, marked as deleted. Without this link
    // the deletion would purge the row, and the case would be no different from the profile that
    // was never imported.
    ASSERT_TRUE(write_history(version, 1, Names{.lens_profile = profiles_[0]}).ok());
    ASSERT_TRUE(delete_lens_profile(catalog_, profiles_[0]).ok());
    const Status deleted = assign_lens_profile(catalog_, "Zoom", profiles_[0]);
    ASSERT_FALSE(deleted.ok());
    EXPECT_EQ(deleted.error().code(), ErrorCode::not_found);
    EXPECT_EQ(detail_text(deleted.error(), "id"), profiles_[0]);
    EXPECT_TRUE(lens_assignments(catalog_)->empty());
}

// Four versions name the lens in different cases and one names another lens. The one called
// earlier had the profile in revision 1 and dropped it in revision 2, so it counts as a photo of
// the lens but not as one with a profile.
TEST_F(LensAssignments, TheEffectCountsTheVersionsOfTheLensByTheirCurrentRevision) {
    const VersionId with = add_version("Zoom 24-70");
    const VersionId other = add_version("ZOOM 24-70");
    const VersionId none = add_version("zoom 24-70");
    const VersionId earlier = add_version("Zoom 24-70");
    const VersionId elsewhere = add_version("Prime 50");
    ASSERT_TRUE(write_history(with, 1, Names{.lens_profile = profiles_[0]}).ok());
    ASSERT_TRUE(write_history(other, 1, Names{.lens_profile = profiles_[1]}).ok());
    ASSERT_TRUE(write_history(none, 1, Names{}).ok());
    ASSERT_TRUE(write_history(earlier, 1, Names{.lens_profile = profiles_[0]}).ok());
    ASSERT_TRUE(write_history(earlier, 2, Names{}).ok());
    ASSERT_TRUE(write_history(elsewhere, 1, Names{.lens_profile = profiles_[0]}).ok());

    // Of the four photos one has the profile asked about, one has the other profile and two have
    // none. The two smaller counts therefore need not add up to the number of photos.
    EXPECT_EQ(*lens_assignment_effect(catalog_, "zoom 24-70", profiles_[0]),
              (LensAssignmentEffect{.photos = 4, .with_profile = 1, .with_other_profile = 1}));
    EXPECT_EQ(*lens_assignment_effect(catalog_, "Fisheye", profiles_[0]), LensAssignmentEffect{});
    EXPECT_EQ(*versions_with_lens(catalog_, "ZOOM 24-70"),
              (std::vector<VersionId>{with, other, none, earlier}));
    // An empty lens matches no version; it does not mean the photos without a lens.
    EXPECT_TRUE(versions_with_lens(catalog_, "")->empty());
}

// Names that differ only in case, spaces, tabs and line breaks are one lens
// everywhere: the lens listing matches them so, and so must what an
// assignment changes.
TEST_F(LensAssignments, SpellingsOfOneLensKeyAreOneLens) {
    // Both names reduce to "lensx50", one by losing its spaces and the other its tab. "Lens X 55"
    // differs in a digit and must stay out of the counts.
    const VersionId spaced = add_version("Lens X 50");
    const VersionId joined = add_version("lensx\t50");
    add_version("Lens X 55");
    ASSERT_TRUE(write_history(spaced, 1, Names{.lens_profile = profiles_[0]}).ok());
    ASSERT_TRUE(write_history(joined, 1, Names{}).ok());

    EXPECT_EQ(*versions_with_lens(catalog_, "LensX 50"), (std::vector<VersionId>{spaced, joined}));
    EXPECT_EQ(*lens_assignment_effect(catalog_, "LENSX50", profiles_[0]),
              (LensAssignmentEffect{.photos = 2, .with_profile = 1, .with_other_profile = 0}));

    ASSERT_TRUE(assign_lens_profile(catalog_, "LensX 50", profiles_[0]).ok());
    ASSERT_TRUE(assign_lens_profile(catalog_, "Lens X 50", profiles_[1]).ok());
    // A spelling that differs in its spaces replaces the earlier one, text included, whereas one
    // that differs in case alone keeps the earlier text. Either way one assignment is left for the
    // lens.
    EXPECT_EQ(*lens_assignments(catalog_),
              (std::vector<LensAssignment>{{"Lens X 50", profiles_[1]}}));
    EXPECT_EQ(*detail::assigned_profile(connection(), "lens x50"), profiles_[1]);
    EXPECT_EQ(*detail::assigned_profile(connection(), "Lens X 55"), std::nullopt);
    ASSERT_TRUE(assign_lens_profile(catalog_, "LENSX50", "").ok());
    EXPECT_TRUE(lens_assignments(catalog_)->empty());
}

// A lens without an assignment, the empty one included, gives an empty optional inside a
// successful result. It is not an error.
TEST_F(LensAssignments, TheAssignedProfileOfALens) {
    EXPECT_EQ(*detail::assigned_profile(connection(), ""), std::nullopt);
    EXPECT_EQ(*detail::assigned_profile(connection(), "Zoom"), std::nullopt);
    ASSERT_TRUE(assign_lens_profile(catalog_, "Zoom", profiles_[0]).ok());
    EXPECT_EQ(*detail::assigned_profile(connection(), "zoom"), profiles_[0]);
}

// Two lenses share the deleted profile and both lose it; the assignment to the other profile is
// untouched.
TEST_F(LensAssignments, AssignmentsGoWithTheirProfile) {
    ASSERT_TRUE(assign_lens_profile(catalog_, "Zoom", profiles_[0]).ok());
    ASSERT_TRUE(assign_lens_profile(catalog_, "Prime", profiles_[0]).ok());
    ASSERT_TRUE(assign_lens_profile(catalog_, "Wide", profiles_[1]).ok());
    ASSERT_TRUE(delete_lens_profile(catalog_, profiles_[0]).ok());
    EXPECT_EQ(*lens_assignments(catalog_), (std::vector<LensAssignment>{{"Wide", profiles_[1]}}));
}

}  // namespace
}  // namespace palomir::catalog
