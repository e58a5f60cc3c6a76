// Virtual copies and version names on real catalogs.

#include "palomir/catalog/virtual_copies.hpp"

#include <gtest/gtest.h>

#include "edits_fixture.hpp"
#include "palomir/catalog/history_listing.hpp"

namespace palomir::catalog {
namespace {

using document::HistoryKind;
using testing::detail_of;
using testing::exposure;

// Makes copies through the public call, but tags versions with plain SQL, so that the copying of
// tags is tested without relying on other catalog code for tags.
class VirtualCopies : public testing::EditsTest {
  protected:
    Version copy_of(VersionId source, std::string_view word = "Copy") {
        Result<Version> made = create_virtual_copy(catalog_, source, k_user, word);
        // A failed copy is recorded here and an empty Version goes back, so the caller's later
        // checks fail as well but do not read a missing value.
        if (!made.ok()) ADD_FAILURE() << describe_error(made.error());
        return made.ok() ? *made : Version{};
    }

    // Tagging takes two steps because a tag name is one shared row: the first insert does nothing
    // when the name is already there. An ASSERT that fails here leaves only this helper, not the
    // test that called it.
    void tag(VersionId id, std::string_view name) {
        ASSERT_TRUE(connection()
                        .run("INSERT INTO tags (name) VALUES (?) ON CONFLICT DO NOTHING",
                             {detail::text_parameter(name)})
                        .ok());
        // The tag's id is looked up by name, since the insert before it may have added no row and
        // would then have no new id to offer.
        ASSERT_TRUE(connection()
                        .run("INSERT INTO version_tags (version_id, tag_id)"
                             " SELECT ?, id FROM tags WHERE name = ?",
                             {id.value(), detail::text_parameter(name)})
                        .ok());
    }

    // The inner query sorts the names before group_concat joins them, so the expected text does
    // not depend on the order in which the tags were given.
    std::string tags_of(VersionId id) {
        return testing::text_of(connection(),
                                "SELECT group_concat(name, ',') FROM (SELECT t.name FROM tags t"
                                " JOIN version_tags v ON v.tag_id = t.id WHERE v.version_id = " +
                                    std::to_string(id.value()) + " ORDER BY t.name)");
    }
};

TEST_F(VirtualCopies, CopiesAreNumberedFromTheCountOfCopiesOnward) {
    const VersionId master = photo();
    const std::string name = version(master).name;
    const Version first = copy_of(master, "Kopie");
    EXPECT_EQ(first.name, name + " Kopie 1");
    EXPECT_EQ(first.kind, VersionKind::virtual_copy);
    EXPECT_EQ(first.asset, version(master).asset);
    // The user took the name the next copy would get.
    ASSERT_TRUE(rename_version(catalog_, first.id, name + " Kopie 2").ok());
    // One copy exists, so numbering starts at 2. That name was just taken by the rename, and the
    // next free one is 3. For the copy after that two copies exist; it starts at 3, finds it taken
    // and becomes 4.
    EXPECT_EQ(copy_of(master, "Kopie").name, name + " Kopie 3");
    // A copy of a copy is named after the master.
    EXPECT_EQ(copy_of(first.id, "Kopie").name, name + " Kopie 4");
}

TEST_F(VirtualCopies, ACopyStartsFromTheSourcesCreationAndHoldsItsCurrentDocument) {
    const VersionId master = photo();
    // The commit takes the master to revision 2, so its creation and its current document differ
    // and the test can tell which of them went into which entry.
    commit(master, {exposure(1)});
    const Version source = version(master);
    const Version copy = copy_of(master);
    // The copy's two revisions are its own: the creation, and the step that brings in the source's
    // current document.
    EXPECT_EQ(copy.revision, 2u);
    EXPECT_EQ(copy.document, source.document);
    // The version handed back must equal the one read again from the catalog, field for field.
    EXPECT_EQ(version(copy.id), copy);

    Result<std::vector<HistoryEntry>> history =
        history_of(catalog_, copy.id, HistoryDocuments::include);
    ASSERT_TRUE(history.ok()) << describe_error(history.error());
    ASSERT_EQ(history->size(), 2u);
    const HistoryEntry& creation = history->at(0);
    EXPECT_EQ(creation.kind, HistoryKind::create);
    EXPECT_EQ(creation.action_key, "history.create");
    // The first entry carries the document of the master's revision 1, not the edited one. It is
    // the base against which the copy's edits are measured.
    EXPECT_EQ(creation.document, document_text(master, 1));
    EXPECT_EQ(creation.from_version_id, VersionId());
    const HistoryEntry& copied = history->at(1);
    EXPECT_EQ(copied.kind, HistoryKind::copy);
    EXPECT_EQ(copied.action_key, "history.virtual_copy");
    EXPECT_EQ(copied.from_version_id, master);
    // The entry remembers the source's revision at the time of copying, here 2 after the one
    // commit.
    EXPECT_EQ(copied.from_revision, 2u);
    EXPECT_TRUE(copied.operations.empty());

    // The copy's edits are counted against its own creation, the source's.
    EXPECT_EQ(number("SELECT edited FROM versions WHERE id = ?", {copy.id.value()}), 1);
    EXPECT_EQ(number("SELECT edit_categories FROM versions WHERE id = ?", {copy.id.value()}), 1);
    // Its undo goes back to the creation.
    Result<document::UndoState> state = undo_state(catalog_, copy.id);
    ASSERT_TRUE(state.ok());
    // Undo on the fresh copy leads to its own revision 1, so the edits it took over can be undone
    // in the copy without touching the master.
    EXPECT_EQ(state->undo_revision, 1u);
}

TEST_F(VirtualCopies, ACopyOfAnUneditedMasterIsUnedited) {
    const VersionId master = photo();
    const Version copy = copy_of(master);
    // The two columns are added so that one query covers both: neither is negative, so the sum is
    // 0 only when both are.
    EXPECT_EQ(
        number("SELECT edited + edit_categories FROM versions WHERE id = ?", {copy.id.value()}), 0);
}

TEST_F(VirtualCopies, TagsAreCopiedOnceRatingAndFlagNot) {
    const VersionId master = photo();
    tag(master, "beach");
    tag(master, "family");
    // The rating and the flag are set to something other than their defaults, otherwise a copy
    // that took them over would look the same as one that did not.
    ASSERT_TRUE(set_rating(catalog_, std::vector{master}, 4).ok());
    ASSERT_TRUE(set_flag(catalog_, std::vector{master}, Flag::picked).ok());
    const Version copy = copy_of(master);
    EXPECT_EQ(tags_of(copy.id), "beach,family");
    EXPECT_EQ(number("SELECT rating FROM versions WHERE id = ?", {copy.id.value()}), 0);
    EXPECT_EQ(testing::text_of(connection(), "SELECT flag FROM versions WHERE id = " +
                                                 std::to_string(copy.id.value())),
              "unflagged");

    // Tags given after the copy was made stay on their own side: the copy has its own rows in
    // version_tags and does not read those of its source.
    tag(master, "sunset");
    tag(copy.id, "print");
    EXPECT_EQ(tags_of(master), "beach,family,sunset");
    EXPECT_EQ(tags_of(copy.id), "beach,family,print");
}

TEST_F(VirtualCopies, AFailedCopyLeavesNothingBehind) {
    const Result<Version> unknown = create_virtual_copy(catalog_, VersionId(999), k_user, "Copy");
    ASSERT_FALSE(unknown.ok());
    EXPECT_EQ(unknown.error().code(), ErrorCode::not_found);
    EXPECT_EQ(detail_of(unknown.error(), "entity"), "version");

    // The second half uses a source that exists but cannot be copied. Moving its history entry
    // from revision 1 to 7 leaves the version at a revision without an entry, so the error names
    // the revision and not the version.
    const VersionId master = photo();
    tag(master, "beach");
    ASSERT_TRUE(connection()
                    .run("UPDATE history SET revision = 7 WHERE version_id = ?", {master.value()})
                    .ok());
    const Result<Version> made = create_virtual_copy(catalog_, master, k_user, "Copy");
    ASSERT_FALSE(made.ok());
    EXPECT_EQ(made.error().code(), ErrorCode::not_found);
    EXPECT_EQ(detail_of(made.error(), "entity"), "revision");
    // What remains is the master and its one tag row. A copy left half made would show as a second
    // row in either table.
    EXPECT_EQ(number("SELECT count(*) FROM versions"), 1);
    EXPECT_EQ(number("SELECT count(*) FROM version_tags"), 1);
}

TEST_F(VirtualCopies, RenamingChecksTheNameThenTheVersion) {
    const VersionId master = photo();
    const Version first = copy_of(master);
    const Version second = copy_of(master);
    // name owns its text because some cases take it from a version returned by value; a
    // string_view would outlive that temporary. argument and reason only view literals.
    struct Case {
        std::string_view label;
        VersionId version;
        std::string name;
        std::string_view argument;
        std::string_view reason;
    };
    // The blank name for the master breaks two rules at once, and the answer about the name shows
    // that it is checked before the version. The taken names cover a sibling copy and the master,
    // so both kinds of version count.
    const Case refused[] = {
        {"empty", first.id, "", "name", "a version has a name"},
        {"blank", first.id, " \t\n \n", "name", "a version has a name"},
        {"blank master", master, "\t", "name", "a version has a name"},
        {"master", master, version(master).name, "version", "a master is named after its file"},
        {"taken", first.id, second.name, "name", "another version of the photo has the name"},
        {"taken by the master", first.id, version(master).name, "name",
         "another version of the photo has the name"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.label);
        const Status renamed = rename_version(catalog_, c.version, c.name);
        ASSERT_FALSE(renamed.ok());
        EXPECT_EQ(renamed.error().code(), ErrorCode::invalid_argument);
        EXPECT_EQ(renamed.error().message(), "an argument is not valid");
        EXPECT_EQ(detail_of(renamed.error(), "argument"), c.argument);
        EXPECT_EQ(detail_of(renamed.error(), "reason"), c.reason);
    }
    // None of the refused renames may have left a trace on the copy.
    EXPECT_EQ(version(first.id).name, first.name);

    // The name is acceptable here, so the check gets as far as the version and reports it missing.
    const Status missing = rename_version(catalog_, VersionId(999), "Name");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code(), ErrorCode::not_found);

    // A version's own name does not count as taken, so renaming to the same name succeeds. A lone
    // carriage return is not treated as blank, and spaces and line ends around a name are stored
    // as given, not trimmed.
    for (const std::string& name : {first.name, std::string("\r"), std::string("  Print \n")}) {
        const Status renamed = rename_version(catalog_, first.id, name);
        ASSERT_TRUE(renamed.ok()) << describe_error(renamed.error());
        EXPECT_EQ(version(first.id).name, name);
    }
}

}  // namespace
}  // namespace palomir::catalog
