// Taking sidecar files over into real catalogs.

#include "palomir/catalog/sidecar_take_over.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "palomir/catalog/tags.hpp"
#include "palomir/catalog/virtual_copies.hpp"
#include "palomir/document/json.hpp"
#include "palomir/document/message.hpp"
#include "sidecar_fixture.hpp"

namespace palomir::catalog {
namespace {

namespace fs = std::filesystem;
using testing::detail_of;
using testing::exposure;
using testing::text_of;
// Not `Names`: resources_test.cpp, compiled in one unit with this file, names a type so.
using TagNames = std::vector<std::string>;

// take_over() gives the bare result for tests that look at errors. taken_over() and refused() each
// expect one outcome, report the other as a failure and return a filler value so that the test can
// go on.
class SidecarTakeOvers : public testing::SidecarsTest {
  protected:
    // A photo whose sidecar the catalog wrote.
    Photo in_step() {
        Photo photo = sidecar_photo();
        // After this write the file and the hash in the catalog's row agree, the starting point
        // from which the tests then change one side.
        EXPECT_EQ(written(photo), SidecarWrite::written);
        return photo;
    }

    Result<SidecarTakeOver> take_over(const Photo& photo) {
        // With the last argument empty, the sidecar at the photo's own place is read; another test
        // passes a path there.
        return take_over_sidecar(catalog_, photo.asset, k_user, std::nullopt, std::nullopt);
    }

    SidecarTakeOver taken_over(const Photo& photo) {
        Result<SidecarTakeOver> done = take_over(photo);
        if (!done.ok()) {
            ADD_FAILURE() << describe_error(done.error());
            return {};
        }
        return std::move(done).value();
    }

    // Fails the take-over of `text` with the error's code and reason.
    Error refused(const Photo& photo, std::string_view text) {
        write(photo.sidecar, text);
        Result<SidecarTakeOver> done = take_over(photo);
        if (done.ok()) {
            ADD_FAILURE() << "taken over: " << text;
            // None of the refusal cases expects the code internal, so the caller's comparison
            // fails too.
            return Error(ErrorCode::internal, "");
        }
        return std::move(done).error();
    }

    // A failed lookup becomes a name that no test expects, so it cannot be mistaken for a version
    // without tags.
    TagNames names_of(VersionId id) {
        Result<TagNames> names = tags_of(catalog_, id);
        return names.ok() ? *names : TagNames{"(failed)"};
    }

    std::int64_t rating_of(VersionId id) {
        return number("SELECT rating FROM versions WHERE id = ?", {id.value()});
    }
};

TEST_F(SidecarTakeOvers, TheCatalogsOwnSidecarChangesNothing) {
    const Photo photo = in_step();
    ASSERT_TRUE(record_sidecar(catalog_, photo.asset, photo.sidecar).ok());
    const SidecarTakeOver result = taken_over(photo);
    EXPECT_TRUE(result.commits.empty());
    EXPECT_TRUE(result.created.empty());
    EXPECT_TRUE(result.changed.empty());
    // Still the first revision: a sidecar that says what the catalog already holds must not add to
    // the history.
    EXPECT_EQ(version(photo.master).revision, 1u);
    EXPECT_EQ(row_conflict(photo), 0);
    EXPECT_EQ(row_hash(photo), detail::sidecar_hash(read(photo.sidecar)));
}

TEST_F(SidecarTakeOvers, SettingsRatingAndFlagOfTheMaster) {
    const Photo photo = in_step();
    const VersionId copy = create_virtual_copy(catalog_, photo.master, k_user, "Copy")->id;
    // The new copy changed what the sidecar has to hold, so this second write reports written
    // again and the file now lists two versions.
    ASSERT_EQ(written(photo), SidecarWrite::written);
    // The sidecar's master is edited elsewhere.
    const VersionId other = sidecar_photo("IMG_0009.CR2").master;
    // Editing a second photo is a way to get a valid document that differs from the master's,
    // without touching the master in the catalog.
    commit(other, {exposure(1.5)});
    Result<document::EditDocument> edited = document::document_from_json(version(other).document);
    ASSERT_TRUE(edited.ok());
    edit(photo.sidecar, [&](v1::Sidecar& sidecar) {
        // The first entry is the master; the tests that edit a sidecar rely on this order.
        v1::SidecarVersion& master = *sidecar.mutable_versions(0);
        *master.mutable_document() = document::document_message(*edited);
        // Above the highest rating on purpose. It must arrive as 5, because the CHECK on
        // versions.rating would refuse 9.
        master.set_rating(9);
        master.set_flag(v1::FLAG_REJECTED);
    });
    const SidecarTakeOver result = taken_over(photo);
    // Document, rating and flag all differ, yet there is one commit, which takes the master from
    // revision 1 to 2.
    ASSERT_EQ(result.commits.size(), 1u);
    EXPECT_EQ(result.commits[0].first, photo.master);
    EXPECT_EQ(result.commits[0].second.revision, 2u);
    EXPECT_EQ(result.changed, std::vector<VersionId>{photo.master});
    EXPECT_TRUE(result.created.empty());
    EXPECT_EQ(rating_of(photo.master), 5);
    EXPECT_EQ(text_of(connection(), "SELECT flag FROM versions WHERE id = " +
                                        std::to_string(photo.master.value())),
              "rejected");
    EXPECT_EQ(version(copy).revision, 2u);

    // Again: everything matches now.
    const SidecarTakeOver again = taken_over(photo);
    // The rating of 9 has to count as equal to the stored 5. If it were compared before being
    // limited, each further take-over would list the master as changed.
    EXPECT_TRUE(again.commits.empty());
    EXPECT_TRUE(again.changed.empty());
}

TEST_F(SidecarTakeOvers, CopiesAreFoundByNameOrCreated) {
    const Photo photo = in_step();
    edit(photo.sidecar, [](v1::Sidecar& sidecar) {
        // Starts from the master's entry, so both copies carry the master's document. That is why
        // the new copies need no commit of their own and first.commits stays empty.
        v1::SidecarVersion copy = sidecar.versions(0);
        copy.set_kind(v1::VERSION_KIND_VIRTUAL_COPY);
        copy.set_name("B&W");
        copy.set_flag(v1::FLAG_UNSPECIFIED);
        copy.set_rating(2);
        *sidecar.add_versions() = copy;
        copy.set_name("");
        copy.set_rating(0);
        *sidecar.add_versions() = copy;
    });
    const SidecarTakeOver first = taken_over(photo);
    ASSERT_EQ(first.created.size(), 2u);
    EXPECT_EQ(version(first.created[0]).name, "B&W");
    EXPECT_EQ(rating_of(first.created[0]), 2);
    // Only B&W is listed, for its rating of 2. The other copy has rating 0 and no flag given,
    // which leaves nothing to change on a new version.
    EXPECT_EQ(first.changed, std::vector<VersionId>{first.created[0]});
    EXPECT_EQ(version(first.created[1]).name, version(photo.master).name + " Copy 2");
    EXPECT_TRUE(first.commits.empty());

    // B&W is found again; the nameless entry makes a new copy every time.
    const SidecarTakeOver second = taken_over(photo);
    // The copy made for the nameless entry received a name in the catalog, so an empty name does
    // not find it and another copy is made.
    ASSERT_EQ(second.created.size(), 1u);
    EXPECT_NE(second.created[0], first.created[1]);
    EXPECT_TRUE(second.changed.empty());
}

TEST_F(SidecarTakeOvers, TagsFollowTheSidecarWithoutRegardToCase) {
    const Photo photo = in_step();
    ASSERT_TRUE(add_tags(catalog_, photo.master, {"a", "b", "Sea"}).ok());
    edit(photo.sidecar, [](v1::Sidecar& sidecar) {
        v1::SidecarVersion& master = *sidecar.mutable_versions(0);
        master.clear_tags();
        for (const char* tag : {"B", "c", "sea"}) master.add_tags(tag);
    });
    const SidecarTakeOver result = taken_over(photo);
    // Against a, b, Sea in the catalog, the sidecar's B, c, sea removes a and adds c. The other
    // two match without regard to case and keep the catalog's spelling, b and Sea.
    EXPECT_EQ(names_of(photo.master), (TagNames{"b", "c", "Sea"}));
    EXPECT_EQ(result.changed, std::vector<VersionId>{photo.master});
}

TEST_F(SidecarTakeOvers, RefusesWhatIsNotASidecarBeforeChangingAnything) {
    const Photo photo = in_step();
    // Kept because refused() overwrites the file with each case, and the hash in the catalog must
    // still be that of this text at the end.
    const std::string own = read(photo.sidecar);
    struct Case {
        std::string text;
        ErrorCode code;
        std::string reason;
    };
    const std::string master = R"({"kind": "VERSION_KIND_MASTER"})";
    // An empty reason means that the reason is not compared. The cases go from text that is no
    // JSON, over a wrong number of masters, to a kind that the message does not know and brackets
    // nested 40 deep.
    for (const Case& c : {
             Case{"not json", ErrorCode::invalid_argument, ""},
             Case{"{}", ErrorCode::invalid_argument, "it has no sidecar version"},
             Case{R"({"sidecarVersion": 1})", ErrorCode::invalid_argument,
                  "it does not hold one master"},
             Case{R"({"sidecarVersion": 1, "versions": [)" + master + "," + master + "]}",
                  ErrorCode::invalid_argument, "it does not hold one master"},
             Case{R"({"sidecarVersion": 2, "versions": []})",
                  ErrorCode::document_version_unsupported, ""},
             Case{R"({"sidecarVersion": 1, "versions": [{"kind": "master"}]})",
                  ErrorCode::invalid_argument, ""},
             Case{std::string(40, '[') + std::string(40, ']'), ErrorCode::invalid_argument, ""},
         }) {
        const Error error = refused(photo, c.text);
        EXPECT_EQ(error.code(), c.code) << c.text;
        // A version that is too new has a code and a message of its own, checked after the loop.
        if (c.code == ErrorCode::invalid_argument) {
            EXPECT_EQ(error.message(), "the sidecar cannot be taken over") << c.text;
            EXPECT_EQ(detail_of(error, "argument"), "sidecar");
            if (!c.reason.empty()) {
                EXPECT_EQ(detail_of(error, "reason"), c.reason) << c.text;
            }
        }
    }
    const Error newer = refused(photo, R"({"sidecarVersion": 2})");
    EXPECT_EQ(newer.message(), "the sidecar is newer than this backend reads");
    EXPECT_EQ(detail_of(newer, "version"), "2");
    EXPECT_EQ(detail_of(newer, "item"), "sidecar");
    // None of the refusals left a trace: no conflict is marked, the hash is still that of the
    // catalog's own sidecar, and the master has no new revision.
    EXPECT_EQ(row_conflict(photo), 0);
    EXPECT_EQ(row_hash(photo), detail::sidecar_hash(own));
    EXPECT_EQ(version(photo.master).revision, 1u);

    // With the file gone, the error names the sidecar and its path rather than faulting its
    // content.
    fs::remove(photo.sidecar);
    const Result<SidecarTakeOver> missing = take_over(photo);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(detail_of(missing.error(), "entity"), "sidecar");
    EXPECT_EQ(detail_of(missing.error(), "path"), photo.sidecar.string());
}

TEST_F(SidecarTakeOvers, UnknownMembersAreSkippedAndAGivenPathIsRead) {
    const Photo photo = in_step();
    std::string text = read(photo.sidecar);
    const std::size_t open = text.find('{');
    // Placed directly after the opening brace; the trailing comma keeps the text valid JSON
    // because the sidecar's own members follow.
    text.insert(open + 1, R"("writtenBy": {"program": "elsewhere", "list": [1, 2]},)");
    const fs::path beside_source = root_.path / "import" / "IMG_0001.CR2.palomir";
    fs::create_directories(beside_source.parent_path());
    write(beside_source, text);
    // With the photo's own sidecar removed, the take-over can succeed only by reading the path it
    // was given.
    fs::remove(photo.sidecar);
    Result<SidecarTakeOver> done =
        take_over_sidecar(catalog_, photo.asset, k_user, std::nullopt, beside_source);
    ASSERT_TRUE(done.ok()) << describe_error(done.error());
    EXPECT_TRUE(done->commits.empty());
    // The hash is that of the text as read, including the member that was skipped, and not of the
    // message parsed from it.
    EXPECT_EQ(row_hash(photo), detail::sidecar_hash(text));
}

TEST_F(SidecarTakeOvers, ReadsNoLinkAndQuotesNoBytesOfWhatItCannotTakeOver) {
    const fs::path secret = top_ / "secret.txt";
    write(secret, "root:x:0:0:SECRET-LINE\n");
    // The sidecar, or a folder on the way to it, leads out of the root.
    const Photo linked = sidecar_photo("IMG_1.CR2");
    ASSERT_EQ(written(linked), SidecarWrite::written);
    // The catalog's own file is replaced by a link of the same name, so the path is the expected
    // one and only the kind of file differs.
    fs::remove(linked.sidecar);
    fs::create_symlink(secret, linked.sidecar);
    fs::create_directories(top_ / "Elsewhere");
    // Named so that the path Trip/IMG_2.CR2.palomir, followed through the linked folder, ends at
    // an existing file.
    fs::copy_file(secret, top_ / "Elsewhere" / "IMG_2.CR2.palomir");
    fs::create_directory_symlink(top_ / "Elsewhere", root_.path / "Trip");
    const Photo in_linked_folder = sidecar_photo("Trip/IMG_2.CR2");
    // Inside the root, but not a sidecar.
    const Photo garbled = sidecar_photo("IMG_3.CR2");
    write(garbled.sidecar, "root:x:0:0:SECRET-LINE\n");
    // Parser errors tend to quote the input they stumble over, so the whole description is
    // searched for a word that occurs only in the file's content. The garbled sidecar is an
    // ordinary file and does reach the parser.
    for (const Photo* photo : {&linked, &in_linked_folder, &garbled}) {
        const Result<SidecarTakeOver> done = take_over(*photo);
        ASSERT_FALSE(done.ok()) << photo->sidecar;
        EXPECT_EQ(describe_error(done.error()).find("SECRET"), std::string::npos)
            << describe_error(done.error());
    }
    EXPECT_EQ(detail_of(take_over(linked).error(), "reason"), "the sidecar is a link");
    EXPECT_EQ(take_over(garbled).error().code(), ErrorCode::invalid_argument);
    // The target of the link still has its content, so the refused take-over did not write through
    // the link either.
    EXPECT_EQ(read(secret), "root:x:0:0:SECRET-LINE\n");
}

TEST_F(SidecarTakeOvers, RefusesASidecarLargerThanTheBoundBeforeReadingIt) {
    const Photo photo = in_step();
    // Growing the file fills it with zero bytes up to one byte over the bound. The code below
    // shows which check answered: had this content been parsed, the error would be
    // invalid_argument and not file_read_failed.
    fs::resize_file(photo.sidecar, detail::k_max_sidecar_bytes + 1);
    const Result<SidecarTakeOver> done = take_over(photo);
    ASSERT_FALSE(done.ok());
    EXPECT_EQ(done.error().code(), ErrorCode::file_read_failed);
    EXPECT_EQ(version(photo.master).revision, 1u);
}

}  // namespace
}  // namespace palomir::catalog
