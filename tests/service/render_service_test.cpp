// Render sessions through the host as the application calls it: opening
// edited and before-edits views, viewport frames reaching the frame handler
// and the subscription, drafts replacing each other, commits under an
// expected revision, and closing.

#include "palomir/service/render_service.hpp"

#include <gtest/gtest.h>

#include "palomir/document/message.hpp"
#include "render_host_fixture.hpp"

namespace palomir::service {
namespace {

using testing::HandedFrame;

// Every test starts its own host over one new photo, so exact identifiers such as "session-1" and
// a first revision of 1 can be expected without regard to the other tests.
class RenderServiceTest : public testing::RenderHostTest {};

// One edit changes both the crop and the exposure, so the two views can be told apart: the before
// view must follow the edit in the crop and ignore it in the exposure.
TEST_F(RenderServiceTest, OpensTheEditedViewAndTheBeforeViewOfACroppedVersion) {
    start_host({"a.dng"});
    const std::string version = versions_[0];
    v1::ApplyOperationsRequest edit;
    edit.set_version_id(version);
    *edit.add_operations() = set_number("crop_rotate", "crop_right", 50.0);
    *edit.add_operations() = set_number("exposure", "exposure_ev", 1.0);
    // The version stands at revision 1 until this call. Both operations travel in one request and
    // make a single new revision, which is why the two sessions below report 2 and not 3.
    edit.set_actor(v1::ACTOR_USER);
    edit.set_expected_revision(1);
    ASSERT_TRUE(
        call<v1::ApplyOperationsResponse>("palomir.v1.EditService/ApplyOperations", edit).ok());

    // A view left unspecified opens the edited document, as its exposure differs from the before
    // view's further down.
    const Result<v1::OpenSessionResponse> edited =
        open_session(version, v1::SESSION_VIEW_UNSPECIFIED);
    ASSERT_TRUE(edited.ok()) << describe_error(edited.error());
    EXPECT_EQ(edited.value().session_id(), "session-1");
    EXPECT_EQ(edited.value().revision(), 2U);
    EXPECT_GT(edited.value().source_size().width(), 0U);
    EXPECT_GT(edited.value().source_size().height(), 0U);
    const document::EditDocument edited_document =
        document::document_from_message(edited.value().document()).value();

    const Result<v1::OpenSessionResponse> before = open_session(version, v1::SESSION_VIEW_BEFORE);
    ASSERT_TRUE(before.ok()) << describe_error(before.error());
    EXPECT_EQ(before.value().session_id(), "session-2");
    EXPECT_EQ(before.value().revision(), 2U);
    const document::EditDocument before_document =
        document::document_from_message(before.value().document()).value();
    // The crop stays; the exposure is the first revision's.
    EXPECT_EQ(before_document.adjustment("crop_rotate"), edited_document.adjustment("crop_rotate"));
    // The crop check alone would also pass if the before view returned the edited document
    // unchanged. This inequality shows that the exposure edit was really left out.
    EXPECT_NE(before_document.adjustment("exposure"), edited_document.adjustment("exposure"));
    const std::optional<detail::SessionRegistry::Entry> entry = entry_of("session-2");
    ASSERT_TRUE(entry.has_value());
    // This has to be an ASSERT, because the next line dereferences the pointer and a failed EXPECT
    // would carry on into a null.
    ASSERT_NE(entry->before_base, nullptr);
    EXPECT_EQ(before_document.adjustment("exposure"), entry->before_base->adjustment("exposure"));

    // The number 3 names no view, and the cast carries it into the request as it is. The service
    // must refuse it instead of falling back to the edited view as it does for the unspecified
    // value.
    const Result<v1::OpenSessionResponse> unknown_view =
        open_session(version, static_cast<v1::SessionView>(3));
    ASSERT_FALSE(unknown_view.ok());
    EXPECT_EQ(detail_text(unknown_view.error(), "argument"), "view");
    EXPECT_EQ(detail_text(unknown_view.error(), "reason"), "no known session view");
    // Two sessions are open, so the next one would be "session-3". Its absence shows that the
    // refusal came without leaving a session behind.
    EXPECT_FALSE(entry_of("session-3").has_value());
}

TEST_F(RenderServiceTest, AVersionIsNamedByAWholePositiveNumber) {
    start_host({"a.dng"});
    // Each text breaks the rule in its own way: zero, a sign, trailing letters, a leading blank
    // and no text at all. A parser that stops at the first character that is no digit would take
    // "12a" as 12.
    for (const std::string bad : {"0", "-3", "12a", " 12", ""}) {
        const Result<v1::OpenSessionResponse> refused = open_session(bad);
        ASSERT_FALSE(refused.ok()) << bad;
        EXPECT_EQ(refused.error().code(), ErrorCode::invalid_argument) << bad;
        EXPECT_EQ(detail_text(refused.error(), "argument"), "version_id");
        EXPECT_EQ(detail_text(refused.error(), "reason"), "it is no identifier of a version");
    }
    // Leading zeros name the same version.
    const Result<v1::OpenSessionResponse> padded = open_session("00" + versions_[0]);
    // Identifiers are read as numbers and not compared as text, so 7 and 007 would open the same
    // version.
    EXPECT_TRUE(padded.ok()) << describe_error(padded.error());
    // This text is a well-formed number, so it passes the check the loop above exercises and fails
    // only at the lookup. That is why the code is not_found and not invalid_argument.
    const Result<v1::OpenSessionResponse> missing = open_session("999");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().code(), ErrorCode::not_found);
}

TEST_F(RenderServiceTest, ViewportFramesReachTheFrameHandlerWithTheirSurfaces) {
    start_host({"a.dng"});
    const std::string session = open_session(versions_[0]).value().session_id();
    v1::SetViewportRequest request;
    request.set_session_id(session);
    v1::Viewport& viewport = *request.mutable_viewport();
    viewport.mutable_size()->set_width(48);
    viewport.mutable_size()->set_height(32);
    // The viewport carries a primaries number outside the named ones and, below, a peak of zero.
    // Neither is refused: the frame comes back with Display P3 and a peak of 1.0, while the linear
    // transfer is kept as sent.
    viewport.mutable_color_target()->set_primaries(static_cast<v1::OutputPrimaries>(9));
    viewport.mutable_color_target()->set_transfer(v1::TRANSFER_FUNCTION_LINEAR);
    viewport.mutable_color_target()->set_peak(0.0);
    viewport.set_clipping(true);
    ASSERT_TRUE(render<v1::SetViewportResponse>("SetViewport", request).ok());

    const std::optional<HandedFrame> frame = record_.wait_for_frame(
        0, [&](const v1::Frame& seen) { return seen.session_id() == session; });
    ASSERT_TRUE(frame.has_value());
    const v1::Frame& metadata = frame->metadata;
    EXPECT_EQ(frame->picture_width, metadata.region().width());
    EXPECT_EQ(frame->picture_height, metadata.region().height());
    // Without this check the size comparisons above would also hold for an empty picture with an
    // empty region.
    EXPECT_GT(metadata.region().width(), 0U);
    EXPECT_TRUE(frame->clipping);
    EXPECT_TRUE(metadata.clipping_map());
    EXPECT_EQ(metadata.color_target().primaries(), v1::OUTPUT_PRIMARIES_DISPLAY_P3);
    EXPECT_EQ(metadata.color_target().transfer(), v1::TRANSFER_FUNCTION_LINEAR);
    EXPECT_EQ(metadata.color_target().peak(), 1.0);
    // Nothing has been edited or drafted, so the frame belongs to the first revision and is no
    // draft.
    EXPECT_EQ(metadata.revision(), 1U);
    EXPECT_FALSE(metadata.draft());
    // The same frame as a FrameReady event of the application's subscription.
    const std::optional<v1::Event> ready = record_.wait_for_event([&](const v1::Event& event) {
        return event.has_frame_ready() && event.frame_ready().frame().session_id() == session;
    });
    ASSERT_TRUE(ready.has_value());
    // Comparing the serialized messages covers every field of the frame, including those not
    // checked one by one above.
    EXPECT_EQ(ready->frame_ready().frame().SerializeAsString(), metadata.SerializeAsString());

    // A refused viewport leaves the session's viewport as it was.
    const engine::Viewport kept = entry_of(session)->session->viewport();
    // The request still holds the size and colour target that were accepted before, so only the
    // mask is new. The error has to name the nested field "mask.mode", which shows that the mode
    // is reported and not the adjustment identifier.
    viewport.mutable_mask()->set_local_adjustment_id("local-1");
    viewport.mutable_mask()->set_mode(static_cast<v1::MaskDisplayMode>(3));
    const Result<v1::SetViewportResponse> bad_mask =
        render<v1::SetViewportResponse>("SetViewport", request);
    ASSERT_FALSE(bad_mask.ok());
    EXPECT_EQ(detail_text(bad_mask.error(), "argument"), "mask.mode");
    // The height is valid and only the width is zero, so one empty side is enough for a refusal.
    const Result<v1::SetViewportResponse> no_pixels = set_viewport(session, 0, 32);
    ASSERT_FALSE(no_pixels.ok());
    EXPECT_EQ(no_pixels.error().code(), ErrorCode::invalid_argument);
    // The entry is looked up afresh, after both refusals, so one comparison covers the bad mask
    // and the empty size together.
    EXPECT_EQ(entry_of(session)->session->viewport(), kept);
}

// Draft numbers are what this test steers by: each change of the draft raises the number by one,
// and frames carry it, so a frame can be matched to the draft it was rendered for.
TEST_F(RenderServiceTest, ADraftReplacesTheLastOneAndAnEmptyDraftRendersNothing) {
    start_host({"a.dng"});
    const std::string session = open_session(versions_[0]).value().session_id();
    ASSERT_TRUE(set_viewport(session, 48, 32).ok());
    ASSERT_TRUE(record_.wait_for_frame(0, [](const v1::Frame&) { return true; }).has_value());

    const v1::Operation a = set_number("exposure", "exposure_ev", 1.0);
    const v1::Operation b = set_number("exposure", "exposure_ev", -0.5);
    const Result<v1::SetDraftResponse> first = set_draft(session, {a});
    ASSERT_TRUE(first.ok()) << describe_error(first.error());
    const Result<v1::SetDraftResponse> second = set_draft(session, {b});
    ASSERT_TRUE(second.ok());
    EXPECT_EQ(second.value().draft_number(), first.value().draft_number() + 1);
    const std::vector<document::Operation> held = entry_of(session)->session->draft_operations();
    // Both drafts set the same parameter. If drafts were appended, two operations would be held
    // here; one operation equal to the second draft's shows that the first was replaced.
    ASSERT_EQ(held.size(), 1U);
    EXPECT_EQ(held[0], document::operation_from_message(b).value());
    const std::uint64_t drafted = second.value().draft_number();
    ASSERT_TRUE(record_
                    .wait_for_frame(0,
                                    [&](const v1::Frame& frame) {
                                        // Matching the number as well as the draft flag keeps a
                                        // late frame of the first draft from satisfying the wait.
                                        return frame.draft() && frame.draft_number() == drafted;
                                    })
                    .has_value());

    // An empty draft drops the draft (counted once), then changes nothing.
    const Result<v1::SetDraftResponse> emptied = set_draft(session, {});
    ASSERT_TRUE(emptied.ok());
    // Dropping a draft is itself a change and is counted: if the second draft was number 2, the
    // empty one answers 3, and a frame without a draft follows under that number.
    EXPECT_EQ(emptied.value().draft_number(), drafted + 1);
    ASSERT_TRUE(record_
                    .wait_for_frame(0,
                                    [&](const v1::Frame& frame) {
                                        return !frame.draft() &&
                                               frame.draft_number() == drafted + 1;
                                    })
                    .has_value());
    // The count is taken after the frame of the emptied draft has arrived, so that frame is
    // already included and cannot upset the sum at the end.
    const std::size_t before_empty = record_.frames().size();
    const Result<v1::SetDraftResponse> again = set_draft(session, {});
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(again.value().draft_number(), drafted + 1);
    // A frame that never comes cannot be waited for. The new viewport size causes one that can,
    // and the count afterwards must have grown by exactly that one; a frame from the second empty
    // draft would make it two.
    ASSERT_TRUE(set_viewport(session, 40, 30).ok());
    ASSERT_TRUE(record_
                    .wait_for_frame(before_empty,
                                    [](const v1::Frame& frame) {
                                        // The region is held to at most 40 by 30 and not to
                                        // equality, since a picture that keeps its proportions
                                        // need not fill both sides of the viewport.
                                        return frame.region().width() <= 40 &&
                                               frame.region().height() <= 30;
                                    })
                    .has_value());
    EXPECT_EQ(record_.frames().size(), before_empty + 1);

    // An operation that does not convert leaves the draft as it was.
    const Result<v1::SetDraftResponse> malformed = set_draft(session, {a, v1::Operation()});
    // The first operation is valid and the second is empty. The draft is taken whole or not at
    // all, so the valid one must not be left in the session either, as the check for an empty
    // draft shows.
    ASSERT_FALSE(malformed.ok());
    EXPECT_EQ(malformed.error().message(), "the operation says nothing");
    EXPECT_TRUE(entry_of(session)->session->draft_operations().empty());
    // Renders replaced by newer ones ended quietly.
    for (const v1::Event& event : record_.events()) EXPECT_FALSE(event.has_render_failed());
}

// The view alone decides here: the empty draft, the real draft and the commit are all refused with
// the same code, argument and reason.
TEST_F(RenderServiceTest, ABeforeSessionTakesNoDraftButMayBeCleared) {
    start_host({"a.dng"});
    const std::string session =
        open_session(versions_[0], v1::SESSION_VIEW_BEFORE).value().session_id();
    const std::string reason = "the session shows the photo before its edits, which takes no draft";
    const Result<v1::SetDraftResponse> empty = set_draft(session, {});
    const Result<v1::SetDraftResponse> drafted =
        set_draft(session, {set_number("exposure", "exposure_ev", 1.0)});
    // The actor is missing too, yet the expected error names the session. The view is therefore
    // checked before the actor, which for an edited session is the first thing refused.
    const Result<v1::CommitDraftResponse> committed =
        commit_draft(session, v1::ACTOR_UNSPECIFIED, 1);
    ASSERT_FALSE(empty.ok());
    ASSERT_FALSE(drafted.ok());
    ASSERT_FALSE(committed.ok());
    for (const Error& refused : {empty.error(), drafted.error(), committed.error()}) {
        EXPECT_EQ(refused.code(), ErrorCode::invalid_argument);
        EXPECT_EQ(detail_text(refused, "argument"), "session_id");
        EXPECT_EQ(detail_text(refused, "reason"), reason);
    }
    // Clearing succeeds although this session can never have held a draft, so a caller may clear
    // without knowing which view it has.
    EXPECT_TRUE(clear_draft(session).ok());
}

TEST_F(RenderServiceTest, CommitDraftStoresTheDraftAndEndsOnTheNewRevision) {
    start_host({"a.dng"});
    const std::string version = versions_[0];
    const std::string session = open_session(version).value().session_id();
    ASSERT_TRUE(set_viewport(session, 48, 32).ok());

    // The actor is checked before the draft.
    const Result<v1::CommitDraftResponse> no_actor =
        commit_draft(session, v1::ACTOR_UNSPECIFIED, 1);
    ASSERT_FALSE(no_actor.ok());
    EXPECT_EQ(no_actor.error().message(), "the change has no actor");
    // With an actor given, the missing draft is what remains to refuse. The details name the
    // entity "draft" but carry the session's identifier, as a draft is found through its session.
    const Result<v1::CommitDraftResponse> no_draft = commit_draft(session, v1::ACTOR_USER, 1);
    ASSERT_FALSE(no_draft.ok());
    EXPECT_EQ(no_draft.error().code(), ErrorCode::not_found);
    EXPECT_EQ(no_draft.error().message(), "the session has no draft to commit");
    EXPECT_EQ(detail_text(no_draft.error(), "entity"), "draft");
    EXPECT_EQ(detail_text(no_draft.error(), "id"), session);

    const v1::Operation brighter = set_number("exposure", "exposure_ev", 1.5);
    ASSERT_TRUE(set_draft(session, {brighter}).ok());
    // The version is at revision 1 and the caller expects 0, so nothing is stored. Both numbers
    // come back as text in the error's details, which tells the caller where the version stands.
    const Result<v1::CommitDraftResponse> conflict = commit_draft(session, v1::ACTOR_USER, 0);
    ASSERT_FALSE(conflict.ok());
    EXPECT_EQ(conflict.error().code(), ErrorCode::revision_conflict);
    EXPECT_EQ(detail_text(conflict.error(), "expected"), "0");
    EXPECT_EQ(detail_text(conflict.error(), "current"), "1");
    // A conflict must not cost the user the draft. The commit that follows relies on this: it
    // succeeds with the right revision and without a new SetDraft.
    EXPECT_EQ(entry_of(session)->session->draft_operations().size(), 1U);

    const Result<v1::CommitDraftResponse> committed = commit_draft(session, v1::ACTOR_USER, 1);
    ASSERT_TRUE(committed.ok()) << describe_error(committed.error());
    EXPECT_EQ(committed.value().revision(), 2U);
    const std::optional<v1::Event> event =
        record_.wait_for_event([](const v1::Event& seen) { return seen.has_document_committed(); });
    ASSERT_TRUE(event.has_value());
    const v1::DocumentCommitted& announced = event->document_committed();
    EXPECT_EQ(announced.version_id(), version);
    EXPECT_EQ(announced.revision(), 2U);
    EXPECT_EQ(announced.kind(), v1::HISTORY_KIND_CHANGE);
    EXPECT_EQ(announced.origin(), v1::CHANGE_ORIGIN_DIRECT);
    EXPECT_EQ(announced.actor(), v1::ACTOR_USER);
    // Frames of the draft may still be on record, and those were rendered on revision 1. Asking
    // for revision 2 and no draft accepts only a frame made from the committed document.
    EXPECT_TRUE(
        record_
            .wait_for_frame(
                0, [](const v1::Frame& frame) { return frame.revision() == 2 && !frame.draft(); })
            .has_value());
    EXPECT_TRUE(entry_of(session)->session->draft_operations().empty());
    EXPECT_EQ(entry_of(session)->session->revision(), 2U);

    // Stored: the version's document has the draft's exposure.
    v1::GetDocumentRequest get;
    get.set_version_id(version);
    const Result<v1::GetDocumentResponse> stored =
        call<v1::GetDocumentResponse>("palomir.v1.EditService/GetDocument", get);
    ASSERT_TRUE(stored.ok());
    EXPECT_EQ(stored.value().revision(), 2U);
    document::EditDocument expected = entry_of(session)->session->document();
    // Whole documents are compared, so the session and the catalog must agree on everything and
    // not only on the exposure that was committed.
    EXPECT_EQ(document::document_from_message(stored.value().document()).value(), expected);

    // After ClearDraft there is nothing to commit.
    ASSERT_TRUE(set_draft(session, {brighter}).ok());
    ASSERT_TRUE(clear_draft(session).ok());
    // The expected revision 2 is the current one, so the cleared draft is the only thing left to
    // refuse.
    EXPECT_EQ(commit_draft(session, v1::ACTOR_USER, 2).error().message(),
              "the session has no draft to commit");
}

TEST_F(RenderServiceTest, AClosedSessionIsNoLongerFound) {
    start_host({"a.dng"});
    const std::string session = open_session(versions_[0]).value().session_id();
    const Result<v1::GetPendingResponse> pending = get_pending(session);
    ASSERT_TRUE(pending.ok());
    // The session has been given no viewport yet, and its list of pending stages is empty.
    EXPECT_EQ(pending.value().stages_size(), 0);
    ASSERT_TRUE(close_session(session).ok());
    const Result<v1::CloseSessionResponse> again = close_session(session);
    // Closing is not repeatable: the second call is an error that names the session, not a quiet
    // success.
    ASSERT_FALSE(again.ok());
    EXPECT_EQ(again.error().code(), ErrorCode::not_found);
    EXPECT_EQ(again.error().message(), "the host has no such render session");
    EXPECT_EQ(detail_text(again.error(), "entity"), "session");
    EXPECT_EQ(detail_text(again.error(), "id"), session);
    EXPECT_FALSE(get_pending(session).ok());
    // Numbers are never handed out twice.
    EXPECT_EQ(open_session(versions_[0]).value().session_id(), "session-2");
}

}  // namespace
}  // namespace palomir::service
