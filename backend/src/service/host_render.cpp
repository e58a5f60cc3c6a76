// The host's side of the render sessions: the session methods, and the
// delivery of a session's frames and failures to the client that opened it.

#include <string>
#include <utility>

#include "palomir/foundation/check.hpp"
#include "palomir/service/host_state.hpp"
#include "palomir/service/render_service.hpp"
#include "palomir/v1/render.pb.h"
#include "palomir/v1/render_service.pb.h"
#include "palomir/wire/api_error.hpp"

namespace palomir::service {
namespace {

using google::protobuf::MethodDescriptor;
using google::protobuf::ServiceDescriptor;

// Connects the RenderService calls to the render service and sends what its sessions produce back
// to their owners. Requests come in through handlers in the registry, which pass on the calling
// client along with the message. Results go the other way by session id: each delivery looks the
// id up in the shared session registry to find the client, and ends there when the lookup fails.
// Method names are resolved against the proto descriptors at registration, so a misspelt name
// fails there and not at a client's call.
const MethodDescriptor& render_method(std::string_view name) {
    // Any message of the proto file leads to its file descriptor; the service must therefore be
    // defined in the same file as OpenSessionRequest.
    const ServiceDescriptor* service =
        v1::OpenSessionRequest::descriptor()->file()->FindServiceByName("RenderService");
    PALOMIR_CHECK(service != nullptr, "every implemented service is defined in its proto file");
    const MethodDescriptor* method = service->FindMethodByName(std::string(name));
    PALOMIR_CHECK(method != nullptr, "every implemented method is defined in its service");
    return *method;
}

}  // namespace

// The handlers capture this State by pointer, so none may run after it is gone.
void Host::State::register_render_methods() {
    registry.add_unary<v1::OpenSessionRequest, v1::OpenSessionResponse>(
        render_method("OpenSession"), [this](const v1::OpenSessionRequest& request) {
            // current_client_ is read when the call runs, not when the handler is registered, so
            // one handler serves every client.
            return render_service.open_session(request, current_client_);
        });
    registry.add_unary<v1::SetViewportRequest, v1::SetViewportResponse>(
        render_method("SetViewport"), [this](const v1::SetViewportRequest& request) {
            return render_service.set_viewport(request, current_client_);
        });
    registry.add_unary<v1::SetDraftRequest, v1::SetDraftResponse>(
        render_method("SetDraft"), [this](const v1::SetDraftRequest& request) {
            return render_service.set_draft(request, current_client_);
        });
    registry.add_unary<v1::CommitDraftRequest, v1::CommitDraftResponse>(
        render_method("CommitDraft"), [this](const v1::CommitDraftRequest& request) {
            return render_service.commit_draft(request, current_client_);
        });
    registry.add_unary<v1::ClearDraftRequest, v1::ClearDraftResponse>(
        render_method("ClearDraft"), [this](const v1::ClearDraftRequest& request) {
            return render_service.clear_draft(request, current_client_);
        });
    registry.add_unary<v1::GetPendingRequest, v1::GetPendingResponse>(
        render_method("GetPending"), [this](const v1::GetPendingRequest& request) {
            return render_service.get_pending(request, current_client_);
        });
    registry.add_unary<v1::CloseSessionRequest, v1::CloseSessionResponse>(
        render_method("CloseSession"), [this](const v1::CloseSessionRequest& request) {
            return render_service.close_session(request, current_client_);
        });
}

void Host::State::deliver_frame(const std::string& session_id, const engine::RenderFrame& frame) {
    // Frames still on their way when their session closed are dropped.
    const Result<detail::SessionRegistry::Entry> entry = sessions.find(session_id);
    if (!entry.ok()) return;
    const v1::Frame metadata = detail::frame_message(session_id, frame);
    // Either image may be absent: a frame without a clipping map, for example, still goes out with
    // its metadata and a null clipping surface.
    Surface* picture = frame.picture != nullptr ? frame.picture->surface() : nullptr;
    Surface* clipping = frame.clipping_map != nullptr ? frame.clipping_map->surface() : nullptr;
    hand_frame(entry.value().client, metadata, picture, clipping);
}

void Host::State::deliver_failure(const std::string& session_id, const Error& error) {
    const Result<detail::SessionRegistry::Entry> entry = sessions.find(session_id);
    // A failure that arrives after its session has left the registry has no client to go to and is
    // dropped without an event.
    if (!entry.ok()) return;
    events.publish_render_failed(session_id, wire::error_message(error), entry.value().client);
}

}  // namespace palomir::service
