// Version rows: a new version with its first history entry, reading rows,
// ratings and flags, and the order of a photo's versions.

#include "palomir/catalog/versions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "death_pattern.hpp"
#include "palomir/catalog/history_rows.hpp"
#include "photos_fixture.hpp"
#include "resource_fixture.hpp"

namespace palomir::catalog {
namespace {

using testing::detail_text;
using testing::text_of;
using Ids = std::vector<VersionId>;

// Adds virtual copies beneath the catalog's public calls and reads single columns back with plain
// SQL, so a test can hold what a setter answers against what the row really stores.
class VersionsTest : public testing::PhotosTest {
  protected:
    // A virtual copy of the photo, written in a transaction of its own.
    VersionId add_copy(Identifier<AssetTable> asset, std::string_view name) {
        Result<detail::Transaction> transaction = connection().begin();
        // The helper returns a value, so it can only use the EXPECT forms: the ASSERT macros leave
        // through a bare return and need a void function.
        EXPECT_TRUE(transaction.ok());
        Result<VersionId> id = detail::insert_version(
            connection(), detail::NewVersion{.asset = asset,
                                             .kind = VersionKind::virtual_copy,
                                             .name = name,
                                             .document = document_,
                                             .attribution = {},
                                             .operations = "[]",
                                             .edited_at = "2026-03-14T09:26:53Z"});
        EXPECT_TRUE(id.ok()) << describe_error(id.error());
        // insert_version opens no transaction of its own here; the copy and its first history
        // entry become permanent together with this commit.
        EXPECT_TRUE(transaction->commit().ok());
        // After a failure the caller gets a default VersionId. The failure is already recorded by
        // then, so the test cannot pass even though it runs on.
        return id.ok() ? *id : VersionId();
    }

    std::int64_t rating_of(VersionId version) {
        return count("SELECT rating FROM versions WHERE id = " + version.text());
    }
    std::string flag_of(VersionId version) {
        return text_of(connection(), "SELECT flag FROM versions WHERE id = " + version.text());
    }
};

// The revision, the edit columns, the rating and the flag are not part of NewVersion, so the
// values expected here are the ones a new row gets by itself.
TEST_F(VersionsTest, ANewVersionStartsAtRevisionOneUnedited) {
    const AddedPhoto photo = add(new_photo("IMG_1.jpg"));
    const VersionId copy = add_copy(photo.asset, "IMG_1 copy");
    Result<detail::VersionRow> row = detail::read_version(connection(), copy);
    ASSERT_TRUE(row.ok());
    EXPECT_EQ(*row, (detail::VersionRow{.asset = photo.asset,
                                        .kind = VersionKind::virtual_copy,
                                        .name = "IMG_1 copy",
                                        .revision = 1,
                                        .document = document_}));
    // Joining five columns into one text checks them in one comparison: edited 0, edit_categories
    // 0, edited_at as it was handed in, rating 0 and the flag's name. A NULL in one of them would
    // turn the whole joined value into NULL, so this also shows that each is set.
    EXPECT_EQ(text_of(connection(),
                      "SELECT edited || ',' || edit_categories || ',' || edited_at || ',' || rating"
                      " || ',' || flag FROM versions WHERE id = " +
                          copy.text()),
              "0,0,2026-03-14T09:26:53Z,0,unflagged");
    // Rows reach the callback one at a time and are moved into the vector. The size is asserted
    // before history[0] is touched, and exactly one entry means that inserting a version writes
    // its creation and nothing more.
    std::vector<HistoryRow> history;
    ASSERT_TRUE(
        detail::each_history_row(connection(), copy, 1, 100, [&](HistoryRow&& entry) -> Status {
            history.push_back(std::move(entry));
            return {};
        }).ok());
    ASSERT_EQ(history.size(), 1u);
    // The time of the entry is the edited_at of the new version, and operations and document are
    // passed through unchanged. The kind and the action key were not given by the caller; the
    // insert supplies them. A creation has no source version, source revision or batch job.
    EXPECT_EQ(history[0], (HistoryRow{.revision = 1,
                                      .kind = document::HistoryKind::create,
                                      .attribution = {},
                                      .committed_at = "2026-03-14T09:26:53Z",
                                      .operations = "[]",
                                      .document = document_,
                                      .action_key = "history.create",
                                      .from_version_id = VersionId(),
                                      .from_revision = std::nullopt,
                                      .batch_job_id = std::nullopt}));
}

// The document is well-formed JSON with a key the document format does not know, so it is the
// content that is refused and not the syntax.
TEST_F(VersionsTest, ADocumentThatCannotBeReadWritesNoVersion) {
    const AddedPhoto photo = add(new_photo("IMG_1.jpg"));
    {
        // The inner block ends the transaction without a commit, so the count below is taken after
        // it is over and not from within it.
        Result<detail::Transaction> transaction = connection().begin();
        ASSERT_TRUE(transaction.ok());
        Result<VersionId> id = detail::insert_version(
            connection(), detail::NewVersion{.asset = photo.asset,
                                             .kind = VersionKind::virtual_copy,
                                             .name = "broken",
                                             .document = "{\"unknown\":1}",
                                             .attribution = {},
                                             .operations = "[]",
                                             .edited_at = ""});
        ASSERT_FALSE(id.ok());
        EXPECT_EQ(id.error().code(), ErrorCode::invalid_argument);
    }
    // The one row left is the version that came with the photo itself; the refused copy would have
    // made it two.
    EXPECT_EQ(count("SELECT count(*) FROM versions"), 1);
}

TEST_F(VersionsTest, ReadingAVersionThatIsNotThere) {
    const AddedPhoto photo = add(new_photo("IMG_1.jpg"));
    // The catalog holds a single version, so an id ten above it belongs to no row: with version 1
    // the test asks for 11.
    const VersionId missing(photo.version.value() + 10);
    Result<detail::VersionRow> row = detail::read_version(connection(), missing);
    ASSERT_FALSE(row.ok());
    EXPECT_EQ(row.error().code(), ErrorCode::not_found);
    EXPECT_EQ(detail_text(row.error(), "entity"), "version");
    EXPECT_EQ(detail_text(row.error(), "id"), "(none)");
    // require_version answers only whether the row is there. It has to report the same entity as
    // read_version, and it is also tried on an id that exists, since a check that refuses
    // everything would pass the first half.
    const Status required = detail::require_version(connection(), missing);
    ASSERT_FALSE(required.ok());
    EXPECT_EQ(detail_text(required.error(), "entity"), "version");
    EXPECT_TRUE(detail::require_version(connection(), photo.version).ok());
    Result<Version> found = find_version(catalog_, missing);
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error().code(), ErrorCode::not_found);
}

TEST_F(VersionsTest, AStoredKindTheCatalogDoesNotKnow) {
    const AddedPhoto photo = add(new_photo("IMG_1.jpg"));
    // No WHERE is needed with one version in the catalog. The update itself succeeds, so the
    // column accepts the word and it is left to the reading side to notice it.
    ASSERT_TRUE(connection().run("UPDATE versions SET kind = 'copy'", {}).ok());
    Result<detail::VersionRow> row = detail::read_version(connection(), photo.version);
    ASSERT_FALSE(row.ok());
    EXPECT_EQ(row.error().message(), "the catalog records a value it does not know");
    EXPECT_EQ(detail_text(row.error(), "column"), "versions.kind");
    EXPECT_EQ(detail_text(row.error(), "value"), "copy");
    // One unreadable row fails the whole list. The version is not skipped, which would show the
    // photo with fewer versions than it has.
    EXPECT_FALSE(versions_of(catalog_, photo.asset).ok());
}

TEST_F(VersionsTest, TheMasterComesFirstThenTheCopiesById) {
    const AddedPhoto photo = add(new_photo("IMG_1.jpg"));
    const VersionId first = add_copy(photo.asset, "a");
    const VersionId second = add_copy(photo.asset, "b");
    // A second photo brings a version of its own, which must not turn up in the list of the first.
    add(new_photo("IMG_2.jpg"));
    // The master with the highest id still comes first.
    ASSERT_TRUE(connection()
                    .run("UPDATE versions SET kind = CASE id WHEN ?1 THEN 'virtual_copy'"
                         " ELSE 'master' END WHERE id IN (?1, ?2)",
                         {photo.version.value(), second.value()})
                    .ok());
    // The update swaps the roles: the photo's own version becomes a copy and the second copy
    // becomes the master, while the first copy is untouched. With ids 1, 2 and 3 the list has to
    // read 3, 1, 2, where sorting by id alone would give 1, 2, 3.
    Result<std::vector<Version>> versions = versions_of(catalog_, photo.asset);
    ASSERT_TRUE(versions.ok());
    std::vector<VersionId> ids;
    for (const Version& version : *versions) ids.push_back(version.id);
    EXPECT_EQ(ids, (Ids{second, photo.version, first}));
    EXPECT_EQ((*versions)[0].kind, VersionKind::master);
    // An asset without versions, even one that does not exist, gives an empty list and no error,
    // unlike find_version with a missing id.
    Result<std::vector<Version>> none = versions_of(catalog_, Identifier<AssetTable>(99));
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());
}

TEST_F(VersionsTest, RatingsAnswerTheVersionsThatChanged) {
    const AddedPhoto photo = add(new_photo("IMG_1.jpg"));
    const VersionId a = photo.version;
    const VersionId b = add_copy(photo.asset, "b");
    const VersionId c = add_copy(photo.asset, "c");
    // b starts at 3 stars so that the first case below mixes a version that changes with one that
    // already has the rating.
    ASSERT_TRUE(set_rating(catalog_, Ids{b}, 3).ok());

    // versions and rating are what is asked for; changed lists the ids expected back, in order.
    struct Case {
        Ids versions;
        std::uint32_t rating;
        Ids changed;
    };
    // The cases build on each other and must keep their order. From a 0, b 3, c 0: rating a and b
    // 3 changes only a; the same again changes none; c named twice is answered once; 0 stars
    // changes a from 3 and c from 5; an empty list is accepted. They end at a 0, b 3, c 0.
    const Case cases[] = {
        {{a, b}, 3, {a}}, {{a, b}, 3, {}}, {{c, c}, 5, {c}}, {{a, c}, 0, {a, c}}, {{}, 2, {}},
    };
    for (const Case& each : cases) {
        Result<Ids> changed = set_rating(catalog_, each.versions, each.rating);
        ASSERT_TRUE(changed.ok()) << describe_error(changed.error());
        EXPECT_EQ(*changed, each.changed);
        // Versions left out of the answer are checked too, since they must hold the rating
        // already.
        for (const VersionId version : each.versions) EXPECT_EQ(rating_of(version), each.rating);
    }

    // Too many stars fail before anything is looked up.
    Result<Ids> six = set_rating(catalog_, Ids{VersionId(999)}, 6);
    // Version 999 does not exist either, so invalid_argument in place of not_found shows which
    // check comes first.
    ASSERT_FALSE(six.ok());
    EXPECT_EQ(six.error().code(), ErrorCode::invalid_argument);
    EXPECT_EQ(detail_text(six.error(), "argument"), "rating");
    EXPECT_EQ(detail_text(six.error(), "reason"), "a rating is at most 5 stars");

    // A missing version changes nothing.
    Result<Ids> missing = set_rating(catalog_, Ids{a, b, VersionId(999)}, 4);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code(), ErrorCode::not_found);
    EXPECT_EQ(detail_text(missing.error(), "entity"), "version");
    // a and b stand before the missing id in the list, so writing row by row without undoing it
    // would have left 4 stars on both. They still have the ratings from the end of the table
    // above.
    EXPECT_EQ(rating_of(a), 0);
    EXPECT_EQ(rating_of(b), 3);
}

TEST_F(VersionsTest, FlagsAnswerTheVersionsThatChanged) {
    const AddedPhoto photo = add(new_photo("IMG_1.jpg"));
    const VersionId a = photo.version;
    const VersionId b = add_copy(photo.asset, "b");
    // a is named twice and answered once, at its first place.
    Result<Ids> picked = set_flag(catalog_, Ids{a, b, a}, Flag::picked);
    ASSERT_TRUE(picked.ok());
    EXPECT_EQ(*picked, (Ids{a, b}));
    EXPECT_EQ(flag_of(b), "picked");
    Result<Ids> rejected = set_flag(catalog_, Ids{b}, Flag::rejected);
    ASSERT_TRUE(rejected.ok());
    EXPECT_EQ(*rejected, Ids{b});
    EXPECT_EQ(flag_of(b), "rejected");
    Result<Ids> missing = set_flag(catalog_, Ids{a, VersionId(999)}, Flag::unflagged);
    ASSERT_FALSE(missing.ok());
    // The refused call wanted a unflagged; it keeps picked because the other id in the list is
    // missing.
    EXPECT_EQ(flag_of(a), "picked");
    Result<Ids> unflagged = set_flag(catalog_, Ids{a, b}, Flag::unflagged);
    ASSERT_TRUE(unflagged.ok());
    EXPECT_EQ(*unflagged, (Ids{a, b}));
}

// The names are stored in the catalog's rows, so a changed spelling would make existing rows
// unreadable. Kinds are held against literal text, flags against their own way back through
// flag_named.
TEST(StoredVersionNames, ReadBackExactly) {
    EXPECT_EQ(kind_name(VersionKind::master), "master");
    EXPECT_EQ(kind_name(VersionKind::virtual_copy), "virtual_copy");
    for (const Flag flag : {Flag::unflagged, Flag::picked, Flag::rejected}) {
        Result<Flag> read = detail::flag_named(flag_name(flag));
        ASSERT_TRUE(read.ok());
        EXPECT_EQ(*read, flag);
    }
    // Matching is exact: a capital letter, an empty text and an unknown word all fail, and none of
    // them falls back to unflagged.
    for (const std::string_view text : {"Picked", "", "none"}) {
        Result<Flag> read = detail::flag_named(text);
        ASSERT_FALSE(read.ok());
        EXPECT_EQ(detail_text(read.error(), "column"), "versions.flag");
    }
    EXPECT_FALSE(detail::parse_version_kind("Master").ok());
}

// Flag has three values and VersionKind two, so 3 and 2 are the first numbers past them.
// EXPECT_DEATH runs the call in a child process, which lets the contract end that process while
// the test goes on.
TEST(StoredVersionNamesDeathTest, EveryValueHasAName) {
    EXPECT_DEATH((void)flag_name(static_cast<Flag>(3)),
                 palomir::testing::contract_report("false", "every Flag value has a name"));
    EXPECT_DEATH((void)kind_name(static_cast<VersionKind>(2)),
                 palomir::testing::contract_report("false", "every VersionKind value has a name"));
}

}  // namespace
}  // namespace palomir::catalog
