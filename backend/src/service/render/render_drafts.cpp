// Drafts: operations laid over a session's document while a control moves,
// rendered at once and never stored, until a commit stores the last one as
// the version's next revision.

#include <utility>
#include <vector>

#include "palomir/catalog/edits.hpp"
#include "palomir/document/message.hpp"
#include "palomir/service/library_definitions.hpp"
#include "palomir/service/render_service.hpp"
#include "palomir/v1/render_service.pb.h"

namespace palomir::service::detail {
namespace {

// A session showing the photo before its edits takes no draft.
Status takes_drafts(const SessionRegistry::Entry& entry) {
    // open_session sets before_base for the before view alone, so a null pointer marks a session
    // that shows the edited photo.
    if (entry.before_base != nullptr) {
        return invalid_argument("session_id",
                                "the session shows the photo before its edits, which takes no "
                                "draft",
                                "an argument is not valid");
    }
    return {};
}

}  // namespace

// Everything that can be refused is tested before the session is touched, so a failed call leaves
// the former draft in place. The number returned is of the same kind as the draft_number
// frame_message writes, which lets a client match frames to drafts.
Result<v1::SetDraftResponse> RenderService::set_draft(const v1::SetDraftRequest& request,
                                                      ClientId client) {
    Result<SessionRegistry::Entry> entry = sessions_.find(request.session_id(), client);
    if (!entry.ok()) return entry.error();
    engine::RenderSession& session = *entry.value().session;
    if (Status drafts = takes_drafts(entry.value()); !drafts.ok()) return std::move(drafts).error();
    Result<std::vector<document::Operation>> operations =
        operations_from_message(request.operations());
    if (!operations.ok()) return operations.error();

    v1::SetDraftResponse response;
    // An empty list is a request to drop the draft. It is answered before the catalog is asked
    // for, so clearing works with no catalog open, and it still reports a draft number.
    if (operations.value().empty()) {
        response.set_draft_number(session.clear_draft());
        return response;
    }
    Result<catalog::Catalog*> open = catalog_.require_catalog();
    if (!open.ok()) return open.error();
    // Looked up for the stored document and the new operations together, so that library entries
    // which the draft alone refers to are covered as well.
    Result<engine::LibraryDefinitions> definitions =
        definitions_for_draft(*open.value(), session.document(), operations.value());
    if (!definitions.ok()) return definitions.error();
    Result<std::uint64_t> number = session.set_draft(operations.value(), definitions.value());
    if (!number.ok()) return number.error();
    response.set_draft_number(number.value());
    return response;
}

// Stores the operations the session holds, not any sent with the request. An error up to and
// including the commit itself returns with the draft still set, so the client can try again.
Result<v1::CommitDraftResponse> RenderService::commit_draft(const v1::CommitDraftRequest& request,
                                                            ClientId client) {
    Result<SessionRegistry::Entry> entry = sessions_.find(request.session_id(), client);
    if (!entry.ok()) return entry.error();
    engine::RenderSession& session = *entry.value().session;
    if (Status drafts = takes_drafts(entry.value()); !drafts.ok()) return std::move(drafts).error();
    Result<document::Attribution> attribution =
        document::attribution_of(request.actor(), document::ChangeOrigin::direct);
    if (!attribution.ok()) return attribution.error();
    const std::vector<document::Operation> operations = session.draft_operations();
    // Keeps an empty change out of the history. A second commit sent right after a successful one
    // ends here, because the first cleared the draft.
    if (operations.empty()) {
        return Error(ErrorCode::not_found, "the session has no draft to commit")
            .with_detail("entity", "draft")
            .with_detail("id", request.session_id());
    }
    Result<catalog::Catalog*> open = catalog_.require_catalog();
    if (!open.ok()) return open.error();

    const catalog::VersionId version = entry.value().version_id;
    // The revision the client expects goes along with the operations, so a mismatch is for
    // commit_operations to judge.
    Result<catalog::Commit> commit = catalog::commit_operations(
        *open.value(), version, operations, attribution.value(), request.expected_revision());
    if (!commit.ok()) return commit.error();
    // Shown to the version's sessions, this one too, while its draft is still
    // set: the engine lays the draft over the new revision or drops it.
    commits_.committed(version, commit.value(), document::HistoryKind::change, attribution.value());
    // The operations are now part of the stored revision; a draft left in place would lay them
    // over it a second time.
    session.clear_draft();
    v1::CommitDraftResponse response;
    response.set_revision(commit.value().revision);
    return response;
}

// Unlike set_draft, this does not ask takes_drafts, so a session showing the before view accepts
// the call too. It reports no draft number; set_draft with an empty list does.
Result<v1::ClearDraftResponse> RenderService::clear_draft(const v1::ClearDraftRequest& request,
                                                          ClientId client) {
    Result<SessionRegistry::Entry> entry = sessions_.find(request.session_id(), client);
    if (!entry.ok()) return entry.error();
    entry.value().session->clear_draft();
    return v1::ClearDraftResponse();
}

}  // namespace palomir::service::detail
