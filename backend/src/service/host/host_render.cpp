// The host's side of the render sessions: the session methods, and the
// delivery of a session's frames and failures to the client that opened it.

#include <stop_token>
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

// Looks up a method of RenderService by its short name, such as "MapPoints", starting from the
// file that declares OpenSessionRequest. Both lookups return null for an unknown name, so each is
// checked before it is dereferenced; a misspelled name therefore shows up while the methods are
// registered and not at the first call. The returned reference stays valid after the function
// ends, because generated descriptors live as long as the process.
const MethodDescriptor& render_method(std::string_view name) {
    const ServiceDescriptor* service =
        v1::OpenSessionRequest::descriptor()->file()->FindServiceByName("RenderService");
    PALOMIR_CHECK(service != nullptr, "every implemented service is defined in its proto file");
    const MethodDescriptor* method = service->FindMethodByName(std::string(name));
    PALOMIR_CHECK(method != nullptr, "every implemented method is defined in its service");
    return *method;
}

}  // namespace

// Registers the session methods in two forms. Unary handlers return the response directly;
// deferred ones also receive the call's id, from which they take a Reply and a stop token for the
// render service to use later. Frames and failures of a session do not pass through these handlers
// but through deliver_frame and deliver_failure below.
void HostState::register_render_methods() {
    registry.add_unary<v1::OpenSessionRequest, v1::OpenSessionResponse>(
        render_method("OpenSession"), [this](const v1::OpenSessionRequest& request) {
            // current_client_ is read when the handler runs, not when it is registered, because
            // the lambda captures only this. It must therefore name the caller at that moment. The
            // client given here is what the delivery functions later find in the session's entry.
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
    registry.add_unary<v1::MapPointsRequest, v1::MapPointsResponse>(
        render_method("MapPoints"), [this](const v1::MapPointsRequest& request) {
            return render_service.map_points(request, current_client_);
        });
    registry.add_unary<v1::FitPerspectiveRequest, v1::FitPerspectiveResponse>(
        render_method("FitPerspective"), [this](const v1::FitPerspectiveRequest& request) {
            return render_service.fit_perspective(request, current_client_);
        });
    // The deferred methods: the call awaits its reply before the operation
    // starts work that may answer from another thread.
    registry.add_deferred_unary<v1::RenderRequest, v1::RenderResponse>(
        render_method("Render"), [this](const v1::RenderRequest& request, CallId call) {
            // The Reply is taken before the stop token and before the service is called, so the
            // call is already marked as answered later when work begins. The response then travels
            // through the Reply, while the lambda's own result reports how the start went.
            Reply reply = reply_to(call);
            std::stop_token stop = cancellation_of(call);
            // Both objects are moved into the service, so neither may be used here afterwards.
            // Render and GetImageStatistics are passed without the client's id, unlike the three
            // deferred methods that follow.
            return render_service.render(request, std::move(reply), std::move(stop));
        });
    registry.add_deferred_unary<v1::GetImageStatisticsRequest, v1::GetImageStatisticsResponse>(
        render_method("GetImageStatistics"),
        [this](const v1::GetImageStatisticsRequest& request, CallId call) {
            Reply reply = reply_to(call);
            std::stop_token stop = cancellation_of(call);
            return render_service.get_image_statistics(request, std::move(reply), std::move(stop));
        });
    registry.add_deferred_unary<v1::EstimateLevelRequest, v1::EstimateLevelResponse>(
        render_method("EstimateLevel"),
        [this](const v1::EstimateLevelRequest& request, CallId call) {
            Reply reply = reply_to(call);
            std::stop_token stop = cancellation_of(call);
            // The client is passed as a value of its own, since the service may go on working
            // after this handler has returned, when current_client_ can already name another
            // caller.
            return render_service.estimate_level(request, current_client_, std::move(reply),
                                                 std::move(stop));
        });
    registry.add_deferred_unary<v1::SampleColorsRequest, v1::SampleColorsResponse>(
        render_method("SampleColors"), [this](const v1::SampleColorsRequest& request, CallId call) {
            Reply reply = reply_to(call);
            std::stop_token stop = cancellation_of(call);
            return render_service.sample_colors(request, current_client_, std::move(reply),
                                                std::move(stop));
        });
    registry.add_deferred_unary<v1::PickWhiteBalanceRequest, v1::PickWhiteBalanceResponse>(
        render_method("PickWhiteBalance"),
        [this](const v1::PickWhiteBalanceRequest& request, CallId call) {
            Reply reply = reply_to(call);
            std::stop_token stop = cancellation_of(call);
            return render_service.pick_white_balance(request, current_client_, std::move(reply),
                                                     std::move(stop));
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

// Finds the client that owns the session and hands it the frame's metadata together with up to two
// surfaces. The session id is the only link to the client, so the lookup is repeated for each
// frame.
void HostState::deliver_frame(const std::string& session_id, const engine::RenderFrame& frame) {
    // Frames still on their way when their session closed are dropped.
    const Result<detail::SessionRegistry::Entry> entry = sessions.find(session_id);
    if (!entry.ok()) return;
    const v1::Frame metadata = detail::frame_message(session_id, frame);
    // A frame may lack the picture, the clipping map or both, and a missing one becomes a null
    // pointer. A frame with a picture but no map is handed on as (client, metadata, picture,
    // nullptr); the metadata goes out in each case. The raw pointers come from objects the frame
    // refers to, so the frame has to outlive this use of them.
    Surface* picture = frame.picture != nullptr ? frame.picture->surface() : nullptr;
    Surface* clipping = frame.clipping_map != nullptr ? frame.clipping_map->surface() : nullptr;
    hand_frame(entry.value().client, metadata, picture, clipping);
}

// A failure of a session that is already closed is dropped, as a late frame is. Otherwise it
// leaves as an event addressed to the session's client, with the error turned into its wire
// message, and not through hand_frame.
void HostState::deliver_failure(const std::string& session_id, const Error& error) {
    const Result<detail::SessionRegistry::Entry> entry = sessions.find(session_id);
    if (!entry.ok()) return;
    events.publish_render_failed(session_id, wire::error_message(error), entry.value().client);
}

}  // namespace palomir::service
