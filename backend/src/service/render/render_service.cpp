/*
 * Opens, steers and closes render sessions on stored versions. open_session loads a version from
 * the catalog, has the engine open its master file, and registers the session last, so a failed
 * opening leaves no entry behind. The other calls on a session find its entry by identifier and
 * client before they touch it. Frames are not return values: the engine hands them to the handler
 * given at opening, which passes them to the publishers under the session's identifier.
 */
#include "palomir/service/render_service.hpp"

#include <memory>
#include <utility>

#include "palomir/catalog/edits.hpp"
#include "palomir/document/json.hpp"
#include "palomir/document/message.hpp"
#include "palomir/foundation/check.hpp"
#include "palomir/service/library_definitions.hpp"
#include "palomir/v1/render.pb.h"
#include "palomir/v1/render_service.pb.h"

namespace palomir::service::detail {
namespace {

// Hands the engine's frames and failures to the publishers under the
// session's identifier. The slot is filled once the session is registered,
// which is before anything can make the session render.
engine::RenderSession::FrameHandler frame_handler(std::shared_ptr<std::string> slot,
                                                  RenderService::FramePublisher publish_frame,
                                                  RenderService::FailurePublisher publish_failure) {
    // The handler owns its publishers and a share of the slot and holds no reference to the
    // service. The slot is shared because the engine needs the handler before the registry has
    // issued an identifier.
    return [slot = std::move(slot), publish_frame = std::move(publish_frame),
            publish_failure = std::move(publish_failure)](Result<engine::RenderFrame> result) {
        if (result.ok()) {
            publish_frame(*slot, std::move(result).value());
            return;
        }
        // A render replaced by newer work for the session ends this way.
        if (result.error().code() == ErrorCode::cancelled) return;
        publish_failure(*slot, std::move(result).error());
    };
}

}  // namespace

// The engine holder, registry, catalog and commits are kept as references, so they have to outlive
// the service.
RenderService::RenderService(EngineHolder& engine, SessionRegistry& sessions,
                             CatalogService& catalog, VersionCommits& commits,
                             FramePublisher publish_frame, FailurePublisher publish_failure)
    : engine_(engine),
      sessions_(sessions),
      catalog_(catalog),
      commits_(commits),
      publish_frame_(std::move(publish_frame)),
      publish_failure_(std::move(publish_failure)) {
    // Tests the members, not the parameters of similar name, which have been moved from by now.
    PALOMIR_CHECK(static_cast<bool>(publish_frame_) && static_cast<bool>(publish_failure_),
                  "a render service reports its frames and failures");
}

// Gathers what both a session and a single rendered picture start from: the master's path, the
// current document with its revision and definitions, and the initial document.
Result<SessionSource> RenderService::load_source(std::string_view version_id) {
    Result<catalog::Catalog*> open = catalog_.require_catalog();
    if (!open.ok()) return open.error();
    // Text that is no identifier is an argument error, told before the catalog is searched for a
    // version.
    const std::optional<std::int64_t> id = version_id_of(version_id);
    if (!id.has_value()) {
        return invalid_argument("version_id", "it is no identifier of a version",
                                "an argument is not valid");
    }
    catalog::Catalog& catalog = *open.value();
    const catalog::VersionId version(*id);
    Result<VersionForRender> loaded = load_version_for_render(catalog, version);
    if (!loaded.ok()) return loaded.error();
    // Revision 1 is the document the version started with. It becomes the session's reference, the
    // base of the before view, and the last argument of apply_operations in prepare_render.
    Result<std::string> first_text = catalog::document_at(catalog, version, 1);
    if (!first_text.ok()) return first_text.error();
    Result<document::EditDocument> first = document::document_from_json(first_text.value());
    if (!first.ok()) return first.error();
    VersionForRender& render = loaded.value();
    return SessionSource{
        .version_id = version,
        .path = std::move(render.master_path),
        .document = std::move(render.document),
        .revision = render.version.revision,
        .initial_document = std::move(first).value(),
        .definitions = std::move(render.definitions),
    };
}

Result<v1::OpenSessionResponse> RenderService::open_session(const v1::OpenSessionRequest& request,
                                                            ClientId client) {
    Result<std::reference_wrapper<engine::Engine>> engine = engine_.engine();
    if (!engine.ok()) return engine.error();
    Result<SessionSource> source = load_source(request.version_id());
    if (!source.ok()) return source.error();
    SessionSource& loaded = source.value();

    // Stays null for an edited view; takes_drafts reads that as permission to set drafts.
    std::shared_ptr<const document::EditDocument> before_base;
    if (request.view() == v1::SESSION_VIEW_BEFORE) {
        // A copy, because initial_document is still needed as the reference passed to the engine
        // below.
        before_base = std::make_shared<const document::EditDocument>(loaded.initial_document);
        // The before picture keeps the edited one's crop, rotation and perspective.
        loaded.document = document::before_edits(loaded.document, *before_base);
        // The definitions from load_source belong to the edited document, which has just been
        // replaced, so they are read again. The dereference relies on load_source having required
        // an open catalog.
        Result<engine::LibraryDefinitions> read =
            definitions_for(*catalog_.current_catalog(), loaded.document);
        if (!read.ok()) return read.error();
        loaded.definitions = std::move(read).value();
    } else if (request.view() != v1::SESSION_VIEW_UNSPECIFIED &&
               request.view() != v1::SESSION_VIEW_EDITED) {
        return invalid_argument("view", "no known session view", "an argument is not valid");
    }

    // Empty until the registry gives the identifier; the handler reads it through the shared
    // pointer, so it sees the later value.
    auto slot = std::make_shared<std::string>();
    Result<std::shared_ptr<engine::RenderSession>> opened =
        engine.value().get().open(loaded.path,
                                  engine::SessionDocument{
                                      .document = std::move(loaded.document),
                                      .revision = loaded.revision,
                                      .reference = std::move(loaded.initial_document),
                                      .definitions = std::move(loaded.definitions),
                                  },
                                  frame_handler(slot, publish_frame_, publish_failure_));
    if (!opened.ok()) return opened.error();
    std::shared_ptr<engine::RenderSession> session = std::move(opened).value();
    // Asked before the session is registered, so a failure here needs no entry removed.
    Result<pipeline::ImageSize> size = session->source_size();
    if (!size.ok()) return size.error();

    *slot = sessions_.add(SessionRegistry::Entry{
        .version_id = loaded.version_id,
        .session = session,
        .client = client,
        .before_base = std::move(before_base),
    });
    // Document and revision are read back from the session, since loaded.document was moved into
    // the engine above.
    v1::OpenSessionResponse response;
    response.set_session_id(*slot);
    *response.mutable_document() = document::document_message(session->document());
    response.set_revision(session->revision());
    response.mutable_source_size()->set_width(size.value().width);
    response.mutable_source_size()->set_height(size.value().height);
    return response;
}

// Success means that the session took the viewport. The picture itself arrives later through the
// publishers.
Result<v1::SetViewportResponse> RenderService::set_viewport(const v1::SetViewportRequest& request,
                                                            ClientId client) {
    Result<SessionRegistry::Entry> entry = sessions_.find(request.session_id(), client);
    if (!entry.ok()) return entry.error();
    Result<engine::Viewport> viewport = viewport_from_message(request.viewport());
    if (!viewport.ok()) return viewport.error();
    Status set = entry.value().session->set_viewport(viewport.value());
    if (!set.ok()) return std::move(set).error();
    return v1::SetViewportResponse();
}

// Gives on request the same kind of list that frames carry; a session with nothing pending gets an
// empty one.
Result<v1::GetPendingResponse> RenderService::get_pending(const v1::GetPendingRequest& request,
                                                          ClientId client) {
    Result<SessionRegistry::Entry> entry = sessions_.find(request.session_id(), client);
    if (!entry.ok()) return entry.error();
    v1::GetPendingResponse response;
    for (const engine::PendingStage& stage : entry.value().session->pending()) {
        *response.add_stages() = pending_stage_message(stage);
    }
    return response;
}

// remove takes the identifier alone, so the lookup before it is the step that involves the client.
// The local entry keeps its share of the session until this method returns.
Result<v1::CloseSessionResponse> RenderService::close_session(
    const v1::CloseSessionRequest& request, ClientId client) {
    Result<SessionRegistry::Entry> entry = sessions_.find(request.session_id(), client);
    if (!entry.ok()) return entry.error();
    sessions_.remove(request.session_id());
    return v1::CloseSessionResponse();
}

// Takes no client: the sessions of all clients go at once.
void RenderService::close_all_sessions() { sessions_.clear(); }

}  // namespace palomir::service::detail
