// Registration of the AIService methods. ComputeMask hands its reply and
// cancellation to the model service, whose segmentation answers later from
// the engine's thread; the others answer at once.

#include "descriptor_lookup.hpp"
#include "palomir/service/host_state.hpp"
#include "palomir/v1/ai_service.pb.h"

namespace palomir::service {

void HostState::register_model_methods() {
    const google::protobuf::ServiceDescriptor& service =
        detail::find_service(*v1::ListModelsRequest::descriptor()->file(), "AIService");

    registry.add_unary<v1::ListModelsRequest, v1::ListModelsResponse>(
        detail::find_method(service, "ListModels"),
        [this](const v1::ListModelsRequest&) { return ai_service.list_models(); });
    registry.add_unary<v1::InstallModelsRequest, v1::InstallModelsResponse>(
        detail::find_method(service, "InstallModels"),
        [this](const v1::InstallModelsRequest& request) {
            return ai_service.install_models(request);
        });
    registry.add_unary<v1::RemoveModelsRequest, v1::RemoveModelsResponse>(
        detail::find_method(service, "RemoveModels"),
        [this](const v1::RemoveModelsRequest& request) {
            return ai_service.remove_models(request);
        });
    registry.add_deferred_unary<v1::ComputeMaskRequest, v1::ComputeMaskResponse>(
        detail::find_method(service, "ComputeMask"),
        [this](const v1::ComputeMaskRequest& request, CallId call) -> Status {
            // The reply first: it marks the call as answered later, so that a
            // cancellation completes it at once.
            Reply reply = reply_to(call);
            const std::stop_token cancellation = cancellation_of(call);
            return ai_service.compute_mask(request, std::move(reply), cancellation);
        });
    registry.add_unary<v1::PrecomputeBakedResultsRequest, v1::PrecomputeBakedResultsResponse>(
        detail::find_method(service, "PrecomputeBakedResults"),
        [this](const v1::PrecomputeBakedResultsRequest& request) {
            return ai_service.precompute_baked_results(request);
        });
}

void HostState::model_installed() {
    // Sessions and thumbnails drawn without the model show what it adds now.
    for (const std::shared_ptr<engine::RenderSession>& session : sessions.all_sessions()) {
        session->refresh();
    }
    catalog_service.refresh_partial_thumbnails();
}

}  // namespace palomir::service
