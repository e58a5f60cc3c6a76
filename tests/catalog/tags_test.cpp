// Tags of versions on real catalogs.

#include "palomir/catalog/tags.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "edits_fixture.hpp"
#include "palomir/catalog/removal.hpp"

namespace palomir::catalog {
namespace {

using testing::detail_of;
using Names = std::vector<std::string>;

// Its helpers go through the public calls, while tag_rows counts the table directly and so also
// sees tags that no version carries.
class Tags : public testing::EditsTest {
  protected:
    // An ASSERT in here leaves only this helper, and the calling test runs on.
    void add(VersionId id, const Names& names) {
        const Status added = add_tags(catalog_, id, names);
        ASSERT_TRUE(added.ok()) << describe_error(added.error());
    }

    Names names_of(VersionId id) {
        Result<Names> names = tags_of(catalog_, id);
        if (!names.ok()) ADD_FAILURE() << describe_error(names.error());
        return names.ok() ? *names : Names{};
    }

    std::vector<TagCount> counts() {
        Result<std::vector<TagCount>> found = tag_counts(catalog_);
        if (!found.ok()) ADD_FAILURE() << describe_error(found.error());
        return found.ok() ? *found : std::vector<TagCount>{};
    }

    std::int64_t tag_rows() { return number("SELECT count(*) FROM tags"); }
};

// The spelling stored first is kept: the second version adds "bEACH" and still lists "Beach".
TEST_F(Tags, NamesAreOneTagWithoutRegardToTheCaseOfAsciiLetters) {
    const VersionId first = photo("A.CR2");
    const VersionId second = photo("B.CR2");
    add(first, {"Beach", "beach", "BEACH"});
    add(first, {"Beach"});
    add(second, {"bEACH", "Été"});
    // Only ASCII letters fold: "été" is another tag than "Été".
    add(second, {"été"});
    EXPECT_EQ(names_of(first), Names{"Beach"});
    EXPECT_EQ(names_of(second), (Names{"Beach", "Été", "été"}));
    // Three tags, but four links: one for the first version and three for the second. Repeating a
    // name adds neither a tag nor a link.
    EXPECT_EQ(tag_rows(), 3);
    EXPECT_EQ(number("SELECT count(*) FROM version_tags"), 4);
}

TEST_F(Tags, AnEmptyNameOrAnUnknownVersionChangesNothing) {
    const VersionId id = photo();
    // The empty name stands between two good ones, so adding names one by one without undoing them
    // would leave "kept" behind. The count of zero tags further down rules that out.
    const Status empty = add_tags(catalog_, id, {"kept", "", "other"});
    ASSERT_FALSE(empty.ok());
    EXPECT_EQ(empty.error().code(), ErrorCode::invalid_argument);
    EXPECT_EQ(detail_of(empty.error(), "argument"), "tags");
    EXPECT_EQ(detail_of(empty.error(), "reason"), "a tag has a name");
    EXPECT_FALSE(remove_tags(catalog_, id, {""}).ok());

    const VersionId unknown(id.value() + 100);
    // The version is checked even when there is nothing to add, so an empty list does not hide an
    // unknown id.
    for (const Names& names : {Names{"new"}, Names{}}) {
        const Status missing = add_tags(catalog_, unknown, names);
        ASSERT_FALSE(missing.ok());
        EXPECT_EQ(missing.error().code(), ErrorCode::not_found);
        EXPECT_EQ(detail_of(missing.error(), "entity"), "version");
    }
    EXPECT_FALSE(remove_tags(catalog_, unknown, {}).ok());
    EXPECT_EQ(tag_rows(), 0);
    EXPECT_TRUE(add_tags(catalog_, id, {}).ok());
    EXPECT_TRUE(names_of(id).empty());
    // Reading is more lenient than writing: an unknown version simply has no tags.
    EXPECT_TRUE(names_of(unknown).empty());
}

TEST_F(Tags, RemovingKeepsTheTagWithoutVersions) {
    const VersionId id = photo();
    add(id, {"a", "b"});
    // "A" removes "a", since removal ignores the case of ASCII letters too. Names the version does
    // not carry are passed over without an error.
    ASSERT_TRUE(remove_tags(catalog_, id, {"A", "never", "c"}).ok());
    EXPECT_EQ(names_of(id), Names{"b"});
    // A tag that has lost its last version is still counted, with 0.
    EXPECT_EQ(counts(), (std::vector<TagCount>{{"a", 0}, {"b", 1}}));
    // The version's removal takes its links, not its tags.
    ASSERT_TRUE(remove_version(catalog_, id).ok());
    EXPECT_EQ(counts(), (std::vector<TagCount>{{"a", 0}, {"b", 0}}));
}

// Numbers within names compare by value, so 2 comes before 7 and 7 before 10. "trip 7" and "trip
// 007" rank alike but remain two tags, and the one added first is listed first here.
TEST_F(Tags, CountsAreInNaturalOrder) {
    const VersionId first = photo("A.CR2");
    const VersionId second = photo("B.CR2");
    add(first, {"trip 10", "Trip 2", "trip 7", "zoo"});
    add(second, {"trip 007", "trip 2"});
    EXPECT_EQ(counts(),
              (std::vector<TagCount>{
                  {"Trip 2", 2}, {"trip 7", 1}, {"trip 007", 1}, {"trip 10", 1}, {"zoo", 1}}));
}

// Covers the three outcomes of a rename: a new spelling of the same tag, a merge into an existing
// tag and a name not used before. Each call returns the versions that carried the renamed tag.
TEST_F(Tags, RenamingChangesTheStoredFormOrMergesIntoAnotherTag) {
    const VersionId first = photo("A.CR2");
    const VersionId second = photo("B.CR2");
    const VersionId third = photo("C.CR2");
    add(first, {"beach", "sea"});
    add(second, {"beach"});
    add(third, {"sea"});
    const std::int64_t beach = number("SELECT id FROM tags WHERE name = 'beach'");

    Result<std::vector<VersionId>> recased = rename_tag(catalog_, "BEACH", "Beach");
    ASSERT_TRUE(recased.ok()) << describe_error(recased.error());
    EXPECT_EQ(*recased, (std::vector<VersionId>{first, second}));
    // The row keeps its id, so the links of both versions stay valid.
    EXPECT_EQ(number("SELECT id FROM tags WHERE name = 'Beach'"), beach);
    EXPECT_EQ(names_of(second), Names{"Beach"});

    // The target is found regardless of case and keeps its own spelling, "Beach". The first
    // version carried both tags and must end with one link, which makes the count 3 and not 4.
    Result<std::vector<VersionId>> merged = rename_tag(catalog_, "sea", "beach");
    ASSERT_TRUE(merged.ok()) << describe_error(merged.error());
    EXPECT_EQ(*merged, (std::vector<VersionId>{first, third}));
    EXPECT_EQ(counts(), (std::vector<TagCount>{{"Beach", 3}}));
    EXPECT_EQ(names_of(first), Names{"Beach"});

    Result<std::vector<VersionId>> moved = rename_tag(catalog_, "beach", "shore");
    ASSERT_TRUE(moved.ok());
    EXPECT_EQ(counts(), (std::vector<TagCount>{{"shore", 3}}));
}

// An empty new name is a bad argument, whereas an empty old name is just a tag that does not
// exist.
TEST_F(Tags, RenamingOrDeletingAnUnknownTagFails) {
    const VersionId id = photo();
    add(id, {"a"});
    const Result<std::vector<VersionId>> nameless = rename_tag(catalog_, "a", "");
    ASSERT_FALSE(nameless.ok());
    EXPECT_EQ(detail_of(nameless.error(), "argument"), "to");
    for (const Result<std::vector<VersionId>>& missing :
         {rename_tag(catalog_, "b", "c"), rename_tag(catalog_, "", "c"),
          delete_tag(catalog_, "b")}) {
        ASSERT_FALSE(missing.ok());
        EXPECT_EQ(missing.error().code(), ErrorCode::not_found);
        EXPECT_EQ(detail_of(missing.error(), "entity"), "tag");
    }
    // Tags are looked up by name, so the error's "id" detail holds the name that was asked for.
    EXPECT_EQ(detail_of(delete_tag(catalog_, "b").error(), "id"), "b");
    EXPECT_EQ(names_of(id), Names{"a"});
}

// Returns the versions that carried the tag, which can no longer be found through the links
// afterwards.
TEST_F(Tags, DeletingATagTakesItsLinks) {
    const VersionId first = photo("A.CR2");
    const VersionId second = photo("B.CR2");
    add(first, {"a", "b"});
    add(second, {"a"});
    Result<std::vector<VersionId>> deleted = delete_tag(catalog_, "A");
    ASSERT_TRUE(deleted.ok()) << describe_error(deleted.error());
    EXPECT_EQ(*deleted, (std::vector<VersionId>{first, second}));
    EXPECT_EQ(names_of(first), Names{"b"});
    EXPECT_TRUE(names_of(second).empty());
    // Only "b" is left, as the tag's own row goes along with its links.
    EXPECT_EQ(tag_rows(), 1);
}

}  // namespace
}  // namespace palomir::catalog
