// Reporting commits: the DocumentCommitted event, and the render sessions of
// the version moved to the new revision, on a real catalog with real engine
// sessions over small DNG files.

#include "palomir/service/version_commits.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "palomir/catalog/edits.hpp"
#include "palomir/document/json.hpp"
#include "palomir/foundation/log.hpp"
#include "palomir/v1/catalog_service.pb.h"
#include "palomir/v1/event.pb.h"
#include "version_fixture.hpp"

namespace palomir::service::detail {
namespace {

// The first test expects these back in its events as ACTOR_MCP and CHANGE_ORIGIN_PASTE, so a
// change here must be matched there.
const document::Attribution k_attribution{.actor = document::Actor::mcp,
                                          .origin = document::ChangeOrigin::paste};

document::Operation set(const char* adjustment, const char* parameter, double value) {
    return document::SetParameter{adjustment, parameter, value};
}

class VersionCommitsTest : public testing::VersionTest {
  protected:
    // Each call builds a new reporter over the same registry_ and published_, so tests may use one
    // or several and still see all events in one list. The callbacks capture the fixture, so a
    // reporter must not outlive it, and catalog_ must already be filled by SetUp.
    VersionCommits commits() {
        return VersionCommits(
            registry_, [this] { return &*catalog_; },
            [this](const v1::DocumentCommitted& event) { published_.push_back(event); });
    }

    // Writes to the catalog only: nothing is published and no session moves until the test hands
    // the result to committed(). `expected` is the revision the version is at now; a newly added
    // photo is at 1, so its first commit passes 1 and yields 2.
    catalog::Commit commit(catalog::VersionId version, std::vector<document::Operation> operations,
                           std::uint32_t expected) {
        Result<catalog::Commit> done =
            catalog::commit_operations(*catalog_, version, operations, k_attribution, expected);
        EXPECT_TRUE(done.ok()) << describe_error(done.error());
        // ASSERT_TRUE cannot be used in a function that returns a value, so a failure is recorded
        // above and an empty commit lets the test run on.
        return done.ok() ? done.value() : catalog::Commit{};
    }

    // Opens a session that starts from `document` at `revision`. Its frames are dropped, as the
    // tests look only at revision() and document().
    std::shared_ptr<engine::RenderSession> open(const std::filesystem::path& path,
                                                const document::EditDocument& document,
                                                std::uint32_t revision) {
        Result<std::shared_ptr<engine::RenderSession>> session =
            engine().open(path, engine::SessionDocument{document, revision, document, {}},
                          [](const Result<engine::RenderFrame>&) {});
        EXPECT_TRUE(session.ok()) << describe_error(session.error());
        return session.ok() ? session.value() : nullptr;
    }

    SessionRegistry registry_;
    std::vector<v1::DocumentCommitted> published_;
};

TEST_F(VersionCommitsTest, ACommitWithoutSessionsPublishesTheEventAlone) {
    const catalog::AddedPhoto photo = add_photo("a.dng");
    VersionCommits reported = commits();
    // Changed in the order detail, look, geometry: published in ascending order.
    const catalog::Commit edited =
        commit(photo.version,
               {set("detail", "sharpen_amount", 40.0), set("vignette", "amount", -20.0),
                set("crop_rotate", "angle", 3.0)},
               1);
    reported.committed(photo.version, edited, document::HistoryKind::change, k_attribution);
    ASSERT_EQ(published_.size(), 1U);
    const v1::DocumentCommitted& event = published_[0];
    EXPECT_EQ(event.version_id(), photo.version.text());
    EXPECT_EQ(event.revision(), 2U);
    EXPECT_EQ(event.kind(), v1::HISTORY_KIND_CHANGE);
    EXPECT_EQ(event.actor(), v1::ACTOR_MCP);
    EXPECT_EQ(event.origin(), v1::CHANGE_ORIGIN_PASTE);
    EXPECT_EQ(event.edit_state(), v1::EDIT_STATE_EDITED);
    // The comparison is sensitive to order: crop_rotate gives geometry, vignette gives look and
    // sharpen_amount gives detail, the reverse of the order in which they were set.
    EXPECT_EQ(std::vector<int>(event.categories().begin(), event.categories().end()),
              (std::vector<int>{v1::BADGE_CATEGORY_GEOMETRY, v1::BADGE_CATEGORY_LOOK,
                                v1::BADGE_CATEGORY_DETAIL}));

    // Back to the first state: nothing edited, no categories.
    Result<catalog::Commit> undone = catalog::undo(*catalog_, photo.version, k_attribution, 2);
    // The undo names revision 2, which the commit above made. It must have succeeded before its
    // value is read below.
    ASSERT_TRUE(undone.ok()) << describe_error(undone.error());
    reported.committed(photo.version, undone.value(), document::HistoryKind::undo, k_attribution);
    ASSERT_EQ(published_.size(), 2U);
    EXPECT_EQ(published_[1].kind(), v1::HISTORY_KIND_UNDO);
    EXPECT_EQ(published_[1].edit_state(), v1::EDIT_STATE_NOT_EDITED);
    EXPECT_EQ(published_[1].categories_size(), 0);
}

TEST_F(VersionCommitsTest, EditedAndBeforeSessionsBothMoveToTheNewRevision) {
    const catalog::AddedPhoto photo = add_photo("b.dng");
    const catalog::AddedPhoto other = add_photo("c.dng");
    const std::filesystem::path path = pictures_ / "b.dng";
    // add_photo recorded the engine's initial document for this same file, so sessions opened with
    // it at revision 1 match what the catalog holds.
    const document::EditDocument initial = engine().initial_document(path).value();
    const std::shared_ptr<engine::RenderSession> edited = open(path, initial, 1);
    const std::shared_ptr<engine::RenderSession> before = open(path, initial, 1);
    const std::shared_ptr<engine::RenderSession> elsewhere =
        open(pictures_ / "c.dng", engine().initial_document(pictures_ / "c.dng").value(), 1);
    // Without a document in the last field the session follows the commit as it stands.
    registry_.add({photo.version, edited, 0, nullptr});
    // A document in the last field makes this a before view: it keeps that document's adjustments
    // but takes the geometry of each commit.
    registry_.add(
        {photo.version, before, 0, std::make_shared<const document::EditDocument>(initial)});
    // A session of another version in the same registry, to show that a commit reaches only the
    // sessions of its own version.
    registry_.add({other.version, elsewhere, 0, nullptr});

    // One geometry change and one exposure change, so that the before view has something to take
    // over (the angle of 4.0) and something to leave alone (the exposure of 1.5).
    const catalog::Commit done = commit(
        photo.version, {set("crop_rotate", "angle", 4.0), set("exposure", "exposure_ev", 1.5)}, 1);
    commits().committed(photo.version, done, document::HistoryKind::change, k_attribution);

    // The commit carries its document as JSON text, so it is decoded before it is compared with
    // what the sessions hold.
    const document::EditDocument committed = document::document_from_json(done.document).value();
    EXPECT_EQ(edited->revision(), 2U);
    EXPECT_EQ(edited->document(), committed);
    // The before view keeps the committed geometry and the first exposure.
    EXPECT_EQ(before->revision(), 2U);
    EXPECT_EQ(before->document().adjustment("crop_rotate"), committed.adjustment("crop_rotate"));
    EXPECT_EQ(before->document().adjustment("exposure"), initial.adjustment("exposure"));
    EXPECT_EQ(elsewhere->revision(), 1U);

    // A revision that is not newer leaves the sessions as they are.
    catalog::Commit stale = done;
    // Equal to the revision the sessions already hold, which tests the boundary: 2 is not newer
    // than 2. The document is swapped for the initial one, so applying this commit by mistake
    // would show in the last check.
    stale.revision = 2;
    stale.document = document::document_json(initial).value();
    commits().committed(photo.version, stale, document::HistoryKind::change, k_attribution);
    EXPECT_EQ(edited->document(), committed);
}

TEST_F(VersionCommitsTest, ADocumentThatDoesNotDecodeIsPublishedAndLogged) {
    const catalog::AddedPhoto photo = add_photo("d.dng");
    const std::filesystem::path path = pictures_ / "d.dng";
    const document::EditDocument initial = engine().initial_document(path).value();
    const std::shared_ptr<engine::RenderSession> session = open(path, initial, 1);
    registry_.add({photo.version, session, 3, nullptr});

    // Built by hand, not committed to the catalog. Revision 3 is newer than the session's 1, so
    // the commit is not passed over as stale, and the text is valid JSON, so it is its content
    // that cannot be decoded as a document.
    const catalog::Commit broken{3, "{\"not\": \"a document\"}", {}};
    // The setting belongs to the log, not to the fixture, so it is remembered here and put back
    // once the output is captured.
    const bool shown = log::shows_private_data();
    log::set_shows_private_data(true);
    ::testing::internal::CaptureStderr();
    commits().committed(photo.version, broken, document::HistoryKind::change, k_attribution);
    const std::string logged = ::testing::internal::GetCapturedStderr();
    log::set_shows_private_data(shown);

    // The event goes out even though the session cannot follow; the session stays whole at its old
    // revision and document.
    EXPECT_EQ(published_.size(), 1U);
    EXPECT_NE(logged.find("a commit was made but its sessions were not shown it: "),
              std::string::npos)
        << logged;
    EXPECT_EQ(session->revision(), 1U);
    EXPECT_EQ(session->document(), initial);
}

TEST(HistoryKindMessage, EachKindIsItsValuePlusOne) {
    // Kinds 0 to 5 must map to messages 1 to 6, so reordering either enumeration breaks this test.
    for (std::uint8_t kind = 0; kind <= 5; ++kind) {
        EXPECT_EQ(static_cast<int>(history_kind_message(static_cast<document::HistoryKind>(kind))),
                  kind + 1);
    }
    // 6 is the first value past the last kind. The death test runs the call in a child process, so
    // its abort does not end the test run.
    EXPECT_DEATH((void)history_kind_message(static_cast<document::HistoryKind>(6)),
                 "unknown history kind");
}

}  // namespace
}  // namespace palomir::service::detail
